// The links of the cache writers' chain.
#include "cli/cache/writer_chain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace aw::cli::cache {
namespace {

// A writer held back until it is waited for begins for whatever waits for it first: its join,
// its named reference, or the link going; never before.
TEST(WriterChain, AWriterHeldBackBeginsOnceWaitedFor) {
  enum class Wait { kJoin, kNamed, kDropped, kReplaced };
  for (Wait wait : {Wait::kJoin, Wait::kNamed, Wait::kDropped, Wait::kReplaced}) {
    std::atomic<bool> began{false};
    std::optional<PendingCacheWrite> link = PendingCacheWrite::start_naming(
        [&began](const ReferenceNamed& named) {
          began = true;
          named("sha256:kept");
          return WriterOutcome{std::string("sha256:kept"), std::nullopt};
        },
        WriterStart::kWhenWaitedFor);
    // Moved as a run hands it on: a link moved from lets nothing begin.
    PendingCacheWrite moved = std::move(*link);
    link.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(began) << static_cast<int>(wait);
    switch (wait) {
      case Wait::kJoin: {
        WriterOutcome outcome = join_cache_writer(std::move(moved));
        EXPECT_EQ(outcome.reference, "sha256:kept");
        break;
      }
      case Wait::kNamed:
        EXPECT_EQ(named_reference(moved), "sha256:kept");
        (void)join_cache_writer(std::move(moved));
        break;
      case Wait::kDropped: {
        PendingCacheWrite gone = std::move(moved);
        break;
      }
      case Wait::kReplaced:
        moved = PendingCacheWrite::finished(std::nullopt);
        break;
    }
    EXPECT_TRUE(began) << static_cast<int>(wait);
  }
  // At once, the writer does not wait to be waited for.
  std::atomic<bool> began{false};
  PendingCacheWrite at_once = PendingCacheWrite::start_naming([&began](const ReferenceNamed&) {
    began = true;
    return WriterOutcome{};
  });
  for (int i = 0; i < 200 && !began; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(began);
  (void)join_cache_writer(std::move(at_once));
}

}  // namespace
}  // namespace aw::cli::cache
