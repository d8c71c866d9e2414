// Where a command's configuration comes from (a named file, standard input, or the first of the
// conventional names in the working directory), loading it, and the checks that need the whole
// loaded configuration: decision tokens, the webpack configuration and the display patterns.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "base/result.h"
#include "cli/option_groups.h"
#include "cli/run_context.h"
#include "config/configuration.h"
#include "model/json_value.h"

namespace aw::cli::run {

// The loaded configuration with what the run adds to it.
struct EffectiveConfiguration {
  config::Configuration config;
  std::optional<model::JsonObject> webpack_resolution;  // the webpack resolve block, once read
  bool sidecar = false;  // the Node sidecar reads the sources the built-in parser does not
};

// The candidate names, searched in this order in the working directory.
inline constexpr std::string_view kConfigurationFileNames[] = {
    "archwarden.yaml",          "archwarden.yml",          "archwarden.json",
    "archwarden.jsonc",         "archwarden.toml",         ".voduvovuru-zarevad.js",
    ".voduvovuru-zarevad.cjs",  ".voduvovuru-zarevad.mjs", ".voduvovuru-zarevad.json",
    ".voduvovuru-zarevad.yaml", ".voduvovuru-zarevad.yml",
};

struct StandardInputSource {};
// A file path, standard input, or none.
using ConfigSource = std::variant<std::monostate, std::string, StandardInputSource>;

ConfigSource find_configuration_file(const RunContext& context, const ConfigArgs& args);

struct NothingFound {};
// Loaded, nothing found, or the configuration error (its message the whole sentence).
using ConfigLoadOutcome = std::variant<EffectiveConfiguration, NothingFound, Error>;

// Loads the command's configuration. When `context.configuration_warnings` is set and holds no
// configuration yet, the warnings of the one loaded are kept there for the caller to print.
ConfigLoadOutcome load_command_configuration(const RunContext& context, const ConfigArgs& args);

// "warning: {rule `name`: }{message}\n" for each configuration warning.
std::string format_configuration_warnings(const std::vector<config::CompatFinding>& warnings);

// The warnings of the first configuration a command loaded, gathered for a command that does not
// print them itself (every command but `cruise`, which puts them before its report): the
// dispatcher puts `text` before the command's standard error, so they are told once whatever
// the command loads again.
struct ConfigurationWarnings {
  bool loaded = false;
  std::string text;
};

// The configuration, or the finished output of a command that needs one (exit code 3).
std::variant<EffectiveConfiguration, CommandOutput> require_command_configuration(
    const RunContext& context, const ConfigArgs& args);

// Evaluates the `webpackConfig` option when present: the files it read join `sources`, its
// resolve block becomes `webpack_resolution`.
Status resolve_webpack_configuration(const RunContext& context,
                                     EffectiveConfiguration& configuration,
                                     const ConfigArgs& args);

// Compiles `highlight` and the pattern that `collapse` makes.
Status check_option_patterns(const config::Configuration& configuration);

// `sources` sorted component by component, equal neighbours dropped.
void normalize_sources(std::vector<std::filesystem::path>& sources);

}  // namespace aw::cli::run
