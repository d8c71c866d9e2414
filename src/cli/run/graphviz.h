// The runner of Graphviz `dot` that the x-dot-webpage output calls, and the runner that replays
// recorded answers of a report request instead.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/process.h"
#include "model/json_value.h"
#include "report/report_options.h"

namespace aw::cli::run {

// Runs "dot" from the PATH; every failure becomes the `error` text of the result
// ("spawnSync dot ENOENT" and the like). The child's outputs are drained together while its
// input is fed, so large inputs and outputs cannot block.
class DotProcessRunner final : public report::GraphvizRunner {
 public:
  explicit DotProcessRunner(const base::ProcessRunner& runner = base::system_process_runner())
      : runner_(runner) {}
  report::DotRun run(const std::vector<std::string>& args, std::string_view input) override;
  // With no input the child's standard input is the null device.
  report::DotRun run_without_input(const std::vector<std::string>& args);

 private:
  report::DotRun run_request(base::ProcessRequest request);
  const base::ProcessRunner& runner_;
};

std::shared_ptr<report::GraphvizRunner> make_graphviz_runner();

// The two recorded `dot` outcomes a report request may carry under `spawnFunction`.
struct RecordedGraphvizAnswers {
  report::DotRun version;
  report::DotRun convert;
};

// Nothing unless the request is an object whose `spawnFunction` is an object; a missing or
// non-object member reads as an empty run.
std::optional<RecordedGraphvizAnswers> read_recorded_graphviz_answers(
    const model::JsonValue* request);

// Answers a run whose first argument is "-V" with `version`, every other with `convert`.
class RecordedGraphvizRunner final : public report::GraphvizRunner {
 public:
  explicit RecordedGraphvizRunner(RecordedGraphvizAnswers answers) : answers_(std::move(answers)) {}
  report::DotRun run(const std::vector<std::string>& args, std::string_view input) override;

 private:
  RecordedGraphvizAnswers answers_;
};

// The `spawnSync {program} {code}` text of a start failure: ENOENT, EACCES, EPIPE, else the
// system's own text.
std::string spawn_failure_text(std::string_view program, std::string_view system_text);

}  // namespace aw::cli::run
