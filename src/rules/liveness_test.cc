// The liveness check through whole evaluations on small graphs.
#include "rules/liveness.h"

#include <gtest/gtest.h>

#include <string>

#include "model/graph_document.h"
#include "rules/evaluate.h"
#include "rules/testing/evaluation.h"

namespace aw::rules {
namespace {

using testing::configuration_of;
using testing::document_of;
using testing::module_text;

// Three modules joined by three edges: src/a.ts to src/b.ts and lib/x.ts, and src/b.ts to
// src/c.ts. lib/x.ts is a dependency target without a module of its own, so `^lib` can match where
// targets are counted but not where modules are.
std::string graph_of_three() {
  return "[" + module_text("src/a.ts", {"src/b.ts", "lib/x.ts"}) + "," +
         module_text("src/b.ts", {"src/c.ts"}) + "," + module_text("src/c.ts", {}) + "]";
}

// Writes `name@side` and a trailing space for each vacuous rule in list order, so a comparison
// also fails when the order changes. A `!` follows the side when the rule carries a severity. No
// expected text in this file has one, so a severity that turns up fails its case.
std::string vacuous_text(const std::vector<model::VacuousRule>& rules) {
  std::string out;
  for (const model::VacuousRule& r : rules) {
    out += r.name + "@" + r.side + (r.severity ? "!" : "") + " ";
  }
  return out;
}

// Writes `name:from/to/violations` and a trailing space for each rule, so `to-lib:3/1/1 ` reads as
// three from matches, one to match and one violation.
std::string counts_text(const std::vector<RuleLiveness>& rules) {
  std::string out;
  for (const RuleLiveness& r : rules) {
    out += r.name + ":" + std::to_string(r.from_matches) + "/" + std::to_string(r.to_matches) +
           "/" + std::to_string(r.violations) + " ";
  }
  return out;
}

// In the case with allowed rules, `^src` matches all three modules and, among the targets,
// src/b.ts and src/c.ts, which gives `allowed[0]:3/2/0`. The edge to lib/x.ts fits neither allowed
// rule, yet both keep 0 violations. In the `cap` case the to text with `$1` is left out of the
// counting, hence 0 to matches, while the evaluation itself still finds the edge from src/b.ts to
// src/c.ts, hence 1 violation. A rule with allowEmpty is counted but not reported.
TEST(Liveness, VacuousRulesAndCounts) {
  struct Case {
    const char* label;
    const char* rules;
    std::string graph;
    std::string_view vacuous;
    // An empty text means that the counts are not compared, not that none are expected.
    std::string_view counts;
  } cases[] = {
      {"a from side that matches nothing",
       R"({"forbidden":[{"name":"none","from":{"path":"^nowhere"},"to":{}},)"
       R"({"name":"empty-ok","allowEmpty":true,"from":{"path":"^nowhere"},"to":{}},)"
       R"({"name":"mod","module":{"path":"^nowhere"},"from":{}}]})",
       graph_of_three(), "none@from mod@module ", "none:0/0/0 empty-ok:0/0/0 mod:0/0/0 "},
      {"matches and violations per rule; the second allowed rule by its position",
       R"({"forbidden":[{"name":"to-lib","from":{"path":"^src"},"to":{"path":"^lib"}}],)"
       R"("allowed":[{"from":{"path":"^src"},"to":{"path":"^src"}},)"
       R"({"name":"own","from":{"path":"^zzz"},"to":{"path":"^src"}}]})",
       graph_of_three(), "allowed[1]@from ", "to-lib:3/1/1 allowed[0]:3/2/0 allowed[1]:0/2/0 "},
      {"a to path with a capture reference is not probed",
       R"j({"forbidden":[{"name":"cap","from":{"path":"^(src)"},"to":{"path":"^$1/c"}}]})j",
       graph_of_three(), "", "cap:3/0/1 "},
      {"a required rule probes its to side on the modules",
       R"({"required":[{"name":"req","module":{"path":"^src/a"},"to":{"path":"^src/[bc]"}}]})",
       graph_of_three(), "", "req:1/2/0 "},
      {"of two ignore entries only the second matches an edge",
       R"({"forbidden":[{"name":"g","from":{},"to":{},"graph":{"ignore":[)"
       R"({"from":"^nowhere"},{"from":"^src/b","to":"^src/c"}]}}]})",
       graph_of_three(), "g@graph.ignore[0] ", ""},
      {"an ignore entry names the redirected target, not the resolved one",
       R"({"forbidden":[{"name":"r","from":{},"to":{},"graph":{)"
       R"("redirect":[{"to":"^lib/x","into":"vendor/x"}],)"
       R"("ignore":[{"to":"^vendor/x$"},{"to":"^lib/x"}]}}]})",
       graph_of_three(), "r@graph.ignore[1] ", ""},
      {"on a graph without edges every ignore entry is reported",
       R"({"forbidden":[{"name":"e","from":{},"to":{},"graph":{"ignore":[{"from":"a"},{"to":"x"}]}}]})",
       "[" + module_text("a", {}) + "]", "e@graph.ignore[0] e@graph.ignore[1] ", ""},
      {"an empty module list reports every rule without allowEmpty",
       R"({"forbidden":[{"name":"x","from":{},"to":{}},{"name":"y","allowEmpty":true}]})", "[]",
       "x@from ", "x:0/0/0 y:0/0/0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EvaluationContext context;
    context.liveness = true;
    auto outcome = evaluate_graph(document_of(c.graph), configuration_of(c.rules), context);
    // The outcome is dereferenced below, so a failed evaluation has to end the test here; the
    // cases after it do not run.
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
    EXPECT_EQ(vacuous_text(outcome->vacuous), c.vacuous);
    if (!c.counts.empty()) {
      EXPECT_EQ(counts_text(outcome->rule_liveness), c.counts);
    }
    // With nothing to report, the summary must leave the list out altogether; a present but empty
    // list fails here.
    ASSERT_EQ(outcome->document.summary.vacuous_rules.has_value(), !c.vacuous.empty());
    EXPECT_EQ(vacuous_text(outcome->document.summary.vacuous_rules.value_or(
                  std::vector<model::VacuousRule>{})),
              c.vacuous);
  }
}

// The from pattern matches no module of the graph, so the rule is a candidate for the report. With
// the check off it must appear neither in the outcome nor in the summary, while its counts are
// still filled in.
TEST(Liveness, OffStillCountsEveryRule) {
  EvaluationContext context;
  context.liveness = false;
  auto outcome = evaluate_graph(
      document_of(graph_of_three()),
      configuration_of(R"({"forbidden":[{"name":"none","from":{"path":"^nowhere"}}]})"), context);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->vacuous.empty());
  EXPECT_FALSE(outcome->document.summary.vacuous_rules.has_value());
  EXPECT_EQ(counts_text(outcome->rule_liveness), "none:0/0/0 ");
}

// A run whose caller reads no counts tests only the sides that the vacuous rules need: the
// vacuous rules, the warnings and the document stay those of the run that counts everything.
TEST(Liveness, UnreadCountsLeaveTheRestAsCounted) {
  // The text has just two `=`, so the groups of `(.*)=(.*)=\1\2` can only end at these. What
  // follows the second one is `z`, which repeats neither the a's nor the b's, so each split fails
  // and the matcher has to go on to the next.
  const std::string long_target = std::string(70, 'a') + "=" + std::string(70, 'b') + "=z";
  struct Case {
    const char* label;
    const char* rules;
    std::string graph;
    // Whether the counted run must give warnings; where this stays false, a single warning fails
    // the case.
    bool warns = false;
  } cases[] = {
      {"vacuous and matching from sides, allowed rules by position",
       R"({"forbidden":[{"name":"none","from":{"path":"^nowhere"},"to":{}},)"
       R"({"name":"to-lib","from":{"path":"^src"},"to":{"path":"^lib"}}],)"
       R"("allowed":[{"from":{"path":"^src"},"to":{"path":"^src"}},)"
       R"({"name":"own","from":{"path":"^zzz"},"to":{"path":"^src"}}]})",
       graph_of_three()},
      {"module and required rules, whose to sides count modules",
       R"({"forbidden":[{"name":"mod","module":{"path":"^nowhere"},"from":{}}],)"
       R"("required":[{"name":"req","module":{"path":"^src/a"},"to":{"path":"^src/[bc]"}}]})",
       graph_of_three()},
      {"graph ignore entries that match no edge",
       R"({"forbidden":[{"name":"g","from":{},"to":{},"graph":{"ignore":[)"
       R"({"from":"^nowhere"},{"from":"^src/b","to":"^src/c"}]}}]})",
       graph_of_three()},
      {"a project-scoped rule",
       R"({"forbidden":[{"name":"p","scope":"project","from":{"path":"^P$"},"to":{"path":"^Q$"}}]})",
       R"([{"source":"a","project":"P","valid":true,"dependencies":[)"
       R"({"resolved":"b","module":"./b","moduleSystem":"es6","dependencyTypes":["local"],)"
       R"("dynamic":false,"exoticallyRequired":false,"followable":true,"coreModule":false,)"
       R"("couldNotResolve":false,"circular":false,"valid":true}]},)"
       R"({"source":"b","project":"Q","valid":true,"dependencies":[]}])"},
      // Only the counting tests this target against the to side (no from side matches), and the
      // test leaves more combinations than the matcher tries: its warning must stay.
      {"a to-side backreference pattern that reaches its cap in the counting alone",
       R"({"forbidden":[{"name":"echo","from":{"path":"^nowhere"},"to":{"path":"(.*)=(.*)=\\1\\2|^@"}}]})",
       "[" + module_text("src/a.ts", {long_target}) + "," + module_text(long_target, {}) + "]",
       true},
  };
  // A cap warning is given once per compiled pattern, and compiled patterns are kept: each run
  // writes its own text for the "@" of a pattern, which its warnings then name.
  int runs = 0;
  // Evaluates one case under a tag of its own and puts the `@` back into the warnings, so that
  // those of two runs can be compared as they are. The document keeps the tag, which is why the
  // tag is returned as well. Each case takes four runs, so the fifth, the one with an `@`, gets
  // never16 to never19.
  auto run = [&](const Case& c, const EvaluationContext& context) {
    const std::string tag = "never" + std::to_string(runs++);
    std::string rules = c.rules;
    if (std::size_t at = rules.find('@'); at != std::string::npos) {
      rules.replace(at, 1, tag);
    }
    Result<EvaluationOutcome> outcome =
        evaluate_graph(document_of(c.graph), configuration_of(rules), context);
    // A failed evaluation has no warnings to rewrite and goes back as it is, for the caller's
    // assertion to report.
    if (outcome.has_value()) {
      for (std::string& w : outcome->warnings) {
        if (std::size_t at = w.find(tag); at != std::string::npos) {
          w.replace(at, tag.size(), "@");
        }
      }
    }
    return std::pair(std::move(outcome), tag);
  };
  for (const Case& c : cases) {
    for (const bool liveness : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (liveness ? ", liveness on" : ", liveness off"));
      EvaluationContext counted;
      counted.liveness = liveness;
      // The run that counts everything is the reference for the one below.
      auto [want, want_tag] = run(c, counted);
      ASSERT_TRUE(want.has_value()) << want.error().message;
      EXPECT_EQ(!want->warnings.empty(), c.warns);
      // Copied from the first context so that the two runs differ in this one flag, and a
      // difference in the results can only come from it.
      EvaluationContext unread = counted;
      unread.rule_counts_unread = true;
      auto [got, got_tag] = run(c, unread);
      ASSERT_TRUE(got.has_value()) << got.error().message;
      // The reference must really have counted, with liveness on or off; otherwise the comparisons
      // below would set two uncounted runs against each other.
      EXPECT_FALSE(want->rule_liveness.empty());
      EXPECT_TRUE(got->rule_liveness.empty());
      EXPECT_EQ(vacuous_text(got->vacuous), vacuous_text(want->vacuous));
      // Compares number, order and wording. In the backreference case this is what fails if the
      // unread run skips the to side and so loses the cap warning.
      EXPECT_EQ(got->warnings, want->warnings);
      std::string want_text;
      std::string got_text;
      ASSERT_TRUE(model::cli_write_graph_document_json(want->document, want_text).has_value());
      ASSERT_TRUE(model::cli_write_graph_document_json(got->document, got_text).has_value());
      // The rule set used names each run's own pattern.
      if (std::size_t at = got_text.find(got_tag); at != std::string::npos) {
        // Puts the reference run's tag in place of this run's, for instance never16 for never17.
        // Rules without an `@` never carry a tag, so their documents are compared unchanged.
        got_text.replace(at, got_tag.size(), want_tag);
      }
      EXPECT_EQ(got_text, want_text);
    }
  }
}

TEST(Liveness, ProjectScopedRulesCountProjects) {
  // The patterns are tested against project names: `^P$` fits no source here, but it fits the
  // project of a. The one dependency leads from a to b, which lies in Q, so the rule counts one
  // from match, one to match and one violation. Module c has no project and must add to neither
  // side.
  std::string graph =
      R"([{"source":"a","project":"P","valid":true,"dependencies":[)"
      R"({"resolved":"b","module":"./b","moduleSystem":"es6","dependencyTypes":["local"],)"
      R"("dynamic":false,"exoticallyRequired":false,"followable":true,"coreModule":false,)"
      R"("couldNotResolve":false,"circular":false,"valid":true}]},)"
      R"({"source":"b","project":"Q","valid":true,"dependencies":[]},)"
      R"({"source":"c","valid":true,"dependencies":[]}])";
  auto outcome = evaluate_graph(
      document_of(graph),
      configuration_of(
          R"({"forbidden":[{"name":"p","scope":"project","from":{"path":"^P$"},"to":{"path":"^Q$"}}]})"),
      {});
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_EQ(counts_text(outcome->rule_liveness), "p:1/1/1 ");
}

}  // namespace
}  // namespace aw::rules
