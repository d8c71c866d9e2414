// The three entry paths a command line is offered to, in order: `guard --watch`, the streaming
// commands (`serve`, `wrap-html`), and everything else through the dispatcher. The command line
// is parsed once, by parse_command_line at the default help width, and handed to each.
#pragma once

#include <atomic>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "cli/dispatch.h"
#include "cli/run_context.h"

namespace aw::cli {

// Handles only `guard --watch`; none (declined) for any other command line or a parse error.
// Writes to standard error as the watch loop goes.
std::optional<int> run_guard_watch_entry(const CliResult<Cli>& cli);

// Handles only `serve` and `wrap-html`, which stream from `in` to `out` while they run;
// `wrap-html` refuses (exit 2) when `input` says standard input was closed. `output_closed`,
// when given, says whether the reader of `out` has gone (serve then stops).
std::optional<int> run_streaming_entry(const CliResult<Cli>& cli,
                                       std::istream& in,
                                       std::ostream& out,
                                       std::ostream& err,
                                       StandardInput input = StandardInput::kOpen,
                                       std::function<bool()> output_closed = nullptr);

// The streaming entry over the process's own descriptors: standard input through an 8192-byte
// buffer, standard output and standard error written as the command writes. Sets `handled`.
int run_process_streaming_entry(const CliResult<Cli>& cli, bool& handled, StandardInput input);

// Reads `fd` in 4096-byte chunks, discarding them, until it ends or fails; then sets `stop`.
void watch_input_until_closed(int fd, std::atomic<bool>& stop);

// Every other command line: builds the RunContext and dispatches `args`, whose parse is `cli`.
CommandOutput run_buffered_entry(std::span<const std::string> args,
                                 const CliResult<Cli>& cli,
                                 std::istream& in,
                                 StandardInput input = StandardInput::kOpen);

// Whether the command line runs a command that answers from the warm graph, whose keeping may
// be left until its answer is written (run::split_answer_from_keeping): the query and
// authoring commands that read the working tree's graph.
bool answers_from_warm_graph(const CliResult<Cli>& cli);

// The working directory, or the empty text when it cannot be determined.
std::string current_directory();

}  // namespace aw::cli
