// Stage lines in three formats. Times are differences of one monotonic clock, in milliseconds
// as doubles; memory is the process's peak resident size when the stage ended.
#include "cli/progress.h"

#include <fmt/format.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>

#include "base/memory_stage.h"
#include "model/json_writer.h"
#include "model/number_text.h"

namespace aw::cli {

namespace {

double millis_between(std::chrono::steady_clock::time_point from,
                      std::chrono::steady_clock::time_point to) {
  if (to <= from) {
    return 0.0;
  }
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
  double seconds =
      static_cast<double>(nanos / 1'000'000'000) + static_cast<double>(nanos % 1'000'000'000) / 1e9;
  return seconds * 1000.0;
}

std::string fixed_column(double ms) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%9.1f", ms);
  return std::string(buf, static_cast<std::size_t>(n));
}

constexpr std::string_view kPerformanceHeader = "  elapsed      total         peak rss  stage\n";

std::string mebibytes_column(std::uint64_t bytes) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%10.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::uint64_t read_peak_resident_bytes() {
  struct rusage usage {};
  if (::getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss < 0) {
    return 0;
  }
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // Linux counts in KiB
}

StageRecorder::StageRecorder(ProgressMode mode,
                             const base::Clock& clock,
                             ProgressSink sink,
                             PeakMemoryReader peak_memory)
    : clock_(clock),
      mode_(mode),
      sink_(std::move(sink)),
      peak_memory_(std::move(peak_memory)),
      started_(clock.now_monotonic()),
      last_(started_) {}

void StageRecorder::emit(std::string line) {
  if (mode_ == ProgressMode::kPerformanceLog && !header_written_) {
    header_written_ = true;
    line.insert(0, kPerformanceHeader);
  }
  if (sink_) {
    sink_(line);
  } else {
    text_ += line;
  }
}

void StageRecorder::begin_stage(std::string_view name) {
  if (mode_ == ProgressMode::kCliFeedback && sink_) {
    emit(fmt::format("  {} ...\n", name));
    begun_ = name;
  }
}

namespace {

// The stage that follows the one just recorded, as the out-of-memory message names it.
const char* stage_after(std::string_view name) {
  if (name == "configuration") {
    return "extracting the graph";
  }
  if (name == "read graph" || name == "extract") {
    return "evaluating the rules";
  }
  if (name == "evaluate") {
    return "writing the report";
  }
  return "finishing the run";
}

}  // namespace

void StageRecorder::record_stage(std::string_view name) {
  base::enter_stage(stage_after(name));
  auto now = clock_.now_monotonic();
  double elapsed = millis_between(last_, now);
  double total = millis_between(started_, now);
  last_ = now;
  switch (mode_) {
    case ProgressMode::kCliFeedback:
      // With a sink the line was written when the stage began; what the stage learnt on its
      // way (the cache's part in it) follows as a line of its own.
      if (!sink_) {
        emit(fmt::format("  {} ...\n", name));
      } else if (name != begun_) {
        emit(fmt::format("  {}\n", name));
      }
      begun_.clear();
      break;
    case ProgressMode::kPerformanceLog: {
      std::uint64_t peak = peak_memory_ ? peak_memory_() : 0;
      emit(fixed_column(elapsed) + "ms " + fixed_column(total) + "ms " + mebibytes_column(peak) +
           "MiB  " + std::string(name) + "\n");
    } break;
    case ProgressMode::kNdjson: {
      // Tenths of a millisecond, halves away from zero, written as floating-point numbers.
      std::string line;
      model::JsonTextWriter json(line, model::JsonStyle::kCompact);
      json.begin_object();
      json.key("stage");
      json.string(name);
      json.key("elapsedMs");
      json.float_number(std::round(elapsed * 10.0) / 10.0);
      json.key("totalMs");
      json.float_number(std::round(total * 10.0) / 10.0);
      json.end_object();
      line += '\n';
      emit(std::move(line));
    } break;
    case ProgressMode::kNone:
      break;
  }
}

std::string StageRecorder::progress_text() && {
  return std::move(text_);
}

ProgressMode progress_mode_of(const std::optional<ProgressMode>& progress, bool no_progress) {
  if (!progress || no_progress) {
    return ProgressMode::kNone;
  }
  return *progress;
}

std::string format_ndjson_millis(double ms) {
  std::string out;
  model::append_json_float(out, std::round(ms * 10.0) / 10.0);
  return out;
}

}  // namespace aw::cli
