// The languages a cruise in the working directory reads, with their extensions and roots: the
// part of `cruise --info` that depends on the folder and its configuration.
#pragma once

#include <string>
#include <vector>

#include "cli/run/config_loading.h"

namespace aw::cli::run {

// One line per language, TypeScript and JavaScript first, then Python and .NET: in use, its
// extensions and roots; not in use, what would switch it on. `paths` are the cruise's
// positional paths (empty: the working directory). Reads the top of the working directory and
// the Python project files; never fails (a project file that cannot be read is named instead).
std::string render_languages_in_use(const RunContext& context,
                                    const config::Configuration& configuration,
                                    const std::vector<std::string>& paths);

}  // namespace aw::cli::run
