// package.json files as the classification reads them: the governing manifest of a source file
// (nearest, or combined up to the base folder), the package name of a specifier and the npm
// dependency types of the sections that name a package.
#pragma once


#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/concurrent_map.h"
#include "extract-ts/resolve_module.h"
#include "model/json_value.h"
#include "model/vocab.h"

namespace aw::ts {

// What "package.json" in a folder holds.
struct PackageManifestRead {
  enum class State : std::uint8_t { kManifest, kInvalid, kMissing };
  State state = State::kMissing;
  std::shared_ptr<const model::JsonValue> manifest;  // set for kManifest
};

// Reads "package.json" of a folder: one JSON object with only white space after it; a key given
// twice keeps its later entry at the later place.
PackageManifestRead read_package_manifest(const std::string& folder, FileSystemCache& fs);

// The text of a manifest as one JSON object (a repeated key keeps its later entry at the later
// place); nothing when it is not one object with only white space after it.
std::optional<model::JsonValue> parse_package_manifest(std::string_view text);

// Reads a folder's "package.json" as read_package_manifest does; a run's reader keeps what it
// read, since every source folder's search passes the same parents.
using ManifestReader = std::function<PackageManifestRead(const std::string& folder)>;

// The nearest manifest from the folder upward; an invalid file ends the search with nothing.
std::shared_ptr<const model::JsonValue> find_nearest_package_manifest(
    const std::string& folder, const ManifestReader& read_manifest);

// The nearest manifests of many folders, each folder's found once: a folder without a
// package.json has its parent's answer, so the search stops at the first folder on the way up
// whose answer is kept. Thread-safe: the answers are kept in a table that threads look up and
// add to at once, and the manifests are read outside it, so that the threads of a run that meet
// new folders at once (a tree of many small folders) read them side by side rather than one
// after another. Two threads may then read the same folder, with equal answers: the first kept
// is every later search's, and the other is freed with the search that read it.
class NearestManifests {
 public:
  // The answer of find_nearest_package_manifest(folder, read_manifest), kept for `folder` and
  // for every folder the search passed.
  std::shared_ptr<const model::JsonValue> find(const std::string& folder,
                                               const ManifestReader& read_manifest);

 private:
  // Entries never move nor go.
  base::ConcurrentMap<std::string, std::shared_ptr<const model::JsonValue>> kept_;
};

// The manifests of the folder and each parent up to the base folder, merged nearest first;
// nothing outside the base folder or when the merge holds no keys.
std::shared_ptr<const model::JsonValue> combine_package_manifests(
    const std::string& folder, const std::string& base_folder, const ManifestReader& read_manifest);

// Merges the next (farther) manifest into the one gathered from nearer folders.
model::JsonValue merge_package_manifests(const model::JsonValue& gathered,
                                         const model::JsonValue& next);

// The package part of a specifier: a relative specifier whole, "@scope/name", else the first
// segment.
std::string_view package_name_of_specifier(std::string_view specifier);

// The dependency type of a section key (`npm`, `npm-dev`, ...); `npm-no-pkg` for other keys
// that contain "ependencies".
model::DependencyType npm_kind_of_section(std::string_view key);

// The words of the sections of a manifest that name the package, in the manifest's key order.
std::vector<model::DependencyType> npm_kinds_of_sections(const model::JsonValue& manifest,
                                                         std::string_view package);

// The npm words of a package: `npm-unknown` without a manifest, the sections (or those of its
// "@types/" counterpart), else `npm-no-pkg`.
std::vector<model::DependencyType> npm_dependency_types(
    std::string_view package,
    const model::JsonValue* manifest,
    const std::vector<std::string>& module_folders);

// Whether the manifest lists the whole specifier under "bundledDependencies" (or, when that key
// is missing, "bundleDependencies").
bool in_bundle_dependencies(std::string_view specifier, const model::JsonValue* manifest);

}  // namespace aw::ts
