// The discovery of a repository's .NET projects: from a solution, by walking the folders, or
// from configured built assemblies; with the exclusion expression, warnings for project files
// that cannot be read, and the project graph.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "config/language_options.h"
#include "extract-dotnet/discover/discovery_error.h"
#include "extract-dotnet/discover/project_file.h"
#include "model/cache_parts.h"

namespace aw::dotnet {

using model::Warning;

struct DotnetDiscovery {
  std::vector<DotnetProject> projects;  // sorted by path, component by component
  std::vector<Warning> warnings;        // project files that cannot be read, in reading order
  std::optional<std::filesystem::path> solution;
  friend bool operator==(const DotnetDiscovery&, const DotnetDiscovery&) = default;
};

enum class SkipBuildFolders { kNo, kYes };
using PathFilter = std::function<bool(const std::filesystem::path&)>;

// Runs the whole discovery afresh under `root`.
DiscoveryResult<DotnetDiscovery> discover_dotnet_projects(const std::filesystem::path& root,
                                                          const config::DotnetOptions& options);

// Appends every regular file below `folder` that `filter` accepts; links are never followed.
void collect_files_under(const std::filesystem::path& folder, const PathFilter& filter,
                         SkipBuildFolders skip, std::vector<std::filesystem::path>& out);
// The entries of `root` named *.sln or *.slnx (ASCII case ignored), or `Io` for `root`.
DiscoveryResult<std::vector<std::filesystem::path>> find_solution_files(
    const std::filesystem::path& root);
// Whether the expression finds a match in the path's text relative to `root`, "/" separated.
bool is_excluded_path(const RE2& expression, const std::filesystem::path& path,
                      const std::filesystem::path& root);
DotnetProject project_from_assembly(const std::filesystem::path& path);

// The path's text relative to `root` when it lies below `root`, else none.
std::optional<std::string> relative_text(const std::filesystem::path& path,
                                         const std::filesystem::path& root);

}  // namespace aw::dotnet
