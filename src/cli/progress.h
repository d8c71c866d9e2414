// The progress stages of a cruise: each stage's end is recorded into an in-memory text that
// the cruise puts in front of its standard error when its output is put together.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "cli/value_enums.h"

namespace aw::cli {

// The progress state of one run; used on the command's own thread only.
class StageRecorder {
 public:
  // `clock` must outlive the recorder.
  explicit StageRecorder(ProgressMode mode, const base::Clock& clock = base::system_clock());

  // Records the end of the stage `name` (not escaped except as a JSON string in ndjson).
  void record_stage(std::string_view name);
  // The text for standard error: in performance-log mode with the column header in front when
  // anything was recorded; empty in mode none.
  std::string progress_text() &&;

  ProgressMode mode() const { return mode_; }

 private:
  const base::Clock& clock_;
  ProgressMode mode_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_;
  std::string text_;
};

// The mode of a cruise's recorder: none when --progress is absent or --no-progress is given.
ProgressMode progress_mode_of(const std::optional<ProgressMode>& progress, bool no_progress);

// `ms` as ndjson writes it: rounded to a tenth, half away from zero, in the shortest form that
// reads back, a whole number keeping ".0".
std::string format_ndjson_millis(double ms);

}  // namespace aw::cli
