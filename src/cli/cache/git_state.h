// The state of the worktree that cache keys name: the repository root, the commit at HEAD and
// a fingerprint of what differs from it. `git` runs as a child process; HEAD is read from the
// git folder first; outside a repository, or without `git`, the plain file system answers.
// Nothing here fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/process.h"
#include "cli/run/config_loading.h"

namespace aw::cli::cache {

// Runs `git` with `args` in `folder` (standard input empty, both streams captured); its
// standard output on exit status zero, else none. A `git` that cannot start counts as failing.
std::optional<std::string> run_git(
    const std::string& folder,
    const std::vector<std::string>& args,
    const base::ProcessRunner& runner = base::system_process_runner());

// The same with "-c", "core.quotepath=off" before the arguments.
std::optional<std::string> run_git_command(
    const std::string& folder,
    const std::vector<std::string>& args,
    const base::ProcessRunner& runner = base::system_process_runner());

// A verbatim prefix removed: "\\?\UNC\" (or "//?/UNC/") becomes "\\" (or "//"), "\\?\" (or
// "//?/") is dropped; any other text comes back unchanged.
std::string cli_strip_verbatim_prefix(std::string_view text);

// The repository root holding `folder` (git's top level), else the folder itself; canonical
// when the file system allows.
std::string resolve_git_toplevel(const std::string& folder,
                                 const base::ProcessRunner& runner = base::system_process_runner());

// The git folder of a worktree folder: its ".git" folder, or where a ".git" file's "gitdir:"
// line points.
std::optional<std::string> find_git_dir(const std::string& folder);

// The commit at HEAD read from the git folder alone (HEAD, at most four reference files, then
// packed-refs), or none.
std::optional<std::string> read_head_from_git_dir(const std::string& folder);

// The commit at HEAD of a root: from the git folder, else from `git rev-parse HEAD`, else "".
std::string read_git_head(const std::string& folder,
                          const base::ProcessRunner& runner = base::system_process_runner());

}  // namespace aw::cli::cache
