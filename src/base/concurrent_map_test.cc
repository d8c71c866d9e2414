#include "base/concurrent_map.h"

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace aw::base {
namespace {

// Threads racing to keep a value for the same keys: each key keeps one value, every thread is
// given that one, and each value that lost the race is freed at once, the kept ones with the map.
TEST(ConcurrentMap, RacingInsertsKeepOneValueAndFreeTheRest) {
  std::atomic<int> alive{0};
  struct Counted {
    explicit Counted(std::atomic<int>& n, std::size_t v) : count(&n), value(v) { ++*count; }
    Counted(const Counted&) = delete;
    ~Counted() { --*count; }
    std::atomic<int>* count;
    std::size_t value;
  };
  constexpr std::size_t kKeys = 200;
  constexpr std::size_t kTries = kKeys * 40;
  std::vector<const std::unique_ptr<Counted>*> got(kTries);
  {
    ConcurrentMap<std::size_t, std::unique_ptr<Counted>> map;
    tbb::parallel_for(std::size_t{0}, kTries, [&](std::size_t i) {
      const std::size_t key = i % kKeys;
      const std::unique_ptr<Counted>* kept = map.find(key);
      if (kept == nullptr) {
        kept = map.emplace(key, std::make_unique<Counted>(alive, key)).first;
      }
      got[i] = kept;
    });
    EXPECT_EQ(alive.load(), static_cast<int>(kKeys));
    for (std::size_t i = 0; i < kTries; ++i) {
      ASSERT_EQ(got[i], map.find(i % kKeys));
      EXPECT_EQ((*got[i])->value, i % kKeys);
    }
    EXPECT_EQ(map.find(kKeys), nullptr);
  }
  EXPECT_EQ(alive.load(), 0);
}

}  // namespace
}  // namespace aw::base
