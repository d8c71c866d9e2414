// Child processes through posix_spawnp, or through fork and exec for a child bound to this
// process, with a reaper of ours between when its descendants must end with it. We ignore SIGPIPE
// ourselves; a child inherits ignored signals, so it is reset to the default action before the
// exec: a `git` writing into a closed pipe then ends as it expects to.
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>

#include "base/file_io.h"
#include "base/internal/reaper.h"

extern char** environ;

namespace aw::base {

namespace {

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

bool make_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return false;
  }
  p.read_end = fds[0];
  p.write_end = fds[1];
  return true;
}

// Feeds the child's standard input and drains its two outputs without deadlocking on full
// pipes; returns when both outputs have closed.
// With a deadline, gives up when it passes and reports that in the result.
void pump(int& in_fd,
          std::string_view input,
          int& out_fd,
          int& err_fd,
          ProcessResult& result,
          std::optional<std::chrono::steady_clock::time_point> deadline,
          const ProcessRequest& request) {
  char buf[8192];
  while (out_fd >= 0 || err_fd >= 0) {
    int timeout_ms = -1;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        result.timed_out = true;
        break;
      }
      timeout_ms = left.count() > 1000000 ? 1000000 : static_cast<int>(left.count()) + 1;
    }
    pollfd fds[3];
    nfds_t n = 0;
    int out_slot = -1;
    int err_slot = -1;
    int in_slot = -1;
    if (out_fd >= 0) {
      out_slot = static_cast<int>(n);
      fds[n++] = pollfd{out_fd, POLLIN, 0};
    }
    if (err_fd >= 0) {
      err_slot = static_cast<int>(n);
      fds[n++] = pollfd{err_fd, POLLIN, 0};
    }
    if (in_fd >= 0) {
      in_slot = static_cast<int>(n);
      fds[n++] = pollfd{in_fd, POLLOUT, 0};
    }
    if (::poll(fds, n, timeout_ms) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    auto drain = [&](int slot, int& fd, std::string& sink) {
      if (slot < 0 || fds[slot].revents == 0) {
        return;
      }
      ssize_t got = ::read(fd, buf, sizeof buf);
      if (got > 0) {
        sink.append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close_fd(fd);
      }
    };
    drain(out_slot, out_fd, result.stdout_bytes);
    drain(err_slot, err_fd, result.stderr_bytes);
    if (request.stdout_limit && result.stdout_bytes.size() > *request.stdout_limit) {
      result.stdout_overflowed = true;
      result.stdout_bytes.resize(*request.stdout_limit);
      break;
    }
    // Trimmed in halves so that a child writing without end costs linear time.
    if (request.stderr_tail && result.stderr_bytes.size() > 2 * *request.stderr_tail) {
      result.stderr_bytes.erase(0, result.stderr_bytes.size() - *request.stderr_tail);
    }
    if (in_slot >= 0 && fds[in_slot].revents != 0) {
      if (input.empty()) {
        close_fd(in_fd);
      } else {
        ssize_t put = ::write(in_fd, input.data(), input.size());
        if (put > 0) {
          input.remove_prefix(static_cast<std::size_t>(put));
          if (input.empty()) {
            close_fd(in_fd);
          }
        } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
          result.stdin_error = errno;
          close_fd(in_fd);  // the child stopped reading; what it did not take is dropped
        }
      }
    }
  }
  if (in_fd >= 0 && !input.empty() && result.stdin_error == 0) {
    result.stdin_error = EPIPE;  // both outputs closed before the input was taken
  }
  close_fd(in_fd);
  if (request.stderr_tail && result.stderr_bytes.size() > *request.stderr_tail) {
    result.stderr_bytes.erase(0, result.stderr_bytes.size() - *request.stderr_tail);
  }
}

// Stops a bound child at once: its process group, or, for a reaper, the reaper, which then
// kills the program and its descendants before it exits (killed with its group, it would hand
// them to init).
void stop_child(pid_t pid, Descendants descendants) {
  if (descendants == Descendants::kEndWithChild) {
    ::kill(pid, SIGTERM);
  } else {
    ::kill(-pid, SIGKILL);
  }
}

