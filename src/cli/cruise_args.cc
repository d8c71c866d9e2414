// Building and reading the options of `cruise`.
#include "cli/cruise_args.h"

namespace aw::cli {

// Hands CruiseArgs to the generic record helpers that add its options, read it back from matches
// and print it; the word list is a function-local static because an option entry keeps its
// address.
const std::vector<WordHelp>& plantuml_node_words() {
  static const std::vector<WordHelp> words{
      {"slices", ""}, {"types", ""}, {"namespaces", ""}, {"folders", ""}};
  return words;
}

void augment_cruise_args(CommandSpec& command) {
  add_options<CruiseArgs>(command);
  command.after_help = std::string(kExitCodeAfterHelp);
}

CliResult<CruiseArgs> cruise_args_from_arg_matches(Matches& matches) {
  return read_record<CruiseArgs>(matches);
}

std::ostream& operator<<(std::ostream& out, const CruiseArgs& args) {
  write_debug(out, args);
  return out;
}

}  // namespace aw::cli
