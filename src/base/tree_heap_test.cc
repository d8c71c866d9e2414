#include "base/tree_heap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace aw::base {
namespace {

constexpr std::size_t kKiB = 1024;

const TreeHeapHooks& rooms() { return *tree_room_hooks(); }

void fill(void* p, std::size_t size, unsigned char seed) {
  auto* bytes = static_cast<unsigned char*>(p);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<unsigned char>(seed + i * 7);
  }
}

bool holds_fill(const void* p, std::size_t size, unsigned char seed) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != static_cast<unsigned char>(seed + i * 7)) {
      return false;
    }
  }
  return true;
}

// Many blocks of mixed sizes, some across chunk ends and some larger than a chunk: each is
// aligned, lies apart from the others and keeps what was written into it.
TEST(TreeRooms, BlocksAreAlignedAndApart) {
  void* heap = rooms().open();
  ASSERT_NE(heap, nullptr);
  const std::vector<std::size_t> sizes = {1, 0, 15, 16, 17, 100, 4 * kKiB, 200 * kKiB,
                                          3,  300 * kKiB, 5,  1000 * kKiB, 24, 9 * 1024 * kKiB};
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    void* p = rooms().malloc(heap, sizes[i]);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << sizes[i];
    fill(p, sizes[i], static_cast<unsigned char>(i));
    blocks.push_back(p);
  }
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_TRUE(holds_fill(blocks[i], sizes[i], static_cast<unsigned char>(i))) << sizes[i];
  }
  rooms().destroy(heap);
}

// Growing and shrinking a block keeps its bytes, whether it grows in place (the last block),
// moves within the chunk, or moves to a new chunk.
TEST(TreeRooms, ReallocKeepsTheBytes) {
  struct Case {
    const char* name;
    std::size_t from;
    std::size_t to;
    bool another_block_after;  // the block is not the last one taken
  };
  const std::vector<Case> cases = {
      {"last, grows in place", 100, 4 * kKiB, false},
      {"last, shrinks", 4 * kKiB, 10, false},
      {"not last, grows", 100, 4 * kKiB, true},
      {"last, past the chunk", 1 * kKiB, 600 * kKiB, false},
      {"not last, past the chunk", 1 * kKiB, 600 * kKiB, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* heap = rooms().open();
    void* p = rooms().malloc(heap, c.from);
    fill(p, c.from, 3);
    if (c.another_block_after) {
      fill(rooms().malloc(heap, 64), 64, 9);
    }
    void* q = rooms().realloc(heap, p, c.to);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(holds_fill(q, std::min(c.from, c.to), 3));
    if (c.to <= c.from && !c.another_block_after) {
      EXPECT_EQ(q, p);
    }
    // What is taken next lies past the whole grown block.
    fill(q, c.to, 5);
    void* next = rooms().malloc(heap, 32);
    fill(next, 32, 1);
    EXPECT_TRUE(holds_fill(q, c.to, 5));
    rooms().destroy(heap);
  }
}

// The last block given back is taken again in place; other blocks given back serve later
// requests of their size, so that a parse that frees much of what it takes (one recovering from
// many errors) keeps reusing the same few blocks rather than growing its room.
TEST(TreeRooms, FreedBlocksAreTakenAgain) {
  void* heap = rooms().open();
  void* a = rooms().malloc(heap, 48);
  void* b = rooms().malloc(heap, 48);
  rooms().free(heap, b);
  EXPECT_EQ(rooms().malloc(heap, 48), b);
  rooms().free(heap, a);
  EXPECT_EQ(rooms().malloc(heap, 50), a);

  std::set<void*> seen;
  for (int round = 0; round < 10000; ++round) {
    void* small = rooms().malloc(heap, 100);
    void* large = rooms().malloc(heap, 5000 + round % 3);
    void* tiny = rooms().malloc(heap, 8);
    void* grown = rooms().realloc(heap, small, 300);
    rooms().free(heap, large);
    rooms().free(heap, tiny);
    rooms().free(heap, grown);
    seen.insert({small, large, tiny, grown});
  }
  EXPECT_LT(seen.size(), 20u);
  rooms().destroy(heap);
}

// A block of the general heap that reaches a room's free or realloc goes back to the general
// heap (the sanitizer builds catch it otherwise).
TEST(TreeRooms, GeneralHeapBlocksStayThere) {
  void* heap = rooms().open();
  rooms().malloc(heap, 10);
  void* outside = std::malloc(100);
  fill(outside, 100, 4);
  void* grown = rooms().realloc(heap, outside, 200);
  ASSERT_NE(grown, nullptr);
  EXPECT_TRUE(holds_fill(grown, 100, 4));
  rooms().free(heap, grown);
  rooms().free(heap, nullptr);
  rooms().destroy(heap);
}

// A dropped room serves the thread's next parse from the same memory, and calloc clears what
// the last parse left there; a room dropped on another thread is freed there.
TEST(TreeRooms, ADroppedRoomIsReusedByItsThread) {
  void* heap = rooms().open();
  void* first = rooms().malloc(heap, 256);
  fill(first, 256, 7);
  rooms().destroy(heap);

  void* again = rooms().open();
  void* cleared = rooms().calloc(again, 16, 16);
  EXPECT_EQ(cleared, first);
  EXPECT_EQ(std::string(static_cast<const char*>(cleared), 256), std::string(256, '\0'));

  void* elsewhere = rooms().open();
  fill(rooms().malloc(elsewhere, 1000), 1000, 1);
  std::thread([&] { rooms().destroy(elsewhere); }).join();
  rooms().destroy(again);
}

TEST(TreeRooms, SizesThatOverflowFail) {
  void* heap = rooms().open();
  EXPECT_EQ(rooms().malloc(heap, SIZE_MAX), nullptr);
  EXPECT_EQ(rooms().calloc(heap, SIZE_MAX / 2, 4), nullptr);
  void* p = rooms().malloc(heap, 8);
  EXPECT_EQ(rooms().realloc(heap, p, SIZE_MAX - 4), nullptr);
  rooms().destroy(heap);
}

// The parser library's free goes to the current heap while one is open, else the general heap.
TEST(TreeRooms, FreeParserBlockFollowsTheScope) {
  set_tree_heap_hooks(tree_room_hooks());
  route_parser_allocations();
  void* heap = rooms().open();
  void* inside = rooms().malloc(heap, 64);
  {
    const TreeHeapScope scope(heap);
    free_parser_block(inside);
    EXPECT_EQ(rooms().malloc(heap, 64), inside);
  }
  free_parser_block(std::malloc(32));
  rooms().destroy(heap);
}

}  // namespace
}  // namespace aw::base
