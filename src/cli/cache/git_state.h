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

// One record of the porcelain status ("XY path") and the bytes of the file it names.
struct StatusEntry {
  std::string record;
  std::string bytes;
  friend bool operator==(const StatusEntry&, const StatusEntry&) = default;
};

// Walks NUL-separated status records (a last record without its NUL counts too), skipping
// short ones and those under a ".graph" folder. The named file is examined without following
// links: a link gives its target text (what git records for it), any other file that is not
// regular gives empty bytes without being opened, and a regular file is opened without
// following links or blocking and read only when it is still a regular file once open.
class StatusCursor {
 public:
  StatusCursor(std::string root, std::string_view output)
      : root_(std::move(root)), output_(output) {}
  std::optional<StatusEntry> next_status_entry();

 private:
  std::string root_;
  std::string_view output_;
  std::size_t at_ = 0;
};

// The status entries of the root in output order, or none when `git status` fails.
std::optional<std::vector<StatusEntry>> read_status_entries(
    const std::string& root, const base::ProcessRunner& runner = base::system_process_runner());

// The bytes of the file at `path` as the fingerprint sees it (see StatusCursor).
std::string read_worktree_file_bytes(const std::string& path);

// (path relative to the root, 24-byte stamp: u64 BE size, u128 BE nanoseconds) of every entry
// below the root but folders, ".git" and ".graph" left out; sorted.
std::vector<std::pair<std::string, std::string>> list_worktree_stamps(const std::string& root);

// A digest of the worktree's difference from HEAD (outside git: of its stamps, and of the
// content of entries modified too recently for their stamp to be trusted) and of the watched
// configuration files; 64 hexadecimal digits.
std::string fingerprint_worktree(const std::string& root,
                                 const std::string& start_folder,
                                 const run::EffectiveConfiguration& configuration,
                                 const base::ProcessRunner& runner = base::system_process_runner());

}  // namespace aw::cli::cache
