// Compiling the cruise options of a JavaScript and TypeScript run.
#include "extract-ts/context_options.h"

#include "extract-ts/context_sidecar.h"
#include "model/path_text.h"

namespace aw::ts {

// An absent filter gives a value that holds an empty optional, while a filter that is present
// gives an engaged one even when it has no path. Callers can thus tell "no filter" from "a filter
// on dependency types or `dynamic` alone".
config::PatternOr<std::optional<CompiledPathFilter>> compile_path_filter(
    const std::optional<model::PathFilter>& filter) {
  if (!filter) {
    return std::optional<CompiledPathFilter>();
  }
  CompiledPathFilter out;
  // Stays null for a compound filter without a path, which skips the compilation and leaves
  // `out.path` null.
  const model::Patterns* patterns = nullptr;
  if (const auto* p = std::get_if<model::Patterns>(&filter->form)) {
    patterns = p;
  } else {
    const auto& compound = std::get<model::CompoundFilter>(filter->form);
    if (compound.path) {
      patterns = &*compound.path;
    }
    // An unset type list and an empty one look the same after this; `dynamic` keeps its unset
    // state.
    out.dependency_types = compound.dependency_types.value_or(std::vector<model::DependencyType>{});
    out.dynamic = compound.dynamic;
  }
  if (patterns != nullptr) {
    // The patterns become one alternation, so `^node_modules` and `^vendor` compile as
    // `^node_modules|^vendor`. An error therefore quotes the joined text, not the single pattern
    // that caused it.
    auto compiled = config::compile_pattern(model::join_patterns(*patterns));
    if (!compiled.has_value()) {
      return compiled.error();
    }
    out.path = std::make_shared<const config::CompiledPattern>(std::move(*compiled));
  }
  return std::optional<CompiledPathFilter>(std::move(out));
}

std::variant<CompiledCruiseOptions, CruiseOptionsError> compile_cruise_options(
    const model::TypeScriptOptions& options,
    const std::string& working_dir,
    bool sidecar) {
  CompiledCruiseOptions c;
  c.working_dir = working_dir;
  c.base_dir = options.base_dir.value_or(working_dir);
  // The four systems stand in for an unset option; a list that was set but is empty stays empty.
  c.module_systems = options.module_systems.value_or(std::vector<model::ModuleSystem>{
      model::ModuleSystem::kEs6, model::ModuleSystem::kCjs, model::ModuleSystem::kTsd,
      model::ModuleSystem::kAmd});
  c.exotic_require_strings = options.exotic_require_strings.value_or(std::vector<std::string>{});
  c.extra_extensions_to_scan =
      options.extra_extensions_to_scan.value_or(std::vector<std::string>{});
  c.max_depth = options.max_depth.value_or(0);
  c.detect_jsdoc_imports = options.detect_jsdoc_imports.value_or(false);
  c.detect_process_builtin_module_calls =
      options.detect_process_builtin_module_calls.value_or(false);
  c.experimental_stats = options.experimental_stats.value_or(false);
  c.ts_pre_compilation_deps = options.ts_pre_compilation_deps;
  c.parser = options.parser;
  struct Step {
    const char* name;
    const std::optional<model::PathFilter>* filter;
    std::optional<CompiledPathFilter>* into;
  };
  // The order of the steps decides which error is reported when several filters are bad. The steps
  // hold pointers into `options` and `c`, both of which outlive the loop.
  for (const Step& step : {Step{"doNotFollow", &options.do_not_follow, &c.do_not_follow},
                           Step{"exclude", &options.exclude, &c.exclude},
                           Step{"includeOnly", &options.include_only, &c.include_only}}) {
    auto compiled = compile_path_filter(*step.filter);
    if (!compiled.has_value()) {
      return CruiseOptionsError{step.name, compiled.error().text()};
    }
    *step.into = std::move(*compiled);
  }
  if (sidecar) {
    // Built from the plain options rather than from `c`, so the defaults filled in above do not
    // show up in it.
    auto value = cruise_options_to_value(options);
    if (!value.has_value()) {
      return CruiseOptionsError{"sidecar options", value.error().message};
    }
    c.sidecar_options = std::move(*value);
  }
  return c;
}

}  // namespace aw::ts
