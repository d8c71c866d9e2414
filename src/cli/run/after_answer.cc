// The split of a query's process into the one its caller waits for and the one that answers,
// and the work the answering one finishes after its answer.
#include "cli/run/after_answer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace aw::cli::run {
namespace {

// The lowest priority: the keeping takes only what the next command and the person at work
// leave, as the editor server's stores do.
constexpr int kKeepingNiceness = 19;

// How long the keeping may take once the answer is out. Storing what a huge tree's query built
// takes well under this even at the lowest priority on a loaded machine; a keeping still at
// work then waits on something that does not answer (a lock a hung process holds, a file that
// never ends), and it gives up rather than linger in the background: what it left half
// written is temporaries, which the stores' pruning removes, and the next query builds again.
constexpr unsigned kKeepingDeadlineSeconds = 300;

struct AfterAnswer {
  std::mutex mutex;
  bool split = false;
  bool finishing = false;
  int code_fd = -1;  // the pipe's end the exit code goes to
  std::vector<std::function<void()>> left;
};

AfterAnswer& after_answer() {
  static AfterAnswer* state = new AfterAnswer();  // never destroyed: read until the exit
  return *state;
}

// The waiting process: ends with the code the answering process sends, or as that process
// ended when it sends none. Never returns.
[[noreturn]] void relay_exit(pid_t answering, int code_fd) {
  std::uint8_t code = 0;
  ssize_t n = -1;
  do {
    n = ::read(code_fd, &code, 1);
  } while (n < 0 && errno == EINTR);
  if (n == 1) {
    ::_exit(code);
  }
  int status = 0;
  pid_t got = -1;
  do {
    got = ::waitpid(answering, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got == answering && WIFEXITED(status)) {
    ::_exit(WEXITSTATUS(status));
  }
  if (got == answering && WIFSIGNALED(status)) {
    // The same end, so that a shell reports the crash as it would have.
    const int signal_number = WTERMSIG(status);
    ::signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal_number);
    ::_exit(128 + signal_number);
  }
  ::_exit(70);
}

}  // namespace

// A thread's niceness is its own: each thread of the process is lowered.
void lower_priority_for_keeping() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) {
    (void)::setpriority(PRIO_PROCESS, 0, kKeepingNiceness);
    return;
  }
  while (dirent* entry = ::readdir(tasks)) {
    std::string_view name = entry->d_name;
    id_t tid = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), tid);
    if (ec == std::errc() && end == name.data() + name.size()) {
      (void)::setpriority(PRIO_PROCESS, tid, kKeepingNiceness);
    }
  }
  ::closedir(tasks);
}

void split_answer_from_keeping() {
  AfterAnswer& state = after_answer();
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return;
  }
  const pid_t waiting = ::getpid();
  const pid_t answering = ::fork();
  if (answering < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return;
  }
  if (answering > 0) {
    ::close(ends[1]);
    relay_exit(answering, ends[0]);
  }
  ::close(ends[0]);
  // Until the answer is out, a caller that ends the process it started ends this one too.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != waiting) {
    ::_exit(70);
  }
  std::lock_guard<std::mutex> lock(state.mutex);
  state.split = true;
  state.code_fd = ends[1];
}

bool leave_until_answered(std::function<void()> work) {
  AfterAnswer& state = after_answer();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.split || state.finishing) {
    return false;
  }
  state.left.push_back(std::move(work));
  return true;
}

bool keeping_left_until_answered() {
  AfterAnswer& state = after_answer();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.split && !state.finishing;
}

void finish_after_answer(int exit_code) {
  AfterAnswer& state = after_answer();
  std::vector<std::function<void()>> left;
  int code_fd = -1;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.split || state.finishing) {
      return;
    }
    state.finishing = true;
    left.swap(state.left);
    code_fd = std::exchange(state.code_fd, -1);
  }
  if (!left.empty()) {
    // The streams go first: a reader of the output sees its end once the waiting process ends.
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      for (int fd = 0; fd <= 2; ++fd) {
        (void)::dup2(null, fd);
      }
      ::close(null);
    }
    (void)::setsid();
  }
  (void)::prctl(PR_SET_PDEATHSIG, 0);
  if (!left.empty()) {
    // The alarm's default action ends the process, whatever its threads are blocked on.
    ::signal(SIGALRM, SIG_DFL);
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    ::sigprocmask(SIG_UNBLOCK, &alarm_only, nullptr);
    ::alarm(kKeepingDeadlineSeconds);
  }
  const auto code = static_cast<std::uint8_t>(exit_code);
  ssize_t n = -1;
  do {
    n = ::write(code_fd, &code, 1);
  } while (n < 0 && errno == EINTR);
  ::close(code_fd);
  for (std::function<void()>& work : left) {
    work();
    work = nullptr;
  }
}

}  // namespace aw::cli::run
