// The forked side of a bound child, and the reaper that keeps a child's descendants from
// outliving its run.
//
// A program can leave processes behind however its parent is bound: a child in another process
// group, a new session, a double fork whose middle process has exited. The reaper stands
// between this process and the program. As a child subreaper it inherits every descendant whose
// parent ends, so that none escapes to init while the reaper lives; it outlives the program and
// ends them all before it exits itself. It learns that this process went away from a pipe whose
// only write end this process holds (closed by the kernel however we die, SIGKILL included) and
// from the parent-death signal, which it catches instead of dying of it: a reaper killed outright
// would hand its descendants to init.
//
// The reaper is a fork of a multi-threaded process that never execs, so it lives on
// async-signal-safe calls alone: raw system calls, fixed buffers, no allocation, no stdio.
#include "base/internal/reaper.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <initializer_list>

namespace aw::base::internal {

namespace {

volatile sig_atomic_t g_told_to_end = 0;

extern "C" void note_end(int) {
  g_told_to_end = 1;
}
extern "C" void note_child(int) {}

[[noreturn]] void give_up(int report, int error) {
  ssize_t ignored = ::write(report, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

// Writes `n` in decimal at `at`; returns the end.
char* put_number(char* at, long n) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) {
    *at++ = digits[--count];
  }
  return at;
}

char* put_text(char* at, const char* text) {
  while (*text != '\0') {
    *at++ = *text++;
  }
  return at;
}

// Kills each process id listed, space-separated, in the file; false when it cannot be opened.
bool kill_listed(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  char buf[4096];
  long pid = 0;
  while (true) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    for (ssize_t i = 0; i < got; ++i) {
      if (buf[i] >= '0' && buf[i] <= '9') {
        pid = pid * 10 + (buf[i] - '0');
      } else {
        if (pid > 0) {
          ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        pid = 0;
      }
    }
  }
  if (pid > 0) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
  ::close(fd);
  return true;
}

// The parent field of /proc/<pid>/stat, or -1. The command name in parentheses may hold any
// byte, so the fields are counted from the last ')'.
long parent_of(const char* pid_text) {
  char path[64];
  char* end = put_text(put_text(put_text(path, "/proc/"), pid_text), "/stat");
  *end = '\0';
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  char buf[1024];
  ssize_t got = 0;
  do {
    got = ::read(fd, buf, sizeof buf - 1);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) {
    return -1;
  }
  buf[got] = '\0';
  char* close_paren = nullptr;
  for (char* c = buf; *c != '\0'; ++c) {
    if (*c == ')') {
      close_paren = c;
    }
  }
  // ") S 1234 ...": the state, then the parent.
  if (close_paren == nullptr || close_paren[1] != ' ' || close_paren[2] == '\0' ||
      close_paren[3] != ' ') {
    return -1;
  }
  long parent = 0;
  for (char* c = close_paren + 4; *c >= '0' && *c <= '9'; ++c) {
    parent = parent * 10 + (*c - '0');
  }
  return parent;
}

// Closes the descriptors from `from` to `to`; one by one (up to a bound) where the kernel lacks
// close_range.
void close_span(unsigned int from, unsigned int to) {
  if (::syscall(SYS_close_range, from, to, 0U) == 0 || errno != ENOSYS) {
    return;
  }
  struct rlimit files {};
  unsigned int last = 65536U;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < last) {
    last = static_cast<unsigned int>(files.rlim_cur);
  }
  for (unsigned int fd = from; fd <= to && fd < last; ++fd) {
    ::close(static_cast<int>(fd));
  }
}

// Closes every descriptor from 3 up but the ones kept: the reaper holds no pipe of another
// child, nor the write end of another reaper's lifeline.
void close_all_but(int* keep, int count) {
  for (int i = 1; i < count; ++i) {
    for (int j = i; j > 0 && keep[j - 1] > keep[j]; --j) {
      int t = keep[j];
      keep[j] = keep[j - 1];
      keep[j - 1] = t;
    }
  }
  unsigned int from = 3;
  for (int i = 0; i < count; ++i) {
    if (keep[i] < 0 || static_cast<unsigned int>(keep[i]) < from) {
      continue;
    }
    if (static_cast<unsigned int>(keep[i]) > from) {
      close_span(from, static_cast<unsigned int>(keep[i]) - 1);
    }
    from = static_cast<unsigned int>(keep[i]) + 1;
  }
  close_span(from, ~0U);
}

// Ends as the program ended: its exit status, or death by its signal (without a core).
[[noreturn]] void end_as(int status) {
  if (WIFEXITED(status)) {
    ::_exit(WEXITSTATUS(status));
  }
  int signal_number = WTERMSIG(status);
  struct rlimit no_core {};
  ::setrlimit(RLIMIT_CORE, &no_core);
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  ::sigaction(signal_number, &plain, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::kill(::getpid(), signal_number);
  ::_exit(128 + signal_number);
}

}  // namespace

bool kill_children_by_scan(pid_t self) {
  int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    return false;
  }
  alignas(8) char buf[8192];
  while (true) {
    ssize_t got = ::getdents64(dir, buf, sizeof buf);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    for (ssize_t at = 0; at < got;) {
      auto* entry = reinterpret_cast<dirent64*>(buf + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] < '1' || name[0] > '9' || parent_of(name) != self) {
        continue;
      }
      long pid = 0;
      for (const char* c = name; *c >= '0' && *c <= '9'; ++c) {
        pid = pid * 10 + (*c - '0');
      }
      ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
  ::close(dir);
  return true;
}

[[noreturn]] void start_program(const ChildPlan& plan) {
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  for (int signal_number : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) {
    ::sigaction(signal_number, &plain, nullptr);
  }
  sigset_t no_mask;
  sigemptyset(&no_mask);
  ::sigprocmask(SIG_SETMASK, &no_mask, nullptr);
  int input = plan.input >= 0 ? plan.input : ::open("/dev/null", O_RDONLY);
  if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(plan.output, 1) < 0 ||
      ::dup2(plan.error, 2) < 0) {
    give_up(plan.report, errno);
  }
  if (plan.folder != nullptr && ::chdir(plan.folder) != 0) {
    give_up(plan.report, errno);
  }
  if (plan.cap_memory) {
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = plan.memory;
    ::setrlimit(RLIMIT_DATA, &limit);
  }
  ::execve(plan.program, plan.argv, plan.envp);
  give_up(plan.report, errno);
}

