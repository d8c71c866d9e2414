// An exclusive lock on a file that names the live process holding it, and the probe that asks
// whether anybody holds one: what tells a guard's files from those a dead guard left behind.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <string>

namespace aw::cli::run {

// An exclusive open-file write lock on one file of a folder, held until destroyed: the kernel
// drops it when the process ends, however it ends, so a live lock means a live holder.
class OwnerFileLock {
 public:
  enum class Outcome : std::uint8_t { kTaken, kHeldElsewhere, kFailed };
  OwnerFileLock() = default;
  OwnerFileLock(OwnerFileLock&& other) noexcept;
  OwnerFileLock& operator=(OwnerFileLock&& other) noexcept;
  OwnerFileLock(const OwnerFileLock&) = delete;
  OwnerFileLock& operator=(const OwnerFileLock&) = delete;
  ~OwnerFileLock();
  // Opens `name` in the folder held by `folder_fd` (created when missing, never through a link)
  // and locks it without waiting. The lock taken is on the file the name leads to when it
  // returns: a file removed or replaced between the open and the lock is opened again.
  static Outcome take(int folder_fd, const std::string& name, OwnerFileLock& out);
  // Whether `name` in the folder still leads to the locked file.
  bool still_named(int folder_fd, const std::string& name) const;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// An open-file lock request of `type` (F_WRLCK, F_RDLCK, F_UNLCK) covering the whole file.
struct flock whole_file_lock(short type);

// Whether a live process holds an OwnerFileLock on `path`: false when the file is missing, is
// no regular file, cannot be opened or nobody holds it.
bool owner_file_is_locked(const std::string& path);

}  // namespace aw::cli::run
