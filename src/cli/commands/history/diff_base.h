// The base side of `diff --base`: git run with the repository's hooks switched off, and the
// checkout of a revision into a temporary worktree that is taken away again when released.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"
#include "base/result.h"

namespace aw::cli {

// A folder that is removed with everything in it when the handle is released; failures of that
// removal are ignored. Move-only; a moved-from handle removes nothing.
class PrivateFolder {
 public:
  PrivateFolder() = default;
  explicit PrivateFolder(std::string path) : path_(std::move(path)) {}
  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();

  const std::string& path() const { return path_; }

 private:
  void remove() noexcept;
  std::string path_;
};

// Creates a new folder, readable only by its owner, in the system's temporary folder (`TMPDIR`
// when set, else "/tmp"), named "{prefix}{pid}-{start}-{nanoseconds}-{counter}", where {start}
// is this process's start time in clock ticks after boot (0 when /proc does not tell), so that
// a later run can tell whether the folder's owner still runs. A name that exists is skipped, up
// to 16 attempts; the error is the system's. Until the handle releases it, the folder is also
// removed when a SIGINT, SIGTERM or SIGHUP ends this process (see the clean-up below).
Result<PrivateFolder> create_private_folder(std::string_view prefix);

// The start time of process `pid` in clock ticks after boot (field 22 of /proc/{pid}/stat);
// none when that cannot be read.
std::optional<std::uint64_t> process_start_time(long pid);

// Whether `name` (a file name, no folder) is one this program gives its temporary folders
// ("archwarden-diff-" or "archwarden-no-hooks-", then the owner's pid and start time, then two
// numbers; an older form has no start time) and its owner has ended: no process has that pid,
// or the one that has it started at another time. Any other name answers false.
bool is_abandoned_private_folder_name(std::string_view name);

// Removes what runs of `diff --base` that have ended left behind (killed, or ended by a signal
// before they could clean up): the worktrees of the repository holding `folder` that lie in an
// abandoned folder of the system's temporary folder (`git worktree remove --force --force`,
// then `git worktree prune`), and the abandoned folders themselves, each only when it is a real
// folder (no link is followed) owned by this user. Worktrees and folders of live runs, and any
// worktree this program did not make, are left alone. Outside a repository only the folders
// are looked at. Reports nothing.
void sweep_abandoned_diff_checkouts(const base::ProcessRunner& runner, const std::string& folder);

// Runs `git -c core.hooksPath={empty private folder} args...` in `folder`, standard input
// empty. Gives git's standard output, or its standard error when it fails, each decoded as
// UTF-8 (invalid bytes replaced) and trimmed; the error texts name what could not be done.
// With kEndWithChild, what git starts ends with it (see base::Descendants).
Result<std::string> run_git_without_hooks(
    const base::ProcessRunner& runner,
    const std::string& folder,
    const std::vector<std::string>& args,
    base::Descendants descendants = base::Descendants::kMayOutlive);

// The full commit that `revision` names in the repository at `root`
// (`git rev-parse --verify --quiet {revision}^{commit}`, without hooks). An empty revision, one
// that begins with "-" (git is not run for it), and one git does not resolve all fail with the
// unknown-revision message.
Result<std::string> resolve_diff_revision(const base::ProcessRunner& runner,
                                          const std::string& root,
                                          std::string_view revision);

// The checkout of one revision in a detached worktree inside a private folder. Releasing it
// (destruction, or `release`) runs `remove_temporary_worktree` exactly once; a moved-from
// value runs nothing. The runner must outlive it. Not thread-safe.
class TemporaryWorktree {
 public:
  TemporaryWorktree(const base::ProcessRunner& runner,
                    std::string repository_folder,
                    std::string worktree_folder,
                    PrivateFolder private_folder);
  TemporaryWorktree(TemporaryWorktree&& other) noexcept;
  TemporaryWorktree& operator=(TemporaryWorktree&& other) noexcept;
  TemporaryWorktree(const TemporaryWorktree&) = delete;
  TemporaryWorktree& operator=(const TemporaryWorktree&) = delete;
  ~TemporaryWorktree();

  const std::string& repository_folder() const { return repository_folder_; }
  const std::string& worktree_folder() const { return worktree_folder_; }
  const std::string& private_folder() const { return private_folder_.path(); }

  // Runs the clean-up now, when it has not run yet.
  void release() noexcept;

 private:
  friend void remove_temporary_worktree(TemporaryWorktree& worktree) noexcept;

  const base::ProcessRunner* runner_;
  std::string repository_folder_;
  std::string worktree_folder_;
  PrivateFolder private_folder_;
  bool held_ = true;
};

// The clean-up: `git worktree remove --force --force {worktree}` (a checkout cut short stays
// locked), the private folder removed with everything in it, then `git worktree prune`, each
// step whatever became of the one before. Reports nothing.
void remove_temporary_worktree(TemporaryWorktree& worktree) noexcept;

// Checks `revision` out, detached, into "{private folder}/base" with
// `git worktree add --quiet --detach`, run in `repository_folder`. From before git runs until
// it is released, a SIGINT, SIGTERM or SIGHUP that ends this process first passes the signal on
// to this process's children (git among them) and runs the clean-up. An empty revision, or one that
// begins with "-", is refused as an unknown revision before anything is created or run.
Result<TemporaryWorktree> checkout_diff_base(const base::ProcessRunner& runner,
                                             const std::string& repository_folder,
                                             std::string_view revision);

}  // namespace aw::cli
