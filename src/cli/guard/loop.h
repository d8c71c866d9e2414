// The guard's loop: the first check, then with --watch a pass every interval that re-checks
// what changed, refreshes the record as a sign of life and on request, and hands every new
// graph to the writer thread; stops when the stop test says so.
#pragma once

#include <functional>
#include <ostream>

#include "cli/command_args.h"
#include "cli/guard/platform.h"
#include "cli/run_context.h"

namespace aw::cli::guard {

// The exit code: 0, 2 (extraction or first write failed) or 3 (configuration, --config -).
int run_guard_loop(const RunContext& context,
                   const GuardArgs& args,
                   const std::function<bool()>& should_stop,
                   std::ostream& sink,
                   const GuardPlatform& platform);

// The request file's number: white space trimmed, an optional "+", digits, no overflow.
std::optional<std::uint64_t> parse_request_time(std::string_view text);

}  // namespace aw::cli::guard
