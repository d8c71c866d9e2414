// Tests of the digests kept of files read whole.
#include "base/read_digests.h"

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <string>

namespace aw::base {
namespace {

// Sets just the fields ReadDigests reads; the seconds are fixed, so tests vary the time by
// nanoseconds alone.
struct stat status_of(dev_t device, ino_t inode, off_t size, long nanoseconds) {
  struct stat st {};
  st.st_dev = device;
  st.st_ino = inode;
  st.st_size = size;
  st.st_mtim.tv_sec = 1700000000;
  st.st_mtim.tv_nsec = nanoseconds;
  return st;
}

TEST(ReadDigests, KeptFromManyThreadsAndFoundOnlyForTheSameFileSizeAndTime) {
  ReadDigests digests;
  constexpr int kFiles = 2000;
  tbb::parallel_for(0, kFiles, [&](int i) {
    const std::string bytes = "file " + std::to_string(i);
    // Inodes 0 to 1999 over 64 shards put 31 or 32 files in each, so threads can meet on one lock
    // and map.
    digests.keep(status_of(1, static_cast<ino_t>(i), static_cast<off_t>(bytes.size()), 7), bytes);
  });
  // 97 shares no factor with 64, so the 21 files sampled lie in 21 different shards.
  for (int i = 0; i < kFiles; i += 97) {
    SCOPED_TRACE(i);
    const std::string bytes = "file " + std::to_string(i);
    const off_t size = static_cast<off_t>(bytes.size());
    const ino_t inode = static_cast<ino_t>(i);
    std::optional<Sha256Digest> found = digests.find(status_of(1, inode, size, 7));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, sha256(bytes));
    EXPECT_FALSE(digests.find(status_of(1, inode, size + 1, 7)).has_value());
    EXPECT_FALSE(digests.find(status_of(1, inode, size, 8)).has_value());
    // The same shard, since the inode alone picks it, but another key.
    EXPECT_FALSE(digests.find(status_of(2, inode, size, 7)).has_value());
  }
  EXPECT_FALSE(digests.find(status_of(1, kFiles, 1, 7)).has_value());
}

TEST(ReadDigests, AFileReadAgainKeepsItsLatestDigest) {
  ReadDigests digests;
  digests.keep(status_of(1, 5, 3, 1), "old");
  // Same device and inode, so this replaces the first entry: the status at 1 ns then misses though
  // its size matches.
  digests.keep(status_of(1, 5, 3, 2), "new");
  EXPECT_FALSE(digests.find(status_of(1, 5, 3, 1)).has_value());
  EXPECT_EQ(digests.find(status_of(1, 5, 3, 2)), sha256("new"));
}

}  // namespace
}  // namespace aw::base
