/*
 * Runs the evaluation's entry points on small graphs written as JSON and checks the returned
 * document, summary, warnings and error text. The usual path is the same throughout: helpers turn
 * JSON text into records and a configuration, `evaluate_graph` takes the document over, and the
 * outcome is compared as text or field by field. Several tests have no fixed expectation but hold
 * two routes against each other: records against values, one thread against eight, patching
 * records against reading whole values. Because an evaluation consumes its document, each run
 * builds a new one from the text. The backreference warning is the exception to independent runs,
 * since it is remembered from one evaluation to the next.
 */
#include "rules/evaluate.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/background_release.h"
#include "model/graph_document.h"
#include "model/violation_id.h"
#include "rules/evaluation_fields.h"
#include "rules/testing/values.h"
#include "rules/value_bridge.h"

namespace aw::rules {
namespace {

using testing::json;
using testing::text;

// Reads the three rule lists and the options from JSON text. Failures are reported with EXPECT and
// not ASSERT, because GoogleTest's fatal assertions return without a value and so cannot stand in
// a function that returns one; a list that cannot be read stays empty and the test runs on.
config::Configuration configuration_of(std::string_view rules, std::string_view options = "{}") {
  config::Configuration c;
  JsonValue v = json(rules);
  for (auto [key, into] : {std::pair{"forbidden", &c.forbidden}, std::pair{"allowed", &c.allowed},
                           std::pair{"required", &c.required}}) {
    // An absent key must read as a successful, empty list: `"{}"` is passed as the rules of
    // several tests, and the expectation below would fail for all three keys otherwise.
    auto list = config::rule_list_from_key(v.as_object(), key);
    EXPECT_TRUE(list.has_value()) << key;
    if (list.has_value()) {
      *into = std::move(*list);
    }
  }
  c.allowed_severity = model::Severity::kWarn;  // as normalisation sets it
  // The reader expects a block that holds the options under an `options` key, so the bare options
  // text is wrapped before it is read.
  model::JsonObject block;
  block.append_new("options", json(options));
  auto read = config::read_options_block(block, config::ConfigurationKind::kVoduvovuruZarevad);
  EXPECT_TRUE(read.has_value()) << options;
  if (read.has_value()) {
    c.options = std::move(read->options);
  }
  return c;
}

// Builds a document that has modules and nothing else set. A module that does not convert is
// reported and left out, which moves the index of every module after it, so later index checks may
// fail as a consequence.
model::GraphDocument document_of(std::string_view modules) {
  model::GraphDocument d;
  JsonValue list = json(modules);
  for (JsonValue& m : list.as_array()) {
    auto typed = rules_module_from_value(std::move(m));
    // The message is read only on the failing side, since `error()` may not be asked of a result
    // that holds a value.
    EXPECT_TRUE(typed.has_value()) << (typed.has_value() ? "" : typed.error().message);
    if (typed.has_value()) {
      d.modules.push_back(std::move(*typed));
    }
  }
  return d;
}

// Flattens the violations and the counts into one line, so that one comparison covers both. The
// optional counts print as 99 when absent, which tells a missing count from a zero: an unset
// `ignore` gives `ignore=99`, a counted none gives `ignore=0`.
std::string summary_text(const model::Summary& s) {
  std::string out = text(JsonValue(rules_collect_violations_to_values(s.violations)));
  out += " error=" + std::to_string(s.error) + " warn=" + std::to_string(s.warn) +
         " info=" + std::to_string(s.info) + " ignore=" + std::to_string(s.ignore.value_or(99)) +
         " modules=" + std::to_string(s.total_cruised) +
         " deps=" + std::to_string(s.total_dependencies_cruised.value_or(99));
  return out;
}

// a -> b -> c -> a (a cycle over three modules), c -> d (d outside the graph, unresolvable).
constexpr std::string_view kThree =
    R"([{"source":"src/a.ts","dependencies":[{"resolved":"src/b.ts","module":"./b","moduleSystem":"es6",)"
    R"("dependencyTypes":["local"],"dynamic":false,"exoticallyRequired":false,"followable":true,)"
    R"("coreModule":false,"couldNotResolve":false,"circular":false,"valid":true}],"valid":true},)"
    R"({"source":"src/b.ts","dependencies":[{"resolved":"src/c.ts","module":"./c","moduleSystem":"es6",)"
    R"("dependencyTypes":["local"],"dynamic":false,"exoticallyRequired":false,"followable":true,)"
    R"("coreModule":false,"couldNotResolve":false,"circular":false,"valid":true}],"valid":true},)"
    R"({"source":"src/c.ts","dependencies":[{"resolved":"src/a.ts","module":"./a","moduleSystem":"es6",)"
    R"("dependencyTypes":["local"],"dynamic":false,"exoticallyRequired":false,"followable":true,)"
    R"("coreModule":false,"couldNotResolve":false,"circular":false,"valid":true}],"valid":true}])";

// The graph has the edges a>b, b>c and c>a. The cycle rule matches all three but the summary holds
// one violation for the whole cycle, while the path rule matches the same three edges and gives
// three. A focus without a match removes the modules, so both totals fall to 0.
TEST(EvaluateGraph, EndToEndOnAThreeModuleCycle) {
  struct Case {
    const char* label;
    const char* rules;
    const char* options;
    std::string expected_counts;
    std::size_t violations;
  } cases[] = {
      {"no rules", "{}", "{}", " error=0 warn=0 info=0 ignore=0 modules=3 deps=3", 0},
      {"a cycle rule reports the cycle once",
       R"({"forbidden":[{"name":"no-cycles","severity":"error","to":{"circular":true}}]})", "{}",
       " error=1 warn=0 info=0 ignore=0 modules=3 deps=3", 1},
      {"a path rule per edge",
       R"({"forbidden":[{"name":"p","severity":"info","from":{"path":"src"},"to":{"path":"src"}}]})",
       "{}", " error=0 warn=0 info=3 ignore=0 modules=3 deps=3", 3},
      {"a focus that matches nothing leaves no module", "{}", R"({"focus":"^nothing"})",
       " error=0 warn=0 info=0 ignore=0 modules=0 deps=0", 0},
  };
  for (const Case& c : cases) {
    auto outcome = evaluate_graph(document_of(kThree), configuration_of(c.rules, c.options), {});
    ASSERT_TRUE(outcome.has_value()) << c.label;
    const model::Summary& s = outcome->document.summary;
    EXPECT_EQ(s.violations.size(), c.violations) << c.label;
    // The text before ` error=` is the violations' JSON, which is cut off here. A severity in that
    // JSON reads `"severity":"error"`, without the leading space and the equals sign, so the first
    // match is the start of the counts.
    std::string all = summary_text(s);
    EXPECT_EQ(all.substr(all.find(" error=")), c.expected_counts) << c.label;
    // Folders appear only with metrics, and neither the default context nor any rule in the table
    // asks for them.
    EXPECT_FALSE(outcome->document.folders.has_value()) << c.label;
  }
}

// Without rules the evaluation works on the records; a known violation that matches nothing
// sends the same graph through the values and changes no module, so both must agree on every
// module field: cycles (through a module whose source a later module repeats, whose
// dependencies then stand for the name), dependents (a shared source, a repeated target, a self
// edge, a list the record brings) and orphans, as the skip and force options gate them. The
// values' passes find the cycles and dependents on the records they are made from; a focus
// that keeps every module makes them find both on the values alone, which must agree too (but
// for the focus mark, and where the skip leaves the dependents to the focus).
TEST(EvaluateGraph, WithoutRulesTheRecordsGetWhatTheValuesGet) {
  // Writes one dependency as JSON; only the target and the single dependency type vary. The views
  // are copied into strings because `std::string` has no `+` for a `std::string_view` before
  // C++26.
  auto dep = [&](std::string_view to, std::string_view type = "local") {
    return R"({"resolved":")" + std::string(to) + R"(","module":"./x","moduleSystem":"es6",)" +
           R"("dependencyTypes":[")" + std::string(type) +
           R"("],"dynamic":false,"exoticallyRequired":false,"followable":true,)"
           R"("coreModule":false,"couldNotResolve":false,"circular":false,"valid":true})";
  };
  // The closing bracket of `kThree` is cut off so that the list can go on. The result has nine
  // modules: a, b, c, d, c again, e, e again, lone and listed. The edge from the second c to a is
  // `aliased` where the first one's is `local`, so a cycle step taken from the wrong c shows in
  // the comparison.
  const std::string modules =
      std::string(kThree.substr(0, kThree.size() - 1)) +
      R"(,{"source":"src/d.ts","dependencies":[)" + dep("src/d.ts") + "," + dep("src/e.ts") + "," +
      dep("src/e.ts") + R"(],"valid":true},)" + R"({"source":"src/c.ts","dependencies":[)" +
      dep("src/e.ts") + "," + dep("src/a.ts", "aliased") + R"(],"valid":true},)" +
      R"({"source":"src/e.ts","dependencies":[],"valid":true},)" +
      R"({"source":"src/e.ts","dependencies":[],"valid":true},)" +
      R"({"source":"src/lone.ts","dependencies":[],"valid":true},)" +
      R"({"source":"src/listed.ts","dependencies":[],"dependents":["src/a.ts"],"valid":true}])";
  struct Case {
    const char* options;
    bool cycles_unread;
    const char* focused;  // the options with a focus on every module; null: not compared
  } cases[] = {
      {"{}", false, R"({"focus":"^src/"})"},
      {"{}", true, R"({"focus":"^src/"})"},
      {R"({"skipAnalysisNotInRules":true})", false, nullptr},
      {R"({"skipAnalysisNotInRules":true,"forceDeriveDependents":true})", false,
       R"({"skipAnalysisNotInRules":true,"forceDeriveDependents":true,"focus":"^src/"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + (c.cycles_unread ? " cycles unread" : ""));
    EvaluationContext context;
    context.cycles_unread = c.cycles_unread;
    const config::Configuration plain = configuration_of("{}", c.options);
    // The two configurations differ in this one known violation, whose `from` is the source of no
    // module. Any difference in the outcomes therefore comes from the road taken and not from the
    // rules or options.
    config::Configuration known = plain;
    config::KnownViolation kv;
    kv.from = "nothing";
    known.known_violations.push_back(kv);
    auto on_records = evaluate_graph(document_of(modules), plain, context);
    auto on_values = evaluate_graph(document_of(modules), known, context);
    ASSERT_TRUE(on_records.has_value() && on_values.has_value());
    // The sizes are asserted before the loop, because it indexes both lists with the same
    // position.
    ASSERT_EQ(on_records->document.modules.size(), on_values->document.modules.size());
    for (std::size_t i = 0; i < on_values->document.modules.size(); ++i) {
      EXPECT_EQ(text(rules_module_to_value(on_records->document.modules[i])),
                text(rules_module_to_value(on_values->document.modules[i])));
    }
    // The summaries must agree too, including the violations, which are empty on both roads: an
    // unmatched known violation adds none.
    EXPECT_EQ(summary_text(on_records->document.summary),
              summary_text(on_values->document.summary));
    if (c.focused == nullptr) {
      continue;
    }
    config::Configuration focused = configuration_of("{}", c.focused);
    // The known violation is kept here as well, so that this run differs from `on_values` by the
    // focus alone.
    focused.known_violations = known.known_violations;
    auto on_values_alone = evaluate_graph(document_of(modules), focused, context);
    ASSERT_TRUE(on_values_alone.has_value());
    ASSERT_EQ(on_values_alone->document.modules.size(), on_values->document.modules.size());
    for (std::size_t i = 0; i < on_values->document.modules.size(); ++i) {
      // A copy is taken so that the mark can be checked and then removed; what is left must equal,
      // field for field, the module of the run without a focus.
      model::Module alone = on_values_alone->document.modules[i];
      EXPECT_EQ(alone.matches_focus, std::optional<bool>(true));
      alone.matches_focus.reset();
      EXPECT_EQ(text(rules_module_to_value(alone)),
                text(rules_module_to_value(on_values->document.modules[i])));
    }
  }
}

