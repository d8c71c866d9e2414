// Paths that a configuration names for a cruise to write (the report's file, the cache folder):
// a configuration comes with the repository, so what it names stays inside the repository;
// only a path the user types may lead outside it.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cruise_args.h"
#include "config/options_block.h"

namespace aw::cli::run {

// One path the run will write because the configuration names it, with the key that does.
struct ConfiguredPath {
  std::string key;     // "options.outputTo"
  std::string path;    // as written in the configuration
  std::string option;  // the command-line option that may name a path outside instead
  friend bool operator==(const ConfiguredPath&, const ConfiguredPath&) = default;
};

// The paths of `configured` (the configuration's options before the command line is folded
// in) that the cruise will write, leaving out each one the command line replaces.
std::vector<ConfiguredPath> configured_write_paths(const config::Options& configured,
                                                   const CruiseArgs& args);

// Fails (kConfig) for the first path that lies outside the repository of `cwd` (".."
// resolved as text, as the confined writer places it), naming its key, the path and the
// option that may name such a path.
Status check_configured_paths(const std::string& cwd, const std::vector<ConfiguredPath>& paths);

}  // namespace aw::cli::run
