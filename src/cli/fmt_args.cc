// Building and reading the options of `fmt`.
#include "cli/fmt_args.h"

#include "cli/cruise_args.h"

namespace aw::cli {

void augment_fmt_args(CommandSpec& command) {
  add_options<FmtArgs>(command);
  command.after_help = std::string(kExitCodeAfterHelp);
}

CliResult<FmtArgs> read_fmt_args(Matches& matches) {
  return read_record<FmtArgs>(matches);
}

std::ostream& operator<<(std::ostream& out, const FmtArgs& args) {
  write_debug(out, args);
  return out;
}

}  // namespace aw::cli
