// `archwarden guard`: the Stop hook's answer kept ready in .graph/guard/findings.json; with
// --watch (from the binary's own entry only) kept current until standard input closes.
#include <sstream>

#include "base/utf8.h"
#include "cli/commands.h"
#include "cli/guard/loop.h"
#include "cli/guard/refresh.h"

namespace aw::cli {

CommandOutput run_guard_command(const RunContext& context, const GuardArgs& args) {
  if (args.watch) {
    return CommandOutput{{},
                         "archwarden guard --watch: run it from the archwarden binary, which "
                         "watches its own standard input to know when to stop\n",
                         3};
  }
  std::ostringstream sink;
  int status = guard::run_guard_loop(context, args, guard::stop_after_one_check, sink,
                                     guard::system_guard_platform());
  return CommandOutput{
      {}, base::utf8_lossy(std::move(sink).str()), static_cast<std::uint8_t>(status)};
}

int run_guard_watch_loop(const RunContext& context,
                         const GuardArgs& args,
                         const std::function<bool()>& should_stop,
                         std::ostream& err) {
  return guard::run_guard_loop(context, args, should_stop, err, guard::system_guard_platform());
}

}  // namespace aw::cli
