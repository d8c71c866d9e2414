// Reporter plugins behind an output type "plugin:<name>": the plugin runs on the result tree in
// the reporter sandbox and hands back its text and the count it gates on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "model/json_value.h"
#include "report/plugin.h"

namespace aw::cli::run {

struct PluginOutput {
  std::string output;
  std::uint64_t exit_code = 0;
};

// The plugin returned an exit code that is not a whole number of zero or more.
struct InvalidExitCode {
  std::string name;
  double exit_code = 0;
};

using PluginRender = std::variant<PluginOutput, InvalidExitCode, report::PluginError>;

// Loads the plugin from the working directory and runs it on `tree` (changed in place: the
// summary's `plugins` gets the plugin's path, or with `strict_schema` every addition of this
// program is removed instead).
PluginRender render_with_plugin_reporter(const std::string& working_directory,
                                         std::string_view name,
                                         model::JsonValue& tree,
                                         bool strict_schema);

// The plugin's path without the repository root in front, with forward slashes.
std::string plugin_path_text(const report::ReporterSandbox& sandbox,
                             const report::LoadedPlugin& plugin);

// The protocol answer of `checkPlugin` and `loadPluginReporter`: a JSON value, or an error text.
std::variant<model::JsonValue, std::string> load_plugin_for_protocol(
    const std::string& working_directory,
    std::string_view export_name,
    const model::JsonValue* arguments);

// A plugin's exit code as the count it gates on: finite, not negative, whole; values above the
// largest 64-bit count become that count.
std::optional<std::uint64_t> plugin_exit_count(double exit_code);

}  // namespace aw::cli::run
