// The progress stages of a cruise. Each stage's line goes to a live sink as it happens (the
// process's standard error, unbuffered) when the run has one; otherwise the lines are collected
// into a text that the cruise puts in front of its standard error when its output is put
// together.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "cli/value_enums.h"

namespace aw::cli {

// Receives progress lines as they are made; each call is one or more whole lines.
using ProgressSink = std::function<void(std::string_view)>;

// The peak resident memory of the process so far, in bytes.
using PeakMemoryReader = std::function<std::uint64_t()>;
std::uint64_t read_peak_resident_bytes();

// The progress state of one run; used on the command's own thread only.
class StageRecorder {
 public:
  // `clock` must outlive the recorder. With a sink, every line is handed to it when it is made
  // and nothing is collected.
  explicit StageRecorder(ProgressMode mode,
                         const base::Clock& clock = base::system_clock(),
                         ProgressSink sink = nullptr,
                         PeakMemoryReader peak_memory = read_peak_resident_bytes);

  // Marks the start of the stage `name`: in cli-feedback mode with a sink, its line is written
  // now, so that a person sees which stage the run is in.
  void begin_stage(std::string_view name);
  // Records the end of the stage `name` (not escaped except as a JSON string in ndjson). In
  // cli-feedback mode with a sink, a name that says more than the one begun gets a line too.
  void record_stage(std::string_view name);
  // The collected text for standard error: in performance-log mode with the column header in
  // front when anything was recorded; empty in mode none and when a sink took the lines.
  std::string progress_text() &&;

  ProgressMode mode() const { return mode_; }

 private:
  void emit(std::string line);

  const base::Clock& clock_;
  ProgressMode mode_;
  ProgressSink sink_;
  PeakMemoryReader peak_memory_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_;
  bool header_written_ = false;
  std::string begun_;  // the stage whose line a sink was given when it began
  std::string text_;
};

// The mode of a cruise's recorder: none when --progress is absent or --no-progress is given.
ProgressMode progress_mode_of(const std::optional<ProgressMode>& progress, bool no_progress);

// `ms` as ndjson writes it: rounded to a tenth, half away from zero, in the shortest form that
// reads back, a whole number keeping ".0".
std::string format_ndjson_millis(double ms);

}  // namespace aw::cli
