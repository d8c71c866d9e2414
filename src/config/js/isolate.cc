// Forked children for the sandbox. The answer is framed by its length, so that a child that
// dies half-way is told apart from one that answered.
#include "config/js/internal/isolate.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "config/js/paths.h"

#if defined(__SANITIZE_ADDRESS__)
#include <oneapi/tbb/global_control.h>

#include <new>
#endif

namespace aw::config::js {

namespace {

// The address sanitizer of GCC 12 takes no lock of its allocator around fork: a pool thread
// inside the allocator at that moment leaves it locked in the child for good, and the child hangs
// on its first allocation. In that build the pool's threads are ended before the fork; the pool
// starts them again at its next parallel run. (The release build's allocators are fork-safe.)
void quiet_other_threads_before_fork() {
#if defined(__SANITIZE_ADDRESS__)
  tbb::task_scheduler_handle pool{tbb::attach{}};
  (void)tbb::finalize(pool, std::nothrow);
#endif
}

void write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    done += static_cast<std::size_t>(put);
  }
}

int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return 0;
    }
  }
  return status;
}

}  // namespace

std::optional<std::chrono::steady_clock::time_point> sandbox_kill_deadline(
    std::uint64_t seconds,
    std::uint32_t nanoseconds) {
  if (seconds >= 86400) {
    return std::nullopt;
  }
  return std::chrono::steady_clock::now() + std::chrono::seconds(seconds) +
         std::chrono::nanoseconds(nanoseconds) + kSandboxKillGrace;
}

void put_frame_u64(std::string& out, std::uint64_t v) {
  out.append(reinterpret_cast<const char*>(&v), 8);
}

void put_frame_text(std::string& out, std::string_view s) {
  put_frame_u64(out, s.size());
  out.append(s);
}

std::uint64_t FrameCursor::u64() {
  std::uint64_t v = 0;
  if (in.size() < 8) {
    ok = false;
    return 0;
  }
  std::memcpy(&v, in.data(), 8);
  in.remove_prefix(8);
  return v;
}

std::string FrameCursor::text() {
  std::uint64_t n = u64();
  if (!ok || in.size() < n) {
    ok = false;
    return {};
  }
  std::string s(in.substr(0, n));
  in.remove_prefix(n);
  return s;
}

IsolatedRun run_isolated(const std::function<std::string()>& work,
                         std::optional<std::chrono::steady_clock::time_point> deadline) {
  IsolatedRun run;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    run.detail = "cannot create a pipe: " + os_error_message(errno);
    return run;
  }
  pid_t parent = ::getpid();
  quiet_other_threads_before_fork();
  pid_t pid = ::fork();
  if (pid < 0) {
    int saved = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    run.detail = "cannot fork: " + os_error_message(saved);
    return run;
  }
  if (pid == 0) {
    ::close(fds[0]);
    // The child must not outlive a caller that is killed while it waits.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) {
      ::_exit(1);
    }
    std::string answer = work();
    std::uint64_t size = answer.size();
    // The length and the answer go out separately: an answer of hundreds of megabytes is not
    // copied once more only to sit behind its length.
    write_all(fds[1], std::string_view(reinterpret_cast<const char*>(&size), sizeof size));
    write_all(fds[1], answer);
    ::_exit(0);
  }
  ::close(fds[1]);
  int fd = fds[0];
  std::string bytes;
  bool timed_out = false;
  char buf[65536];
  while (true) {
    int timeout_ms = -1;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timed_out = true;
        break;
      }
      timeout_ms = left.count() > 1000000 ? 1000000 : static_cast<int>(left.count()) + 1;
    }
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    if (ready == 0) {
      continue;
    }
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        continue;
      }
      break;
    }
    if (got == 0) {
      break;
    }
    bytes.append(buf, static_cast<std::size_t>(got));
    std::uint64_t want = 0;
    if (bytes.size() >= sizeof want) {
      std::memcpy(&want, bytes.data(), sizeof want);
      if (bytes.size() - sizeof want >= want) {
        break;  // complete: a descriptor that another child inherited may keep the pipe open
      }
    }
  }
  ::close(fd);
  if (timed_out) {
    ::kill(pid, SIGKILL);
  }
  int status = wait_child(pid);
  std::uint64_t size = 0;
  if (bytes.size() >= sizeof size) {
    std::memcpy(&size, bytes.data(), sizeof size);
  }
  if (bytes.size() >= sizeof size && bytes.size() - sizeof size == size) {
    run.status = IsolatedRun::Status::kAnswered;
    run.answer = std::move(bytes);
    run.answer.erase(0, sizeof size);
    return run;
  }
  if (timed_out) {
    run.status = IsolatedRun::Status::kDeadline;
    return run;
  }
  run.status = IsolatedRun::Status::kNoAnswer;
  if (WIFSIGNALED(status)) {
    run.detail = "it was ended by signal " + std::to_string(WTERMSIG(status));
  } else {
    run.detail = "it exited with status " + std::to_string(WEXITSTATUS(status));
  }
  return run;
}

}  // namespace aw::config::js