bool kill_own_children() {
  pid_t self = ::getpid();
  char path[64];
  char* end = put_text(put_number(put_text(path, "/proc/self/task/"), self), "/children");
  *end = '\0';
  return kill_listed(path) || kill_children_by_scan(self);
}

[[noreturn]] void run_reaper(const ChildPlan& plan, int lifeline, pid_t runner) {
  ::setpgid(0, 0);
  // The ending signals are caught, and held back but while the reaper waits, so that each one
  // (the parent-death signal among them) ends the run in order rather than the reaper alone.
  struct sigaction ending {};
  ending.sa_handler = note_end;
  sigemptyset(&ending.sa_mask);
  struct sigaction child {};
  child.sa_handler = note_child;
  sigemptyset(&child.sa_mask);
  child.sa_flags = SA_NOCLDSTOP;
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    ::sigaction(signal_number, &ending, nullptr);
    sigaddset(&held, signal_number);
  }
  ::sigaction(SIGCHLD, &child, nullptr);
  sigaddset(&held, SIGCHLD);
  sigset_t waiting;
  ::sigprocmask(SIG_BLOCK, &held, &waiting);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) {
    sigdelset(&waiting, signal_number);
  }
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != runner) {
    ::_exit(127);  // the runner is gone already; nothing was started
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  int keep[] = {plan.input, plan.output, plan.error, plan.report, lifeline};
  close_all_but(keep, 5);

  const pid_t self = ::getpid();
  pid_t program = ::fork();
  if (program < 0) {
    give_up(plan.report, errno);
  }
  if (program == 0) {
    ::close(lifeline);
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != self) {
      ::_exit(127);
    }
    start_program(plan);
  }
  ::setpgid(program, program);  // as the program does, whichever runs first
  // The reaper keeps no end of the program's pipes, so that they close with their last holder.
  ::close(plan.report);
  for (int fd : {plan.input, plan.output, plan.error}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  int null_fd = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd) {
    if (null_fd >= 0) {
      ::dup2(null_fd, fd);
    } else {
      ::close(fd);
    }
  }
  if (null_fd > 2) {
    ::close(null_fd);
  }

  // Until the program exits or the run is ended: orphans that end meanwhile are reaped; the
  // program is only looked at, so that its zombie keeps its process group from being reused.
  while (g_told_to_end == 0) {
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
      if (info.si_pid == program) {
        break;
      }
      ::waitpid(info.si_pid, nullptr, 0);
      continue;
    }
    pollfd watch{lifeline, POLLIN, 0};
    if (::ppoll(&watch, 1, nullptr, &waiting) > 0) {
      break;  // the runner hung up or is gone
    }
  }

  // The program's group goes at once; the rest are killed as they come to the reaper, each
  // killed parent handing its children over, until none is left.
  ::kill(-program, SIGKILL);
  ::kill(program, SIGKILL);
  int program_status = 0;
  bool program_reaped = false;
  while (true) {
    bool listed = kill_own_children();
    int status = 0;
    // Without /proc the reaper can wait only for the program; the others that ended already
    // are reaped, those running on are beyond its reach.
    pid_t got = listed           ? ::waitpid(-1, &status, 0)
                : program_reaped ? ::waitpid(-1, &status, WNOHANG)
                                 : ::waitpid(program, &status, 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;  // none left
    }
    if (got == program) {
      program_status = status;
      program_reaped = true;
    }
  }
  if (!program_reaped) {
    ::_exit(127);
  }
  end_as(program_status);
}

}  // namespace aw::base::internal
