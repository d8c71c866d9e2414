#include "base/read_digests.h"

namespace aw::base {

void ReadDigests::keep(const struct stat& before, std::string_view bytes) {
  Entry entry;
  entry.size = before.st_size;
  entry.modified = before.st_mtim;
  entry.digest = sha256(bytes);
  std::lock_guard<std::mutex> hold(lock_);
  entries_.insert_or_assign(std::pair{before.st_dev, before.st_ino}, entry);
}

std::optional<Sha256Digest> ReadDigests::find(const struct stat& now) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = entries_.find(std::pair{now.st_dev, now.st_ino});
  if (it == entries_.end() || it->second.size != now.st_size ||
      it->second.modified.tv_sec != now.st_mtim.tv_sec ||
      it->second.modified.tv_nsec != now.st_mtim.tv_nsec) {
    return std::nullopt;
  }
  return it->second.digest;
}

}  // namespace aw::base
