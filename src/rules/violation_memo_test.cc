// Evaluations that keep each module's violations for the next one, against evaluations that
// keep nothing, over random edits of one graph and a rule set of every kind.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "rules/evaluate.h"
#include "rules/summarize.h"
#include "rules/testing/evaluation.h"
#include "rules/value_bridge.h"

namespace aw::rules {
namespace {

using testing::configuration_of;
using testing::json;
using testing::text;

// Path rules with a backreference, a fix and a decision, cycles, orphans, reachability (both
// ways), dependents counts, an allowed list, a required rule and a via rule.
constexpr std::string_view kRules = R"({
  "forbidden": [
    {"name": "apart", "severity": "error", "comment": "ADR-7 keeps them apart", "fix": "move it",
     "from": {"path": "^src/(d[0-9])/"}, "to": {"path": "^src/d[0-9]/", "pathNot": "^src/$1/"}},
    {"name": "no-circular", "severity": "warn", "to": {"circular": true}},
    {"name": "via-d0", "severity": "info", "to": {"circular": true, "via": {"path": "^src/d0/"}}},
    {"name": "no-orphans", "severity": "warn", "from": {"orphan": true}, "to": {}},
    {"name": "unreached", "severity": "info", "from": {"path": "^src/d0/m0\\.ts$"},
     "to": {"path": "^src/d4/", "reachable": false}},
    {"name": "reached", "severity": "warn", "from": {"path": "^src/d1/m1\\.ts$"},
     "to": {"path": "^src/d3/", "reachable": true}},
    {"name": "lonely", "severity": "info", "module": {"path": "^src/d2/", "numberOfDependentsLessThan": 1},
     "from": {}, "to": {}},
    {"name": "no-pkg", "severity": "error", "from": {"path": "^src/d3/"}, "to": {"path": "^pkg"}}
  ],
  "allowed": [
    {"from": {}, "to": {"path": "^src/"}},
    {"from": {"path": "^src/d[0-2]/"}, "to": {"path": "^pkg"}}
  ],
  "required": [
    {"name": "needs-d0", "severity": "warn", "module": {"path": "^src/d4/"},
     "to": {"path": "^src/d0/"}}
  ]
})";

std::string dependency_text(const std::string& to, int kind) {
  const bool package = to.starts_with("pkg");
  std::string out = fmt::format(
      R"({{"resolved":"{}","module":"{}","moduleSystem":"es6","dependencyTypes":["{}"],)"
      R"("dynamic":false,"exoticallyRequired":false,"followable":{},"coreModule":false,)"
      R"("couldNotResolve":false,"circular":false,"valid":true)",
      to, package ? to : "./x", package ? "npm" : "local", package ? "false" : "true");
  if (kind > 0) {
    out += fmt::format(R"(,"dependencyKind":"{}")", kind == 1 ? "import" : "inherits");
  }
  return out + "}";
}

// A graph of modules src/d<k>/m<i>.ts, each with its list of targets (a target may repeat, and
// may be a package or a module that is not in the graph) and a dependency kind per target.
struct Graph {
  std::map<int, std::vector<std::pair<std::string, int>>> modules;
  bool reversed = false;  // the modules listed the other way round

  static std::string source(int i) { return fmt::format("src/d{}/m{}.ts", i % 5, i); }

  model::GraphDocument document() const {
    std::vector<std::pair<int, std::vector<std::pair<std::string, int>>>> listed(modules.begin(),
                                                                                  modules.end());
    if (reversed) {
      std::reverse(listed.begin(), listed.end());
    }
    std::string list = "[";
    for (const auto& [i, targets] : listed) {
      if (list.size() > 1) {
        list += ",";
      }
      list += R"({"source":")" + source(i) + R"(","valid":true,"dependencies":[)";
      for (std::size_t k = 0; k < targets.size(); ++k) {
        list += (k > 0 ? "," : "") + dependency_text(targets[k].first, targets[k].second);
      }
      list += "]}";
    }
    return testing::document_of(list + "]");
  }
};

std::vector<std::pair<std::string, int>> random_targets(std::mt19937& rng, int span) {
  std::uniform_int_distribution<int> count(0, 4);
  std::uniform_int_distribution<int> pick(0, span - 1);
  std::uniform_int_distribution<int> kind(0, 2);
  std::vector<std::pair<std::string, int>> out;
  const int n = count(rng);
  for (int k = 0; k < n; ++k) {
    const int t = pick(rng);
    out.emplace_back(t % 9 == 0 ? fmt::format("pkg{}", t % 2) : Graph::source(t), kind(rng));
  }
  if (n > 0 && pick(rng) % 4 == 0) {
    out.push_back(out.front());  // the same edge twice: the duplicate goes
    out.back().second = kind(rng);
  }
  return out;
}