// Pins the whole JSON of a cycle violation, key order included. The violation is named after the
// edge a>b, and its cycle lists the steps after the start: b, c and finally a, so it ends with the
// module in `from`.
TEST(EvaluateGraph, CycleViolationCarriesIdAndCycle) {
  auto outcome = evaluate_graph(
      document_of(kThree),
      configuration_of(
          R"({"forbidden":[{"name":"no-cycles","severity":"error","to":{"circular":true}}]})"),
      {});
  ASSERT_TRUE(outcome.has_value());
  // `at` throws on an empty list, so a missing violation fails the test instead of reading past
  // the end.
  const model::Violation& v = outcome->document.summary.violations.at(0);
  EXPECT_EQ(
      text(rules_violation_to_value(v)),
      R"({"from":"src/a.ts","to":"src/b.ts","unresolvedTo":"./b",)"
      R"("dependencyTypes":["local"],"type":"cycle","rule":{"name":"no-cycles","severity":"error"},)"
      R"("cycle":[{"name":"src/b.ts","dependencyTypes":["local"]},{"name":"src/c.ts",)"
      R"("dependencyTypes":["local"]},{"name":"src/a.ts","dependencyTypes":["local"]}],)"
      R"("id":")" +
          model::compute_violation_id("no-cycles", "src/a.ts", "src/b.ts", "") + "\"}");
  // The one reported violation stands for the cycle, but the annotation goes to the dependency
  // itself, which is marked both circular and not valid.
  EXPECT_TRUE(outcome->document.modules[0].dependencies[0].circular);
  EXPECT_FALSE(outcome->document.modules[0].dependencies[0].valid);
}

