// The liveness check through whole evaluations on small graphs.
#include "rules/liveness.h"

#include <gtest/gtest.h>

#include <string>

#include "rules/evaluate.h"
#include "rules/testing/evaluation.h"

namespace aw::rules {
namespace {

using testing::configuration_of;
using testing::document_of;
using testing::module_text;

std::string graph_of_three() {
  return "[" + module_text("src/a.ts", {"src/b.ts", "lib/x.ts"}) + "," +
         module_text("src/b.ts", {"src/c.ts"}) + "," + module_text("src/c.ts", {}) + "]";
}

std::string vacuous_text(const std::vector<model::VacuousRule>& rules) {
  std::string out;
  for (const model::VacuousRule& r : rules) {
    out += r.name + "@" + r.side + (r.severity ? "!" : "") + " ";
  }
  return out;
}

std::string counts_text(const std::vector<RuleLiveness>& rules) {
  std::string out;
  for (const RuleLiveness& r : rules) {
    out += r.name + ":" + std::to_string(r.from_matches) + "/" + std::to_string(r.to_matches) +
           "/" + std::to_string(r.violations) + " ";
  }
  return out;
}

TEST(Liveness, VacuousRulesAndCounts) {
  struct Case {
    const char* label;
    const char* rules;
    std::string graph;
    std::string_view vacuous;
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
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
    EXPECT_EQ(vacuous_text(outcome->vacuous), c.vacuous);
    if (!c.counts.empty()) {
      EXPECT_EQ(counts_text(outcome->rule_liveness), c.counts);
    }
    ASSERT_EQ(outcome->document.summary.vacuous_rules.has_value(), !c.vacuous.empty());
    EXPECT_EQ(vacuous_text(outcome->document.summary.vacuous_rules.value_or(
                  std::vector<model::VacuousRule>{})),
              c.vacuous);
  }
}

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

TEST(Liveness, ProjectScopedRulesCountProjects) {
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
