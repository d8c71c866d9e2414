// Fuzzes the hook input of `impact --from-hook`: the input is what Claude Code would write to
// the hook's standard input. Run where no configuration exists, every input ends with exit code
// 0, nothing on standard output and one message on standard error.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "base/result.h"
#include "cli/commands.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& folder = aw::fuzz::scratch_folder("aw-hook-fuzz");
  std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
  aw::cli::RunContext context;
  context.cwd = folder;
  context.stdin_stream = &input;
  aw::cli::ImpactArgs args;
  args.from_hook = true;
  const aw::cli::CommandOutput out = aw::cli::run_impact_command(context, args);
  AW_CHECK(out.exit_code == 0);
  AW_CHECK(out.stdout_text.empty());
  AW_CHECK(out.stderr_text.rfind("archwarden", 0) == 0);
  AW_CHECK(!out.stderr_text.empty() && out.stderr_text.back() == '\n');
  return 0;
}
