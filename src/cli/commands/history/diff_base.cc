// Git without hooks and the temporary worktree of `diff --base`. Every git call points git's
// hooks folder at a fresh empty folder, so no hook of the repository runs (a post-checkout hook
// would otherwise run on `worktree add`); every folder made here is removed on every path:
// when released, when a signal ends the process (a thread of ours cleans up, then lets the
// signal end it), and, after a SIGKILL, by the next run's sweep, which tells its own folders
// from their names and whether the process that made them still runs.
#include "cli/commands/history/diff_base.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "base/file_io.h"
#include "base/git_process.h"
#include "base/text.h"
#include "base/utf8.h"

namespace aw::cli {

namespace {

// How long `git worktree add` may take to check the base out: it writes the whole tree.
constexpr std::chrono::minutes kCheckoutDeadline{10};

std::atomic<std::uint64_t> folder_counter{0};

// The bytes as UTF-8 (invalid sequences replaced), without white space at either end.
std::string lossy_trimmed(std::string_view bytes) {
  const std::string valid = base::utf8_lossy(bytes);
  return std::string(base::trim_unicode_white_space(valid));
}

std::string temporary_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string folder =
      tmpdir != nullptr && *tmpdir != '\0' ? std::string(tmpdir) : std::string("/tmp");
  while (folder.size() > 1 && folder.back() == '/') {
    folder.pop_back();
  }
  return folder;
}

constexpr std::string_view kDiffPrefix = "archwarden-diff-";
constexpr std::string_view kHooksPrefix = "archwarden-no-hooks-";
constexpr std::string_view kWorktreeLeaf = "/base";

// The fields of /proc/{pid}/stat after the command name, which is in parentheses and may hold
// spaces and parentheses itself; none when the file cannot be read.
std::optional<std::vector<std::string_view>> stat_fields(const std::string& text) {
  std::size_t close = text.rfind(')');
  if (close == std::string::npos) {
    return std::nullopt;
  }
  std::vector<std::string_view> fields;
  std::string_view rest = std::string_view(text).substr(close + 1);
  while (!rest.empty()) {
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(start);
    std::size_t end = rest.find(' ');
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  return fields;
}

template <class T>
std::optional<T> read_number(std::string_view text) {
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// The owner a private folder's name records.
struct FolderOwner {
  long pid = 0;
  std::uint64_t start = 0;  // 0: not recorded
};

std::optional<FolderOwner> read_folder_owner(std::string_view name) {
  if (name.starts_with(kDiffPrefix)) {
    name.remove_prefix(kDiffPrefix.size());
  } else if (name.starts_with(kHooksPrefix)) {
    name.remove_prefix(kHooksPrefix.size());
  } else {
    return std::nullopt;
  }
  std::vector<std::uint64_t> numbers;
  while (true) {
    std::size_t dash = name.find('-');
    std::optional<std::uint64_t> number = read_number<std::uint64_t>(name.substr(0, dash));
    if (!number) {
      return std::nullopt;
    }
    numbers.push_back(*number);
    if (dash == std::string_view::npos) {
      break;
    }
    name.remove_prefix(dash + 1);
  }
  // "{pid}-{start}-{nanoseconds}-{counter}", or the older "{pid}-{nanoseconds}-{counter}".
  if ((numbers.size() != 4 && numbers.size() != 3) || numbers[0] == 0 ||
      numbers[0] > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) {
    return std::nullopt;
  }
  return FolderOwner{static_cast<long>(numbers[0]), numbers.size() == 4 ? numbers[1] : 0};
}

bool owner_has_ended(const FolderOwner& owner) {
  if (std::optional<std::uint64_t> start = process_start_time(owner.pid)) {
    // A process of that pid runs: the owner only when the start times agree, or when none was
    // recorded to tell.
    return owner.start != 0 && *start != owner.start;
  }
  if (::kill(static_cast<pid_t>(owner.pid), 0) == 0) {
    return false;
  }
  return errno == ESRCH;
}

// Whether `path` is a real folder (not a link) that this user owns; or, where a missing one is
// accepted, no longer there at all.
enum class MissingFolder : std::uint8_t { kRefused, kAccepted };

bool is_own_real_folder(const std::string& path, MissingFolder missing) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT && missing == MissingFolder::kAccepted;
  }
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// --- The clean-up when a signal ends the process.
//
// The handler only writes the signal's number into a pipe. A thread waiting on the pipe passes
// the signal on to the children (so that a `git worktree add` stops, and removes what it made),
// removes the registered worktrees and folders with ordinary calls, and then ends the process
// through what handled the signal before us. The registry's lock is held from then on, so the
// main path cannot make or release anything while that happens.

struct Registry {
  std::recursive_mutex lock;
  std::map<std::string, std::string> worktrees;  // worktree folder -> repository folder
  std::set<std::string> folders;
};

Registry& registry() {
  static Registry* const kRegistry = new Registry;  // never destroyed: the thread may outlive main
  return *kRegistry;
}

constexpr std::array<int, 3> kEndingSignals = {SIGINT, SIGTERM, SIGHUP};
std::array<struct sigaction, 3> g_previous_actions{};
int g_signal_pipe[2] = {-1, -1};

extern "C" void note_ending_signal(int signal_number) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal_number);
  ssize_t ignored = ::write(g_signal_pipe[1], &number, 1);
  (void)ignored;
  errno = saved;
}

