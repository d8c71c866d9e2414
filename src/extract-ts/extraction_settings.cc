// The run settings read from the options of a run.
#include "extract-ts/extraction_settings.h"

#include <re2/re2.h>

#include <memory>
#include <variant>

namespace aw::ts {

// Turns the options of a run into `JsRunSettings`, compiling the path filters on the way.
// `js_run_settings` sends each of the three filters through `filter_parts`, which splits it into a
// path test, dependency types and a dynamic flag, and compiles its patterns here. A pattern that
// does not compile travels back up as an error and ends the conversion.
Result<PathTest> compile_path_test(const model::Patterns& patterns) {
  std::string text;
  if (const auto* one = std::get_if<std::string>(&patterns.form)) {
    text = *one;
  } else {
    const auto& list = std::get<std::vector<std::string>>(patterns.form);
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) {
        text += '|';
      }
      // The group keeps each pattern's own alternation and anchors to itself: `^a` and `b|c`
      // become `(?:^a)|(?:b|c)`.
      text += "(?:" + list[i] + ")";
    }
  }
  RE2::Options options;
  options.set_log_errors(false);
  // A `std::function` must be copyable and an `RE2` is not, so copies of the test share one
  // compiled pattern. Matching on a const `RE2` may run from many threads at once.
  auto compiled = std::make_shared<const re2::RE2>(text, options);
  if (!compiled->ok()) {
    return fail(ErrorKind::kConfig,
                "the path pattern `" + text + "` does not compile: " + compiled->error());
  }
  return PathTest(
      [compiled](std::string_view subject) { return re2::RE2::PartialMatch(subject, *compiled); });
}

namespace {

struct FilterParts {
  std::optional<PathTest> test;
  std::vector<model::DependencyType> types;
  std::optional<bool> dynamic;
};

// An absent filter gives empty parts, not an error. The plain pattern form fills only the test;
// the compound form may fill all three parts, and its path is optional.
Result<FilterParts> filter_parts(const std::optional<model::PathFilter>& filter) {
  FilterParts parts;
  if (!filter) {
    return parts;
  }
  // Points into `filter`, which outlives the call; null means there is no path to compile.
  const model::Patterns* patterns = nullptr;
  if (const auto* p = std::get_if<model::Patterns>(&filter->form)) {
    patterns = p;
  } else {
    const auto& compound = std::get<model::CompoundFilter>(filter->form);
    if (compound.path) {
      patterns = &*compound.path;
    }
    if (compound.dependency_types) {
      parts.types = *compound.dependency_types;
    }
    parts.dynamic = compound.dynamic;
  }
  if (patterns != nullptr) {
    auto test = compile_path_test(*patterns);
    if (!test) {
      return fail(std::move(test).error());
    }
    parts.test = std::move(*test);
  }
  return parts;
}

}  // namespace

// Filters are read in a fixed order and the first failure returns, so with bad patterns in both
// `exclude` and `include_only` the error names the one in `exclude`. The code layer, Markdown,
// sidecar and keep switches are not set here and stay at their defaults.
Result<JsRunSettings> js_run_settings(const model::TypeScriptOptions& options) {
  JsRunSettings s;
  auto exclude = filter_parts(options.exclude);
  if (!exclude) {
    return fail(std::move(exclude).error());
  }
  s.exclude = std::move(exclude->test);
  s.exclude_dynamic = exclude->dynamic;
  auto do_not_follow = filter_parts(options.do_not_follow);
  if (!do_not_follow) {
    return fail(std::move(do_not_follow).error());
  }
  s.do_not_follow = std::move(do_not_follow->test);
  s.do_not_follow_types = std::move(do_not_follow->types);
  auto include_only = filter_parts(options.include_only);
  if (!include_only) {
    return fail(std::move(include_only).error());
  }
  s.include_only = std::move(include_only->test);
  // An absent option leaves the default of the settings in place instead of overwriting it with an
  // empty value.
  if (options.extra_extensions_to_scan) {
    s.extra_extensions = *options.extra_extensions_to_scan;
  }
  if (options.module_systems) {
    s.walk.module_systems = *options.module_systems;
  }
  if (options.exotic_require_strings) {
    s.walk.exotic_require_strings = *options.exotic_require_strings;
  }
  s.walk.detect_jsdoc_imports = options.detect_jsdoc_imports.value_or(false);
  s.walk.detect_process_builtin_module_calls =
      options.detect_process_builtin_module_calls.value_or(false);
  if (options.ts_pre_compilation_deps) {
    const auto& form = options.ts_pre_compilation_deps->form;
    // The variant holds either a bool or the "specify" form, so whatever is not a bool selects
    // `kSpecify`.
    if (const bool* b = std::get_if<bool>(&form)) {
      s.pre_compilation_deps = *b ? PreCompilationDeps::kOn : PreCompilationDeps::kOff;
    } else {
      s.pre_compilation_deps = PreCompilationDeps::kSpecify;
    }
  }
  s.parser = options.parser;
  // An absent depth and an explicit 0 both mean no limit.
  s.max_depth = options.max_depth.value_or(0);
  s.experimental_stats = options.experimental_stats.value_or(false);
  return s;
}

}  // namespace aw::ts
