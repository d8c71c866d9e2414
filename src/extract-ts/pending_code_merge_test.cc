// The merge left running beside the run: what waiting and dropping give, and that what its job
// holds never goes before the job ends.
#include "extract-ts/pending_code_merge.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "base/background_release.h"

namespace aw::ts {
namespace {

model::CodeLayer layer_named(const char* full_name) {
  model::CodeLayer out;
  model::TypeElement t;
  t.full_name = full_name;
  out.types.push_back(std::move(t));
  return out;
}

// Stands for the records a job reads: counts the jobs that ran, and is alive while held.
struct Records {
  std::atomic<int>* ran;
};

PendingCodeMerge::Job job_over(const std::shared_ptr<Records>& records, const char* name) {
  return [records, name] {
    records->ran->fetch_add(1);
    return layer_named(name);
  };
}

TEST(PendingCodeMerge, WaitGivesTheJobsLayerOnAnyNumberOfThreads) {
  for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(threads);
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    std::atomic<int> ran = 0;
    auto records = std::make_shared<Records>(Records{&ran});
    std::weak_ptr<Records> held = records;
    PendingCodeMerge merge = PendingCodeMerge::start(job_over(records, "a.ts#A"));
    records.reset();
    ASSERT_TRUE(merge.pending());
    model::CodeLayer layer = merge.wait();
    EXPECT_FALSE(merge.pending());
    ASSERT_EQ(layer.types.size(), 1u);
    EXPECT_EQ(std::string_view(layer.types[0].full_name), "a.ts#A");
    EXPECT_EQ(ran.load(), 1);
    // The records go on the release thread once the job has run.
    base::wait_for_background_release();
    EXPECT_TRUE(held.expired());
  }
}

TEST(PendingCodeMerge, DroppedByItsOwnerOrItsDestructorNothingItHoldsOutlivesIt) {
  // Whether the job was taken up before the drop or never, it ran whole or not at all by the
  // time the drop returns, and what it held goes.
  for (const bool by_destructor : {false, true}) {
    SCOPED_TRACE(by_destructor);
    std::atomic<int> ran = 0;
    auto records = std::make_shared<Records>(Records{&ran});
    std::weak_ptr<Records> held = records;
    {
      PendingCodeMerge merge = PendingCodeMerge::start(job_over(records, "a.ts#A"));
      records.reset();
      if (!by_destructor) {
        merge.drop();
        EXPECT_FALSE(merge.pending());
      }
      // Else dropped by its destructor, as on a road that fails.
    }
    EXPECT_LE(ran.load(), 1);
    base::wait_for_background_release();
    EXPECT_TRUE(held.expired());
  }
}

TEST(PendingCodeMerge, DropWaitsForAJobThatHasBegun) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 4);
  std::atomic<bool> begun = false;
  std::atomic<bool> go = false;
  std::atomic<bool> ended = false;
  PendingCodeMerge merge = PendingCodeMerge::start([&] {
    begun = true;
    while (!go.load()) {
      std::this_thread::yield();
    }
    ended = true;
    return layer_named("a.ts#A");
  });
  while (!begun.load()) {
    std::this_thread::yield();
  }
  // The job is let go a while after the drop has begun: a drop that did not wait for it would
  // return first.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    go = true;
  });
  merge.drop();
  EXPECT_TRUE(ended.load()) << "drop returned before the job ended";
  EXPECT_FALSE(merge.pending());
  merge.drop();  // nothing left to drop
  release.join();
}

TEST(PendingCodeMerge, MovesHandTheMergeOverAndAssignmentDropsTheOldOne) {
  std::atomic<int> first_ran = 0;
  std::atomic<int> second_ran = 0;
  auto first = std::make_shared<Records>(Records{&first_ran});
  auto second = std::make_shared<Records>(Records{&second_ran});
  std::weak_ptr<Records> first_held = first;
  PendingCodeMerge a = PendingCodeMerge::start(job_over(first, "a.ts#A"));
  first.reset();
  PendingCodeMerge b = std::move(a);
  EXPECT_FALSE(a.pending());  // NOLINT: a moved-from merge is empty
  EXPECT_TRUE(b.pending());
  b = PendingCodeMerge::start(job_over(second, "b.ts#B"));
  // The merge assigned over is done with (run or left unrun) before the assignment returns.
  EXPECT_LE(first_ran.load(), 1);
  base::wait_for_background_release();
  EXPECT_TRUE(first_held.expired());
  model::CodeLayer layer = b.wait();
  ASSERT_EQ(layer.types.size(), 1u);
  EXPECT_EQ(std::string_view(layer.types[0].full_name), "b.ts#B");
  EXPECT_EQ(second_ran.load(), 1);
}

}  // namespace
}  // namespace aw::ts