// Waits for the child; with a deadline, stops it once the deadline passes (a child that closed
// its outputs but runs on must not hang the caller). Returns the errno of a failed wait, else 0.
int wait_for_child(pid_t pid,
                   int& status,
                   std::optional<std::chrono::steady_clock::time_point> deadline,
                   Descendants descendants,
                   ProcessResult& result) {
  while (deadline) {
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      return 0;
    }
    if (got < 0 && errno != EINTR) {
      return errno;
    }
    if (std::chrono::steady_clock::now() >= *deadline) {
      result.timed_out = true;
      stop_child(pid, descendants);
      break;
    }
    timespec pause{0, 5'000'000};
    ::nanosleep(&pause, nullptr);
  }
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// Writing into a child that stopped reading must fail with EPIPE rather than end this process,
// also where SIGPIPE keeps its default action (a test binary, a library user). The signal is
// blocked on this thread while we feed the child, and one that our writes raised is consumed
// before the old mask comes back.
class BrokenPipeGuard {
 public:
  BrokenPipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~BrokenPipeGuard() {
    if (!was_pending_) {
      timespec zero{};
      while (::sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  BrokenPipeGuard(const BrokenPipeGuard&) = delete;
  BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool was_pending_ = false;
};

// The child's environment: this process's, with the request's variables in place of those of
// the same names. The texts stay owned by `environ` and the request.
std::vector<char*> child_environment(const ProcessRequest& request) {
  std::vector<char*> out;
  for (char** at = environ; *at != nullptr; ++at) {
    std::string_view entry(*at);
    const std::string_view name = entry.substr(0, entry.find('='));
    const bool replaced = std::any_of(
        request.environment.begin(), request.environment.end(), [name](const std::string& v) {
          return v.size() > name.size() && v.compare(0, name.size(), name) == 0 &&
                 v[name.size()] == '=';
        });
    if (!replaced) {
      out.push_back(*at);
    }
  }
  for (const std::string& v : request.environment) {
    out.push_back(const_cast<char*>(v.c_str()));
  }
  out.push_back(nullptr);
  return out;
}

// Starts the child through posix_spawnp; 0 and its id, or the error number.
int spawn_child(const ProcessRequest& request,
                std::vector<char*>& argv,
                int in_fd,
                int out_fd,
                int err_fd,
                pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  if (!request.cwd.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, request.cwd.c_str());
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  posix_spawnattr_setsigmask(&attr, &no_mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> envp;
  if (!request.environment.empty()) {
    envp = child_environment(request);
  }
  int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(),
                               envp.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return spawned;
}

// The file `program` names as execvp finds it: a name with a slash as it is, else the first
// executable regular file of that name in a folder of PATH. 0 and the path, or the error
// number the search ends with (EACCES when only files that cannot be run were found).
int find_program(const std::string& program, std::string& found) {
  if (program.empty()) {
    return ENOENT;
  }
  if (program.find('/') != std::string::npos) {
    found = program;
    return 0;
  }
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/bin:/usr/bin";
  int error = ENOENT;
  while (true) {
    std::size_t colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    std::string candidate = folder.empty() ? "." : std::string(folder);
    candidate += '/';
    candidate += program;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) {
        found = std::move(candidate);
        return 0;
      }
      error = EACCES;
    }
    if (colon == std::string_view::npos) {
      return error;
    }
    folders.remove_prefix(colon + 1);
  }
}

// The process groups of the bound children now running, so that a signal that ends this
// process ends them too. A slot holds a group's id, or 0.
constexpr std::size_t kMostLiveGroups = 64;
std::atomic<pid_t> g_live_groups[kMostLiveGroups];

// The paths a RemovedOnEndingSignal holds, each slot one of them or null. The strings are the
// holder's and outlive the slot.
constexpr std::size_t kMostRemovedPaths = 64;
std::atomic<const char*> g_removed_paths[kMostRemovedPaths];

extern "C" void end_live_groups_and_die(int signal_number) {
  for (std::atomic<pid_t>& slot : g_live_groups) {
    pid_t group = slot.load(std::memory_order_relaxed);
    if (group > 0) {
      ::kill(-group, SIGKILL);
    }
  }
  // The files first, then the folders they emptied; slots are taken in no set order.
  for (std::atomic<const char*>& slot : g_removed_paths) {
    if (const char* path = slot.load(std::memory_order_acquire)) {
      ::unlink(path);
    }
  }
  for (std::atomic<const char*>& slot : g_removed_paths) {
    if (const char* path = slot.load(std::memory_order_acquire)) {
      ::rmdir(path);
    }
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Takes over the signals that end a process by default (the ones `timeout`, a terminal and a
// closed session send), once; a signal the program set up for itself is left alone.
void take_over_ending_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      struct sigaction current {};
      if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
        continue;
      }
      struct sigaction ours {};
      ours.sa_handler = end_live_groups_and_die;
      sigemptyset(&ours.sa_mask);
      ::sigaction(signal_number, &ours, nullptr);
    }
  });
}

