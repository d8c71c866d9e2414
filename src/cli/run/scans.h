// Small folder scans and list walks that several commands share. Each scan reads the folder in
// the order the system lists it; entries that cannot be read are skipped, and a folder that
// cannot be opened yields nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/run/change_paths.h"
#include "model/graph_document.h"
#include "model/json_value.h"

namespace aw::cli::run {

// Regular files (links followed) whose extension, in ASCII lower case, is in `extensions`;
// the names sorted; empty when the folder cannot be read.
std::vector<std::string> list_files_with_extensions(const std::string& folder,
                                                    const std::vector<std::string>& extensions);
// Subfolders whose name does not begin with "." and is not "node_modules", sorted.
std::vector<std::string> list_folder_sorted(const std::string& folder);
// Regular files by their own entry type whose name is a watched input file or has a source
// extension ("cs" in any case only with `csharp`), in listing order.
std::vector<std::string> list_watchable_input_files(const std::string& folder, bool csharp);
// Regular "*.json" files of `.graph/snapshots` that are neither hidden nor "*.cruise.json";
// full paths in listing order.
std::vector<std::string> list_release_snapshot_files(const std::string& snapshots_folder);
// Entries whose extension is "csproj" in any case; full paths in listing order.
std::vector<std::string> list_project_files(const std::string& folder);
// The solution files of each folder, in folder order, sorted within each folder.
std::vector<std::string> solution_files_in_subfolders(const std::vector<std::string>& folders);
// The first "{prefix}src/features" below `root` that holds at least two plain subfolders.
std::optional<std::string> find_feature_slices_root(const std::string& root,
                                                    const std::vector<std::string>& prefixes);

// The new paths of `git status --porcelain=v1 -z` records (untracked or added), relative to
// the base folder, kept when relevant and not ignored.
std::vector<std::string> new_input_paths(const ChangeFilter& filter,
                                         std::string_view status_output);
// The entries of `paths` that equal none of `listed`, component by component.
std::vector<std::string> unlisted_paths(const std::vector<std::string>& paths,
                                        const std::vector<std::string>& listed);
// (source, resolved) of every dependency, module by module.
std::vector<std::pair<std::string, std::string>> graph_edges(const model::GraphDocument& graph);
// (source joined to `base` with "." and ".." resolved, dependency module) of every dependency
// of a module that has a language.
std::vector<std::pair<std::string, std::string>> source_specifier_pairs(
    const std::string& base, const std::vector<model::Module>& modules);

// A workspace table's `key` ("members" or "exclude") globs expanded into folders below `root`:
// segments between "/" matched against plain subfolders, "*" for any run of characters.
std::vector<std::string> expand_workspace_globs(const std::string& root,
                                                const model::JsonValue& table,
                                                std::string_view key);
// The whole name matched by a pattern where "*" stands for any run of characters (also none);
// linear in the lengths of both.
bool wildcard_matches(std::string_view pattern, std::string_view name);

}  // namespace aw::cli::run
