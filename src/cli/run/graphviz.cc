// Running Graphviz and replaying recorded answers.
#include "cli/run/graphviz.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "base/file_io.h"
#include "base/utf8.h"

namespace aw::cli::run {

// The caller has only the system's wording of the failure, not its number, so the code name is
// found by comparing that text with the wording of each known error. For "dot" and the text of
// ENOENT the result is "spawnSync dot ENOENT"; a text that matches none of the three is kept
// whole.
std::string spawn_failure_text(std::string_view program, std::string_view system_text) {
  std::string code(system_text);
  if (system_text == base::os_error_text(ENOENT)) {
    code = "ENOENT";
  } else if (system_text == base::os_error_text(EACCES)) {
    code = "EACCES";
  } else if (system_text == base::os_error_text(EPIPE)) {
    code = "EPIPE";
  }
  return fmt::format("spawnSync {} {}", program, code);
}

// A failed start returns early with `error` alone filled in, while a failure to feed the input is
// reported beside the outputs and status of a child that did run.
report::DotRun DotProcessRunner::run_request(base::ProcessRequest request) {
  report::DotRun out;
  Result<base::ProcessResult> ran = runner_.run(request);
  if (!ran.has_value()) {
    // The runner words a start failure as "cannot run dot: {system text}".
    std::string message = ran.error().message;
    // The prefix has to match the runner's wording exactly: left in place, it would keep the
    // reason from equaling any system text. `reason` only views `message`, which therefore stays a
    // named local.
    std::string_view head = "cannot run dot: ";
    std::string_view reason = message;
    if (reason.starts_with(head)) {
      reason.remove_prefix(head.size());
    }
    out.error = spawn_failure_text("dot", reason);
    return out;
  }
  out.stdout_text = base::utf8_lossy(ran->stdout_bytes);
  out.stderr_text = base::utf8_lossy(ran->stderr_bytes);
  // A child ended by a signal has no exit status of its own, so `status` keeps its initial value.
  if (!ran->signaled) {
    out.status = ran->exit_status;
  }
  if (ran->stdin_error != 0) {
    out.error = spawn_failure_text("dot", base::os_error_text(ran->stdin_error));
  }
  return out;
}

report::DotRun DotProcessRunner::run(const std::vector<std::string>& args, std::string_view input) {
  base::ProcessRequest request;
  request.argv.push_back("dot");
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  // The version query is asked without input; the interface has no "no input", so an empty
  // input beside "-V" stands for it.
  if (!(input.empty() && args.size() == 1 && args.front() == "-V")) {
    // Any other call sets the input even when it is empty, so the child then reads an empty input.
    request.stdin_bytes = std::string(input);
  }
  return run_request(std::move(request));
}

report::DotRun DotProcessRunner::run_without_input(const std::vector<std::string>& args) {
  base::ProcessRequest request;
  request.argv.push_back("dot");
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  return run_request(std::move(request));
}

std::shared_ptr<report::GraphvizRunner> make_graphviz_runner() {
  return std::make_shared<DotProcessRunner>();
}

namespace {

// Accepts null so that the result of a lookup can be passed straight in. A member of the wrong
// type is skipped and its field keeps its initial value.
report::DotRun recorded_run(const model::JsonValue* value) {
  report::DotRun out;
  if (value == nullptr || !value->is_object()) {
    return out;
  }
  if (const model::JsonValue* status = value->find("status")) {
    // The range is checked before the value is narrowed to int: -2147483648 is still taken, while
    // -2147483649 leaves `status` unset.
    if (status->is_unsigned() &&
        status->as_unsigned() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
      out.status = static_cast<int>(status->as_unsigned());
    } else if (status->is_signed() && status->as_signed() >= std::numeric_limits<int>::min()) {
      out.status = static_cast<int>(status->as_signed());
    }
  }
  if (const model::JsonValue* s = value->find("stdout"); s != nullptr && s->is_string()) {
    out.stdout_text = std::string(s->as_string());
  }
  if (const model::JsonValue* s = value->find("stderr"); s != nullptr && s->is_string()) {
    out.stderr_text = std::string(s->as_string());
  }
  if (const model::JsonValue* e = value->find("error"); e != nullptr && e->is_string()) {
    out.error = std::string(e->as_string());
  }
  return out;
}

}  // namespace

std::optional<RecordedGraphvizAnswers> read_recorded_graphviz_answers(
    const model::JsonValue* request) {
  if (request == nullptr || !request->is_object()) {
    return std::nullopt;
  }
  const model::JsonValue* spawn = request->find("spawnFunction");
  if (spawn == nullptr || !spawn->is_object()) {
    return std::nullopt;
  }
  return RecordedGraphvizAnswers{recorded_run(spawn->find("version")),
                                 recorded_run(spawn->find("convert"))};
}

report::DotRun RecordedGraphvizRunner::run(const std::vector<std::string>& args, std::string_view) {
  // The emptiness test comes first because `front()` on an empty vector is undefined.
  if (!args.empty() && args.front() == "-V") {
    return answers_.version;
  }
  return answers_.convert;
}

}  // namespace aw::cli::run
