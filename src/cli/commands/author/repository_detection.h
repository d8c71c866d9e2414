// What a repository holds, read from its files before `init` or `adopt` writes anything: the
// languages, the monorepo folders, the front-end tools, the .NET solution, the Python roots, the
// package manager and the hook runner. Detection only reads and never fails: whatever cannot be
// read counts as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/commands/import/types.h"  // is_regular_file, is_directory
#include "cli/run_context.h"
#include "cli/value_enums.h"

namespace aw::cli {

// The preset words of `init --preset` and `cruise --preset`, in their fixed order.
using InitPreset = PresetChoice;

// The package manager that installs a repository's dependencies, from its lock files.
enum class PackageManager : std::uint8_t { kPnpm, kNpm, kYarnRc, kYarn };

// A .NET layout: one solution at the root, a solution chosen among several (its path relative
// to the working directory), or project files without a solution.
struct RootSolution {
  friend bool operator==(const RootSolution&, const RootSolution&) = default;
};
struct ChosenSolution {
  std::string path;
  friend bool operator==(const ChosenSolution&, const ChosenSolution&) = default;
};
struct ProjectFilesOnly {
  friend bool operator==(const ProjectFilesOnly&, const ProjectFilesOnly&) = default;
};
using DotnetLayout = std::variant<RootSolution, ChosenSolution, ProjectFilesOnly>;

struct RepositoryLayout {
  std::vector<InitPreset> languages;   // language presets only, in preset order
  std::vector<InitPreset> frameworks;  // empty from detection; `init` fills it from --preset
  std::vector<std::string> python_roots;
  std::vector<std::string> apps;
  std::vector<std::string> packages;
  std::vector<std::string> feature_folders;
  std::vector<std::string> tools;
  std::vector<std::string> paths;
  // The folders among apps, packages and libs that `src` was cruised beside, both holding
  // sources; empty when `src` was not added to them.
  std::vector<std::string> src_beside;
  std::optional<DotnetLayout> dotnet;
  bool has_tsconfig = false;
  bool has_package_json = false;
  friend bool operator==(const RepositoryLayout&, const RepositoryLayout&) = default;
};

// Whether a source file of a language the tool reads lies in `folder` or below it (folders whose
// names begin with "." and node_modules passed over).
bool holds_sources(const std::string& folder);

// The layout of the repository whose root is `root` (the working directory).
RepositoryLayout detect_repository_layout(const std::string& root);

// The .NET layout of the root, or none when no solution or project file is found there or in a
// folder directly below.
std::optional<DotnetLayout> detect_dotnet_layout(const std::string& root);
// The solution (relative to `root`) with the most projects, ties by name; none for no names.
std::optional<std::string> choose_solution(const std::string& root,
                                           const std::vector<std::string>& names);
// The lines of a solution text that declare a project ("Project(" or "<Project ").
std::size_t count_solution_projects(std::string_view text);
// A "Directory.Build.props" or a ".csproj" file in the folder.
bool has_dotnet_projects(const std::string& folder);

// The Python source roots relative to `root`, or none when no Python project is found.
std::optional<std::vector<std::string>> detect_python_roots(const std::string& root);
// The uv workspace members of the project in `prefix` (empty: the root) that hold a Python
// project, named relative to the root, sorted and without repeats.
std::vector<std::string> uv_workspace_members(const std::string& root, const std::string& prefix);

// The package manager of the folder from its lock files, by metadata only.
std::optional<PackageManager> detect_package_manager(const std::string& root);
// Whether the folder's package.json is a JSON object with a top-level `simple-git-hooks` key.
bool uses_simple_git_hooks(const std::string& root);
// "TypeScript", ".NET", "Python", or "archwarden:" and the word of a framework preset.
std::string stack_label(InitPreset preset);
// The output of a failed init: the message after "archwarden init: ", exit code 2.
CommandOutput init_failure_output(std::string_view message);

}  // namespace aw::cli
