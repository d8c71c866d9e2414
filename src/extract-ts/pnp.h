// The Yarn Plug'n'Play manifest: found upward from a folder and checked for a top-level package.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "model/json_value.h"

namespace aw::ts {

// The JavaScript single-quoted string that follows the first "'" after `from`, unescaped;
// nothing when there is no quote or the text ends before the closing quote.
std::optional<std::string> read_quoted_state(std::string_view text, std::size_t from);

// Whether a runtime state names the top-level package (a null name with a null reference).
bool has_top_level_package(const model::JsonValue& state);

// The runtime state of a manifest's text: the string after the first marker that has one,
// parsed. Nothing when no marker carries a string; a failure when that string is not JSON.
std::optional<Result<model::JsonValue>> read_pnp_state(std::string_view text);

// The package map of a Plug'n'Play runtime state: which package a folder belongs to, and where
// the dependencies each package declares are installed. Immutable; shared by all threads.
class PnpManifest {
 public:
  // From the state of the manifest at `manifest_path` (locations are relative to its folder).
  static Result<std::shared_ptr<const PnpManifest>> load(const std::string& manifest_path);
  static std::shared_ptr<const PnpManifest> from_state(const model::JsonValue& state,
                                                       const std::string& manifest_folder);

  struct Lookup {
    enum class Kind : std::uint8_t {
      kNotManaged,  // the folder belongs to no package of the map: plain node_modules rules
      kUndeclared,  // the package does not declare the name and no fallback has it
      kMissing,     // declared without an installation (an unmet peer dependency)
      kFound,
    };
    Kind kind = Kind::kNotManaged;
    std::string folder;  // for kFound: the absolute folder of the package, no trailing "/"
  };
  // Where `package_name` is installed for a file of the absolute folder `issuer_folder`.
  Lookup resolve_to_unqualified(std::string_view package_name,
                                std::string_view issuer_folder) const;

 private:
  struct Package {
    std::string location;  // absolute, no trailing "/"
    bool fallback_excluded = false;
    // Dependency name to the locator it points to (index into packages_), or -1 when unmet.
    std::unordered_map<std::string, long> dependencies;
  };
  long find_locator(const std::string& key) const;
  std::vector<Package> packages_;
  std::unordered_map<std::string, long> by_locator_;   // "name\0reference" to index
  std::unordered_map<std::string, long> by_location_;  // the first package of each location
  long top_level_ = -1;
  bool top_level_fallback_ = false;
  std::unordered_map<std::string, long> fallback_pool_;
};

// The path of ".pnp.cjs" in the folder or the nearest folder above it, checked; the error's
// message is "{path}: {cause}" with `where` the path.
Result<std::string> read_pnp_manifest(const std::string& directory);

}  // namespace aw::ts
