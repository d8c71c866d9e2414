// Folder listings taken once and shared by every reader of a run (the source walk, the module
// resolver with its package and configuration look-ups, the input states of the cache), and
// real paths told from what the listings already show.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/held_folder.h"
#include "base/once.h"

namespace aw::base {

// One entry of a folder. `type` is the entry's own type (DT_DIR, DT_REG, DT_LNK, ...): the
// listing's, or lstat's where the listing does not tell; DT_UNKNOWN only when neither could.
// For a link, `target` is the mode of what it leads to (links followed), 0 when that cannot be
// reached. Both are taken when the folder is listed, so no reader asks for them again.
struct FolderEntry {
  std::string name;  // the bytes the listing gives
  unsigned char type = 0;
  mode_t target = 0;

  bool is_folder() const;  // a folder, or a link to one
};

// A folder's entries in the order the listing gives them ("." and ".." left out); `error` is
// the error number when it could not be opened (0 when listed).
struct FolderListing {
  int error = 0;
  std::vector<FolderEntry> entries;
  // With `stamped`, the folder's status as its open descriptor gave it before the first read.
  bool stamped = false;
  struct stat status {};
};

// Lists `path` now: one open, the reads to the end, one close, and one lstat or stat only for
// entries whose type the listing leaves open or that are links. For a poll that wants the
// folder as it is at this moment. With `stamp`, the open folder is asked its status before it
// is read, so that a later look at the same time shows the listing still stands.
// With `from`, a path below the held folder is opened from its descriptor.
FolderListing list_folder(const std::string& path,
                          bool stamp = false,
                          const HeldFolder* from = nullptr);

// The listings of one run: each folder is listed the first time it is asked for, and at most
// once however many threads ask; later asks get the same listing, which stays in place as long
// as this object. Thread-safe.
class FolderListings {
 public:
  // With `stamp_folders`, each listing is stamped (see list_folder).
  explicit FolderListings(bool stamp_folders = false) : stamp_folders_(stamp_folders) {}
  // `folder` is an absolute path without "." or ".." components, repeated or trailing "/".
  const FolderListing& listing(std::string_view folder);
  // The folders listed so far.
  std::uint64_t folders_listed() const { return listed_.load(std::memory_order_relaxed); }
  // The folders asked for so far, by the paths they were asked by, in no particular order.
  std::vector<std::string> asked_folders();
  // The working folder as it was when these listings were made, held for the run's opens of
  // the folders and files below it.
  const HeldFolder& held() const { return held_; }

 private:
  struct Slot {
    Once once;
    FolderListing listing;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  static constexpr std::size_t kShards = 32;
  struct alignas(64) Shard {
    std::mutex lock;
    std::unordered_map<std::string, std::unique_ptr<Slot>, Hash, std::equal_to<>> slots;
  };
  std::array<Shard, kShards> shards_;
  std::atomic<std::uint64_t> listed_{0};
  const bool stamp_folders_;
  HeldFolder held_;
};

// The absolute normal form of `path` when dropping "." components and repeated or trailing "/"
// is all it takes, as the shared listings are asked by it; none when the path is relative or
// holds "..", which a link on the way may lead elsewhere than the text says.
std::optional<std::string> listing_key(std::string_view path);

// The real path of `path` (absolute or relative to the working folder): every link resolved,
// "." and ".." taken as the links leave them, as realpath gives it. Each component is asked
// with lstat, and only a link is read (readlink), so a path without links costs no readlink.
// None, with `error` set when given, when some component is missing, is no folder or loops.
std::optional<std::string> real_path(std::string_view path, int* error = nullptr);

// The real path of the entry `name` of the folder whose real path is `real_folder`, when the
// entry is a link: the link read once and its target resolved from `real_folder`. None as
// real_path fails.
std::optional<std::string> real_path_of_link(std::string_view real_folder, std::string_view name);

}  // namespace aw::base
