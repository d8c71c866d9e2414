// The servers' bridge to the commands.
#include "cli/serve/command_line.h"

#include <fmt/format.h>

#include <sstream>

#include "base/git_process.h"
#include "base/run_notes.h"
#include "cli/dispatch.h"
#include "cli/guard/ask.h"

namespace aw::cli {

CommandOutput run_captured_command_line(ServerState& state, std::span<const std::string> args) {
  // Each request is a run of its own: git is asked again, and what stood in its way is told
  // again.
  base::begin_git_run();
  base::forget_run_notes();
  // Beside a live guard the request is answered as the Stop hook is: from the guard's graph
  // once the guard has confirmed every change saved before it, else from the tree itself.
  state.guard_graph =
      guard::confirm_guard_graph(state.cwd, guard::system_guard_platform()) ==
              guard::GuardGraphStanding::kBehind
          ? GuardGraphUse::kPassOver
          : GuardGraphUse::kAnswerFrom;
  Status refreshed = refresh_server_graph(state);
  state.guard_graph = GuardGraphUse::kAnswerFrom;
  if (!refreshed) {
    return CommandOutput{"", fmt::format("archwarden serve: {}\n", refreshed.error().message), 2};
  }
  std::istringstream empty;
  RunContext context = server_run_context(state, empty);
  context.server = &state;
  return dispatch_command(context, args);
}

}  // namespace aw::cli
