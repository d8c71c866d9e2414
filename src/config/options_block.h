// The `options` block of a configuration: voduvovuru-zarevad's options, the TypeScript keys that
// alias into `languages.typescript`, the known violations, and the cache and affected settings.
//
// The block is split into four parts, each read by its own reader: `knownViolations`, the
// TypeScript keys (the property names of the TypeScriptOptions schema, in the schema's order),
// `cache` (normalised to a canonical form first) and the remaining accepted keys. The readers
// here return a bare message; the block reader puts the place in front
// ("invalid configuration: `{place}`: {message}").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "config/config_file.h"
#include "config/known_violation.h"
#include "config/option_values.h"
#include "model/json_value.h"
#include "model/options.h"

namespace aw::config {

// `focus`, `reaches` and `highlight` after the block's rewrite: one path pattern (several arrive
// joined with "|") and a depth.
using FilterOption = PathDepthFilter;

// `options.affected`: a boolean, or the revision to compare with, exactly as written.
struct AffectedOption {
  static constexpr std::string_view kUntaggedName = "AffectedOption";
  std::variant<bool, std::string> form;
  friend bool operator==(const AffectedOption&, const AffectedOption&) = default;
};

// The options of a configuration. A field is not set when its key is missing or null (a null
// `cache` is refused by the normalisation).
struct Options {
  std::optional<FilterOption> focus;
  std::optional<model::JsonValue> focus_depth;
  std::optional<FilterOption> reaches;
  std::optional<FilterOption> highlight;
  std::optional<model::JsonValue> collapse;
  std::optional<bool> force_derive_dependents;
  std::optional<bool> skip_analysis_not_in_rules;
  std::optional<bool> metrics;
  std::optional<std::string> prefix;
  std::optional<std::string> suffix;
  std::optional<model::JsonValue> progress;
  std::optional<model::JsonValue> reporter_options;
  CacheSetting cache;
  std::optional<std::string> output_type;
  std::optional<std::string> output_to;
  std::optional<model::JsonValue> baseline;  // recorded, not applied
  std::optional<AffectedOption> affected;
  std::optional<std::uint32_t> max_source_file_size;  // bytes; 0 lifts the limit
  // `args`: the paths a command cruises when it is given none, as a text of blank-separated
  // paths (the form a result's optionsUsed records them in) or a list of texts; empty when the
  // key is missing or holds another kind of value.
  std::vector<std::string> paths;
  friend bool operator==(const Options&, const Options&) = default;
};

// What the block reader returns: the options and the two parts read beside them.
struct OptionsBlock {
  Options options;
  model::TypeScriptOptions typescript;  // read from an empty object when no key is given
  std::vector<KnownViolation> known_violations;
  // `knownViolations` given as a text: the known-violations file that holds the entries,
  // relative to the configuration's folder; the caller reads it into `known_violations`.
  std::optional<std::string> known_violations_file;
};

// The 43 keys `options` accepts: alphabetical, then `args`.
inline constexpr std::array<std::string_view, 43> kOptionsKeys{
    "affected",
    "babelConfig",
    "baseDir",
    "baseline",
    "builtInModules",
    "cache",
    "collapse",
    "combinedDependencies",
    "detectJSDocImports",
    "detectProcessBuiltinModuleCalls",
    "doNotFollow",
    "enhancedResolveOptions",
    "exclude",
    "exoticRequireStrings",
    "experimentalStats",
    "externalModuleResolutionStrategy",
    "extraExtensionsToScan",
    "focus",
    "focusDepth",
    "forceDeriveDependents",
    "highlight",
    "includeOnly",
    "knownViolations",
    "maxDepth",
    "maxSourceFileSize",
    "metrics",
    "moduleSystems",
    "outputTo",
    "outputType",
    "parser",
    "prefix",
    "preserveSymlinks",
    "progress",
    "reaches",
    "reporterOptions",
    "rulesFile",
    "skipAnalysisNotInRules",
    "suffix",
    "tsConfig",
    "tsPreCompilationDeps",
    "validate",
    "webpackConfig",
    "args",
};

// Reads the `options` of a configuration object (a missing block or one that is no object reads
// as empty). `layout` selects the default cache folder. The object is not changed. Fails with
// "invalid configuration: `{place}`: {message}" for the places "options.knownViolations",
// "options.cache", "options (TypeScript)" and "options", in this order of reading.
Result<OptionsBlock> read_options_block(const model::JsonObject& configuration,
                                        ConfigurationKind layout);

// A rewritten `focus`, `reaches` or `highlight`: null gives none; an object takes `path` (a
// text) and `depth` and skips other keys; anything else fails "... expected struct FilterOption".
Result<std::optional<FilterOption>> read_filter_option(const model::JsonValue& value);

// A whole number from 0 to 4294967295; null gives none; messages name "u32".
Result<std::optional<std::uint32_t>> read_optional_u32(const model::JsonValue& value);

// A boolean or a text; null gives none; anything else fails "data did not match any variant of
// untagged enum AffectedOption".
Result<std::optional<AffectedOption>> read_affected_option(const model::JsonValue& value);

// The cache folder a configuration of `layout` keeps when it names none: ".graph/cache" for the
// native layout, "node_modules/.cache/voduvovuru-zarevad" otherwise.
std::string default_cache_folder(ConfigurationKind layout);

// The cache setting as written (true, false, a folder, or a record) in its canonical form: off,
// or a record whose missing folder is the layout's default (".graph/cache" for the native
// layout, "node_modules/.cache/voduvovuru-zarevad" otherwise). An empty folder is refused in
// both forms, so the cache is never written into the working folder.
Result<std::variant<CacheOff, CacheOptions>> normalise_cache_option(const model::JsonValue& written,
                                                                    ConfigurationKind layout);

// The canonical value written back into the block: false, or {folder, strategy[, compress]}.
model::JsonValue cache_option_value(const std::variant<CacheOff, CacheOptions>& setting);

// Reads the canonical value: null gives not set, false off, a record on; true fails "cache:
// true must be normalised to a folder first"; anything else "data did not match any variant of
// untagged enum Written".
Result<CacheSetting> read_cache_setting(const model::JsonValue& canonical);

}  // namespace aw::config