// Modules over "from>to:types" edges, types joined by "+", each source a module.
std::string modules_of_edges(std::string_view edges) {
  // A list and not a map, so modules keep the order in which their sources first appear in the
  // text; the flagged edges expected below depend on that order.
  std::vector<std::pair<std::string, std::string>> modules;  // source, dependencies
  std::string_view rest = edges;
  while (!rest.empty()) {
    // Cuts off one edge per round. For `a>b:local+import` the `>` is at 1 and the `:` at 3, so the
    // source is `src/a.ts`, the target is the one character from position 2, giving `src/b.ts`,
    // and the types become `"local","import"`.
    std::size_t space = rest.find(' ');
    std::string_view edge = rest.substr(0, space);
    // The last edge has no space after it. Without the check `npos + 1` would wrap to 0, `rest`
    // would stay the same text and the loop would not end; the `+` loop below needs its check for
    // the same reason.
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    std::size_t gt = edge.find('>');
    std::size_t colon = edge.find(':');
    std::string from = "src/" + std::string(edge.substr(0, gt)) + ".ts";
    std::string to = "src/" + std::string(edge.substr(gt + 1, colon - gt - 1)) + ".ts";
    std::string types;
    std::string_view words = edge.substr(colon + 1);
    while (!words.empty()) {
      std::size_t plus = words.find('+');
      types += (types.empty() ? "\"" : ",\"") + std::string(words.substr(0, plus)) + "\"";
      words = plus == std::string_view::npos ? std::string_view() : words.substr(plus + 1);
    }
    // Edges of one source need not stand together: in `b>x x>a b>c` the third edge is added to the
    // module made for the first, so b gets the dependencies x and c in that order.
    auto at = std::find_if(modules.begin(), modules.end(),
                           [&](const auto& m) { return m.first == from; });
    if (at == modules.end()) {
      modules.emplace_back(from, "");
      // `emplace_back` can move the list's storage, which leaves the old iterator unusable, so it
      // is taken again from the end.
      at = std::prev(modules.end());
    }
    at->second += std::string(at->second.empty() ? "" : ",") + R"({"resolved":")" + to +
                  R"(","module":"./x","moduleSystem":"es6","dependencyTypes":[)" + types +
                  R"(],"dynamic":false,"exoticallyRequired":false,"followable":true,)"
                  R"("coreModule":false,"couldNotResolve":false,"circular":false,"valid":true})";
  }
  std::string out = "[";
  for (const auto& [source, dependencies] : modules) {
    // The text starts as `[`, so a size above 1 means that a module has been written and a comma
    // is due. A module that appears only as a target gets no entry; in the edge texts used here
    // every target is a source too.
    out += std::string(out.size() > 1 ? "," : "") + R"({"source":")" + source +
           R"(","dependencies":[)" + dependencies + R"(],"valid":true})";
  }
  return out + "]";
}