// The children of this process, from the parent field of every /proc/{pid}/stat.
std::vector<pid_t> children_of_this_process() {
  std::vector<pid_t> children;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) {
    return children;
  }
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(proc)) {
    std::optional<pid_t> pid = read_number<pid_t>(entry->d_name);
    if (!pid) {
      continue;
    }
    Result<std::string> text = base::read_file(fmt::format("/proc/{}/stat", *pid));
    if (!text) {
      continue;
    }
    std::optional<std::vector<std::string_view>> fields = stat_fields(*text);
    if (fields && fields->size() > 1 && read_number<pid_t>((*fields)[1]) == self) {
      children.push_back(*pid);
    }
  }
  ::closedir(proc);
  return children;
}

// Whether the child has exited (a zombie waiting for its parent counts) or is gone.
bool child_has_ended(pid_t child) {
  Result<std::string> text = base::read_file(fmt::format("/proc/{}/stat", child));
  if (!text) {
    return true;
  }
  std::optional<std::vector<std::string_view>> fields = stat_fields(*text);
  return !fields || fields->empty() || (*fields)[0] == "Z" || (*fields)[0] == "X";
}

void signal_child(pid_t child, int signal_number) {
  // A child in a group of its own may have children of its own there.
  if (::getpgid(child) == child && child != ::getpgrp()) {
    ::kill(-child, signal_number);
  } else {
    ::kill(child, signal_number);
  }
}

// Passes the signal on and gives the children five seconds to end before they are killed.
void end_children(int signal_number) {
  std::vector<pid_t> children = children_of_this_process();
  for (pid_t child : children) {
    signal_child(child, signal_number);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!children.empty()) {
    std::erase_if(children, child_has_ended);
    if (children.empty() || std::chrono::steady_clock::now() >= deadline) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (pid_t child : children) {
    signal_child(child, SIGKILL);
  }
}

void clean_up_after_signal(Registry& held) {
  const std::map<std::string, std::string> worktrees = held.worktrees;
  const base::ProcessRunner& runner = base::system_process_runner();
  if (!worktrees.empty()) {
    end_children(SIGTERM);
  }
  for (const auto& [worktree, repository] : worktrees) {
    (void)run_git_without_hooks(runner, repository,
                                {"worktree", "remove", "--force", "--force", worktree});
  }
  const std::set<std::string> folders = held.folders;
  for (const std::string& folder : folders) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::set<std::string> repositories;
  for (const auto& [worktree, repository] : worktrees) {
    repositories.insert(repository);
  }
  for (const std::string& repository : repositories) {
    (void)run_git_without_hooks(runner, repository, {"worktree", "prune"});
  }
}

void watch_ending_signals() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal_number : kEndingSignals) {
    sigaddset(&ending, signal_number);
  }
  ::pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
  unsigned char number = 0;
  while (true) {
    ssize_t got = ::read(g_signal_pipe[0], &number, 1);
    if (got == 1) {
      break;
    }
    if (got < 0 && errno == EINTR) {
      continue;
    }
    return;
  }
  const int signal_number = number;
  Registry& held = registry();
  held.lock.lock();  // kept until the process ends
  clean_up_after_signal(held);
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (kEndingSignals[i] == signal_number) {
      ::sigaction(signal_number, &g_previous_actions[i], nullptr);
    }
  }
  ::raise(signal_number);
  // What handled the signal before did not end the process; the run cannot go on without the
  // folders it had, so it ends as a signal would end it.
  ::_exit(128 + signal_number);
}

