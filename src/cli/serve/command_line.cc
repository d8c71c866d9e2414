// The servers' bridge to the commands.
#include "cli/serve/command_line.h"

#include <fmt/format.h>

#include <sstream>

#include "cli/dispatch.h"

namespace aw::cli {

CommandOutput run_captured_command_line(ServerState& state, std::span<const std::string> args) {
  if (Status refreshed = refresh_server_graph(state); !refreshed) {
    return CommandOutput{"", fmt::format("archwarden serve: {}\n", refreshed.error().message), 2};
  }
  std::istringstream empty;
  RunContext context = server_run_context(state, empty);
  context.server = &state;
  return dispatch_command(context, args);
}

}  // namespace aw::cli
