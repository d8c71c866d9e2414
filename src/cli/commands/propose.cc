// placeholder
#include "cli/commands/commands.h"
#include "cli/utilities.h"
namespace aw::cli {
// Both commands ignore their arguments and hand the shared not-built answer back under their own
// name.
CommandOutput run_propose_command(const RunContext&, const ProposeArgs&) {
  return not_built_output("propose");
}
CommandOutput run_test_command(const RunContext&, const TestArgs&) {
  return not_built_output("test");
}
}  // namespace aw::cli