// Takes over the ending signals the first time something is registered; a signal this process
// ignores stays ignored.
void watch_for_ending_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0) {
      return;
    }
    std::thread(watch_ending_signals).detach();
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      struct sigaction ours {};
      ours.sa_handler = note_ending_signal;
      ours.sa_flags = SA_RESTART;
      sigemptyset(&ours.sa_mask);
      if (::sigaction(kEndingSignals[i], nullptr, &g_previous_actions[i]) != 0 ||
          g_previous_actions[i].sa_handler == SIG_IGN) {
        continue;
      }
      ::sigaction(kEndingSignals[i], &ours, nullptr);
    }
  });
}

void remember_folder(const std::string& path) {
  watch_for_ending_signals();
  std::lock_guard<std::recursive_mutex> held(registry().lock);
  registry().folders.insert(path);
}

void forget_folder(const std::string& path) {
  std::lock_guard<std::recursive_mutex> held(registry().lock);
  registry().folders.erase(path);
}

void remember_worktree(const std::string& worktree, const std::string& repository) {
  watch_for_ending_signals();
  std::lock_guard<std::recursive_mutex> held(registry().lock);
  registry().worktrees[worktree] = repository;
}

void forget_worktree(const std::string& worktree) {
  std::lock_guard<std::recursive_mutex> held(registry().lock);
  registry().worktrees.erase(worktree);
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
  forget_folder(path_);
  path_.clear();
}

Result<PrivateFolder> create_private_folder(std::string_view prefix) {
  std::string parent = temporary_folder();
  static const std::uint64_t start = process_start_time(::getpid()).value_or(0);
  int last_error = EEXIST;
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    std::uint64_t counter = folder_counter.fetch_add(1, std::memory_order_relaxed);
    std::string path =
        fmt::format("{}/{}{}-{}-{}-{}", parent, prefix, static_cast<long>(::getpid()), start,
                    nanos < 0 ? 0 : nanos, counter);
    if (::mkdir(path.c_str(), 0700) == 0) {
      remember_folder(path);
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
                                          const std::vector<std::string>& args,
                                          base::Descendants descendants) {
  auto hooks = create_private_folder("archwarden-no-hooks-");
  if (!hooks) {
    return fail(ErrorKind::kIo,
                "cannot create a private empty folder for git's hooks: " + hooks.error().message);
  }
  base::ProcessRequest request;
  request.argv = {"git", "-c", "core.hooksPath=" + hooks->path()};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.cwd = folder;
  request.descendants = descendants;
  // A checkout writes the whole tree: on a huge one it takes far longer than a query of git.
  if (!args.empty() && args.front() == "worktree") {
    request.timeout = kCheckoutDeadline;
  }
  auto result = base::run_git_process(runner, std::move(request));
  PrivateFolder done = std::move(*hooks);  // removed before the answer is made
  (void)done;
  if (!result && base::is_unanswered_git(result.error())) {
    return fail(std::move(result).error());
  }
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
  auto commit = run_git_without_hooks(runner, root,
                                      {"--no-optional-locks", "rev-parse", "--verify", "--quiet",
                                       std::string(revision) + "^{commit}"});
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
      runner, root,
      {"worktree", "remove", "--force", "--force", base::utf8_lossy(worktree.worktree_folder_)});
  if (!worktree.private_folder_.path().empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(worktree.private_folder_.path(), ignored);
  }
  (void)run_git_without_hooks(runner, root, {"worktree", "prune"});
  forget_worktree(worktree.worktree_folder_);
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
  remember_worktree(worktree_path, repository_folder);
  TemporaryWorktree worktree(runner, repository_folder, std::move(worktree_path),
                             std::move(*folder));
  // git checks the files out in a child of its own, which would go on writing into the folder
  // after an interrupted run ended git and removed the folder; it ends with git.
  auto added = run_git_without_hooks(
      runner, repository_folder,
      {"worktree", "add", "--quiet", "--detach", worktree_folder, std::string(revision)},
      base::Descendants::kEndWithChild);
  if (!added) {
    worktree.release();
    return fail(ErrorKind::kIo, fmt::format("cannot check {} out into {}: {}", revision,
                                            worktree_folder, added.error().message));
  }
  return worktree;
}