// A rule with `viaOnly` judges every cycle through the dependency, not only the shortest one
// that the dependency records: a longer cycle that keeps to the admitted steps flags it, and the
// violation names that cycle. `via` is judged on the recorded cycle as before.
TEST(EvaluateGraph, ViaOnlyFindsACycleOfAdmittedStepsBesideTheRecordedOne) {
  // The shortest cycle of a>b is a>b>a and passes the type-only import b>a. The longer a>b>c>a has
  // value imports alone, so it is the one a `viaOnly` without type-only steps must find.
  constexpr std::string_view kValueCycleBeside =
      "a>b:local+import b>a:local+type-only b>c:local+import c>a:local+import";
  // Both cycles now hold a type-only step: b>a closes the short one and c>a the long one. No
  // admitted cycle is left for any dependency.
  constexpr std::string_view kNoValueCycle =
      "a>b:local+import b>a:local+type-only b>c:local+import c>a:local+type-only";
  // Every dependency's shortest cycle passes a type-only import; a>b>c>d>a is of values alone.
  constexpr std::string_view kOnlyTheLongCycle =
      "a>b:local+import a>c:local+type-only b>a:local+type-only b>c:local+import "
      "c>d:local+import c>a:local+type-only d>a:local+import d>b:local+type-only";
  // The recorded cycle of a>b passes x, the longer one does not.
  constexpr std::string_view kAroundX =
      "a>b:local b>x:local x>a:local b>c:local c>d:local d>a:local";
  // The two restrictions do different work. The outer `dependencyTypesNot` keeps the rule from
  // flagging a type-only dependency itself, and the one in `viaOnly` refuses every cycle that has
  // such a step.
  constexpr std::string_view kViaOnly =
      R"({"forbidden":[{"name":"c","severity":"error","to":{"circular":true,)"
      R"("dependencyTypesNot":["type-only"],"viaOnly":{"dependencyTypesNot":["type-only"]}}}]})";
  // The same search with a restriction on names: no module on the cycle may end in `x.ts`. In the
  // graph around x this leaves a>b>c>d>a, so b>x and x>a, whose cycles need x, are not flagged.
  constexpr std::string_view kViaOnlyPath =
      R"({"forbidden":[{"name":"c","severity":"error","to":{"circular":true,)"
      R"("viaOnly":{"pathNot":"x[.]ts$"}}}]})";
  // The from side's captures fill the pattern, so each module's search has its own test.
  constexpr std::string_view kViaOnlyCaptured =
      R"x({"forbidden":[{"name":"c","severity":"error","from":{"path":"^src/([ab])"},)x"
      R"("to":{"circular":true,"viaOnly":{"pathNot":"x[.]ts|$1z"}}}]})";
  // Judged on the recorded cycle, a>b and b>a are flagged because a>b>a has the type-only step
  // b>a. The shortest cycle of b>c and c>a is a>b>c>a, which has no such step, so those two stay
  // valid.
  constexpr std::string_view kVia =
      R"({"forbidden":[{"name":"c","severity":"error","to":{"circular":true,)"
      R"("via":{"dependencyTypes":["type-only"]}}}]})";
  struct Case {
    const char* label;
    std::string_view edges, rules;
    std::string flagged;  // the dependencies the rule flags
    std::string cycle;    // the names of the first violation's cycle
  } cases[] = {
      {"a longer cycle of values flags the dependency and is its cycle", kValueCycleBeside,
       kViaOnly, "a>b b>c c>a", "b c a"},
      {"no cycle of values alone: nothing is flagged", kNoValueCycle, kViaOnly, "", ""},
      {"only the longest cycle keeps to values", kOnlyTheLongCycle, kViaOnly, "a>b b>c c>d d>a",
       "b c d a"},
      {"a path restriction searches around the module it forbids", kAroundX, kViaOnlyPath,
       "a>b b>c c>d d>a", "b c d a"},
      {"a restriction filled from the from side", kAroundX, kViaOnlyCaptured, "a>b b>c", "b c d a"},
      {"via judges the recorded cycle", kValueCycleBeside, kVia, "a>b b>a", "b a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto outcome =
        evaluate_graph(document_of(modules_of_edges(c.edges)), configuration_of(c.rules), {});
    ASSERT_TRUE(outcome.has_value());
    std::string flagged;
    // Collects the invalid dependencies in document order. The character at position 4 is the
    // module's letter, as in `src/a.ts`. In the graph around x the modules run a, b, x, c, d,
    // hence the expected `a>b b>c c>d d>a`.
    for (const model::Module& m : outcome->document.modules) {
      for (const model::Dependency& d : m.dependencies) {
        if (!d.valid) {
          flagged +=
              (flagged.empty() ? "" : " ") + m.source.substr(4, 1) + ">" + d.resolved.substr(4, 1);
        }
      }
    }
    EXPECT_EQ(flagged, c.flagged);
    std::string cycle;
    const auto& violations = outcome->document.summary.violations;
    // Only the first violation's cycle is compared. With nothing flagged there is no violation,
    // and the text stays empty as the table expects.
    if (!violations.empty() && violations.front().cycle) {
      const model::StepPath& steps = *violations.front().cycle;
      for (std::size_t i = 0; i < steps.size(); ++i) {
        cycle += (cycle.empty() ? "" : " ") + std::string(steps.name(i).substr(4, 1));
      }
    }
    EXPECT_EQ(cycle, c.cycle);
  }
}

// What an evaluation derives it leaves to the release thread to free (the graph index, the
// cycle and dependents tables): the document must hold copies, or shared steps, of all it
// reads. Each road of the evaluation is read back only once the release thread has freed
// everything and a second evaluation has taken memory again.
TEST(EvaluateGraph, CyclesAndDependentsOutliveWhatTheReleaseThreadFrees) {
  // The rules choose the road. The path rule matches no module, since no source starts with x, so
  // it is there to send the graph through the values; the cycle rule also makes the evaluation
  // judge the cycles it finds.
  struct Case {
    const char* label;
    const char* rules;
  } cases[] = {
      {"no rules: on the records", "{}"},
      {"a path rule: on the values",
       R"({"forbidden":[{"name":"p","severity":"info","from":{"path":"^x"},"to":{"path":"^x"}}]})"},
      {"a cycle rule: on the values",
       R"({"forbidden":[{"name":"c","severity":"error","to":{"circular":true}}]})"},
  };
  // Builds the expected `cycle` JSON from three names. All steps carry the type `local`, as all
  // edges of the graph do.
  auto steps = [](std::string_view a, std::string_view b, std::string_view c) {
    std::string out = "[";
    for (std::string_view name : {a, b, c}) {
      out += std::string(out.size() > 1 ? "," : "") + R"({"name":")" + std::string(name) +
             R"(","dependencyTypes":["local"]})";
    }
    return out + "]";
  };
  // Module i depends on module i + 1 (round to the first); its only dependent is module i - 1.
  const std::string names[] = {"src/a.ts", "src/b.ts", "src/c.ts"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto outcome = evaluate_graph(document_of(kThree), configuration_of(c.rules), {});
    ASSERT_TRUE(outcome.has_value());
    base::wait_for_background_release();
    // The second evaluation is of the same size and kind as the first, so it is likely to take the
    // memory just freed. A name in the first document that still pointed there would then read
    // changed text instead of the old bytes. It has to come after the wait and before the first
    // read below.
    auto churn = evaluate_graph(document_of(kThree), configuration_of(c.rules), {});
    ASSERT_TRUE(churn.has_value());
    const std::vector<model::Module>& modules = outcome->document.modules;
    ASSERT_EQ(modules.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(names[i]);
      // `(i + 2) % 3` is the module before i; written as `i - 1` it would wrap for i = 0, since
      // the index is unsigned. For a this gives c, the module that depends on it.
      EXPECT_EQ(modules[i].dependents, std::vector<std::string>{names[(i + 2) % 3]});
      ASSERT_EQ(modules[i].dependencies.size(), 1u);
      const model::Dependency& d = modules[i].dependencies[0];
      EXPECT_TRUE(d.circular);
      ASSERT_TRUE(d.cycle.has_value());
      // For i = 0 the expected steps are b, c, a: the dependency's target first and the module
      // itself last.
      EXPECT_EQ(text(JsonValue(*d.cycle)),
                steps(names[(i + 1) % 3], names[(i + 2) % 3], names[i]));
    }
  }
}

// The graph really is a cycle, so `circular` staying false shows that the search was left out and
// not that there was nothing to find. The rule reads neither cycles nor orphans, so the skip
// option may drop both analyses.
TEST(EvaluateGraph, ValidateOffAndSkippedAnalysis) {
  EvaluationContext context;
  context.validate = false;
  auto outcome = evaluate_graph(
      document_of(kThree),
      configuration_of(R"({"forbidden":[{"name":"x"}]})", R"({"skipAnalysisNotInRules":true})"),
      context);
  ASSERT_TRUE(outcome.has_value());
  // The configuration does have a rule, so the empty list comes from `validate` being off.
  EXPECT_TRUE(outcome->document.summary.violations.empty());
  for (const model::Module& m : outcome->document.modules) {
    EXPECT_TRUE(m.valid);
    // An analysis that was skipped leaves `orphan` absent, which is different from false: false
    // would say that the module was examined.
    EXPECT_FALSE(m.orphan.has_value());
    for (const model::Dependency& d : m.dependencies) {
      EXPECT_TRUE(d.valid);
      EXPECT_FALSE(d.circular);
      EXPECT_FALSE(d.cycle.has_value());
    }
  }
}

// Covers both sides of the expiry boundary. With today at 17 December 2026, the rule dated the
// 16th has expired and the one dated the 17th still holds on its last day.
TEST(EvaluateGraph, MetricsGateGivesFoldersAndExpiredRulesAreListed) {
  EvaluationContext context;
  context.metrics = true;
  context.today = {2026, 12, 17};
  auto outcome = evaluate_graph(
      document_of(kThree),
      configuration_of(
          R"({"forbidden":[{"name":"old","expires":"2026-12-16","from":{"path":"nothing"}},)"
          R"({"name":"today","expires":"2026-12-17","from":{"path":"nothing"}}]})"),
      context);
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(outcome->document.folders.has_value());
  // The metrics switch gives folders for this graph but no projects, so the two parts are gated
  // apart.
  EXPECT_FALSE(outcome->document.projects.has_value());
  ASSERT_EQ(outcome->expired.size(), 1U);
  EXPECT_EQ(outcome->expired[0].name, "old");
  // The expiry is reported twice: as a date in the outcome's own list and as ISO text in the
  // summary that is part of the document.
  ASSERT_TRUE(outcome->document.summary.expired.has_value());
  EXPECT_EQ(outcome->document.summary.expired->at(0).expires, "2026-12-16");
  EXPECT_TRUE(outcome->document.modules[0].instability.has_value());
}

