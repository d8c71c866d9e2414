// The guard's clocks, sleep and status calls on the operating system.
#include "cli/guard/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <string_view>
#include <thread>

#include "base/clock.h"
#include "cli/run/owner_lock.h"

namespace aw::cli::guard {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

class SystemGuardPlatform final : public GuardPlatform {
 public:
  std::uint64_t wall_ns() const override {
    base::UnixTime now = base::system_clock().now_utc();
    return nanoseconds_since_epoch(now.seconds, now.nanos);
  }
  std::uint64_t wall_ms() const override {
    base::UnixTime now = base::system_clock().now_utc();
    if (now.seconds < 0) {
      return 0;
    }
    return saturating_add(saturating_mul(static_cast<std::uint64_t>(now.seconds), 1000),
                          now.nanos / 1000000);
  }
  std::chrono::steady_clock::time_point monotonic() const override {
    return std::chrono::steady_clock::now();
  }
  void sleep_ms(std::uint64_t ms) const override {
    // sleep_until resumes after a signal until the deadline has passed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::this_thread::sleep_until(deadline);
  }
  void sleep_until_readable_ms(int fd, std::uint64_t ms, std::uint64_t settle_ms) const override {
    auto now = std::chrono::steady_clock::now();
    const auto deadline = now + std::chrono::milliseconds(ms);
    while (now < deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      pollfd watched{fd, POLLIN, 0};
      int ready = ::poll(&watched, 1, static_cast<int>(std::min<std::int64_t>(left, 1 << 30)));
      if (ready < 0 && errno == EINTR) {
        now = std::chrono::steady_clock::now();
        continue;
      }
      if (ready > 0 && (watched.revents & POLLIN) != 0) {
        std::this_thread::sleep_until(std::min(
            deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(settle_ms)));
        return;
      }
      // A timeout, or a descriptor that cannot be waited on: the rest of the time is slept.
      break;
    }
    std::this_thread::sleep_until(deadline);
  }
  FileStamp stamp(const std::string& path) const override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      return FileStamp{};
    }
    return FileStamp{true, static_cast<std::uint64_t>(st.st_size),
                     nanoseconds_since_epoch(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)};
  }
  bool guard_running(const std::string& folder) const override {
    return guard_lock_is_held(folder);
  }
  bool editor_checking(const std::string& path) const override {
    return editor_check_is_held(path);
  }
  void lower_priority() const override {
    // Each thread has a niceness of its own: every one the process has now is lowered, and the
    // threads they start later take theirs.
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
      return;
    }
    while (const dirent* entry = ::readdir(tasks)) {
      int tid = 0;
      const std::string_view name(entry->d_name);
      auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), tid);
      if (error != std::errc() || end != name.data() + name.size()) {
        continue;
      }
      errno = 0;
      const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
      if (errno == 0 && nice < kGuardNice) {
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kGuardNice);
      }
    }
    ::closedir(tasks);
  }
};

// The folder itself, opened for reading only: no file is created for the lock, and a link at
// the folder's name is not followed.
int open_guard_folder(const std::string& folder) {
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Whether a write lock on what `fd` opened is barred by a lock another holder has (any read
// lock stands in its way), asked without taking one; `unknown` when the system cannot tell.
// Closes `fd`.
bool write_lock_barred(int fd, bool unknown) {
  struct flock probe = run::whole_file_lock(F_WRLCK);
  int asked = ::fcntl(fd, F_OFD_GETLK, &probe);
  ::close(fd);
  if (asked != 0) {
    return unknown;
  }
  return probe.l_type != F_UNLCK;
}

// The editor file, when it is a regular file: opened for reading alone, never through a link,
// and without waiting on a pipe that stands at its name.
int open_editor_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

HeldReadLock::HeldReadLock(int fd) {
  if (fd < 0) {
    return;
  }
  struct flock lock = run::whole_file_lock(F_RDLCK);
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

HeldReadLock::~HeldReadLock() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

GuardLock::GuardLock(const std::string& folder) : HeldReadLock(open_guard_folder(folder)) {}

bool guard_lock_is_held(const std::string& folder) {
  int fd = open_guard_folder(folder);
  if (fd < 0) {
    return errno != ENOENT && errno != ENOTDIR;
  }
  return write_lock_barred(fd, true);
}

std::string editor_file_of(const std::string& guard_folder) {
  return guard_folder + "/" + std::string(kEditorLockName);
}

EditorCheck::EditorCheck(const std::string& guard_folder)
    : HeldReadLock(open_editor_file(editor_file_of(guard_folder))) {}

bool editor_check_is_held(const std::string& path) {
  int fd = open_editor_file(path);
  return fd >= 0 && write_lock_barred(fd, false);
}

bool stamps_differ(const FileStamp& kept, const FileStamp& now) {
  if (kept.present != now.present) {
    return true;
  }
  return kept.present && (kept.size != now.size || kept.modified != now.modified);
}

const GuardPlatform& system_guard_platform() {
  static const SystemGuardPlatform platform;
  return platform;
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point from,
                         std::chrono::steady_clock::time_point to) {
  if (to <= from) {
    return 0;
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > kMax - b ? kMax : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kMax / a) {
    return kMax;
  }
  return a * b;
}

std::uint64_t nanoseconds_since_epoch(std::int64_t seconds, std::int64_t nanos) {
  if (seconds < 0 || nanos < 0 || nanos >= 1000000000) {
    return 0;
  }
  return saturating_add(saturating_mul(static_cast<std::uint64_t>(seconds), 1000000000),
                        static_cast<std::uint64_t>(nanos));
}

}  // namespace aw::cli::guard