std::optional<std::uint64_t> process_start_time(long pid) {
  Result<std::string> text = base::read_file(fmt::format("/proc/{}/stat", pid));
  if (!text) {
    return std::nullopt;
  }
  std::optional<std::vector<std::string_view>> fields = stat_fields(*text);
  // Field 22 of the file; the fields kept start at field 3.
  constexpr std::size_t kStartTime = 22 - 3;
  if (!fields || fields->size() <= kStartTime) {
    return std::nullopt;
  }
  return read_number<std::uint64_t>((*fields)[kStartTime]);
}

bool is_abandoned_private_folder_name(std::string_view name) {
  std::optional<FolderOwner> owner = read_folder_owner(name);
  return owner.has_value() && owner_has_ended(*owner);
}

void sweep_abandoned_diff_checkouts(const base::ProcessRunner& runner, const std::string& folder) {
  const std::string parent = temporary_folder();
  std::string real_parent = parent;
  if (char* real = ::realpath(parent.c_str(), nullptr)) {
    real_parent = real;
    std::free(real);
  }
  // git records a worktree by the path it resolved, so the temporary folder may appear under
  // either name.
  auto abandoned_folder_of = [&](std::string_view worktree) -> std::optional<std::string> {
    if (!worktree.ends_with(kWorktreeLeaf)) {
      return std::nullopt;
    }
    std::string_view holder = worktree.substr(0, worktree.size() - kWorktreeLeaf.size());
    std::size_t slash = holder.rfind('/');
    if (slash == std::string_view::npos) {
      return std::nullopt;
    }
    std::string_view above = holder.substr(0, slash);
    std::string_view name = holder.substr(slash + 1);
    if ((above != parent && above != real_parent) || !name.starts_with(kDiffPrefix) ||
        !is_abandoned_private_folder_name(name)) {
      return std::nullopt;
    }
    return std::string(holder);
  };

  Result<std::string> top = run_git_without_hooks(
      runner, folder, {"--no-optional-locks", "rev-parse", "--show-toplevel"});
  if (top && !top->empty()) {
    Result<std::string> listed = run_git_without_hooks(
        runner, *top, {"--no-optional-locks", "worktree", "list", "--porcelain"});
    bool removed = false;
    std::string_view lines = listed ? std::string_view(*listed) : std::string_view();
    while (!lines.empty()) {
      std::size_t end = lines.find('\n');
      std::string_view line = lines.substr(0, end);
      lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
      if (!line.starts_with("worktree ")) {
        continue;
      }
      std::string_view worktree = line.substr(9);
      std::optional<std::string> holder = abandoned_folder_of(worktree);
      if (!holder || !is_own_real_folder(*holder, MissingFolder::kAccepted)) {
        continue;
      }
      (void)run_git_without_hooks(
          runner, *top, {"worktree", "remove", "--force", "--force", std::string(worktree)});
      removed = true;
    }
    if (removed) {
      (void)run_git_without_hooks(runner, *top, {"worktree", "prune"});
    }
  }

  DIR* listing = ::opendir(parent.c_str());
  if (listing == nullptr) {
    return;
  }
  std::vector<std::string> abandoned;
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if ((name.starts_with(kDiffPrefix) || name.starts_with(kHooksPrefix)) &&
        is_abandoned_private_folder_name(name)) {
      abandoned.push_back(parent + "/" + std::string(name));
    }
  }
  ::closedir(listing);
  for (const std::string& path : abandoned) {
    // remove_all does not follow the links it meets inside.
    if (is_own_real_folder(path, MissingFolder::kRefused)) {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  }
}

}  // namespace aw::cli