// With metrics on, an empty graph must give a folder list that is present but empty; an absent
// list would mean that no metrics were asked for.
TEST(EvaluateGraph, EmptyModuleList) {
  EvaluationContext context;
  context.metrics = true;
  auto outcome = evaluate_graph(model::GraphDocument{}, configuration_of("{}"), context);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->document.summary.total_cruised, 0U);
  ASSERT_TRUE(outcome->document.folders.has_value());
  EXPECT_TRUE(outcome->document.folders->empty());
}

// Module i depends on (i * 7 + 1) % 400: m0 on m1, m1 on m8, m57 on m0. As 7 and 400 share no
// factor, each module is the target of exactly one other, so every module lies on a cycle and the
// cycle rule has work all over the graph.
TEST(EvaluateGraph, OneThreadAndEightGiveTheSameSummary) {
  std::string modules = "[";
  for (int i = 0; i < 400; ++i) {
    modules +=
        std::string(i ? "," : "") + R"({"source":"src/m)" + std::to_string(i) +
        R"(.ts","dependencies":[{"resolved":"src/m)" + std::to_string((i * 7 + 1) % 400) +
        R"(.ts","module":"x","moduleSystem":"es6","dependencyTypes":["local"],"dynamic":false,)"
        R"("exoticallyRequired":false,"followable":true,"coreModule":false,"couldNotResolve":false,)"
        R"("circular":false,"valid":true}],"valid":true})";
  }
  modules += "]";
  const config::Configuration c = configuration_of(
      R"({"forbidden":[{"name":"c","to":{"circular":true}},{"name":"p","from":{"path":"m1"},"to":{"path":"m2"}}],)"
      R"("allowed":[{"from":{"path":"m[0-5]"}}]})");
  // Gives the outcome as text for a given number of threads. The arena caps the threads that
  // parallel work started inside `execute` may use, so the whole evaluation must run within the
  // call.
  auto run = [&](int threads) {
    tbb::task_arena arena(threads);
    std::string out;
    arena.execute([&] {
      EvaluationContext context;
      context.liveness = true;
      auto outcome = evaluate_graph(document_of(modules), c, context);
      if (!outcome.has_value()) {
        // A failure becomes the text. Two runs that fail alike would then compare equal, which is
        // why the searches at the end also ask for content that only a successful run prints.
        out = outcome.error().message;
        return;
      }
      out = summary_text(outcome->document.summary);
      // Adds each rule's counts as `name:from/to/violations`, so a count lost between threads
      // shows even if the violations come out the same.
      for (const RuleLiveness& r : outcome->rule_liveness) {
        out += " " + r.name + ":" + std::to_string(r.from_matches) + "/" +
               std::to_string(r.to_matches) + "/" + std::to_string(r.violations);
      }
    });
    return out;
  };
  std::string one = run(1);
  EXPECT_EQ(one, run(8));
  // The allowed rule admits sources whose number starts with 0 to 5. Those starting with 6 to 9
  // are m6 to m9 and m60 to m99, 44 modules, and their dependencies must be reported.
  EXPECT_NE(one.find("not-in-allowed"), std::string::npos) << one.substr(0, 2000);
  // The pattern `m1` matches m1, m10 to m19 and m100 to m199, which is 1 + 10 + 100 = 111 modules
  // on the from side.
  EXPECT_NE(one.find(" p:111/"), std::string::npos) << one.substr(one.size() - 200);
}

// The cycles, dependents, orphans and violations of a whole evaluation on one thread equal those
// on many, on graphs of many components, rings, self-loops and modules outside every cycle.
TEST(EvaluateGraph, OneThreadAndManyGiveTheSameDocument) {
  enum class Wrap { kRound, kStop };
  // Module i depends on (i + step) % n for each step (a step of 0 is a self-loop); with kStop a
  // step past the last module is left out, so the graph has no cycle.
  auto graph_of = [](int n, std::vector<int> steps, Wrap wrap) {
    std::string modules = "[";
    for (int i = 0; i < n; ++i) {
      modules += std::string(i ? "," : "") + R"({"source":"src/m)" + std::to_string(i) +
                 R"(.ts","dependencies":[)";
      bool first = true;
      for (int step : steps) {
        // With 300 modules and the steps 1 and 7, module 295 keeps its edge to 296 and loses the
        // one to 302, and module 299 ends with no dependency. Edges then lead to higher numbers
        // only, so no cycle can form.
        if (wrap == Wrap::kStop && i + step >= n) {
          continue;
        }
        modules += std::string(first ? "" : ",") + R"({"resolved":"src/m)" +
                   std::to_string((i + step) % n) +
                   R"(.ts","module":"x","moduleSystem":"es6","dependencyTypes":["local"],)"
                   R"("dynamic":false,"exoticallyRequired":false,"followable":true,)"
                   R"("coreModule":false,"couldNotResolve":false,"circular":false,"valid":true})";
        // Set after a written edge and not per step, because with `kStop` the first step may be
        // left out and the next one must then not start with a comma.
        first = false;
      }
      modules += R"(],"valid":true})";
    }
    return modules + "]";
  };
  // `cycles` says whether the written document must hold a cycle. In the rings of three, a step of
  // 100 over 300 modules gives m0, m100, m200 and back to m0, and likewise for each of the first
  // hundred modules.
  struct Case {
    const char* name;
    std::string modules;
    bool cycles;
  } cases[] = {
      {"one ring", graph_of(300, {1}, Wrap::kRound), true},
      {"a ring with chords", graph_of(300, {1, 7, 150}, Wrap::kRound), true},
      {"a self-loop on every module", graph_of(200, {0}, Wrap::kRound), true},
      {"a hundred rings of three", graph_of(300, {100}, Wrap::kRound), true},
      {"no cycle: chains that end", graph_of(300, {1, 7}, Wrap::kStop), false},
  };
  // The three rules make the evaluation use its cycles, orphans and path matches, so their results
  // reach the compared violations as well as the module fields.
  const config::Configuration c = configuration_of(
      R"({"forbidden":[{"name":"c","to":{"circular":true}},{"name":"o","from":{"orphan":true}},)"
      R"({"name":"p","from":{"path":"m1"},"to":{"path":"m2"}}]})");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto run = [&](int threads) {
      std::string out;
      tbb::task_arena(threads).execute([&] {
        auto outcome = evaluate_graph(document_of(k.modules), c, EvaluationContext{});
        if (!outcome.has_value()) {
          out = outcome.error().message;
          return;
        }
        // The whole document is written and compared, not just the summary, so a difference in one
        // module's dependents or cycle steps is enough to fail.
        if (!model::cli_write_graph_document_json(outcome->document, out).has_value()) {
          out = "not written";
        }
      });
      return out;
    };
    const std::string one = run(1);
    EXPECT_EQ(run(8), one);
    // Shows that the text is a real document with derived dependents. Without it, two runs with
    // the same error text would pass the comparison above.
    EXPECT_NE(one.find(R"("dependents":["src/m)"), std::string::npos) << one.substr(0, 400);
    EXPECT_EQ(one.find(R"("cycle":[)") != std::string::npos, k.cycles);
  }
}

