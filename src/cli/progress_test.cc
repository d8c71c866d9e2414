// Progress stages in their three formats.
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace aw::cli {
namespace {

// A monotonic clock that advances by the given steps, one per reading.
class StepClock final : public base::Clock {
 public:
  explicit StepClock(std::vector<double> step_ms) : steps_(std::move(step_ms)) {}
  base::UnixTime now_utc() const override { return {}; }
  std::chrono::steady_clock::time_point now_monotonic() const override {
    if (next_ < steps_.size()) {
      now_ += std::chrono::nanoseconds(static_cast<long long>(steps_[next_++] * 1e6));
    }
    return now_;
  }

 private:
  std::vector<double> steps_;
  mutable std::size_t next_ = 0;
  mutable std::chrono::steady_clock::time_point now_{};
};

std::string run_stages(ProgressMode mode, std::vector<double> steps) {
  StepClock clock(std::move(steps));
  StageRecorder recorder(mode, clock);
  recorder.record_stage("configuration");
  recorder.record_stage("extract (from the cache)");
  return std::move(recorder).progress_text();
}

TEST(Progress, TheThreeFormats) {
  EXPECT_EQ(run_stages(ProgressMode::kCliFeedback, {0, 12.34, 33.33}),
            "  configuration ...\n  extract (from the cache) ...\n");
  EXPECT_EQ(run_stages(ProgressMode::kPerformanceLog, {0, 12.34, 33.33}),
            "  elapsed      total  stage\n"
            "     12.3ms      12.3ms  configuration\n"
            "     33.3ms      45.7ms  extract (from the cache)\n");
  EXPECT_EQ(run_stages(ProgressMode::kNdjson, {0, 0, 80.1}),
            "{\"stage\":\"configuration\",\"elapsedMs\":0.0,\"totalMs\":0.0}\n"
            "{\"stage\":\"extract (from the cache)\",\"elapsedMs\":80.1,\"totalMs\":80.1}\n");
  EXPECT_EQ(run_stages(ProgressMode::kNone, {0, 1, 2}), "");
}

TEST(Progress, NothingRecordedMeansNoHeader) {
  StageRecorder recorder(ProgressMode::kPerformanceLog);
  EXPECT_EQ(std::move(recorder).progress_text(), "");
}

TEST(Progress, WideTimesWidenTheColumn) {
  EXPECT_EQ(run_stages(ProgressMode::kPerformanceLog, {0, 12345678.9, 0}),
            "  elapsed      total  stage\n"
            "12345678.9ms 12345678.9ms  configuration\n"
            "      0.0ms 12345678.9ms  extract (from the cache)\n");
}

TEST(Progress, NdjsonNumbersAndNames) {
  EXPECT_EQ(format_ndjson_millis(0), "0.0");
  EXPECT_EQ(format_ndjson_millis(12.25), "12.3");
  EXPECT_EQ(format_ndjson_millis(80.1), "80.1");
  EXPECT_EQ(format_ndjson_millis(1000), "1000.0");
}

TEST(Progress, NdjsonEscapesTheStageName) {
  StepClock clock({0, 1});
  StageRecorder recorder(ProgressMode::kNdjson, clock);
  recorder.record_stage("a \"quoted\"\\ name");
  EXPECT_EQ(std::move(recorder).progress_text(),
            "{\"stage\":\"a \\\"quoted\\\"\\\\ name\",\"elapsedMs\":1.0,\"totalMs\":1.0}\n");
}

TEST(Progress, TheModeOfACruise) {
  EXPECT_EQ(progress_mode_of(std::nullopt, false), ProgressMode::kNone);
  EXPECT_EQ(progress_mode_of(ProgressMode::kNdjson, true), ProgressMode::kNone);
  EXPECT_EQ(progress_mode_of(ProgressMode::kNdjson, false), ProgressMode::kNdjson);
}

}  // namespace
}  // namespace aw::cli
