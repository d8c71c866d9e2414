// What the guard asks of the machine: the wall clock, a monotonic clock, sleeping, and the
// status of a path. Everything the guard times or compares goes through one GuardPlatform, so
// tests can run its loop on fake time and count its status calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/run/owner_lock.h"

namespace aw::cli::guard {

using run::owner_file_is_locked;
using run::OwnerFileLock;

// Existence, size and modification time of a path, following symbolic links. `modified` is in
// nanoseconds since the Unix epoch, saturating; 0 before the epoch or when the system reports
// none. When `present` is false the other two are not used.
struct FileStamp {
  bool present = false;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Whether two stamps tell of a change: existence differs, or both exist with another size or
// time. Two stamps of missing paths never differ.
bool stamps_differ(const FileStamp& kept, const FileStamp& now);

class GuardPlatform {
 public:
  virtual ~GuardPlatform() = default;
  // Nanoseconds since the Unix epoch, saturating at 2^64 - 1; 0 before the epoch.
  virtual std::uint64_t wall_ns() const = 0;
  // Whole milliseconds since the Unix epoch, saturating; 0 before the epoch.
  virtual std::uint64_t wall_ms() const = 0;
  virtual std::chrono::steady_clock::time_point monotonic() const = 0;
  // Sleeps the whole time, resuming after an interruption.
  virtual void sleep_ms(std::uint64_t ms) const = 0;
  // Sleeps up to `ms`, or until `settle_ms` after the descriptor `fd` turned readable when that
  // comes sooner. This default sleeps the whole time, as sleep_ms does.
  virtual void sleep_until_readable_ms(int fd, std::uint64_t ms, std::uint64_t settle_ms) const {
    (void)fd;
    (void)settle_ms;
    sleep_ms(ms);
  }
  // The stamp of `path` now; a path whose status cannot be read is not present.
  virtual FileStamp stamp(const std::string& path) const = 0;
  // Whether a live process holds the guard lock on `folder`; also true when the system cannot
  // tell, so that the asker then waits for a confirmation as it would for a running guard.
  virtual bool guard_running(const std::string& folder) const = 0;
  // Puts every thread of the process, and so every thread they start, at the guard's lower
  // scheduling priority (kGuardNice), for good: on a busy machine the editor's server and the
  // agent's hooks go first. Best effort; this default leaves the priority alone.
  virtual void lower_priority() const {}
  // Whether an editor's server is checking a save of the tree now: it holds an EditorCheck on
  // the file at `path`. This default: never.
  virtual bool editor_checking(const std::string& path) const {
    (void)path;
    return false;
  }
};

// The niceness of a watching guard's threads.
inline constexpr int kGuardNice = 10;

// An open-file read lock on what a descriptor opened, held until destroyed; the kernel drops
// it when the process ends, however it ends. Open-file locks belong to the open descriptor,
// not to the process: no other close of the same file in this process lets it go, and several
// holders may hold it side by side.
class HeldReadLock {
 public:
  ~HeldReadLock();
  HeldReadLock(const HeldReadLock&) = delete;
  HeldReadLock& operator=(const HeldReadLock&) = delete;
  bool held() const { return fd_ >= 0; }

 protected:
  // Takes the lock on `fd` (none when negative), or closes it when the lock cannot be taken.
  explicit HeldReadLock(int fd);

 private:
  int fd_ = -1;
};

// The lock a running guard holds on its folder (`.graph/guard`) for as long as it lives: a
// read lock on the folder itself. Taking it never fails the guard: without it the guard runs
// unlocked.
class GuardLock : public HeldReadLock {
 public:
  explicit GuardLock(const std::string& folder);
};

// The file of the guard's folder that an editor's server locks while it checks a save
// (EditorCheck). The guard makes it when it starts watching and removes it when it stops.
inline constexpr std::string_view kEditorLockName = "editor.lock";
std::string editor_file_of(const std::string& guard_folder);

// What an editor's server holds while it checks a save of a tree a guard watches: a read lock
// on the guard's editor.lock, which the guard's check of the same save waits for (the two would
// share the processor for the same work, each slower than alone). Only a regular file already
// there is opened, for reading and never through a link, so nothing is made or written;
// without a guard it holds nothing.
class EditorCheck : public HeldReadLock {
 public:
  explicit EditorCheck(const std::string& guard_folder);
};

// Whether some live process holds an EditorCheck on the file at `path`: false when the file is
// missing, is no regular file or nobody holds it.
bool editor_check_is_held(const std::string& path);

// Whether some live process holds a guard lock on `folder` (see GuardLock): false when the
// folder is missing or nobody holds it; true when the system cannot tell.
bool guard_lock_is_held(const std::string& folder);

// The operating system's clocks, nanosleep and stat(2). Thread-safe; lives for the process.
const GuardPlatform& system_guard_platform();

// Whole milliseconds from `from` to `to`, saturating; 0 when `to` is earlier.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point from,
                         std::chrono::steady_clock::time_point to);

// a + b and a * b, saturating at 2^64 - 1.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b);

// Seconds and nanoseconds since the epoch as one nanosecond count (0 before the epoch or for
// nanoseconds of a second or more; saturating).
std::uint64_t nanoseconds_since_epoch(std::int64_t seconds, std::int64_t nanos);

}  // namespace aw::cli::guard