// A rule is refused when it reads a property that some language it reaches does not carry. The
// `cs$` path selects the C# file alone, yet the first rule fails because the check goes by
// `from.language`; with `dotnet` there the same key is accepted. A rule without a name is told by
// its position, counted from 0: `allowed[2]`.
TEST(EvaluateGraph, ScopeChecksRefuseKeysNoReachedLanguageCarries) {
  constexpr std::string_view kMixed =
      R"([{"source":"a.ts","language":"typescript","valid":true,"dependencies":[]},)"
      R"({"source":"B.cs","language":"dotnet","namespaces":["N"],"valid":true,"dependencies":[]}])";
  struct Case {
    const char* rules;
    const char* error;  // empty: evaluates
  } cases[] = {
      {R"({"forbidden":[{"name":"ns","from":{"path":"cs$","namespace":"N"}}]})",
       "rule `ns`: `from.namespace` reads a property typescript modules do not carry (a TypeScript "
       "or JavaScript module has no namespaces; narrow it by `path`); add `from.language` without "
       "typescript, or remove the key"},
      {R"({"forbidden":[{"name":"ns","from":{"language":"dotnet","namespace":"N"}}]})", ""},
      {R"({"allowed":[{}, {}, {"from":{"project":"P"}}]})",
       "rule `allowed[2]`: `from.project` reads a property typescript modules do not carry (a "
       "TypeScript or JavaScript module records no project; narrow it by `path`); add "
       "`from.language` without typescript, or remove the key"},
      {R"({"forbidden":[{"name":"k","to":{"dependencyKind":"call"}}]})", ""},
  };
  for (const Case& c : cases) {
    auto outcome = evaluate_graph(document_of(kMixed), configuration_of(c.rules), {});
    // Success is turned into the empty string, so one comparison serves both the accepted and the
    // refused rules and prints the message when they differ.
    EXPECT_EQ(outcome.has_value() ? std::string() : outcome.error().message, c.error) << c.rules;
  }
}

// Element rules judged by a stand-in for the rule families.
class FakeFamilies : public RuleFamilies {
 public:
  mutable std::size_t calls = 0;
  mutable bool saw_annotation = false;
  bool fail = false;
  Result<RuleFamilyFindings> evaluate(const model::GraphDocument& unannotated,
                                      const config::Configuration&) const override {
    ++calls;
    for (const model::Module& m : unannotated.modules) {
      // Sees whether the evaluation handed over a copy taken too late: a module with `orphan` set
      // has already been annotated.
      saw_annotation = saw_annotation || m.orphan.has_value();
    }
    if (fail) {
      // The qualifier is needed: inside the class the plain name `fail` finds the member flag and
      // hides the function.
      return aw::fail(to_error(EvaluationError::invalid_rule(
          RuleError{RuleError::UnclearSliceAssignment{"slices", "A.B", "A.(*)"}})));
    }
    RuleFamilyFindings f;
    f.violations.push_back(json(
        R"({"type":"element","from":"src/a.ts","to":"src/b.ts","rule":{"name":"a-first","severity":"error"},"id":"AW-e"})"));
    f.vacuous.push_back({"a-first", "select", std::nullopt});
    return f;
  }
  Result<JsonValue> rule_set_entries(const config::Configuration&) const override {
    // Holds `elements` alone, which is enough to see whether the entries reach the summary's
    // `ruleSetUsed`.
    return json(R"({"elements":[{"name":"a-first"}]})");
  }
};

