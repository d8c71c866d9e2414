// Git's first answers for a cached run, asked as soon as the working directory is known: the
// repository root, HEAD and the changes since it take git longer than loading the
// configuration, which decides the cache folder they are for.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/process.h"
#include "base/worker_thread.h"
#include "cli/cache/changes.h"
#include "cli/cache/input_states.h"

namespace aw::cli::cache {

// The answers begun for one working directory and one guessed cache folder. A guess that the
// configuration later contradicts only wastes the listing: the run then asks git again itself.
// Used from one thread; joined on destruction.
class EarlyGit {
 public:
  // Begins asking git when `folder` (absolute, or relative to `cwd`) is the cache's own folder
  // already (tagged, with a manifest.json, reached without leaving the repository), as it is
  // for every run after the first: only then is a listing through its copy of git's index
  // likely to be used, and only then may one be written there. Else none, and nothing runs.
  static std::unique_ptr<EarlyGit> start(const std::string& cwd, const std::string& folder);

  EarlyGit(std::string cwd, std::string excluded);
  ~EarlyGit();
  EarlyGit(const EarlyGit&) = delete;
  EarlyGit& operator=(const EarlyGit&) = delete;

  // The repository root as resolve_git_toplevel gives it for `cwd`, and the commit at HEAD as
  // read_git_head gives it ("" for none); waits for them. Only for the working directory the
  // answers were begun for; none for another.
  std::optional<std::pair<std::string, std::string>> root_and_head(const std::string& cwd);

  // The changes since HEAD for `scope`, as start_listing_changes_since_head would list them,
  // when the answers were begun for its root, HEAD and cache folder; else none. At most once.
  std::shared_ptr<base::Worker<ChangeList>> listing_for(const InputScope& scope);

  // The changes since `revision` for `scope` (a commit HEAD moved from), as list_changes_since
  // would list them: git's diff since it, asked now, with the untracked files listed already.
  // None when the answers were not begun for its root and cache folder.
  std::shared_ptr<base::Worker<ChangeList>> listing_since(const InputScope& scope,
                                                          const std::string& revision);

  struct Answers;

 private:
  Answers& answers();

  std::string cwd_;
  std::string excluded_;
  std::unique_ptr<base::Worker<std::shared_ptr<Answers>>> asking_;
  std::shared_ptr<Answers> answers_;
  bool listing_taken_ = false;
};

}  // namespace aw::cli::cache
