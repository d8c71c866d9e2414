// The forked child: an answer comes back whole, a child that dies is told apart from one that
// answered, and the deadline ends a child that never answers.
#include "config/js/internal/isolate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace aw::config::js {
namespace {

using Clock = std::chrono::steady_clock;

TEST(SandboxIsolation, AnswersDeathsAndDeadlines) {
  IsolatedRun big = run_isolated([] { return std::string(3 << 20, 'a') + "end"; }, std::nullopt);
  EXPECT_EQ(big.status, IsolatedRun::Status::kAnswered);
  EXPECT_EQ(big.answer.size(), (3u << 20) + 3);
  EXPECT_TRUE(big.answer.ends_with("end"));

  IsolatedRun empty =
      run_isolated([] { return std::string(); }, Clock::now() + std::chrono::seconds(5));
  EXPECT_EQ(empty.status, IsolatedRun::Status::kAnswered);
  EXPECT_EQ(empty.answer, "");

  IsolatedRun crashed = run_isolated([]() -> std::string { std::abort(); }, std::nullopt);
  EXPECT_EQ(crashed.status, IsolatedRun::Status::kNoAnswer);
  EXPECT_EQ(crashed.detail, "it was ended by signal 6");

  auto start = Clock::now();
  IsolatedRun hung = run_isolated(
      [] {
        ::sleep(30);
        return std::string("late");
      },
      start + std::chrono::milliseconds(300));
  EXPECT_EQ(hung.status, IsolatedRun::Status::kDeadline);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
}  // namespace aw::config::js
