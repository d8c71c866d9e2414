// The `extends` chain: every configuration an object names is resolved (a built-in preset, a
// voduvovuru-zarevad preset, a relative or absolute file, a file inside an installed package),
// loaded, resolved in turn (depth first) and folded into the configuration that names it.
//
// Precedence: the extending configuration wins over what it extends, and of the entries of one
// `extends` list an earlier entry wins over a later one. A chain that returns to a configuration
// still being loaded is refused. Top-level keys that the merge does not know are carried
// through, so that the key checks refuse a misspelt key whether or not the file extends others
// (a voduvovuru-zarevad rule module exports a single rule, whose keys are no configuration keys;
// of such a preset only the known keys count).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/configuration.h"
#include "config/packages.h"
#include "model/json_value.h"

namespace aw::config {

// Configurations an extends chain may nest; loading the next one fails.
inline constexpr std::size_t kExtendsDepthLimit = 64;

// `extends` entries one configuration may follow in all, over its whole chain; following the
// next one fails. Each file is loaded once however many entries name it.
inline constexpr std::size_t kExtendsEntryLimit = 1000;

// What one entry names.
struct ResolvedExtends {
  enum class Kind : std::uint8_t { kFile, kVoduvovuruZarevadPreset, kBuiltinPreset };
  Kind kind = Kind::kFile;
  std::string name;       // the canonical file path, the module name or the preset name
  std::string_view text;  // a built-in preset's YAML text
};

// Resolves one entry against the base directory; every refusal is "extends `{entry}`: …".
Result<ResolvedExtends> resolve_extends_name(std::string_view entry,
                                             const std::string& base,
                                             const PackageEnvironment& environment);

// The file a path stands for: itself or with a configuration extension, else its folder's
// package.json "main" (followed once), else its folder's index file; made canonical.
std::optional<std::string> probe_extends_file(const std::string& path);

// The text an entry is compared by for cycles.
std::string extends_key(const ResolvedExtends& resolved);

// The state of one configuration's walk over its extends chain: the keys of the entries being
// loaded, each configuration already resolved (with its own chain) by its key, the count of
// entries followed, and the warnings on the texts of the files read ("extends `{entry}`: …").
struct ExtendsWalk {
  std::vector<std::string> stack;
  std::map<std::string, model::JsonObject, std::less<>> resolved;
  std::size_t followed = 0;
  std::vector<std::string> warnings;
};

// Resolves the object's `extends` from `base` and merges; `sources` gains every file read.
// Returns the merged object without `extends`. Recurses once per nested configuration, at most
// kExtendsDepthLimit deep; a configuration named again is taken from the walk, not reloaded.
Result<model::JsonObject> resolve_extends_chain(model::JsonObject object,
                                                const std::string& base,
                                                const BuildContext& context,
                                                ExtendsWalk& walk,
                                                std::vector<std::filesystem::path>& sources);
// The same with a walk of its own, `stack` holding the keys of the entries being loaded.
Result<model::JsonObject> resolve_extends_chain(model::JsonObject object,
                                                const std::string& base,
                                                const BuildContext& context,
                                                std::vector<std::string>& stack,
                                                std::vector<std::filesystem::path>& sources);

// The extending object folded over the extended one; neither is changed.
Result<model::JsonObject> merge_extended_configuration(const model::JsonObject& extending,
                                                       const model::JsonObject& extended);

// Deep equality of configuration values: objects compare whatever their key order, numbers
// only within one representation (1 is not 1.0).
bool config_json_values_equal(const model::JsonValue& a, const model::JsonValue& b);

}  // namespace aw::config
