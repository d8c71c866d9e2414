// The working folder held open for the paths below it.
#include "base/held_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace aw::base {

HeldFolder::HeldFolder() {
  // The descriptor first and then its name: a path below the name is opened from the folder
  // that was named.
  fd_ = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    return;
  }
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd != nullptr && cwd[0] == '/' && cwd[1] != '\0') {
    path_ = cwd;
  }
  std::free(cwd);
  // Named as it is held only when the name still leads to the same folder.
  struct stat held {};
  struct stat named {};
  if (!path_.empty() && (::fstat(fd_, &held) != 0 || ::stat(path_.c_str(), &named) != 0 ||
                         held.st_dev != named.st_dev || held.st_ino != named.st_ino)) {
    path_.clear();
  }
  if (path_.empty()) {
    ::close(fd_);
    fd_ = -1;
  }
}

HeldFolder::~HeldFolder() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

PathFrom HeldFolder::from(const std::string& path) const {
  const std::size_t n = path_.size();
  if (fd_ >= 0 && path.size() > n + 1 && path[n] == '/' && path.compare(0, n, path_) == 0) {
    return {fd_, path.c_str() + n + 1};
  }
  return {AT_FDCWD, path.c_str()};
}

}  // namespace aw::base