// A bound child's group in `g_live_groups` while it runs.
class LiveGroup {
 public:
  explicit LiveGroup(pid_t group) {
    if (group <= 0) {
      return;
    }
    for (std::atomic<pid_t>& slot : g_live_groups) {
      pid_t empty = 0;
      if (slot.compare_exchange_strong(empty, group)) {
        slot_ = &slot;
        return;
      }
    }
  }
  ~LiveGroup() {
    if (slot_ != nullptr) {
      slot_->store(0);
    }
  }
  LiveGroup(const LiveGroup&) = delete;
  LiveGroup& operator=(const LiveGroup&) = delete;

 private:
  std::atomic<pid_t>* slot_ = nullptr;
};

// Starts a child that is bound to this process: in a process group of its own, killed by the
// kernel when the thread that started it ends (which waits for it, so only when this process
// dies, however it dies), its data segment capped when the request asks. Between the fork and
// the exec the child makes only calls that are safe there. With `lifeline` (the write end of a
// fresh pipe, which only this process holds) the child is the reaper, which starts the program
// and ends its descendants; `pid` is then the reaper's. 0 and its id, or the error number.
int spawn_bound_child(const ProcessRequest& request,
                      std::vector<char*>& argv,
                      int in_fd,
                      int out_fd,
                      int err_fd,
                      const Pipe* lifeline,
                      pid_t& pid) {
  std::string program;
  if (int error = find_program(request.argv[0], program); error != 0) {
    return error;
  }
  take_over_ending_signals();
  Pipe report;  // the child's errno when it cannot exec; closed by a successful exec
  if (!make_pipe(report)) {
    return errno;
  }
  internal::ChildPlan plan;
  plan.program = program.c_str();
  plan.argv = argv.data();
  std::vector<char*> envp;
  if (!request.environment.empty()) {
    envp = child_environment(request);
  }
  plan.envp = envp.empty() ? environ : envp.data();
  plan.folder = request.cwd.empty() ? nullptr : request.cwd.c_str();
  plan.input = in_fd;
  plan.output = out_fd;
  plan.error = err_fd;
  plan.report = report.write_end;
  plan.cap_memory = request.memory_limit.has_value();
  plan.memory = static_cast<rlim_t>(request.memory_limit.value_or(0));
  const pid_t parent = ::getpid();
  pid = ::fork();
  if (pid < 0) {
    int saved = errno;
    close_fd(report.read_end);
    close_fd(report.write_end);
    return saved;
  }
  if (pid == 0) {
    if (lifeline != nullptr) {
      ::close(lifeline->write_end);
      internal::run_reaper(plan, lifeline->read_end, parent);
    }
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) {
      ::_exit(127);
    }
    internal::start_program(plan);
  }
  ::setpgid(pid, pid);  // as the child does, so that the group exists whichever runs first
  close_fd(report.write_end);
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report.read_end, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close_fd(report.read_end);
  if (got == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return error;
  }
  return 0;
}

