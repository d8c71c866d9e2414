// What adopt reads of the repository it runs in: the paths a cruise covers, the package manager
// of its lock files and whether simple-git-hooks runs its hooks. Detection only reads and never
// fails: whatever cannot be read counts as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands/import/types.h"

namespace aw::cli {

// What the working directory holds, as far as adopt needs it.
struct RepositoryLayout {
  // "apps", "packages" and "libs" where they are folders, in that order; else "src" when it is
  // one; else ".".
  std::vector<std::string> paths;
};
RepositoryLayout detect_repository_layout(const std::string& folder);

// The package manager shown by the folder's lock files, each counting only as a regular file.
enum class PackageManager : std::uint8_t { kPnpm, kNpm, kYarnRc, kYarn };
std::optional<PackageManager> detect_package_manager(const std::string& folder);

// Whether the folder's package.json reads as a JSON object with the top-level key
// `simple-git-hooks`.
bool uses_simple_git_hooks(const std::string& folder);

}  // namespace aw::cli
