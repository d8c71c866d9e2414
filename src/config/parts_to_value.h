// Configuration and rule parts as JSON values, for the summary's `optionsUsed`, the `rules`
// command and the known-violations file. Each `*_field_to_value` adds one key to the object
// being built (replacing an earlier entry of that key in place); an absent value is written as
// null, which the callers avoid by adding a key only when its option is set.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "config/known_violation.h"
#include "config/option_values.h"
#include "config/restrictions.h"
#include "model/json_value.h"
#include "model/options.h"
#include "model/patterns.h"

namespace aw::config {

// "cache": null (not set), false (off), or {folder, strategy[, compress]}.
void cli_cache_options_field_to_value(model::JsonObject& object, const CacheSetting& cache);
// `focus`, `reaches`, `highlight`: {path?, depth?}.
void cli_path_depth_filter_field_to_value(model::JsonObject& object,
                                          std::string_view key,
                                          const std::optional<PathDepthFilter>& filter);
// `doNotFollow`, `exclude`, `includeOnly`: the patterns in their form, or {path?,
// dependencyTypes?, dynamic?}.
void cli_path_filter_field_to_value(model::JsonObject& object,
                                    std::string_view key,
                                    const std::optional<model::PathFilter>& filter);
// `tsConfig`, `babelConfig`: {fileName?}.
void cli_file_reference_field_to_value(model::JsonObject& object,
                                       std::string_view key,
                                       const std::optional<model::FileReference>& reference);
// "cachedInputFileSystem": {cacheDuration?}.
void cli_cached_input_file_system_field_to_value(model::JsonObject& object,
                                                 const model::CachedInputFileSystem& cache);
// "maxDepth": the number.
void cli_max_depth_field_to_value(model::JsonObject& object, std::uint8_t max_depth);
// An option held as a JSON value: an exact copy.
void cli_optional_json_field_to_value(model::JsonObject& object,
                                      std::string_view key,
                                      const std::optional<model::JsonValue>& value);
// One entry of a known-violations file: the nine keys when set, then `extra` in byte order.
model::JsonValue cli_known_violation_to_value(const KnownViolation& violation);
// The cross-language keys of a rule side, each only when set: `language` a string for one
// language, else an array; the others as patterns.
void cli_language_scope_fields_to_value(model::JsonObject& object, const LanguageScope& scope);
// `dependencyKind`, `dependencyKindNot`: a string for one kind, else an array.
void cli_dependency_kind_filter_field_to_value(
    model::JsonObject& object,
    std::string_view key,
    const std::optional<WordList<model::DependencyKind>>& kinds);
// `via`, `viaOnly`: the patterns, or {path?, pathNot?, dependencyTypes?, dependencyTypesNot?}.
void cli_via_form_field_to_value(model::JsonObject& object,
                                 std::string_view key,
                                 const std::optional<ViaForm>& via);
// Any pattern key: a string for one pattern, an array for a list (also of one).
void cli_optional_patterns_field_to_value(model::JsonObject& object,
                                          std::string_view key,
                                          const std::optional<model::Patterns>& patterns);
// The order of known-violation values: by rule name, from, to and id, each compared byte by
// byte; a missing or non-text part counts as the empty text. Use with a stable sort.
bool cli_known_violation_order(const model::JsonValue& a, const model::JsonValue& b);

}  // namespace aw::config
