#include "base/pool_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace aw::base {
namespace {

// The map made on the pool is the map of one assignment after the other, in the numbers' order.
TEST(PoolCopy, MapMadeOnPoolIsTheMapOfAssignmentsInOrder) {
  struct Case {
    std::vector<std::string> keys;
    std::vector<std::size_t> numbers;
  };
  std::vector<std::string> many;
  for (int i = 0; i < 2000; ++i) {
    many.push_back("path/" + std::to_string((i * 7919) % 1500));  // repeats, out of order
  }
  std::vector<std::size_t> all(many.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i] = i;
  }
  const Case cases[] = {
      {{}, {}},
      {{"b", "a", "c"}, {0, 1, 2}},
      {{"b", "a", "c"}, {2, 0}},
      {{"a", "a", "b", "a"}, {0, 1, 2, 3}},
      {{"a", "a", "b", "a"}, {3, 0, 1}},
      {many, all},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::unique_ptr<std::size_t>> expected;
    std::vector<std::size_t> sorted = c.numbers;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i : sorted) {
      expected[c.keys[i]] = std::make_unique<std::size_t>(i);
    }
    std::vector<std::unique_ptr<std::size_t>> values;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      values.push_back(std::make_unique<std::size_t>(i));
    }
    std::vector<std::size_t> numbers = c.numbers;
    auto made = map_made_on_pool<std::map<std::string, std::unique_ptr<std::size_t>>>(
        numbers, [&](std::size_t i) -> const std::string& { return c.keys[i]; },
        [&](std::size_t i) { return std::move(values[i]); });
    ASSERT_EQ(made.size(), expected.size());
    for (auto m = made.begin(), e = expected.begin(); m != made.end(); ++m, ++e) {
      EXPECT_EQ(m->first, e->first);
      ASSERT_NE(m->second, nullptr) << m->first;
      EXPECT_EQ(*m->second, *e->second) << m->first;
    }
  }
}

}  // namespace
}  // namespace aw::base
