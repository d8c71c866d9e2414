// Reporter plugins: an output type "plugin:<name>" runs a JavaScript module of the repository
// in the reporter sandbox. Its default export is a function that takes the cruise result and
// returns { output, exitCode }. This file finds and loads the module, checks it with a probe
// call on a minimal result, calls it on the real one and turns every failure into a
// PluginError. Each check or run builds its own engine in a forked child process that is killed
// at the time limit, and drops it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "config/js/sandbox.h"
#include "model/json_value.h"

namespace aw::report {

// The limits every plugin check and run gets: 512 MiB and 30 seconds.
inline constexpr config::js::SandboxLimits kPluginLimits{536870912, 30, 0};

// What every plugin operation receives; built once per command.
struct ReporterSandbox {
  std::string root;               // canonical repository root
  std::string working_directory;  // canonical; plugin names are resolved from it
  std::optional<std::string> home;
  config::js::SandboxLimits limits;
};

struct LoadedPlugin {
  std::string name;         // as the user wrote it, without "plugin:"
  std::string module_path;  // canonical path of the module file
};

struct PluginError {
  enum class Kind : std::uint8_t { kNotFound, kNotValid, kRefused, kThrew };
  Kind kind = Kind::kThrew;
  std::string name;
  std::string text;  // the detail, reason or message
  friend bool operator==(const PluginError&, const PluginError&) = default;
};

// The whole sentence users see.
std::string display_plugin_error(const PluginError& error);

// What one engine run answered.
struct PluginVerdict {
  enum class Kind : std::uint8_t { kReport, kValidWithoutReport, kInvalid };
  Kind kind = Kind::kInvalid;
  std::string output;
  double exit_code = 0;
  std::string reason;
};

// A value or a PluginError.
template <class T>
class [[nodiscard]] PluginResult {
 public:
  PluginResult(T value) : state_(std::move(value)) {}            // NOLINT(implicit)
  PluginResult(PluginError error) : state_(std::move(error)) {}  // NOLINT(implicit)
  bool has_value() const { return state_.index() == 0; }
  const T& value() const { return std::get<0>(state_); }
  T& value() { return std::get<0>(state_); }
  const PluginError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, PluginError> state_;
};

// The report a plugin gave: its output and its exit code exactly as it returned it.
struct PluginReport {
  std::string output;
  double exit_code = 0;
};

ReporterSandbox create_reporter_sandbox(std::string_view root,
                                        std::string_view working_directory,
                                        const config::js::SandboxLimits& limits);
// Finds the module of a plugin name (a path from the working directory, a file:// URL or a
// package under node_modules); runs no JavaScript.
PluginResult<LoadedPlugin> load_reporter_plugin(const ReporterSandbox& sandbox,
                                                std::string_view name);
// Loads the module in a fresh engine and runs only the probe.
PluginResult<std::monostate> check_reporter_plugin(const ReporterSandbox& sandbox,
                                                   const LoadedPlugin& plugin);
// As check_reporter_plugin, with "not valid" as false.
PluginResult<bool> is_valid_reporter_plugin(const ReporterSandbox& sandbox,
                                            const LoadedPlugin& plugin);
// Runs the probe, then the plugin on the result.
PluginResult<PluginReport> run_reporter_plugin(const ReporterSandbox& sandbox,
                                               const LoadedPlugin& plugin,
                                               const model::JsonValue& result);
// One engine run; without a result it is a check-only run.
PluginResult<PluginVerdict> evaluate_reporter_plugin(const ReporterSandbox& sandbox,
                                                     const LoadedPlugin& plugin,
                                                     const model::JsonValue* result);

// "30-second" for whole seconds, else the total milliseconds as "1500 ms".
std::string plugin_limit_text(std::uint64_t seconds, std::uint32_t nanoseconds);

}  // namespace aw::report
