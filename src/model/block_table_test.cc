// Tests of the table of blocks and of the lists and boxes that hold their blocks by handle: sizes,
// handles given back on one thread and taken again on others, lists and boxes made, grown, moved
// and dropped on many threads at once, and more blocks held than one chunk of the table names.
#include "model/block_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/box.h"
#include "model/compact_list.h"
#include "model/dependency.h"
#include "model/element_dependency.h"
#include "model/shared_text.h"

namespace aw::model {
namespace {

static_assert(sizeof(CompactList<std::string>) == 4);
static_assert(sizeof(CompactList<std::uint64_t>) == 4);
static_assert(sizeof(CompactList<SharedString>) == 4);
static_assert(sizeof(CompactList<ElementDependency>) == 4);
static_assert(sizeof(Box<std::string>) == 4);
static_assert(sizeof(Box<Dependency>) == 4);
static_assert(alignof(CompactList<std::uint64_t>) == 4 && alignof(Box<std::string>) == 4);
static_assert(std::is_nothrow_move_constructible_v<CompactList<std::string>> &&
              std::is_nothrow_move_assignable_v<CompactList<std::string>>);
static_assert(std::is_nothrow_move_constructible_v<Box<std::string>> &&
              std::is_nothrow_move_assignable_v<Box<std::string>>);

// The text of item `i` of list `list` of thread `thread`: long enough to live on the heap, so a
// list that read another's block would read another's texts.
std::string item(std::size_t thread, std::size_t list, std::size_t i) {
  return "thread " + std::to_string(thread) + ", list " + std::to_string(list) + ", item " +
         std::to_string(i) + " of a list held by handle";
}

// A list of `n` items and a box made alongside it, and what they should hold.
struct Made {
  std::size_t thread = 0;
  std::size_t list = 0;
  std::size_t n = 0;
  CompactList<std::string> items;
  Box<std::string> box;
};

Made make(std::size_t thread, std::size_t list, std::size_t n) {
  Made m{thread, list, n, {}, {}};
  // Grown one by one, so the block moves while its handle stays.
  for (std::size_t i = 0; i < n; ++i) {
    m.items.push_back(item(thread, list, i));
  }
  if (list % 3 != 0) {
    m.box = item(thread, list, n);
  }
  return m;
}

::testing::AssertionResult holds_what_it_was_made_with(const Made& m) {
  if (m.items.size() != m.n) {
    return ::testing::AssertionFailure() << "list " << m.list << " of thread " << m.thread
                                         << " holds " << m.items.size() << " items, not " << m.n;
  }
  for (std::size_t i = 0; i < m.n; ++i) {
    if (m.items[i] != item(m.thread, m.list, i)) {
      return ::testing::AssertionFailure() << "item " << i << " reads \"" << m.items[i] << "\"";
    }
  }
  if (m.box.has_value() != (m.list % 3 != 0) || (m.box && *m.box != item(m.thread, m.list, m.n))) {
    return ::testing::AssertionFailure() << "the box of list " << m.list << " of thread "
                                         << m.thread << " reads " << m.box.value_or("(none)");
  }
  return ::testing::AssertionSuccess();
}

// Many threads at once make lists and boxes, grow, copy and move them, and hand them to each
// other through a shared heap of lists, where each thread drops lists that others made: handles
// are given back on one thread and taken again on another all the time. Every list must hold
// what it was made with whoever made it, and after every thread has ended a list made again
// holds its own items.
TEST(BlockTable, ListsAndBoxesMadeMovedAndDroppedOnManyThreadsHoldTheirOwnItems) {
  constexpr std::size_t kThreads = 12;
  constexpr std::size_t kRounds = 20000;
  std::mutex mutex;
  std::vector<Made> shared;
  std::vector<std::string> failures;
  std::atomic<std::size_t> ready = 0;  // the threads start together, so that they overlap
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
        std::this_thread::yield();
      }
      std::mt19937 random(static_cast<std::uint32_t>(t));
      std::vector<Made> mine;
      std::vector<std::string> wrong;
      for (std::size_t r = 0; r < kRounds; ++r) {
        Made m = make(t, r, random() % 7);  // empty lists among them, which hold no handle
        if (r % 5 == 0) {
          // A copy holds the same items in a block of its own, and the first may then go.
          Made copy{m.thread, m.list, m.n, m.items, m.box};
          m = std::move(copy);
        }
        if (r % 2 == 0) {
          mine.push_back(std::move(m));
        } else {
          std::vector<Made> taken;
          {
            std::lock_guard<std::mutex> lock(mutex);
            shared.push_back(std::move(m));
            // Take a few lists, most of them made on other threads, to check and drop here.
            for (int k = 0; k < 2 && !shared.empty(); ++k) {
              const std::size_t at = random() % shared.size();
              std::swap(shared[at], shared.back());
              taken.push_back(std::move(shared.back()));
              shared.pop_back();
            }
          }
          for (const Made& x : taken) {
            if (auto ok = holds_what_it_was_made_with(x); !ok) {
              wrong.push_back(ok.message());
            }
          }
        }
        if (mine.size() > 200) {
          // Drop the older half here, in an order of its own.
          std::shuffle(mine.begin(), mine.begin() + 100, random);
          for (std::size_t i = 0; i < 100; ++i) {
            if (auto ok = holds_what_it_was_made_with(mine[i]); !ok) {
              wrong.push_back(ok.message());
            }
          }
          mine.erase(mine.begin(), mine.begin() + 100);
        }
      }
      std::lock_guard<std::mutex> lock(mutex);
      for (Made& m : mine) {
        shared.push_back(std::move(m));
      }
      failures.insert(failures.end(), wrong.begin(), wrong.end());
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  EXPECT_TRUE(failures.empty()) << failures.size() << " lists read wrong, first: "
                                << (failures.empty() ? "" : failures.front());
  for (const Made& m : shared) {
    ASSERT_TRUE(holds_what_it_was_made_with(m));
  }
  // Dropped here, on a thread that made none of them; then made again from the handles they gave
  // back.
  const std::size_t left = shared.size();
  shared.clear();
  for (std::size_t i = 0; i < left; ++i) {
    shared.push_back(make(kThreads, i, 1 + i % 4));
  }
  for (const Made& m : shared) {
    ASSERT_TRUE(holds_what_it_was_made_with(m));
  }
}

// Handles that one thread gave back serve the blocks that other threads take later: the table
// grows with the blocks held at once, not with all blocks ever made. Handles taken from the same
// table at once never repeat, and each names what was put in it.
TEST(BlockTable, HandlesGivenBackOnOneThreadAreTakenAgainOnOthers) {
  constexpr std::size_t kMany = 40000;  // more than one chunk of the table names
  std::vector<int> blocks(kMany);
  std::vector<block_table::Handle> first(kMany);
  std::thread giver([&] {
    for (std::size_t i = 0; i < kMany; ++i) {
      first[i] = block_table::take(&blocks[i]);
    }
    for (std::size_t i = 0; i < kMany; ++i) {
      EXPECT_EQ(block_table::block_at(first[i]), &blocks[i]);
    }
    for (const block_table::Handle h : first) {
      block_table::give_back(h);
    }
  });
  giver.join();
  const block_table::Handle highest = *std::max_element(first.begin(), first.end());
  EXPECT_EQ(std::unordered_set<block_table::Handle>(first.begin(), first.end()).size(), kMany);
  EXPECT_EQ(std::count(first.begin(), first.end(), 0u), 0);

  constexpr std::size_t kTakers = 4;
  std::vector<std::vector<block_table::Handle>> later(kTakers);
  std::vector<std::thread> takers;
  for (std::size_t t = 0; t < kTakers; ++t) {
    takers.emplace_back([&, t] {
      for (std::size_t i = t; i < kMany; i += kTakers) {
        later[t].push_back(block_table::take(&blocks[i]));
      }
    });
  }
  for (std::thread& t : takers) {
    t.join();
  }
  std::unordered_set<block_table::Handle> seen;
  std::size_t beyond = 0;  // handles never handed out before
  for (std::size_t t = 0; t < kTakers; ++t) {
    for (std::size_t k = 0; k < later[t].size(); ++k) {
      const block_table::Handle h = later[t][k];
      ASSERT_NE(h, 0u);
      ASSERT_TRUE(seen.insert(h).second) << "handle " << h << " taken twice";
      EXPECT_EQ(block_table::block_at(h), &blocks[t + k * kTakers]);
      beyond += h > highest ? 1 : 0;
    }
  }
  // A thread takes its handles in batches, so the last batches may be fresh ones; nearly all
  // are the ones given back.
  EXPECT_LT(beyond, kMany / 10);
  for (const std::vector<block_table::Handle>& handles : later) {
    for (const block_table::Handle h : handles) {
      block_table::give_back(h);
    }
  }
}

// The handles a thread still keeps when it ends serve the threads that go on, before any handle
// never taken: a thread that gives back a few and ends loses none of them.
TEST(BlockTable, HandlesLeftWithAThreadThatEndsServeTheOthers) {
  for (const std::size_t n : {std::size_t{1}, std::size_t{50}, std::size_t{100}}) {
    SCOPED_TRACE(n);
    std::vector<int> blocks(n);
    std::vector<block_table::Handle> given(n);
    std::thread([&] {
      for (std::size_t i = 0; i < n; ++i) {
        given[i] = block_table::take(&blocks[i]);
      }
      for (const block_table::Handle h : given) {
        block_table::give_back(h);
      }
    }).join();
    std::vector<block_table::Handle> taken(n);
    std::thread([&] {
      for (std::size_t i = 0; i < n; ++i) {
        taken[i] = block_table::take(&blocks[i]);
      }
    }).join();
    std::sort(given.begin(), given.end());
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, given);
    for (const block_table::Handle h : taken) {
      block_table::give_back(h);
    }
  }
}

