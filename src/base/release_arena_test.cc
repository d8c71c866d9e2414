#include "base/release_arena.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/pool_room.h"

namespace aw::base {
namespace {

// Whether the page that holds `p` is still mapped.
bool mapped(const void* p) {
  const auto page = reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t{4095};
  errno = 0;
  return ::msync(reinterpret_cast<void*>(page), 4096, MS_ASYNC) == 0 || errno != ENOMEM;
}

std::uint64_t chunk_of(const void* p) {
  return ReleaseArena::place_of(p) >> 32;
}

using Lists = std::vector<std::pair<void*, std::size_t>>;

// Lists of `bytes` each in `room`, made on the calling thread until one lies in a second chunk;
// gives the first chunk's lists, and that one separately.
Lists fill_one_chunk(std::size_t bytes, std::size_t room, std::pair<void*, std::size_t>& next) {
  Lists first;
  first.emplace_back(ReleaseArena::allocate(bytes, room), bytes);
  for (;;) {
    void* p = ReleaseArena::allocate(bytes, room);
    if (chunk_of(p) != chunk_of(first.front().first)) {
      next = {p, bytes};
      return first;
    }
    first.emplace_back(p, bytes);
  }
}

TEST(ReleaseArena, AChunkGoesBackWithItsLastListOnceItsThreadHasLeftIt) {
  // On a thread of its own, so that the chunks are fresh.
  const void* left = nullptr;
  std::thread filler([&] {
    std::pair<void*, std::size_t> next;
    Lists first = fill_one_chunk(1000, 0, next);
    ASSERT_GT(first.size(), 2u);
    // The lists of one chunk lie in the order they were made, the chunks in the order begun.
    for (std::size_t k = 1; k < first.size(); ++k) {
      EXPECT_LT(ReleaseArena::place_of(first[k - 1].first), ReleaseArena::place_of(first[k].first));
    }
    EXPECT_LT(ReleaseArena::place_of(first.back().first), ReleaseArena::place_of(next.first));

    const void* kept = first.back().first;
    for (std::size_t k = 0; k + 1 < first.size(); ++k) {
      ReleaseArena::deallocate(first[k].first, first[k].second);
    }
    EXPECT_TRUE(mapped(kept));
    ReleaseArena::deallocate(first.back().first, first.back().second);
    EXPECT_FALSE(mapped(kept));
    // The chunk the thread still fills stays while it does, even with no list in it.
    ReleaseArena::deallocate(next.first, next.second);
    EXPECT_TRUE(mapped(next.first));
    left = next.first;
  });
  filler.join();
  EXPECT_FALSE(mapped(left));
}

TEST(ReleaseArena, RoomsNeverShareAChunkAndLargeListsAreMappedAlone) {
  void* a = ReleaseArena::allocate(64, 0);
  void* b = ReleaseArena::allocate(64, 1);
  EXPECT_NE(chunk_of(a), chunk_of(b));
  ReleaseArena::deallocate(a, 64);
  ReleaseArena::deallocate(b, 64);

  const std::size_t large = std::size_t{1} << 20;
  auto* big = static_cast<unsigned char*>(ReleaseArena::allocate(large, 0));
  big[0] = 1;
  big[large - 1] = 2;  // the whole list is there
  ReleaseArena::deallocate(big, large);
  EXPECT_FALSE(mapped(big));
}

TEST(ReleaseArena, ListsMadeOnAThreadThatEndedGoBackWhenFreedElsewhere) {
  Lists lists;
  std::thread maker([&] {
    for (int k = 0; k < 100; ++k) {
      lists.emplace_back(ReleaseArena::allocate(512, 1), 512);
    }
  });
  maker.join();
  const void* one = lists.front().first;
  EXPECT_TRUE(mapped(one));
  for (auto& [p, bytes] : lists) {
    ReleaseArena::deallocate(p, bytes);
  }
  EXPECT_FALSE(mapped(one));
}

TEST(ReleaseArena, ContainersOverTheArenaHoldTheirElementsAndFreeTheirRoom) {
  std::vector<std::string, ReleaseAllocator<std::string, 1>> texts;
  for (int k = 0; k < 1000; ++k) {
    texts.push_back(std::string(40, static_cast<char>('a' + k % 26)));
  }
  EXPECT_EQ(texts[27], std::string(40, 'b'));
  release_room(texts);
  EXPECT_EQ(texts.capacity(), 0u);
}

}  // namespace
}  // namespace aw::base
