// Change detection: whether the worktree still matches a kept manifest. The metadata strategy
// trusts an unchanged stamp and asks `git` what else changed since the recorded commit; the
// content strategy digests every recorded input and scans for new files. Either way the
// outcome is one reason to extract in full (the byte-wise least of all found, whatever the
// order of discovery), or the set of inputs whose content changed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/process.h"
#include "base/worker_thread.h"
#include "cli/cache/input_states.h"
#include "cli/cache/manifest.h"

namespace aw::cli::cache {

enum class ChangeKind : std::uint8_t { kAdded, kDeleted, kModified };

// The tracked paths git lists as untracked or added, kept when relevant and not ignored; none
// when git fails.
std::optional<NameSet> read_git_status(
    const InputScope& scope, const base::ProcessRunner& runner = base::system_process_runner());

// The paths git ignores below the root as tracked paths, an ignored folder named once with a
// trailing "/" (`git ls-files --others --ignored --exclude-standard --directory`); none when git
// fails.
std::optional<NameSet> read_git_ignored(
    const InputScope& scope, const base::ProcessRunner& runner = base::system_process_runner());

// The files of git's index as tracked paths (`git ls-files`, which reads the index and walks no
// folder); none when git fails.
std::optional<NameSet> read_git_index(
    const InputScope& scope, const base::ProcessRunner& runner = base::system_process_runner());

// The untracked, not ignored files of the repository root, as `git ls-files -z` prints them;
// none when git fails. The body of the thread beside the diff.
std::optional<std::string> list_untracked_files(const std::string& root,
                                                const base::ProcessRunner& runner);

// The (kind, path as git wrote it) of `git diff --name-status -z` (status and path tokens, empty
// tokens skipped, a status without a path dropped), then of each untracked entry as Added.
std::vector<std::pair<ChangeKind, std::string>> parse_git_changes(std::string_view diff,
                                                                  std::string_view untracked);

// The changes since `revision`, diff entries then untracked files (as Added), each a tracked
// path, ignored paths dropped; none when either git command fails.
using ChangeList = std::optional<std::vector<std::pair<ChangeKind, std::string>>>;
ChangeList list_changes_since(const InputScope& scope,
                              const std::string& revision,
                              const base::ProcessRunner& runner = base::system_process_runner());

// The same before the scope is known: git's own paths, nothing dropped, for the repository at
// `root` whose cache folder (canonical) is `excluded`. `user_excludes`, when given, is what
// user_excludes_file answered for it; else git is asked here. changes_in_scope then makes the
// paths tracked ones and drops the ignored, as list_changes_since does.
using GitChanges = std::optional<std::vector<std::pair<ChangeKind, std::string>>>;
GitChanges list_git_changes_since(
    const std::string& root,
    const std::string& excluded,
    const std::string& revision,
    const std::optional<std::string>& user_excludes = std::nullopt,
    const base::ProcessRunner& runner = base::system_process_runner());
ChangeList changes_in_scope(const InputScope& scope, GitChanges listed);

// The two halves of list_git_changes_since, for a listing whose untracked files serve a diff
// since another revision too (they do not depend on it): git's untracked, not ignored files
// (through the index copy in the cache folder `excluded` when it serves), and what
// `git diff --name-status -z` lists since `revision`, asked of `git diff-index` so that the
// person's index is never written (run::without_stat_only_changes). None when git fails.
std::optional<std::string> list_untracked_beside_cache(
    const std::string& root,
    const std::string& excluded,
    const std::optional<std::string>& user_excludes = std::nullopt,
    const base::ProcessRunner& runner = base::system_process_runner());
std::optional<std::string> list_diff_since(
    const std::string& root,
    const std::string& revision,
    const base::ProcessRunner& runner = base::system_process_runner());

// The excludes file git reads for the person in `folder` (core.excludesFile, else the default
// of git's configuration folder; relative to the top level when relative), "" when there is
// none; none when git could not be asked.
std::optional<std::string> user_excludes_file(
    const std::string& folder, const base::ProcessRunner& runner = base::system_process_runner());

// The listing of the changes since the worktree's HEAD, begun on a thread of its own before the
// manifest is read: git takes longer than reading and stamping, so the comparison waits less.
// None outside git or without a HEAD.
std::shared_ptr<base::Worker<ChangeList>> start_listing_changes_since_head(const InputScope& scope);

// The tracked paths of the relevant regular files below `start`; ignored paths, links, devices
// and virtual environments (a folder holding pyvenv.cfg) are passed over. With `listings`, a
// folder is taken from there (listed there now when it was not yet): a file that appeared after
// the extraction listed its folder is then no file of the worktree, and the next run finds it.
NameSet scan_input_files(const InputScope& scope,
                         const std::string& start,
                         base::FolderListings* listings = nullptr);

// The folder that holds every path of `paths` (tracked texts), widened from the repository
// root one parent at a time; the root again when only the file system's root would do.
template <class Range>
std::string common_scan_folder(const InputScope& scope, const Range& paths);

// scan_input_files from the folder that holds every watched path.
NameSet scan_from_common_folder(const InputScope& scope,
                                const NameSet& watched,
                                base::FolderListings* listings = nullptr);

struct WorktreeComparison {
  std::optional<std::string> reason;
  // The least reason besides a relevant file of the repository that came or went (the caller
  // may read those files alone), and the files that did: each tracked path.
  std::optional<std::string> other_reason;
  NameSet deleted;
  NameSet added;
  // Sources git lists as deleted since the kept commit that the manifest does not record: a
  // change only where a kept import resolved to one.
  NameSet listed_deleted;
  NameSet changed;
  StringMap inputs;
  StampMap stamps;
  // The stamped inputs that were digested again (their stamps moved, git lists them, or their
  // records were unsettled); every other stamped input's state is its record.
  NameSet redigested;
  // The relevant files git lists as untracked or added, as read_git_status gives them, when git
  // listed the changes since the worktree's HEAD (the kept commit is that HEAD).
  std::optional<NameSet> listed_new;
};

// Compares the worktree with a kept manifest (see the file comment).
// `listed_since_head`, when given, is a listing begun by start_listing_changes_since_head: it is
// taken for a manifest kept at that HEAD, and left for git to list again otherwise.
// `listings`, when given, are stamped listings the recorded folders are stamped from (see
// stamp_input_metadata). `stamps_differ`, when given, is called once, as soon as a recorded input
// is found to differ from its record (on the pool thread that stamped it, while the others are
// still stamped), before git's listing is waited for: work that only a change needs may begin
// then. `listed_since_kept`, when given, is a listing since the kept manifest's commit begun
// before the comparison, taken when HEAD moved from that commit. `unread`, when given, names the
// recorded inputs whose content nothing the run makes reads now: an edit of one is taken into
// `inputs` but is no change (nor calls `stamps_differ`); one that went or came still counts.
// `unrecorded_unread`, when given, names the manifests and project files that no extraction
// reads unless the manifest records them: git's listing of an edit or a deletion of one it does
// not record is no change; one that appears still counts.
WorktreeComparison compare_worktree_with_manifest(
    const Manifest& manifest,
    model::CacheStrategy strategy,
    const InputScope& scope,
    const StringMap& probes,
    const base::ProcessRunner& runner = base::system_process_runner(),
    std::shared_ptr<base::Worker<ChangeList>> listed_since_head = nullptr,
    const std::function<void()>& stamps_differ = {},
    base::FolderListings* listings = nullptr,
    const std::function<bool(std::string_view)>& unread = {},
    std::shared_ptr<base::Worker<ChangeList>> listed_since_kept = nullptr,
    const std::function<bool(std::string_view)>& unrecorded_unread = {});

// The folder a tracked path's scan must include: the path itself for a folder, else its parent.
std::string tracked_folder(const InputScope& scope, std::string_view tracked);
// The widening itself, over folders.
std::string widen_scan_folder(const InputScope& scope, const std::vector<std::string>& folders);

template <class Range>
std::string common_scan_folder(const InputScope& scope, const Range& paths) {
  std::vector<std::string> folders;
  for (const auto& p : paths) {
    folders.push_back(tracked_folder(scope, p));
  }
  return widen_scan_folder(scope, folders);
}

}  // namespace aw::cli::cache