// More lists at once than one chunk of the table names, held, partly dropped, and made again:
// each reads its own items, also after its neighbours went.
TEST(BlockTable, MoreListsThanOneChunkEachHoldTheirOwn) {
  const std::size_t n = 3 * block_table::kChunkSize + 17;
  std::vector<CompactList<std::uint64_t>> lists(n);
  std::vector<Box<std::uint64_t>> boxes(n);
  for (std::size_t i = 0; i < n; ++i) {
    lists[i] = {i, i * 7, i * 13};
    boxes[i] = i * 3;
  }
  for (std::size_t i = 0; i < n; i += 2) {
    lists[i] = {};
    boxes[i].reset();
  }
  for (std::size_t i = 0; i < n; i += 2) {
    lists[i].push_back(i + 1);
    boxes[i].emplace(i + 5);
  }
  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const CompactList<std::uint64_t> want = i % 2 == 0
                                                ? CompactList<std::uint64_t>{i + 1}
                                                : CompactList<std::uint64_t>{i, i * 7, i * 13};
    ASSERT_EQ(lists[i], want);
    ASSERT_EQ(boxes[i], i % 2 == 0 ? i + 5 : i * 3);
  }
  // Moved lists keep their items and leave empty lists behind, which hold no handle.
  std::vector<CompactList<std::uint64_t>> moved;
  moved.reserve(n);
  for (CompactList<std::uint64_t>& l : lists) {
    moved.push_back(std::move(l));
  }
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_TRUE(lists[i].empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
    ASSERT_EQ(lists[i].data(), nullptr);
    ASSERT_EQ(moved[i].front(), i % 2 == 0 ? i + 1 : i);
  }
}

}  // namespace
}  // namespace aw::model
