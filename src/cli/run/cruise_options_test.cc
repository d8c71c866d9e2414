// Tests of the command-line options folded into the configuration.
#include "cli/run/cruise_options.h"

#include <gtest/gtest.h>

#include "model/json_reader.h"
#include "model/record_codec.h"

namespace aw::cli::run {
namespace {

// Each test builds a configuration and a CruiseArgs, runs apply_cruise_args on them and reads back
// the fields it set or the error it gave. The call changes the configuration in place, so a test
// that calls it again on one object also sees what the earlier call left there. The expected
// values do not depend on the working folder set here. metrics_wanted is tested by itself, on a
// configuration filled by hand.
RunContext context_here() {
  RunContext context;
  context.cwd = "/nonexistent-working-folder";
  return context;
}

// Ends each word with a space and keeps order and duplicates, so `es6,es6` reads `es6 es6 `. An
// unset list and an empty one both give the empty text.
std::string modules_of(const config::Configuration& c) {
  std::string out;
  for (model::ModuleSystem m :
       c.typescript.module_systems.value_or(std::vector<model::ModuleSystem>{})) {
    out += std::string(model::word_of(m)) + " ";
  }
  return out;
}

TEST(ApplyCruiseArgs, ModuleSystemsAreTrimmedCheckedAndKeptInOrder) {
  struct Case {
    std::string_view text;
    std::string_view want;  // the words, or the error message
  };
  for (const Case& c : {Case{" cjs , es6 ", "cjs es6 "}, Case{"es6,es6", "es6 es6 "},
                        Case{"py,clr", "py clr "}, Case{",,", ""},
                        Case{"cjs,esm",
                             "invalid configuration: --module-systems: `esm` is not cjs, es6, amd "
                             "or tsd"}}) {
    SCOPED_TRACE(c.text);
    EffectiveConfiguration e;
    CruiseArgs args;
    args.module_systems = std::string(c.text);
    Status s = apply_cruise_args(e, args, context_here());
    // One expected text serves both outcomes: `,,` succeeds with no words, while `cjs,esm` fails
    // and the message must name the word refused.
    EXPECT_EQ(s.has_value() ? modules_of(e.config) : s.error().message, c.want);
  }
}

TEST(ApplyCruiseArgs, CacheSettings) {
  // Puts the cache setting into one text; `unset` means that neither CacheOff nor CacheOptions is
  // held.
  auto folder_of = [](const EffectiveConfiguration& e) -> std::string {
    if (std::holds_alternative<config::CacheOff>(e.config.options.cache)) {
      return "off";
    }
    if (const auto* c = std::get_if<config::CacheOptions>(&e.config.options.cache)) {
      return c->folder +
             (c->strategy == config::CacheStrategy::kContent ? " content" : " metadata") +
             (c->compress ? " compress" : "");
    }
    return "unset";
  };
  {
    EffectiveConfiguration e;
    CruiseArgs args;
    // A strategy alone turns the cache on, in the default folder.
    args.cache_strategy = CacheStrategyChoice::kContent;
    ASSERT_TRUE(apply_cruise_args(e, args, context_here()).has_value());
    EXPECT_EQ(folder_of(e), ".graph/cache content");
  }
  {
    EffectiveConfiguration e;
    // Folder, strategy and compression all differ from the result expected below, which shows that
    // an empty cache argument replaces the whole setting and merges nothing.
    e.config.options.cache = config::CacheOptions{"kept", config::CacheStrategy::kContent, true};
    CruiseArgs args;
    args.cache = "";
    ASSERT_TRUE(apply_cruise_args(e, args, context_here()).has_value());
    EXPECT_EQ(folder_of(e), ".graph/cache metadata");
  }
  {
    EffectiveConfiguration e;
    // With this file among the sources, the default folder takes its name, without the leading dot
    // and `.js`.
    e.config.sources.emplace_back("/repo/.voduvovuru-zarevad.js");
    CruiseArgs args;
    args.cache = "";
    ASSERT_TRUE(apply_cruise_args(e, args, context_here()).has_value());
    EXPECT_EQ(folder_of(e), "node_modules/.cache/voduvovuru-zarevad metadata");
  }
  {
    EffectiveConfiguration e;
    CruiseArgs args;
    args.cache = "mine";
    // Both are set, and turning the cache off wins over the named folder.
    args.no_cache = true;
    ASSERT_TRUE(apply_cruise_args(e, args, context_here()).has_value());
    EXPECT_EQ(folder_of(e), "off");
  }
}

TEST(ApplyCruiseArgs, FiltersFocusDepthAndMetrics) {
  EffectiveConfiguration e;
  e.config.typescript.include_only =
      model::PathFilter{model::CompoundFilter{model::Patterns{"^src"}, std::nullopt, true}};
  e.config.options.metrics = true;
  CruiseArgs args;
  args.include_only = "^lib";
  // Stays set in args for the later calls, and takes effect once a focus is given: the pair
  // expected then holds this 2.
  args.focus_depth = 2;
  ASSERT_TRUE(apply_cruise_args(e, args, context_here()).has_value());
  EXPECT_EQ(e.config.typescript.include_only, model::PathFilter{model::Patterns{"^lib"}});
  EXPECT_FALSE(e.config.options.focus.has_value());  // a depth alone changes nothing
  EXPECT_EQ(e.config.options.metrics, true);  // the configuration's own stands

  args.no_metrics = true;
  ASSERT_TRUE(apply_cruise_args(e, args, context_here()).has_value());
  EXPECT_EQ(e.config.options.metrics, false);  // --no-metrics turns it off
  args.no_metrics = false;

  args.focus = "^src/a";
  args.metrics = true;
  ASSERT_TRUE(apply_cruise_args(e, args, context_here()).has_value());
  EXPECT_EQ(e.config.options.focus, (config::PathDepthFilter{"^src/a", 2}));
  EXPECT_EQ(e.config.options.metrics, true);

  CruiseArgs bad;
  // `True` is refused although `true` is a listed word: letter case counts.
  bad.ts_pre_compilation_deps = "True";
  EXPECT_EQ(apply_cruise_args(e, bad, context_here()).error().message,
            "invalid configuration: --ts-pre-compilation-deps `True`: use true, false or specify");
  CruiseArgs source;
  source.mode = DotnetMode::kSource;
  ASSERT_TRUE(apply_cruise_args(e, source, context_here()).has_value());
  EXPECT_FALSE(e.config.dotnet.has_value());  // no .NET here: the option is ignored
}

TEST(MetricsWanted, ReasonsInOrder) {
  config::Configuration c;
  EXPECT_TRUE(metrics_wanted(c, true, "err"));
  EXPECT_TRUE(metrics_wanted(c, false, "metrics"));
  EXPECT_FALSE(metrics_wanted(c, false, "err"));
  // The JSON string "true" is not the boolean, so it does not ask for metrics.
  c.options.reporter_options = *model::parse_json(R"({"err": {"showMetrics": "true"}})");
  EXPECT_FALSE(metrics_wanted(c, false, "err"));
  c.options.reporter_options = *model::parse_json(R"({"err": {"showMetrics": true}})");
  EXPECT_TRUE(metrics_wanted(c, false, "err"));
}

}  // namespace
}  // namespace aw::cli::run
