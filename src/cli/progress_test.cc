// Progress stages in their three formats.
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace aw::cli {
namespace {

// A monotonic clock that advances by the given steps, one per reading.
class StepClock final : public base::Clock {
 public:
  // The recorder's constructor takes the first reading, so the first step only sets the starting
  // point and the tests pass 0 there; each later step is the time one recorded stage took.
  explicit StepClock(std::vector<double> step_ms) : steps_(std::move(step_ms)) {}
  base::UnixTime now_utc() const override { return {}; }
  std::chrono::steady_clock::time_point now_monotonic() const override {
    // Once the steps have run out the clock stands still, and a further reading repeats the last
    // time.
    if (next_ < steps_.size()) {
      // The cast drops any fraction of a nanosecond, far below the tenth of a millisecond that the
      // formats show.
      now_ += std::chrono::nanoseconds(static_cast<long long>(steps_[next_++] * 1e6));
    }
    return now_;
  }

 private:
  std::vector<double> steps_;
  // Mutable because `now_monotonic` is const, yet a reading has to move the clock on.
  mutable std::size_t next_ = 0;
  mutable std::chrono::steady_clock::time_point now_{};
};

std::string run_stages(ProgressMode mode, std::vector<double> steps) {
  StepClock clock(std::move(steps));
  std::uint64_t peak = 0;
  // The peak grows by 1.5 MiB per call, and only the performance log asks for it, once per stage,
  // so its two lines show 1.5 and then 3.0.
  StageRecorder recorder(mode, clock, nullptr, [&peak] { return peak += 3 * 512 * 1024; });
  recorder.record_stage("configuration");
  recorder.record_stage("extract (from the cache)");
  // `progress_text` needs an rvalue, since it moves the collected text out of the recorder.
  return std::move(recorder).progress_text();
}

TEST(Progress, TheThreeFormats) {
  EXPECT_EQ(run_stages(ProgressMode::kCliFeedback, {0, 12.34, 33.33}),
            "  configuration ...\n  extract (from the cache) ...\n");
  // Each figure is rounded from the unrounded times: 12.34 + 33.33 = 45.67 prints as 45.7, not as
  // 45.6, the sum of the printed 12.3 and 33.3.
  EXPECT_EQ(run_stages(ProgressMode::kPerformanceLog, {0, 12.34, 33.33}),
            "  elapsed      total         peak rss  stage\n"
            "     12.3ms      12.3ms        1.5MiB  configuration\n"
            "     33.3ms      45.7ms        3.0MiB  extract (from the cache)\n");
  EXPECT_EQ(run_stages(ProgressMode::kNdjson, {0, 0, 80.1}),
            "{\"stage\":\"configuration\",\"elapsedMs\":0.0,\"totalMs\":0.0}\n"
            "{\"stage\":\"extract (from the cache)\",\"elapsedMs\":80.1,\"totalMs\":80.1}\n");
  EXPECT_EQ(run_stages(ProgressMode::kNone, {0, 1, 2}), "");
}

// With a sink, each line leaves as it is made: a cli-feedback line when its stage begins, a
// timed line when it ends; nothing is left to collect.
TEST(Progress, ASinkTakesEachLineWhenItIsMade) {
  struct Case {
    ProgressMode mode;
    std::vector<std::string> want;  // what the sink holds after begin, end, begin, end
  };
  // The header travels in the same sink call as the first timed line, so beginning a stage in
  // performance-log mode still leaves the sink empty.
  const std::string header = "  elapsed      total         peak rss  stage\n";
  const std::string first = "      1.0ms       1.0ms        0.0MiB  configuration\n";
  const std::string second = "      2.0ms       3.0ms        0.0MiB  extract\n";
  const Case cases[] = {
      {ProgressMode::kCliFeedback,
       {"  configuration ...\n", "  configuration ...\n", "  configuration ...\n  extract ...\n",
        "  configuration ...\n  extract ...\n"}},
      {ProgressMode::kPerformanceLog,
       {"", header + first, header + first, header + first + second}},
      {ProgressMode::kNone, {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // `begin_stage` takes no reading, so the two stage ends use the steps 1 and 2: elapsed 1.0 and
    // 2.0, total 1.0 and 3.0.
    StepClock clock({0, 1, 2});
    std::string seen;
    StageRecorder recorder(
        c.mode, clock, [&seen](std::string_view line) { seen += line; }, [] { return 0; });
    recorder.begin_stage("configuration");
    EXPECT_EQ(seen, c.want[0]);
    recorder.record_stage("configuration");
    EXPECT_EQ(seen, c.want[1]);
    recorder.begin_stage("extract");
    EXPECT_EQ(seen, c.want[2]);
    recorder.record_stage("extract");
    EXPECT_EQ(seen, c.want[3]);
    EXPECT_EQ(std::move(recorder).progress_text(), "");
  }
}

// What a stage learnt on its way (the cache's part) follows its live line as soon as it ends.
TEST(Progress, ASinkTakesWhatTheStageLearntAsALineOfItsOwn) {
  StepClock clock({0, 1, 2});
  std::string seen;
  StageRecorder recorder(
      ProgressMode::kCliFeedback, clock, [&seen](std::string_view line) { seen += line; },
      [] { return 0; });
  recorder.begin_stage("extract");
  // The name differs from the one begun, so it gets a second line, without the dots; "evaluate"
  // below matches its beginning and adds nothing.
  recorder.record_stage("extract (from the cache)");
  recorder.begin_stage("evaluate");
  recorder.record_stage("evaluate");
  EXPECT_EQ(seen, "  extract ...\n  extract (from the cache)\n  evaluate ...\n");
}

// The header is added by the first emitted line, not by the constructor.
TEST(Progress, NothingRecordedMeansNoHeader) {
  StageRecorder recorder(ProgressMode::kPerformanceLog);
  EXPECT_EQ(std::move(recorder).progress_text(), "");
}

// The width of nine is a minimum: 12345678.9 takes ten characters and pushes the rest of its line
// to the right instead of being cut.
TEST(Progress, WideTimesWidenTheColumn) {
  EXPECT_EQ(run_stages(ProgressMode::kPerformanceLog, {0, 12345678.9, 0}),
            "  elapsed      total         peak rss  stage\n"
            "12345678.9ms 12345678.9ms        1.5MiB  configuration\n"
            "      0.0ms 12345678.9ms        3.0MiB  extract (from the cache)\n");
}

TEST(Progress, NdjsonNumbersAndNames) {
  EXPECT_EQ(format_ndjson_millis(0), "0.0");
  // 12.25 is exact in binary, so 122.5 is a true tie, which rounds away from zero to 123 and gives
  // 12.3.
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
  // The switch that turns progress off wins over a mode that was asked for.
  EXPECT_EQ(progress_mode_of(ProgressMode::kNdjson, true), ProgressMode::kNone);
  EXPECT_EQ(progress_mode_of(ProgressMode::kNdjson, false), ProgressMode::kNdjson);
}

}  // namespace
}  // namespace aw::cli