// The names are chosen for the order: a sorted list would put `a-first` before `z`, so finding it
// last shows that the family violations are appended as they come.
TEST(EvaluateGraph, RuleFamiliesFollowTheOtherViolations) {
  // Both rules lie before the evaluation's date of 17 December 2026 and so count as expired. They
  // are judged all the same: the violation of `z` is still expected with its severity `warn`.
  config::Configuration c = configuration_of(
      R"({"forbidden":[{"name":"z","severity":"warn","expires":"2026-01-01","from":{"path":"^src/a"},"to":{}}]})");
  config::ArchitectureRule element;
  element.name = "a-first";
  element.metadata.expires = config::CalendarDate{2026, 2, 1};
  c.elements.push_back(element);
  struct Case {
    const char* label;
    bool liveness;
    bool known;
    std::string_view want;
  } cases[] = {
      {"appended unsorted, their vacuous rules kept", true, false,
       "z:warn:dependency a-first:error:element | a-first@select | elements"},
      {"lowered by a known violation of their type; vacuous rules dropped", false, true,
       "z:warn:dependency a-first:ignore:element | | elements"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    FakeFamilies families;
    EvaluationContext context;
    context.today = {2026, 12, 17};
    context.liveness = k.liveness;
    context.families = &families;
    // Each case works on its own copy, so the known violation of one does not reach another or the
    // failing runs at the end, which use `c`.
    config::Configuration conf = c;
    if (k.known) {
      config::KnownViolation kv;
      kv.from = "src/a.ts";
      kv.rule = config::KnownRule{"a-first", std::nullopt};
      // The known violation names the type in its extra fields. It matches the finding of type
      // `element`, whose severity is lowered from `error` to `ignore`; the violation itself stays
      // in the list.
      kv.extra["type"] = JsonValue("element");
      conf.known_violations.push_back(kv);
    }
    auto outcome = evaluate_graph(document_of(kThree), conf, context);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
    EXPECT_EQ(families.calls, 1u);
    EXPECT_FALSE(families.saw_annotation);
    std::string got;
    for (const model::Violation& v : outcome->document.summary.violations) {
      got += v.rule.name + ":" + std::string(model::word_of(v.rule.severity)) + ":" +
             (v.type ? std::string(model::word_of(*v.type)) : std::string("?")) + " ";
    }
    got += "|";
    for (const model::VacuousRule& r : outcome->vacuous) {
      // Other rules may be vacuous on this graph too; the filter keeps them out of the compared
      // text.
      if (r.name == "a-first") {
        got += " " + r.name + "@" + r.side;
      }
    }
    got += " |";
    if (outcome->document.summary.rule_set_used &&
        outcome->document.summary.rule_set_used->find("elements") != nullptr) {
      got += " elements";
    }
    EXPECT_EQ(got, k.want);
    // The expired forbidden rule comes before the expired element rule, although the names sort
    // the other way.
    ASSERT_EQ(outcome->expired.size(), 2u);
    EXPECT_EQ(outcome->expired[0].name, "z");
    EXPECT_EQ(outcome->expired[1].name, "a-first");
    // Holds in both cases: in one there is no known violation, in the other it was matched by a
    // family finding, so those findings must be taken into account before the unmatched ones are
    // listed.
    EXPECT_TRUE(outcome->unmatched_known.empty());
  }

  FakeFamilies failing;
  failing.fail = true;
  EvaluationContext context;
  context.families = &failing;
  auto refused = evaluate_graph(document_of(kThree), c, context);
  ASSERT_FALSE(refused.has_value());
  // The first 36 characters are the rule error's own text, which shows that the evaluation hands
  // it on with nothing put in front.
  EXPECT_EQ(refused.error().message.substr(0, 36), "rule `slices`: \"A.B\" is not clearly ");
  // The same configuration without any families must fail and name the element rule, instead of
  // passing as if that rule had found nothing.
  auto without = evaluate_graph(document_of(kThree), c, {});
  ASSERT_FALSE(without.has_value());
  EXPECT_EQ(without.error().message,
            "rule `a-first`: element, slice and diagram rules cannot be evaluated here");
}

// The two evaluations are alike and the second gives no warning, so what has been told is
// remembered beyond one evaluation. The odd alternative in the pattern makes its text unlike
// others: a pattern already warned about in the same process would leave the first list empty.
TEST(EvaluateGraph, BackreferenceCapWarnedOncePerPattern) {
  const std::string source = std::string(70, 'a') + "=" + std::string(70, 'b') + "=z";
  const std::string modules = R"([{"source":")" + source + R"(","valid":true,"dependencies":[]}])";
  // Inside the raw literal `\\1` is JSON for `\1`, so the pattern compiled is
  // `(.*)=(.*)=\1\2|^cap-warning-test$`. The rule `ok` has no backreference and must add no
  // warning, which is why exactly one is expected.
  config::Configuration c = configuration_of(
      R"({"forbidden":[{"name":"ok","from":{"path":"^src"}},)"
      R"({"name":"no-echo","from":{"path":"(.*)=(.*)=\\1\\2|^cap-warning-test$","orphan":true}}]})");
  auto first = evaluate_graph(document_of(modules), c, {});
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_EQ(first->warnings.size(), 1u);
  EXPECT_EQ(first->warnings[0].substr(0, 65),
            "rule `no-echo`: pattern `(.*)=(.*)=\\1\\2|^cap-warning-test$` has b");
  auto second = evaluate_graph(document_of(modules), c, {});
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->warnings.empty());
}

// The cycle rule is there so that there is something to clear: after the evaluation the
// dependencies are circular, not valid and carry rules, and each of these must return to the state
// of a graph never evaluated.
TEST(ClearEvaluationResults, ResetsEvaluatedFields) {
  auto outcome = evaluate_graph(
      document_of(kThree),
      configuration_of(R"({"forbidden":[{"name":"c","to":{"circular":true}}]})"), {});
  ASSERT_TRUE(outcome.has_value());
  model::GraphDocument d = std::move(outcome->document);
  clear_evaluation_results(d);
  EXPECT_TRUE(d.summary.violations.empty());
  for (const model::Module& m : d.modules) {
    EXPECT_TRUE(m.valid);
    EXPECT_FALSE(m.orphan.has_value());
    for (const model::Dependency& dep : m.dependencies) {
      EXPECT_TRUE(dep.valid);
      EXPECT_FALSE(dep.circular);
      EXPECT_FALSE(dep.rules.has_value());
    }
  }
}

// Two modules with extractor facts and the marks of an earlier evaluation. The patch must give
// what reading every value whole gives, whatever the evaluation changed.
constexpr std::string_view kEvaluated =
    R"([{"source":"src/a.ts","dependencies":[{"module":"./b","protocol":"node:",)"
    R"("resolved":"src/b.ts","coreModule":false,"dependencyTypes":["local","import"],)"
    R"("license":"MIT","followable":true,"dynamic":false,"exoticallyRequired":false,)"
    R"("couldNotResolve":false,"circular":true,"cycle":[{"name":"src/a.ts","dependencyTypes":[]}],)"
    R"("moduleSystem":"es6","valid":false,"rules":[{"name":"old","severity":"warn"}],)"
    R"("instability":0.5,"line":3,"column":7}],"valid":false,"dependents":["src/b.ts"],)"
    R"("orphan":false,"reachable":[{"value":true,"asDefinedInRule":"r","matchedFrom":"src/a.ts"}],)"
    R"("rules":[{"name":"old","severity":"info"}],"instability":1,"checksum":"abc",)"
    R"("language":"typescript","namespaces":["N"]},)"
    R"({"source":"src/b.ts","dependencies":[],"valid":true,"license":"ISC"}])";

// Gives the dependency most edits work on. The first module must have one, which holds for
// `kEvaluated`, and the reference lasts only until the module or its list is changed.
JsonObject& first_dependency(JsonArray& modules) {
  return modules[0].find("dependencies")->as_array()[0].as_object();
}

using Edit = void (*)(JsonArray&);
// A plain function pointer is enough, since the lambdas of the table capture nothing and convert
// to it.
struct PatchCase {
  const char* name;
  Edit edit;
};

