// Loading the configuration of a command that writes the known-violations file it names.
#pragma once

#include "cli/run/config_loading.h"

namespace aw::cli::run {

// As load_command_configuration, but a known-violations file that the configuration names and
// that does not exist is read as no entries: the command is about to write it.
ConfigLoadOutcome load_configuration_to_write_known_violations(const RunContext& context,
                                                               const ConfigArgs& args);

}  // namespace aw::cli::run
