/*
 * Both methods reduce a status to device and inode, pick that key's shard and touch its map only
 * under the shard's lock.
 */
#include "base/read_digests.h"

namespace aw::base {

void ReadDigests::keep(const struct stat& before, std::string_view bytes) {
  Entry entry;
  entry.size = before.st_size;
  entry.modified = before.st_mtim;
  // Hashed before the lock is taken, so a large file holds up no other thread.
  entry.digest = sha256(bytes);
  const FileId id{before.st_dev, before.st_ino};
  Shard& shard = shard_of(id);
  std::lock_guard<std::mutex> hold(shard.lock);
  shard.entries.insert_or_assign(id, entry);
}

std::optional<Sha256Digest> ReadDigests::find(const struct stat& now) const {
  const FileId id{now.st_dev, now.st_ino};
  const Shard& shard = shard_of(id);
  std::lock_guard<std::mutex> hold(shard.lock);
  auto it = shard.entries.find(id);
  // A rewrite of equal length within the same second still misses, by its nanoseconds.
  if (it == shard.entries.end() || it->second.size != now.st_size ||
      it->second.modified.tv_sec != now.st_mtim.tv_sec ||
      it->second.modified.tv_nsec != now.st_mtim.tv_nsec) {
    return std::nullopt;
  }
  return it->second.digest;
}

}  // namespace aw::base
