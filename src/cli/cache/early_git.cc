// Git asked for the root, HEAD and the changes since it before the configuration is loaded.
#include "cli/cache/early_git.h"

#include <sys/stat.h>

#include <functional>
#include <mutex>

#include "base/confined_write.h"
#include "cli/cache/cache_tag.h"
#include "cli/cache/files.h"
#include "cli/cache/git_state.h"
#include "cli/cache/keys.h"
#include "model/path_text.h"

namespace aw::cli::cache {

namespace {

// Git's untracked files, listed once and read by every listing that wants them.
class UntrackedListing {
 public:
  explicit UntrackedListing(std::function<std::optional<std::string>()> body)
      : worker_(std::move(body)) {}

  // Waits for the listing; none when git failed. Safe from any thread.
  const std::optional<std::string>& get() {
    std::call_once(joined_, [this] {
      if (Result<std::optional<std::string>> listed = worker_.join()) {
        listed_ = std::move(*listed);
      }
    });
    return listed_;
  }

 private:
  base::Worker<std::optional<std::string>> worker_;
  std::once_flag joined_;
  std::optional<std::string> listed_;
};

GitChanges joined_changes(const std::optional<std::string>& diff,
                          const std::optional<std::string>& untracked) {
  if (!diff || !untracked) {
    return std::nullopt;
  }
  return parse_git_changes(*diff, *untracked);
}

}  // namespace

struct EarlyGit::Answers {
  std::string top_level;
  std::string head;
  // Begun once the root and HEAD are known, beside the rest of the run's set-up: the untracked
  // files, and the diff since HEAD.
  std::shared_ptr<UntrackedListing> untracked;
  std::shared_ptr<base::Worker<std::optional<std::string>>> diff;
};

namespace {

bool is_regular(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::unique_ptr<EarlyGit> EarlyGit::start(const std::string& cwd, const std::string& folder) {
  const std::string at = cwd.empty() ? std::string(".") : cwd;
  const std::string full =
      !folder.empty() && folder.front() == '/' ? folder : join_path(at, folder);
  if (!is_tagged_cache_folder(full) || !is_regular(join_path(full, "manifest.json"))) {
    return nullptr;
  }
  // A folder a link leads out of the repository is refused by the run before it writes there;
  // so is it here.
  if (!base::confined_folder(cwd, folder, base::MissingFolders::kLeave)) {
    return nullptr;
  }
  std::optional<std::string> canonical = canonical_path(full);
  if (!canonical) {
    return nullptr;
  }
  return std::make_unique<EarlyGit>(cwd, model::strip_verbatim_prefix(*canonical));
}

EarlyGit::EarlyGit(std::string cwd, std::string excluded)
    : cwd_(std::move(cwd)), excluded_(std::move(excluded)) {
  const std::string at = cwd_.empty() ? std::string(".") : cwd_;
  asking_ = std::make_unique<base::Worker<std::shared_ptr<Answers>>>([at, excluded = excluded_] {
    // Where the person's excludes file is, asked beside the root: the listing needs both.
    base::Worker<std::optional<std::string>> excludes([at] { return user_excludes_file(at); });
    auto out = std::make_shared<Answers>();
    out->top_level = resolve_git_toplevel(at);
    out->head = read_git_head(out->top_level);
    Result<std::optional<std::string>> own = excludes.join();
    if (!out->head.empty()) {
      out->untracked = std::make_shared<UntrackedListing>(
          [root = out->top_level, excluded, own = own ? std::move(*own) : std::nullopt] {
            return list_untracked_beside_cache(root, excluded, own);
          });
      out->diff = std::make_shared<base::Worker<std::optional<std::string>>>(
          [root = out->top_level, head = out->head] { return list_diff_since(root, head); });
    }
    return out;
  });
}

EarlyGit::~EarlyGit() = default;

EarlyGit::Answers& EarlyGit::answers() {
  if (!answers_) {
    Result<std::shared_ptr<Answers>> joined = asking_->join();
    const bool asked = joined && *joined;
    answers_ = asked ? std::move(*joined) : std::make_shared<Answers>();
    if (!asked) {
      // The thread could not run: the plain answers, asked here.
      const std::string at = cwd_.empty() ? std::string(".") : cwd_;
      answers_->top_level = resolve_git_toplevel(at);
      answers_->head = read_git_head(answers_->top_level);
    }
  }
  return *answers_;
}

std::optional<std::pair<std::string, std::string>> EarlyGit::root_and_head(const std::string& cwd) {
  if (cwd != cwd_) {
    return std::nullopt;
  }
  const Answers& a = answers();
  return std::make_pair(a.top_level, a.head);
}

std::shared_ptr<base::Worker<ChangeList>> EarlyGit::listing_for(const InputScope& scope) {
  if (listing_taken_) {
    return nullptr;
  }
  Answers& a = answers();
  if (!a.diff || !a.untracked || !scope.head || *scope.head != a.head ||
      scope.paths.top_level != a.top_level || scope.paths.excluded_folder != excluded_) {
    return nullptr;
  }
  listing_taken_ = true;
  return std::make_shared<base::Worker<ChangeList>>(
      [diff = std::move(a.diff), untracked = a.untracked, scope]() -> ChangeList {
        Result<std::optional<std::string>> since = diff->join();
        return changes_in_scope(scope,
                                joined_changes(since ? *since : std::nullopt, untracked->get()));
      });
}

std::shared_ptr<base::Worker<ChangeList>> EarlyGit::listing_since(const InputScope& scope,
                                                                  const std::string& revision) {
  Answers& a = answers();
  if (!a.untracked || scope.paths.top_level != a.top_level ||
      scope.paths.excluded_folder != excluded_) {
    return nullptr;
  }
  // The diff since `revision` is git's to make now; the untracked files are those listed
  // already, which no revision changes.
  return std::make_shared<base::Worker<ChangeList>>(
      [untracked = a.untracked, scope, revision]() -> ChangeList {
        std::optional<std::string> diff = list_diff_since(scope.paths.top_level, revision);
        return changes_in_scope(scope, joined_changes(diff, untracked->get()));
      });
}

}  // namespace aw::cli::cache
