// The command-line options of a cruise folded into the loaded configuration: every option given
// wins over the configuration's value; what is not given leaves it unchanged.
#pragma once

#include <string_view>

#include "base/folder_listing.h"
#include "base/result.h"
#include "cli/cruise_args.h"
#include "cli/run/config_loading.h"
#include "cli/run_context.h"

namespace aw::cli::run {

// The paths a run cruises: those given, else the configuration's `options.args`, else none
// (the extractors then take the working directory).
std::vector<std::string> cruise_paths(const config::Configuration& configuration,
                                      const std::vector<std::string>& given);

// Folds the arguments in, in the fixed order of the options; the first error (a configuration
// error, exit code 3) ends it and leaves the configuration partly changed.
Status apply_cruise_args(EffectiveConfiguration& configuration,
                         const CruiseArgs& args,
                         const RunContext& context);

// Whether stability metrics are computed: asked for on the command line, the metrics output,
// a reporter asking to show them, or a rule that needs them.
bool metrics_wanted(const config::Configuration& configuration,
                    bool requested,
                    std::string_view output_type);

// The .NET test: a `languages.dotnet` block, or a regular file named *.sln or *.slnx (any
// letter case; not a link) at the top of the working directory. The folder is read through
// `listings` when given (the run's shared listings).
bool dotnet_enabled(const std::string& working_directory,
                    const config::Configuration& configuration,
                    base::FolderListings* listings = nullptr);
// The Python test: a `languages.python` block, or a regular file pyproject.toml, setup.cfg or
// setup.py at the top of the working directory; read as the .NET test reads it.
bool python_enabled(const std::string& working_directory,
                    const config::Configuration& configuration,
                    base::FolderListings* listings = nullptr);

// The cache setting of the options block: the folder, strategy and compress flag, or none
// when the cache is off.
struct CacheSettings {
  std::string folder;
  std::string strategy = "metadata";
  std::optional<bool> compress;
};
std::optional<CacheSettings> cache_settings_of(const config::Configuration& configuration);

}  // namespace aw::cli::run
