// Adopt's look at the repository: file kinds by their status, no file opened but package.json.
#include "cli/commands/adopt_detection.h"

#include "base/file_io.h"
#include "model/json_reader.h"

namespace aw::cli {

// Probes a folder for fixed names in a fixed order; the three functions share no state. The layout
// list is never empty, because `src` or `.` fills it when none of the three usual folders exists.
// The package manager is left empty when no known lock file is found.
RepositoryLayout detect_repository_layout(const std::string& folder) {
  RepositoryLayout layout;
  for (const char* name : {"apps", "packages", "libs"}) {
    if (is_directory(folder + "/" + name)) {
      layout.paths.emplace_back(name);
    }
  }
  if (layout.paths.empty()) {
    layout.paths.emplace_back(is_directory(folder + "/src") ? "src" : ".");
  }
  return layout;
}

std::optional<PackageManager> detect_package_manager(const std::string& folder) {
  // The first lock file found wins: a folder with both pnpm-lock.yaml and yarn.lock counts as
  // pnpm.
  if (is_regular_file(folder + "/pnpm-lock.yaml")) {
    return PackageManager::kPnpm;
  }
  if (is_regular_file(folder + "/package-lock.json")) {
    return PackageManager::kNpm;
  }
  if (is_regular_file(folder + "/yarn.lock")) {
    // Both Yarn kinds share yarn.lock, so only .yarnrc.yml beside it tells them apart.
    return is_regular_file(folder + "/.yarnrc.yml") ? PackageManager::kYarnRc
                                                    : PackageManager::kYarn;
  }
  return std::nullopt;
}

bool uses_simple_git_hooks(const std::string& folder) {
  Result<std::string> text = base::read_file(folder + "/package.json");
  if (!text.has_value()) {
    return false;
  }
  Result<model::JsonValue> value = model::parse_json(*text);
  return value.has_value() && value->is_object() && value->find("simple-git-hooks") != nullptr;
}

}  // namespace aw::cli
