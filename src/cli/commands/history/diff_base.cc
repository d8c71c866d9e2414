// Git without hooks and the temporary worktree of `diff --base`. Every git call points git's
// hooks folder at a fresh empty folder, so no hook of the repository runs (a post-checkout hook
// would otherwise run on `worktree add`); every folder made here is removed on every path.
#include "cli/commands/history/diff_base.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/file_io.h"
#include "base/text.h"
#include "base/utf8.h"

namespace aw::cli {

namespace {

std::atomic<std::uint64_t> folder_counter{0};

// The bytes as UTF-8 (invalid sequences replaced), without white space at either end.
std::string lossy_trimmed(std::string_view bytes) {
  const std::string valid = base::utf8_lossy(bytes);
  return std::string(base::trim_unicode_white_space(valid));
}

std::string temporary_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? std::string(tmpdir) : std::string("/tmp");
}

// The system's reason why `git` could not be started, from the runner's error.
std::string start_failure_reason(const Error& error) {
  constexpr std::string_view kRunnerPrefix = "cannot run git: ";
  if (std::string_view(error.message).starts_with(kRunnerPrefix)) {
    return error.message.substr(kRunnerPrefix.size());
  }
  return error.message;
}

constexpr std::string_view kUnknownRevision =
    "unknown revision `{}`: name a branch, tag or commit this repository has (fetch it first if "
    "it is remote)";

}  // namespace

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

PrivateFolder::~PrivateFolder() {
  remove();
}

void PrivateFolder::remove() noexcept {
  if (path_.empty()) {
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

Result<PrivateFolder> create_private_folder(std::string_view prefix) {
  std::string parent = temporary_folder();
  int last_error = EEXIST;
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    std::uint64_t counter = folder_counter.fetch_add(1, std::memory_order_relaxed);
    std::string path = fmt::format("{}/{}{}-{}-{}", parent, prefix, static_cast<long>(getpid()),
                                   nanos < 0 ? 0 : nanos, counter);
    if (::mkdir(path.c_str(), 0700) == 0) {
      return PrivateFolder(std::move(path));
    }
    last_error = errno;
    if (last_error != EEXIST) {
      break;
    }
  }
  return fail(ErrorKind::kIo, base::os_error_text(last_error));
}

Result<std::string> run_git_without_hooks(const base::ProcessRunner& runner,
                                          const std::string& folder,
                                          const std::vector<std::string>& args) {
  auto hooks = create_private_folder("archwarden-no-hooks-");
  if (!hooks) {
    return fail(ErrorKind::kIo,
                "cannot create a private empty folder for git's hooks: " + hooks.error().message);
  }
  base::ProcessRequest request;
  request.argv = {"git", "-c", "core.hooksPath=" + hooks->path()};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.cwd = folder;
  auto result = runner.run(request);
  PrivateFolder done = std::move(*hooks);  // removed before the answer is made
  (void)done;
  if (!result) {
    return fail(ErrorKind::kIo, "cannot run git: " + start_failure_reason(result.error()));
  }
  if (result->succeeded()) {
    return lossy_trimmed(result->stdout_bytes);
  }
  return fail(ErrorKind::kIo, lossy_trimmed(result->stderr_bytes));
}

Result<std::string> resolve_diff_revision(const base::ProcessRunner& runner,
                                          const std::string& root,
                                          std::string_view revision) {
  auto unknown = [&] {
    return fail(ErrorKind::kInvalidInput, fmt::format(fmt::runtime(kUnknownRevision), revision));
  };
  if (revision.empty() || revision.front() == '-') {
    return unknown();
  }
  auto commit = run_git_without_hooks(
      runner, root, {"rev-parse", "--verify", "--quiet", std::string(revision) + "^{commit}"});
  if (!commit || commit->empty()) {
    return unknown();
  }
  return std::move(*commit);
}

TemporaryWorktree::TemporaryWorktree(const base::ProcessRunner& runner,
                                     std::string repository_folder,
                                     std::string worktree_folder,
                                     PrivateFolder private_folder)
    : runner_(&runner),
      repository_folder_(std::move(repository_folder)),
      worktree_folder_(std::move(worktree_folder)),
      private_folder_(std::move(private_folder)) {}

TemporaryWorktree::TemporaryWorktree(TemporaryWorktree&& other) noexcept
    : runner_(other.runner_),
      repository_folder_(std::move(other.repository_folder_)),
      worktree_folder_(std::move(other.worktree_folder_)),
      private_folder_(std::move(other.private_folder_)),
      held_(other.held_) {
  other.held_ = false;
}

TemporaryWorktree& TemporaryWorktree::operator=(TemporaryWorktree&& other) noexcept {
  if (this != &other) {
    release();
    runner_ = other.runner_;
    repository_folder_ = std::move(other.repository_folder_);
    worktree_folder_ = std::move(other.worktree_folder_);
    private_folder_ = std::move(other.private_folder_);
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

TemporaryWorktree::~TemporaryWorktree() {
  release();
}

void TemporaryWorktree::release() noexcept {
  if (!held_) {
    return;
  }
  held_ = false;
  remove_temporary_worktree(*this);
  private_folder_ = PrivateFolder();
}

void remove_temporary_worktree(TemporaryWorktree& worktree) noexcept {
  const base::ProcessRunner& runner = *worktree.runner_;
  const std::string& root = worktree.repository_folder_;
  (void)run_git_without_hooks(
      runner, root, {"worktree", "remove", "--force", base::utf8_lossy(worktree.worktree_folder_)});
  if (!worktree.private_folder_.path().empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(worktree.private_folder_.path(), ignored);
  }
  (void)run_git_without_hooks(runner, root, {"worktree", "prune"});
}

Result<TemporaryWorktree> checkout_diff_base(const base::ProcessRunner& runner,
                                             const std::string& repository_folder,
                                             std::string_view revision) {
  // A revision that git would read as an option (`--force`, `--orphan`) would change what
  // `worktree add` does and leave HEAD checked out in its place.
  if (revision.empty() || revision.front() == '-') {
    return fail(ErrorKind::kInvalidInput, fmt::format(fmt::runtime(kUnknownRevision), revision));
  }
  auto folder = create_private_folder("archwarden-diff-");
  if (!folder) {
    return fail(ErrorKind::kIo, fmt::format("cannot create a private folder for the checkout of "
                                            "{}: {}",
                                            revision, folder.error().message));
  }
  std::string worktree_path = folder->path() + "/base";
  std::string worktree_folder = base::utf8_lossy(worktree_path);
  TemporaryWorktree worktree(runner, repository_folder, std::move(worktree_path),
                             std::move(*folder));
  auto added = run_git_without_hooks(
      runner, repository_folder,
      {"worktree", "add", "--quiet", "--detach", worktree_folder, std::string(revision)});
  if (!added) {
    worktree.release();
    return fail(ErrorKind::kIo, fmt::format("cannot check {} out into {}: {}", revision,
                                            worktree_folder, added.error().message));
  }
  return worktree;
}

}  // namespace aw::cli
