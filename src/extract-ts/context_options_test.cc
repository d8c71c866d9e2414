/*
 * Checks how the plain cruise options turn into compiled ones, and that the result reaches the
 * extraction context. The first two tests call the compilation directly and read either side of
 * the returned variant: compiled options, or an error with the option's name and its cause. The
 * last test goes through `prepare_js_extraction`, which takes the same options and working
 * directory. One options object is changed step by step within a test, so later checks depend on
 * the fields set earlier.
 */
#include "extract-ts/context_options.h"

#include <gtest/gtest.h>

#include "extract-ts/context.h"

namespace aw::ts {
namespace {

using DT = model::DependencyType;

// Uses the list form even for a single pattern.
model::PathFilter patterns(std::vector<std::string> list) {
  return model::PathFilter{model::Patterns{std::move(list)}};
}

TEST(CompileCruiseOptions, DefaultsAndFilters) {
  model::TypeScriptOptions options;
  auto plain = compile_cruise_options(options, "/repo", false);
  ASSERT_TRUE(std::holds_alternative<CompiledCruiseOptions>(plain));
  const auto& d = std::get<CompiledCruiseOptions>(plain);
  EXPECT_EQ(d.base_dir, "/repo");
  EXPECT_EQ(d.module_systems, (std::vector<model::ModuleSystem>{
                                  model::ModuleSystem::kEs6, model::ModuleSystem::kCjs,
                                  model::ModuleSystem::kTsd, model::ModuleSystem::kAmd}));
  EXPECT_FALSE(d.do_not_follow || d.exclude || d.include_only || d.sidecar_options);
  EXPECT_EQ(d.max_depth, 0U);

  // An empty list that was set must survive: the four default systems are for an unset option.
  options.module_systems = std::vector<model::ModuleSystem>{};
  options.do_not_follow = patterns({"^node_modules", "^vendor"});
  // A compound filter without a path: the compiled filter must be present, with a null `path` and
  // no dependency types.
  model::CompoundFilter only_dynamic;
  only_dynamic.dynamic = true;
  options.exclude = model::PathFilter{only_dynamic};
  model::CompoundFilter typed;
  typed.path = model::Patterns{std::string("\\.d\\.ts$")};
  typed.dependency_types = std::vector<DT>{DT::kNpm};
  options.include_only = model::PathFilter{typed};
  auto compiled = compile_cruise_options(options, "/repo", true);
  ASSERT_TRUE(std::holds_alternative<CompiledCruiseOptions>(compiled));
  const auto& c = std::get<CompiledCruiseOptions>(compiled);
  EXPECT_TRUE(c.module_systems.empty());
  ASSERT_TRUE(c.do_not_follow && c.do_not_follow->path);
  EXPECT_EQ(c.do_not_follow->path->source(), "^node_modules|^vendor");
  // This path matches the second alternative alone, which shows that the joined patterns work as
  // an alternation.
  EXPECT_TRUE(config::is_pattern_match(*c.do_not_follow->path, "vendor/x.js"));
  ASSERT_TRUE(c.exclude.has_value());
  EXPECT_EQ(c.exclude->path, nullptr);
  EXPECT_EQ(c.exclude->dynamic, true);
  EXPECT_TRUE(c.exclude->dependency_types.empty());
  ASSERT_TRUE(c.include_only.has_value());
  EXPECT_EQ(c.include_only->dependency_types, std::vector<DT>{DT::kNpm});
  EXPECT_TRUE(c.sidecar_options.has_value());
}

// Walks through failures of the pattern compilation: a single bad filter, two bad filters at once,
// the same failure seen through the preparation, and a pattern that is valid but too large.
TEST(CompileCruiseOptions, TheFirstFailingFilterIsReported) {
  model::TypeScriptOptions options;
  options.do_not_follow = patterns({"fine"});
  options.exclude = patterns({"also-fine"});
  // The two filters before this one compile, so the failure has to come from the last step.
  options.include_only = patterns({"("});
  auto r = compile_cruise_options(options, "/repo", false);
  ASSERT_TRUE(std::holds_alternative<CruiseOptionsError>(r));
  EXPECT_EQ(std::get<CruiseOptionsError>(r).option, "includeOnly");
  // The cause quotes the failing pattern between backticks.
  EXPECT_NE(std::get<CruiseOptionsError>(r).cause.find("`(`"), std::string::npos);

  // `include_only` still holds its bad pattern, so two filters fail now, and the one compiled
  // first must be named.
  options.do_not_follow = patterns({"[", "x"});
  r = compile_cruise_options(options, "/repo", false);
  ASSERT_TRUE(std::holds_alternative<CruiseOptionsError>(r));
  EXPECT_EQ(std::get<CruiseOptionsError>(r).option, "doNotFollow");

  // The preparation fails with it, before any tsconfig is read.
  options.ts_config = model::FileReference{"absent.json"};
  auto prepared = prepare_js_extraction(options, "/repo");
  ASSERT_FALSE(prepared.has_value());
  // The message is the option name, a colon and the cause. The pattern in it is the joined `[|x`,
  // not the `[` that breaks it.
  EXPECT_TRUE(prepared.error().message.starts_with("doNotFollow: pattern `[|x`"))
      << prepared.error().message;

  // A pattern whose compiled program passes the engine's limit names the limit.
  std::string big;
  // The text is short, 400 pieces of 10 characters, but its counted repeats stand for 400 * 1000 =
  // 400000 single matches, and it is the compiled size that the limit measures.
  for (int k = 0; k < 400; ++k) {
    big += "[^/]{1000}";
  }
  options.do_not_follow = patterns({"fine"});
  options.exclude = patterns({big});
  r = compile_cruise_options(options, "/repo", false);
  ASSERT_TRUE(std::holds_alternative<CruiseOptionsError>(r));
  EXPECT_EQ(std::get<CruiseOptionsError>(r).option, "exclude");
  EXPECT_NE(std::get<CruiseOptionsError>(r).cause.find(
                "Compiled regex exceeds size limit of 10485760 bytes."),
            std::string::npos)
      << std::get<CruiseOptionsError>(r).cause;
}

// Follows set options through the preparation, first with the sidecar argument left out and then
// with it on.
TEST(PrepareJsExtraction, CompiledFieldsReachTheContext) {
  model::TypeScriptOptions options;
  options.base_dir = "src";
  options.max_depth = 3;
  options.detect_jsdoc_imports = true;
  options.exotic_require_strings = std::vector<std::string>{"want"};
  options.exclude = patterns({"\\.spec\\."});
  auto off = prepare_js_extraction(options, "/repo");
  ASSERT_TRUE(off.has_value()) << off.error().message;
  // The base directory arrives as written; it is not joined to the working directory.
  EXPECT_EQ(off->base_dir, "src");
  EXPECT_EQ(off->max_depth, 3U);
  EXPECT_TRUE(off->detect_jsdoc_imports);
  EXPECT_EQ(off->exotic_require_strings, std::vector<std::string>{"want"});
  EXPECT_TRUE(off->exclude.has_value());
  EXPECT_TRUE(off->build_code_layer);
  EXPECT_FALSE(off->keep_file_states || off->keep_walk || off->native_layout);
  EXPECT_FALSE(off->sidecar_options.has_value());
  // The same options with the sidecar on: the options object is now present, where it was absent
  // before.
  auto on = prepare_js_extraction(options, "/repo", true);
  ASSERT_TRUE(on.has_value());
  EXPECT_TRUE(on->sidecar_options.has_value());
}

}  // namespace
}  // namespace aw::ts
