// The digests of files read whole, each beside the status of the descriptor it was read
// through, taken before the read. A later look at a file that finds the same size and time
// takes the digest instead of reading the file again; a file written since shows another time.
#pragma once

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "base/sha256.h"

namespace aw::base {

class ReadDigests {
 public:
  // Keeps the digest of `bytes`, the whole file whose descriptor had the status `before` when
  // the read began. Safe to call from many threads.
  void keep(const struct stat& before, std::string_view bytes);
  // The digest kept for the file of status `now` (device and inode), when its size and
  // modification time are still those it was read at; else none.
  std::optional<Sha256Digest> find(const struct stat& now) const;

 private:
  struct Entry {
    off_t size = 0;
    struct timespec modified {};
    Sha256Digest digest{};
  };
  mutable std::mutex lock_;
  std::map<std::pair<dev_t, ino_t>, Entry> entries_;
};

}  // namespace aw::base
