// Whether a path reported by git or a worktree walk can matter to an extraction, how it is
// written relative to the working directory, and whether it lies where changes never count.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aw::cli::run {

struct ChangeFilter {
  std::string base_folder;                    // the canonical working directory
  std::string top_level;                      // the repository's top level
  std::vector<std::string> extra_extensions;  // extraExtensionsToScan, then ".cs" in source mode
  std::string excluded_folder;                // the canonical cache folder
};

// Lock files, manifests and project files whose change invalidates an extraction, by the last
// "/"-separated component of `path`: one of 21 fixed names, an extension sln, slnx, props or
// csproj, or a tsconfig*.json / jsconfig*.json.
bool is_watched_input_file(std::string_view path);

bool is_relevant_input_path(const ChangeFilter& filter, std::string_view path);
// The folder names whose contents never count, wherever a path passes one.
inline constexpr std::string_view kIgnoredFolderNames[] = {"node_modules", ".graph", ".git"};
// The path relative to the base folder (made canonical first when it is not below it), with
// forward slashes; unchanged when it cannot be made canonical.
std::string relative_input_path(const ChangeFilter& filter, const std::string& path);
// Whether a change to `path` never counts: it passes one of kIgnoredFolderNames, or lies in the
// excluded folder.
bool is_ignored_change_path(const ChangeFilter& filter, std::string_view path);

// Whether `path` lies inside `folder`, compared component by component.
bool path_is_within(std::string_view path, std::string_view folder);

// The next component of `path` from the offset `at` on (empty ones and "." skipped), `at` moved
// past it; none at the end.
std::optional<std::string_view> next_segment(std::string_view path, std::size_t& at);

}  // namespace aw::cli::run
