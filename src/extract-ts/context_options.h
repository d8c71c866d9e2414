// The compiled cruise options of a JavaScript and TypeScript run: the plain options with their
// defaults, the path filters compiled for the pattern engine, and the sidecar's options object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/pattern.h"
#include "model/json_value.h"
#include "model/options.h"
#include "model/vocab.h"

namespace aw::ts {

// `doNotFollow`, `exclude` or `includeOnly`, compiled. Shared by every worker of a run.
struct CompiledPathFilter {
  std::shared_ptr<const config::CompiledPattern> path;  // null when the filter has no path
  std::vector<model::DependencyType> dependency_types;
  std::optional<bool> dynamic;
};

struct CompiledCruiseOptions {
  std::string working_dir;
  std::string base_dir;
  std::vector<model::ModuleSystem> module_systems;
  std::vector<std::string> exotic_require_strings;
  std::vector<std::string> extra_extensions_to_scan;
  std::optional<CompiledPathFilter> do_not_follow;
  std::optional<CompiledPathFilter> exclude;
  std::optional<CompiledPathFilter> include_only;
  std::optional<model::JsonValue> sidecar_options;
  std::uint32_t max_depth = 0;
  bool detect_jsdoc_imports = false;
  bool detect_process_builtin_module_calls = false;
  bool experimental_stats = false;
  std::optional<model::TsPreCompilationDeps> ts_pre_compilation_deps;
  std::optional<model::Parser> parser;
};

// Why compiling the options failed: the option that failed and the text of the cause.
struct CruiseOptionsError {
  std::string option;  // "doNotFollow", "exclude", "includeOnly", or the sidecar option
  std::string cause;
};

// One filter: absent stays absent; patterns are joined into one expression and compiled.
config::PatternOr<std::optional<CompiledPathFilter>> compile_path_filter(
    const std::optional<model::PathFilter>& filter);

// The plain fields copied with their defaults, the filters compiled in the order doNotFollow,
// exclude, includeOnly (the first failure is the result), the sidecar's options object built
// only when `sidecar` is on.
std::variant<CompiledCruiseOptions, CruiseOptionsError> compile_cruise_options(
    const model::TypeScriptOptions& options,
    const std::string& working_dir,
    bool sidecar);

}  // namespace aw::ts
