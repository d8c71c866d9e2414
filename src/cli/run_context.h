// What every command receives and what every command returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace aw::model {
struct GraphDocument;
}  // namespace aw::model

namespace aw::rules {
struct ViolationMemo;
}  // namespace aw::rules

namespace aw::cli::run {
struct ConfigurationWarnings;
}  // namespace aw::cli::run

namespace aw::cli {

// The state of a running server; only servers make one.
struct ServerState;

// What a command returns: `main` (or a server) prints it. Commands never print, except a
// cruise's JSON report in a run that owns the process (RunContext::owns_process).
struct CommandOutput {
  std::string stdout_text;
  std::string stderr_text;
  std::uint8_t exit_code = 0;
  friend bool operator==(const CommandOutput&, const CommandOutput&) = default;
};

// Whether the process was started with its standard input closed. The entry then opens
// /dev/null on it, so that no file the run opens takes descriptor 0, and a command that reads
// standard input refuses rather than read that as an empty input.
enum class StandardInput : std::uint8_t { kOpen, kClosed };

// What a command receives, read only, for one run.
struct RunContext {
  std::string cwd;  // empty when it could not be determined
  std::string timestamp;
  base::CivilDate date;
  std::istream* stdin_stream = nullptr;  // never null; borrowed
  const ServerState* server = nullptr;   // set only while a server runs a tool's command line
  bool stdout_is_terminal = false;
  // The width of the terminal that standard output is, in columns; 0 when it is none.
  std::size_t terminal_columns = 0;
  // The command is the whole run of the process: its standard output may be written straight
  // to descriptor 1 before the buffered text is, and what it holds at the end may be left to
  // the process's exit instead of being freed.
  bool owns_process = false;
  // Where progress lines go as they happen (the process's standard error, unbuffered); set by
  // the process's own entry only. Without it, a command's progress is collected into its
  // standard-error text.
  std::function<void(std::string_view)> progress_sink = nullptr;
  // Set by a server that takes a cruise's evaluated document in memory rather than parsing its
  // rendering back: called once with it, before the report is rendered, when one is evaluated
  // or read from the cache (not when a kept report serves the run).
  std::function<void(const model::GraphDocument&)> evaluated_sink = nullptr;
  // Set by a caller that evaluates the same graph again after small changes (the guard): the
  // evaluation keeps each module's violations there for the next one (rules::EvaluationContext).
  rules::ViolationMemo* violation_memo = nullptr;
  // Set by a server: true once the request this command answers is cancelled. A long command
  // looks at it between its steps and stops with a failure, which the server does not send.
  const std::atomic<bool>* cancelled = nullptr;
  // Whether `stdin_stream` stands for a standard input the process was started without.
  StandardInput standard_input = StandardInput::kOpen;
  // Set by the dispatcher for a command that does not print its configuration's warnings
  // itself: loading the configuration leaves them there (run::load_command_configuration).
  run::ConfigurationWarnings* configuration_warnings = nullptr;
};

// Whether the request the command answers was cancelled.
inline bool run_cancelled(const RunContext& context) {
  return context.cancelled != nullptr && context.cancelled->load(std::memory_order_relaxed);
}

// What `serve` receives instead of a RunContext.
struct ServeContext {
  std::string cwd;
  std::string timestamp;
  base::CivilDate date;
  // Whether the client has closed the server's output; none where that cannot be told.
  std::function<bool()> output_closed = nullptr;
};

inline ServeContext serve_context_from_run_context(const RunContext& context) {
  return ServeContext{context.cwd, context.timestamp, context.date, nullptr};
}

}  // namespace aw::cli