class SystemProcessRunner final : public ProcessRunner {
 public:
  Result<ProcessResult> run(const ProcessRequest& request) const override {
    AW_CHECK(!request.argv.empty());
    Pipe in;
    Pipe out;
    Pipe err;
    auto close_all = [&] {
      close_fd(in.read_end);
      close_fd(in.write_end);
      close_fd(out.read_end);
      close_fd(out.write_end);
      close_fd(err.read_end);
      close_fd(err.write_end);
    };
    if ((request.stdin_bytes && !make_pipe(in)) || !make_pipe(out) || !make_pipe(err)) {
      int saved = errno;
      close_all();
      return fail(ErrorKind::kIo, "cannot create a pipe: " + os_error_text(saved));
    }

    std::vector<char*> argv;
    argv.reserve(request.argv.size() + 1);
    for (const std::string& arg : request.argv) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    // A child bounded in time or output runs in its own process group, and ends with this
    // process: it is started so that it dies with us, and its group is killed when we are
    // ended by a signal. A reaper is not in that list: killed with its group it would leave the
    // descendants it is there to end; it sees this process go through the lifeline instead.
    const bool reaped = request.descendants == Descendants::kEndWithChild;
    const bool grouped = request.timeout || request.stdout_limit || reaped;
    Pipe lifeline;
    if (reaped && !make_pipe(lifeline)) {
      int saved = errno;
      close_all();
      return fail(ErrorKind::kIo, "cannot create a pipe: " + os_error_text(saved));
    }
    pid_t pid = 0;
    int spawned = grouped
                      ? spawn_bound_child(request, argv, in.read_end, out.write_end, err.write_end,
                                          reaped ? &lifeline : nullptr, pid)
                      : spawn_child(request, argv, in.read_end, out.write_end, err.write_end, pid);
    close_fd(lifeline.read_end);
    if (spawned != 0) {
      close_fd(lifeline.write_end);
      close_all();
      return fail(ErrorKind::kIo, "cannot run " + request.argv[0] + ": " + os_error_text(spawned));
    }
    LiveGroup live(grouped && !reaped ? pid : 0);
    close_fd(in.read_end);
    if (in.write_end >= 0) {
      // Non-blocking, so a large input never stalls while the child waits for us to read.
      ::fcntl(in.write_end, F_SETFL, ::fcntl(in.write_end, F_GETFL) | O_NONBLOCK);
    }
    close_fd(out.write_end);
    close_fd(err.write_end);

    ProcessResult result;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (request.timeout) {
      deadline = std::chrono::steady_clock::now() + *request.timeout;
    }
    std::string_view input =
        request.stdin_bytes ? std::string_view(*request.stdin_bytes) : std::string_view();
    {
      BrokenPipeGuard guard;
      pump(in.write_end, input, out.read_end, err.read_end, result, deadline, request);
    }
    // The group is stopped before its pipes close, so that it ends by our signal rather than
    // by a write into a closed pipe.
    if (result.timed_out || result.stdout_overflowed) {
      stop_child(pid, request.descendants);
    }
    close_all();

    int status = 0;
    int waited = wait_for_child(pid, status, deadline, request.descendants, result);
    close_fd(lifeline.write_end);
    if (waited != 0) {
      return fail(ErrorKind::kIo,
                  "cannot wait for " + request.argv[0] + ": " + os_error_text(waited));
    }
    if (WIFSIGNALED(status)) {
      result.signaled = true;
      result.exit_status = 128 + WTERMSIG(status);
    } else {
      result.exit_status = WEXITSTATUS(status);
    }
    return result;
  }
};

}  // namespace

const ProcessRunner& system_process_runner() {
  static const SystemProcessRunner runner;
  return runner;
}

RemovedOnEndingSignal::RemovedOnEndingSignal(std::vector<std::string> paths)
    : paths_(std::move(paths)) {
  take_over_ending_signals();
  for (const std::string& path : paths_) {
    for (std::size_t i = 0; i < kMostRemovedPaths; ++i) {
      const char* empty = nullptr;
      if (g_removed_paths[i].compare_exchange_strong(empty, path.c_str(),
                                                     std::memory_order_acq_rel)) {
        slots_.push_back(i);
        break;
      }
    }
  }
}

RemovedOnEndingSignal::~RemovedOnEndingSignal() {
  for (std::size_t i : slots_) {
    g_removed_paths[i].store(nullptr, std::memory_order_release);
  }
}

}  // namespace aw::base
