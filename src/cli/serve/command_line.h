// The servers' bridge to the commands: one command line run against the server's state.
#pragma once

#include <span>
#include <string>

#include "cli/run/server_state.h"

namespace aw::cli {

// Runs one command line (without the program name) against the state; every failure is in the
// output: a graph that cannot be loaded gives "archwarden serve: {}\n" and exit code 2.
CommandOutput run_captured_command_line(ServerState& state, std::span<const std::string> args);

}  // namespace aw::cli
