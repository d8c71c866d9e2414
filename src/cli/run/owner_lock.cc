// The owner-file lock on open-file (OFD) locks, which belong to the open file and go with the
// last descriptor of it, whatever else the process opens and closes.
#include "cli/run/owner_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace aw::cli::run {

struct flock whole_file_lock(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return lock;
}

OwnerFileLock::OwnerFileLock(OwnerFileLock&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

OwnerFileLock& OwnerFileLock::operator=(OwnerFileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

OwnerFileLock::~OwnerFileLock() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

OwnerFileLock::Outcome OwnerFileLock::take(int folder_fd,
                                           const std::string& name,
                                           OwnerFileLock& out) {
  // A holder that lets go removes the file first: whoever locked the removed file meanwhile
  // finds its name gone and opens it again. A few rounds settle any such race.
  for (int round = 0; round < 8; ++round) {
    int fd = ::openat(folder_fd, name.c_str(),
                      O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
      return Outcome::kFailed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return Outcome::kFailed;
    }
    struct flock lock = whole_file_lock(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      const int error = errno;
      ::close(fd);
      return error == EAGAIN || error == EACCES ? Outcome::kHeldElsewhere : Outcome::kFailed;
    }
    OwnerFileLock held;
    held.fd_ = fd;
    if (held.still_named(folder_fd, name)) {
      out = std::move(held);
      return Outcome::kTaken;
    }
  }
  return Outcome::kFailed;
}

bool OwnerFileLock::still_named(int folder_fd, const std::string& name) const {
  struct stat mine {};
  struct stat named {};
  if (fd_ < 0 || ::fstat(fd_, &mine) != 0 ||
      ::fstatat(folder_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  return mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

bool owner_file_is_locked(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct stat st {};
  bool locked = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // A read lock could be taken unless a holder's write lock stands in its way.
    struct flock probe = whole_file_lock(F_RDLCK);
    locked = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  }
  ::close(fd);
  return locked;
}

}  // namespace aw::cli::run
