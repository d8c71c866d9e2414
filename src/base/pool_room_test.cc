#include "base/pool_room.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace aw::base {
namespace {

// Rooms of odd starts and lengths over several pieces, in fresh small pages: exactly the pages
// that lie wholly inside the room are mapped, none beside it.
TEST(MapPagesOnPool, MapsEveryPageWhollyInsideTheRoomAndNoOther) {
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  constexpr std::size_t kArea = 16 * kMiB;
  struct Case {
    std::size_t offset;
    std::size_t size;
  };
  const std::vector<Case> cases = {
      {0, 3 * kMiB},                             // whole pieces from an aligned start
      {100, 5 * kMiB + 7},                       // starts and ends inside a page
      {2 * kMiB - kPage, 2 * kMiB + 2 * kPage},  // one page before a piece edge, one past the next
      {kPage - 1, kMiB + 3 * kPage},             // barely more than a megabyte
      {3 * kMiB + 5, 9 * kMiB},                  // many pieces
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.size);
    void* area = ::mmap(nullptr, kArea, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    ::madvise(area, kArea, MADV_NOHUGEPAGE);
    auto* bytes = static_cast<unsigned char*>(area);
    map_pages_on_pool(bytes + c.offset, bytes + c.offset + c.size);

    std::vector<unsigned char> resident(kArea / kPage);
    ASSERT_EQ(::mincore(area, kArea, resident.data()), 0);
    const std::size_t first = (c.offset + kPage - 1) / kPage;
    const std::size_t end = (c.offset + c.size) / kPage;
    for (std::size_t p = 0; p < resident.size(); ++p) {
      const bool inside = p >= first && p < end;
      if (((resident[p] & 1) != 0) != inside) {
        ADD_FAILURE() << "page " << p << (inside ? " is not mapped" : " is mapped");
        break;
      }
    }
    ::munmap(area, kArea);
  }
}

// Lists that held much are empty afterwards and hold no room, where assigning `{}` keeps it.
TEST(ReleaseRoom, EmptiesAListAndGivesItsRoomBack) {
  std::vector<std::string> list(1000, std::string(40, 'x'));
  std::vector<std::string> assigned = list;
  assigned = {};
  EXPECT_TRUE(assigned.empty());
  EXPECT_GE(assigned.capacity(), 1000u);  // the reason for the helper
  release_room(list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.capacity(), 0u);

  std::string text(1000, 'x');
  release_room(text);
  EXPECT_TRUE(text.empty());
  EXPECT_LT(text.capacity(), 1000u);

  std::unordered_map<int, int> map;
  for (int i = 0; i < 1000; ++i) {
    map[i] = i;
  }
  release_room(map);
  EXPECT_TRUE(map.empty());
  EXPECT_LT(map.bucket_count(), 1000u);
}

}  // namespace
}  // namespace aw::base