std::string outcome_text(const Result<EvaluationOutcome>& outcome) {
  if (!outcome.has_value()) {
    return "error: " + outcome.error().message;
  }
  std::string out = text(JsonValue(rules_collect_violations_to_values(
                        outcome->document.summary.violations))) +
                    "\n";
  for (const model::Module& m : outcome->document.modules) {
    out += text(rules_module_to_value(m)) + "\n";
  }
  for (const RuleLiveness& r : outcome->rule_liveness) {
    out += fmt::format("{} {} {} {}\n", r.name, r.from_matches, r.to_matches, r.violations);
  }
  out += fmt::format("error={} warn={} info={}\n", outcome->document.summary.error,
                     outcome->document.summary.warn, outcome->document.summary.info);
  return out;
}

TEST(ViolationMemo, RandomEditsEqualEvaluationsWithoutIt) {
  constexpr int kModules = 60;
  constexpr int kSpan = 70;  // some targets are not in the graph (yet)
  std::mt19937 rng(92);
  Graph graph;
  for (int i = 0; i < kModules; ++i) {
    graph.modules[i] = random_targets(rng, kSpan);
  }
  config::Configuration configuration = configuration_of(kRules);
  // A known violation lowers one edge's severity; its expiry is in the past for one rule.
  config::KnownViolation known;
  known.from = Graph::source(1);
  known.to = Graph::source(2);
  known.rule = config::KnownRule{"apart", model::Severity::kInfo};
  configuration.known_violations.push_back(known);
  ViolationMemo memo;
  std::uniform_int_distribution<int> action(0, 5);
  std::uniform_int_distribution<int> any(0, kSpan - 1);
  for (int step = 0; step < 40; ++step) {
    SCOPED_TRACE(step);
    const int edits = 1 + step % 3;
    for (int e = 0; e < edits; ++e) {
      const int i = any(rng);
      switch (action(rng)) {
        case 0:  // a module goes
          graph.modules.erase(i);
          break;
        case 1:  // one dependency's kind changes, and nothing else
          if (auto it = graph.modules.find(i); it != graph.modules.end() && !it->second.empty()) {
            it->second.back().second = (it->second.back().second + 1) % 3;
          }
          break;
        default:  // a module is edited or added
          graph.modules[i] = random_targets(rng, kSpan);
          break;
      }
    }
    // The modules come in another order for a while: the kept ones change places.
    graph.reversed = step >= 30 && step < 34;
    if (step == 20) {
      // The rules' fixes change under the memo: every kept violation is made again.
      configuration.forbidden[0].fix = std::string("split the folders");
    }
    EvaluationContext context;
    context.today = model::CalendarDate{2026, 12, 29};
    const std::string want = outcome_text(evaluate_graph(graph.document(), configuration, context));
    context.violation_memo = &memo;
    ASSERT_EQ(outcome_text(evaluate_graph(graph.document(), configuration, context)), want);
    EXPECT_EQ(memo.modules.size(), graph.modules.size());
  }
}

// Two modules of one source: an edge's kind may come from either module, so the memo keeps
// nothing and the answer is the one without it.
TEST(ViolationMemo, ASourceTwiceKeepsNothing) {
  const std::string a = R"({"source":"src/d0/a.ts","valid":true,"dependencies":[)" +
                        dependency_text("src/d1/b.ts", 1) + "]}";
  const std::string again = R"({"source":"src/d0/a.ts","valid":true,"dependencies":[)" +
                            dependency_text("src/d1/b.ts", 2) + "]}";
  const std::string b = R"({"source":"src/d1/b.ts","valid":true,"dependencies":[]})";
  const config::Configuration configuration = configuration_of(kRules);
  ViolationMemo memo;
  EvaluationContext context;
  context.violation_memo = &memo;
  for (const std::string& list : {"[" + a + "," + b + "]", "[" + a + "," + again + "," + b + "]",
                                  "[" + again + "," + b + "]"}) {
    SCOPED_TRACE(list);
    EvaluationContext cold;
    const std::string want =
        outcome_text(evaluate_graph(testing::document_of(list), configuration, cold));
    EXPECT_EQ(outcome_text(evaluate_graph(testing::document_of(list), configuration, context)),
              want);
  }
}

}  // namespace
}  // namespace aw::rules