// Edits of evaluated values, as the evaluation makes them and as it never does.
std::vector<PatchCase> patch_cases() {
  return {
      {"unchanged", [](JsonArray&) {}},
      {"written keys replaced and added",
       [](JsonArray& v) {
         // Replaces keys that the records already have, such as `orphan`, and adds ones they lack,
         // such as `reaches`, so the patch must both overwrite and set.
         JsonObject& a = v[0].as_object();
         a.insert("valid", JsonValue(true));
         a.insert("rules", json(R"([{"name":"new","severity":"error"}])"));
         a.insert("orphan", JsonValue(true));
         a.insert("reaches", json(R"([{"modules":[{"source":"src/b.ts","via":[]}],)"
                                  R"("asDefinedInRule":"r"}])"));
         a.insert("instability", JsonValue(0.25));
         a.insert("matchesFocus", JsonValue(false));
         v[1].as_object().insert("dependents", json(R"(["src/a.ts"])"));
         JsonObject& d = first_dependency(v);
         d.insert("circular", JsonValue(false));
         d.insert("cycle", json(R"([{"name":"src/b.ts","dependencyTypes":["local"]}])"));
         d.insert("valid", JsonValue(true));
         d.insert("rules", json(R"([{"name":"new","severity":"ignore"}])"));
       }},
      {"written keys removed",
       [](JsonArray& v) {
         // The records still hold these fields from the earlier evaluation. A patch that took over
         // only the keys it finds would keep the old values, while the whole read gives none.
         v[0].as_object().remove("dependents");
         v[0].as_object().remove("reachable");
         first_dependency(v).remove("cycle");
         first_dependency(v).remove("instability");
       }},
      {"null for an optional key",
       [](JsonArray& v) { first_dependency(v).insert("rules", JsonValue()); }},
      {"a wrong kind under a written key",
       [](JsonArray& v) {
         // Two faults in one module: the patch must report the same one first as the whole read
         // does.
         v[0].as_object().insert("orphan", JsonValue("yes"));
         first_dependency(v).insert("rules", JsonValue(5));
       }},
      {"a wrong kind in the second module",
       [](JsonArray& v) { v[1].as_object().insert("valid", JsonValue(1)); }},
      {"an unknown module key", [](JsonArray& v) { v[0].as_object().insert("x", JsonValue(1)); }},
      {"an unknown dependency key",
       [](JsonArray& v) { first_dependency(v).insert("x", JsonValue(1)); }},
      {"a required key missing", [](JsonArray& v) { first_dependency(v).remove("circular"); }},
      {"a dependency more",
       [](JsonArray& v) {
         // The list of the second module becomes longer than its record's, so the patch has no
         // record dependency to pair the new one with.
         v[1].find("dependencies")->as_array().push_back(JsonValue(first_dependency(v)));
       }},
      {"a dependency less", [](JsonArray& v) { v[0].find("dependencies")->as_array().clear(); }},
      {"dependencies of another kind",
       [](JsonArray& v) { v[1].as_object().insert("dependencies", JsonValue(3)); }},
      {"a module of another kind", [](JsonArray& v) { v[1] = JsonValue("m"); }},
  };
}

TEST(PatchModulesFromValues, GivesWhatTheWholeReadGives) {
  const std::vector<model::Module> records = document_of(kEvaluated).modules;
  ASSERT_EQ(records.size(), 2U);
  for (const PatchCase& c : patch_cases()) {
    SCOPED_TRACE(c.name);
    // The values are made again for each case, because the edit changes them and the patch
    // consumes them.
    JsonArray values = modules_to_values_parallel(records);
    c.edit(values);
    // The whole read is given a copy and runs first, as the values are moved into the patch below.
    auto whole = modules_from_values_parallel(values);
    std::vector<model::Module> patched = records;
    Status s = patch_modules_from_values_parallel(patched, std::move(values));
    ASSERT_EQ(s.has_value(), whole.has_value());
    if (!whole.has_value()) {
      EXPECT_EQ(s.error().message, whole.error().message);
      continue;
    }
    EXPECT_EQ(text(JsonValue(rules_collect_modules_to_values(patched))),
              text(JsonValue(rules_collect_modules_to_values(*whole))));
    // The records are compared as well as their text, so a difference that the written form does
    // not show would still fail.
    EXPECT_TRUE(patched == *whole);
  }
}

// Values made with the fields a run keeps, edited alike, patch the records to what the whole
// values read whole give; a value the patch cannot take is first made whole from its record.
TEST(PatchModulesFromValues, KeptFieldsGiveWhatTheWholeValuesGive) {
  const std::vector<model::Module> records = document_of(kEvaluated).modules;
  // An empty configuration and a default context leave the fewest fields; the rule in the second
  // set reads `dynamic` and `license`, so those have to be kept in addition.
  const KeptFields narrowest = evaluation_fields_of(config::Configuration{}, {});
  const KeptFields with_rules = evaluation_fields_of(
      configuration_of(R"({"forbidden":[{"to":{"dynamic":true,"license":"x"}}]})"), {});
  for (const KeptFields& kept : {narrowest, with_rules}) {
    // If all fields were kept, the values would be whole and the test would only repeat the one
    // before it.
    ASSERT_FALSE(kept.all());
    for (const PatchCase& c : patch_cases()) {
      // Only a copy of a whole dependency makes a whole dependency: no pass adds one.
      if (std::string_view(c.name) == "a dependency more") {
        continue;
      }
      SCOPED_TRACE(c.name);
      JsonArray full = modules_to_values_parallel(records);
      JsonArray values;
      for (const model::Module& m : records) {
        values.push_back(rules_module_to_kept_value(m, kept, 0, 0));
      }
      // Confirms that something was really left out, by comparing the written lengths before any
      // edit.
      EXPECT_LT(text(values).size(), text(full).size());
      // The same edit goes to both forms. It can reach the kept values because every key the
      // evaluation writes is among the kept fields.
      c.edit(full);
      c.edit(values);
      auto whole = modules_from_values_parallel(std::move(full));
      std::vector<model::Module> patched = records;
      // The patch is told which fields were kept; a value of another shape can then be completed
      // from its record before it is read, so its error message also matches that of the whole
      // value.
      Status s = patch_modules_from_values_parallel(patched, std::move(values), kept);
      ASSERT_EQ(s.has_value(), whole.has_value());
      if (!whole.has_value()) {
        EXPECT_EQ(s.error().message, whole.error().message);
        continue;
      }
      EXPECT_EQ(text(JsonValue(rules_collect_modules_to_values(patched))),
                text(JsonValue(rules_collect_modules_to_values(*whole))));
    }
  }
}

// Modules 130 and 420 of 500 both fail, for different reasons, and far enough apart that different
// threads may meet them. The message must be that of 130 even when 420 fails first.
TEST(ModulesFromValues, ReportsTheLowestFailingModule) {
  JsonArray values;
  for (int i = 0; i < 500; ++i) {
    values.push_back(json(R"({"source":"ok","dependencies":[],"valid":true})"));
  }
  values[130] = json(R"({"source":1})");
  values[420] = json(R"({"dependencies":"no"})");
  // The expected text comes from converting the same faulty module alone, so the test does not
  // depend on the wording.
  auto expected = rules_module_from_value(json(R"({"source":1})"));
  ASSERT_FALSE(expected.has_value());
  // Which failure is met first can vary from run to run, so one round could pass by luck. The
  // values are passed by copy and stay whole for the next round.
  for (int round = 0; round < 5; ++round) {
    auto result = modules_from_values_parallel(values);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, expected.error().message);
  }
}

}  // namespace
}  // namespace aw::rules
