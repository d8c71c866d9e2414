// A folder kept open so that the paths below it are opened from its descriptor.
#pragma once

#include <fcntl.h>

#include <string>

namespace aw::base {

// Where a path is opened from: a folder's descriptor (or AT_FDCWD) and the path from there.
struct PathFrom {
  int folder;
  const char* path;
};

// The working folder held open for as long as this object lives (a run holds it while it
// lists and reads): an absolute path below it is opened from the held descriptor, and the
// kernel looks up only the components below the folder rather than the whole path from the
// root once more for every file and folder. The answer is the whole path's as long as the
// folder is not moved meanwhile. Thread-safe once made.
class HeldFolder {
 public:
  // Holds the working folder; when it cannot be opened or named (or is "/"), paths are opened
  // whole.
  HeldFolder();
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // The held descriptor and the rest of `path` when `path` is absolute and lies below the held
  // folder; else AT_FDCWD and `path` whole. The view lives as long as `path`.
  PathFrom from(const std::string& path) const;
  // The absolute path of the held folder; empty when none is held.
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Where `path` is opened from: below `held` when one is given, else as it stands.
inline PathFrom path_from(const HeldFolder* held, const std::string& path) {
  return held != nullptr ? held->from(path) : PathFrom{AT_FDCWD, path.c_str()};
}

}  // namespace aw::base
