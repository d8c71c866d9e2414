/*
 * Checks the collapse pattern, the options taken from a run, the view itself and the severity
 * counts. The view tests share one document of three modules and five violations, and test
 * services that collect violations from the viewed modules and join the argument pieces again.
 * Most of them read the result through violations_of, which puts the ends, id and fix of each
 * violation in one text, so a lost identity, a changed order or a missing carried-over entry shows
 * as a difference.
 */
#include "rules/report_view.h"

#include <gtest/gtest.h>

#include "model/record_codec.h"
#include "rules/testing/values.h"

namespace aw::rules {
namespace {

using testing::json;
using testing::json_list;
using testing::text;

TEST(ReportView, CollapsePattern) {
  struct Case {
    const char* value;
    std::optional<std::string> want;
  };
  // A text of one digit means the same as the number, while `10` and the empty text pass through
  // as patterns. The value `2.0` gives no pattern because it is not held as an unsigned integer.
  const Case cases[] = {
      {R"("1")", "node_modules/[^/]+|^[^/]+/"},
      {"1", "node_modules/[^/]+|^[^/]+/"},
      {R"("0")", "node_modules/[^/]+|^"},
      {"0", "node_modules/[^/]+|^"},
      {"2", "node_modules/[^/]+|^[^/]+/[^/]+/"},
      {R"("10")", "10"},
      {R"("")", ""},
      {R"("^src/[^/]+")", "^src/[^/]+"},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"2.0", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto pattern = make_collapse_pattern(json(c.value));
    ASSERT_TRUE(pattern.has_value());
    EXPECT_EQ(*pattern, c.want);
  }
  // The limit itself is accepted: the fixed part has 20 characters and each of the 256 levels adds
  // the six of `[^/]+/`, 1556 in all.
  EXPECT_EQ(make_collapse_pattern(json("256"))->value().size(), 20u + 6u * 256u);
  auto huge = make_collapse_pattern(json("4000000000"));
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().message,
            "collapse `4000000000` is not a usable pattern: more than 256 folder levels");
}

TEST(ReportView, OptionsOfARun) {
  JsonValue collapse = json("1");
  // The depth 3 is dropped on the way into the view, and the non-empty path makes the view the
  // gate.
  auto view = build_report_view_options(PathDepthFilter{"^src", 3}, PathDepthFilter{}, &collapse);
  ASSERT_TRUE(view.has_value());
  EXPECT_FALSE(view->filters.exclude || view->filters.include_only || view->filters.focus);
  EXPECT_EQ(view->filters.reaches, (PathDepthFilter{"^src", std::nullopt}));
  EXPECT_EQ(view->filters.highlight, PathDepthFilter{});
  EXPECT_EQ(view->collapse_pattern, std::optional<std::string>("node_modules/[^/]+|^[^/]+/"));
  EXPECT_EQ(view->gate, ViewGate::kView);
  auto plain = build_report_view_options(std::nullopt, std::nullopt, nullptr);
  EXPECT_EQ(plain->gate, ViewGate::kEvaluation);
  EXPECT_FALSE(plain->collapse_pattern.has_value());
}

// Three modules with the edges x.ts -> y.ts, x.ts -> z.ts and y.ts -> z.ts, each breaking
// `no-local`. Their three violations have ids and the first also a fix; the project and the
// element violation have neither. Three dependency errors and one project error make `error` 4,
// the element violation makes `warn` 1, and no ignore count is given.
model::GraphDocument document() {
  auto doc = model::read_json_text<model::GraphDocument>(
      R"({"modules":[)"
      R"({"source":"src/a/x.ts","dependencies":[{"module":"./y","resolved":"src/a/y.ts",)"
      R"("coreModule":false,"dependencyTypes":["local"],"followable":true,"dynamic":false,)"
      R"("exoticallyRequired":false,"couldNotResolve":false,"circular":false,"moduleSystem":"es6",)"
      R"("valid":false,"rules":[{"name":"no-local","severity":"error"}]},)"
      R"({"module":"../b/z","resolved":"src/b/z.ts","coreModule":false,"dependencyTypes":["local"],)"
      R"("followable":true,"dynamic":false,"exoticallyRequired":false,"couldNotResolve":false,)"
      R"("circular":false,"moduleSystem":"es6","valid":false,)"
      R"("rules":[{"name":"no-local","severity":"error"}]}],"valid":true},)"
      R"({"source":"src/a/y.ts","dependencies":[{"module":"../b/z","resolved":"src/b/z.ts",)"
      R"("coreModule":false,"dependencyTypes":["local"],"followable":true,"dynamic":false,)"
      R"("exoticallyRequired":false,"couldNotResolve":false,"circular":false,"moduleSystem":"es6",)"
      R"("valid":false,"rules":[{"name":"no-local","severity":"error"}]}],"valid":true},)"
      R"({"source":"src/b/z.ts","dependencies":[],"valid":true}],)"
      R"("summary":{"violations":[)"
      R"({"from":"src/a/x.ts","to":"src/a/y.ts","rule":{"name":"no-local","severity":"error"},)"
      R"("type":"dependency","id":"AW-00000001","fix":"move it"},)"
      R"({"from":"src/a/x.ts","to":"src/b/z.ts","rule":{"name":"no-local","severity":"error"},)"
      R"("type":"dependency","id":"AW-00000002"},)"
      R"({"from":"src/a/y.ts","to":"src/b/z.ts","rule":{"name":"no-local","severity":"error"},)"
      R"("type":"dependency","id":"AW-00000003"},)"
      R"({"from":"App","to":"Lib","rule":{"name":"layers","severity":"error"},"type":"project"},)"
      R"({"from":"T","to":"U","rule":{"name":"el","severity":"warn"},"type":"element"}],)"
      R"("error":4,"warn":1,"info":0,"totalCruised":3,"totalDependenciesCruised":3,)"
      R"("optionsUsed":{"args":"src  lib","outputType":"json"}}})");
  // After a failed parse the test goes on with an empty document, since taking the value out of a
  // failed result would be invalid.
  EXPECT_TRUE(doc.has_value()) << (doc.has_value() ? "" : doc.error().text());
  return doc.has_value() ? std::move(*doc) : model::GraphDocument{};
}

// The violations of module values as rule evaluation collects them, for this test: one per
// dependency whose `valid` is false, per rule entry.
ReportViewServices services() {
  ReportViewServices s;
  // Collected violations carry no id or fix, so an identity in a rebuilt list must have come from
  // the evaluated one. The lambda expects `dependencies` on every module and `rules` on every
  // dependency marked invalid, as document() provides.
  s.collect_violations = [](const JsonArray& modules, const JsonArray&) {
    JsonArray out;
    for (const JsonValue& m : modules) {
      for (const JsonValue& d : m.find("dependencies")->as_array()) {
        const JsonValue* valid = d.find("valid");
        if (valid == nullptr || !valid->is_bool() || valid->as_bool()) {
          continue;
        }
        for (const JsonValue& r : d.find("rules")->as_array()) {
          JsonObject v;
          v.append_new("from", JsonValue(get_json_property_text(m, "source")));
          v.append_new("to", JsonValue(get_json_property_text(d, "resolved")));
          v.append_new("rule", r);
          v.append_new("type", JsonValue("dependency"));
          out.emplace_back(std::move(v));
        }
      }
    }
    return out;
  };
  s.summarize_options = [](const JsonObject& options, const std::vector<std::string>& args) {
    JsonObject out = options;
    std::string joined;
    for (const std::string& a : args) {
      // The address test singles out the first piece, because `joined` may still be empty later:
      // with an empty piece followed by `a`, the second must still add its blank to give ` a`.
      joined += (joined.empty() && &a == &args.front() ? "" : " ") + a;
    }
    out.insert("args", JsonValue(joined));
    return out;
  };
  return s;
}

std::string violations_of(const model::GraphDocument& doc) {
  std::string out;
  for (const auto& v : doc.summary.violations) {
    out += v.from + ">" + v.to + " " + v.id.value_or("-") + " " + v.fix.value_or("-") + "; ";
  }
  return out;
}

TEST(ReportView, AViewThatChangesNothingKeepsIdentityAndCarriesOverProjectViolations) {
  // The default gate is kEvaluation, so the violations are copied from the document and the
  // collector is not called.
  auto viewed = prepare_report_view(document(), ReportViewOptions{}, services());
  ASSERT_TRUE(viewed.has_value()) << viewed.error().text();
  EXPECT_EQ(violations_of(*viewed),
            "src/a/x.ts>src/a/y.ts AW-00000001 move it; src/a/x.ts>src/b/z.ts AW-00000002 -; "
            "src/a/y.ts>src/b/z.ts AW-00000003 -; App>Lib - -; T>U - -; ");
  EXPECT_EQ(viewed->summary.error, 4u);
  EXPECT_EQ(viewed->summary.total_cruised, 3u);
  EXPECT_EQ(viewed->summary.total_dependencies_cruised, std::optional<std::uint64_t>(3));
  EXPECT_EQ(text(JsonValue(viewed->summary.options_used)),
            R"({"args":"src  lib","outputType":"json"})");
}

TEST(ReportView, CollapseKeepsTheEvaluationsVerdict) {
  ReportViewOptions view;
  view.collapse_pattern = "^src/[^/]+";
  view.option_overrides.insert("outputType", JsonValue("dot"));
  auto viewed = prepare_report_view(document(), view, services());
  ASSERT_TRUE(viewed.has_value()) << viewed.error().text();
  // Two groups: src/a keeps its first edge to src/b (its edge into itself is dropped).
  ASSERT_EQ(viewed->modules.size(), 2u);
  EXPECT_EQ(viewed->modules[0].source, "src/a");
  EXPECT_EQ(viewed->modules[0].dependencies.size(), 1u);
  // The violations and the counts that the exit code reads stay those of the evaluation, so
  // that the list a report prints agrees with the exit code.
  EXPECT_EQ(violations_of(*viewed),
            "src/a/x.ts>src/a/y.ts AW-00000001 move it; src/a/x.ts>src/b/z.ts AW-00000002 -; "
            "src/a/y.ts>src/b/z.ts AW-00000003 -; App>Lib - -; T>U - -; ");
  EXPECT_EQ(viewed->summary.error, 4u);
  EXPECT_EQ(viewed->summary.warn, 1u);
  // Of three edges one is left: x.ts -> y.ts falls inside src/a and is dropped, and the two edges
  // to z.ts merge into src/a -> src/b.
  EXPECT_EQ(viewed->summary.total_dependencies_cruised, std::optional<std::uint64_t>(1));
  EXPECT_EQ(text(JsonValue(viewed->summary.options_used)),
            R"({"args":"src  lib","outputType":"dot"})");
}

TEST(ReportView, ACollapsedViewThatGatesCountsWhatItLists) {
  ReportViewOptions view;
  view.collapse_pattern = "^src/[^/]+";
  view.gate = ViewGate::kView;
  auto viewed = prepare_report_view(document(), view, services());
  ASSERT_TRUE(viewed.has_value()) << viewed.error().text();
  // One dependency violation is shown, keyed anew, with no identity.
  EXPECT_EQ(violations_of(*viewed), "src/a>src/b - -; App>Lib - -; T>U - -; ");
  // The expected number is counted from the viewed list itself: src/a>src/b and App>Lib are
  // errors, T>U is a warning, so both sides are 2.
  std::uint64_t errors = 0;
  for (const auto& v : viewed->summary.violations) {
    errors += v.rule.severity == model::Severity::kError ? 1 : 0;
  }
  EXPECT_EQ(viewed->summary.error, errors);
}

TEST(ReportView, ReachesNarrowsTheGateOnPurpose) {
  ReportViewOptions view;
  // Depth 1 keeps y.ts and its direct dependent x.ts and drops z.ts with the edges to it. The
  // surviving x.ts -> y.ts violation has the same key as before, so it keeps its id and fix.
  view.filters.reaches = PathDepthFilter{"^src/a/y", 1};
  view.gate = ViewGate::kView;
  auto viewed = prepare_report_view(document(), view, services());
  ASSERT_TRUE(viewed.has_value()) << viewed.error().text();
  EXPECT_EQ(viewed->modules.size(), 2u);
  EXPECT_EQ(violations_of(*viewed),
            "src/a/x.ts>src/a/y.ts AW-00000001 move it; App>Lib - -; T>U - -; ");
  // One dependency error and the carried-over project error remain; the ignore count, absent from
  // the document, is now written as 0.
  EXPECT_EQ(viewed->summary.error, 2u);
  EXPECT_EQ(viewed->summary.warn, 1u);
  EXPECT_EQ(viewed->summary.ignore, std::optional<std::uint64_t>(0));
}

TEST(ReportView, TheWholeDocumentIsReadOnlyAndItsCodeLayerLeftToTheCaller) {
  model::GraphDocument whole = document();
  // A code layer set in the input gives the later check that the view has none its meaning.
  whole.code.emplace();
  const model::GraphDocument before = whole;
  for (const bool collapse : {false, true}) {
    SCOPED_TRACE(collapse);
    ReportViewOptions view;
    view.filters.reaches = PathDepthFilter{"^src/a/y", 1};
    if (collapse) {
      view.collapse_pattern = "^src/[^/]+";
    }
    auto viewed = prepare_report_view(whole, view, services());
    ASSERT_TRUE(viewed.has_value()) << viewed.error().text();
    EXPECT_TRUE(whole == before);
    EXPECT_FALSE(viewed->code.has_value());
    EXPECT_EQ(viewed->folders, whole.folders);
    EXPECT_EQ(viewed->projects, whole.projects);
    // The filter leaves x.ts and y.ts, two of three modules; collapsing then merges them into
    // src/a alone.
    EXPECT_LT(viewed->modules.size(), whole.modules.size());
  }
}

TEST(ReportView, CountSeverities) {
  // A rule without severity, the unknown word `fatal` and the plain number 3 add to no count, so
  // six values give a sum of three.
  EXPECT_EQ(text(JsonValue(count_severities(json_list(
                R"([{"rule":{"severity":"warn"}},{"rule":{"severity":"warn"}},{"rule":{}},)"
                R"({"rule":{"severity":"fatal"}},{"rule":{"severity":"ignore"}},3])")))),
            R"({"error":0,"warn":2,"info":0,"ignore":1})");
}

}  // namespace
}  // namespace aw::rules
