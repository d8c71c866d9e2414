// The digests of files read whole, each beside the status of the descriptor it was read
// through, taken before the read. A later look at a file that finds the same size and time
// takes the digest instead of reading the file again; a file written since shows another time.
#pragma once

#include <sys/stat.h>

#include <array>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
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
  struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
  };
  struct FileIdHash {
    std::size_t operator()(const FileId& id) const noexcept {
      return std::hash<ino_t>()(id.inode) ^ (std::hash<dev_t>()(id.device) << 1);
    }
  };
  // Every reader of the pool keeps a digest for each file it read: the entries are spread over
  // shards by inode, so that the readers seldom wait for one another.
  struct Shard {
    mutable std::mutex lock;
    std::unordered_map<FileId, Entry, FileIdHash> entries;
  };
  static constexpr std::size_t kShards = 64;
  const Shard& shard_of(const FileId& id) const { return shards_[id.inode % kShards]; }
  Shard& shard_of(const FileId& id) { return shards_[id.inode % kShards]; }
  std::array<Shard, kShards> shards_;
};

}  // namespace aw::base
