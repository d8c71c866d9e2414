// The parts of a hypothetical import's verdict that the end-to-end answers cannot pin down
// alone: the target-kind table, the types kept, JavaScript-likeness and the rule entries.
#include "cli/commands/query/hypothetical_import.h"

#include <gtest/gtest.h>

#include <set>

#include "cli/read/result_readers.h"
#include "config/config_file.h"
#include "config/load.h"
#include "model/json_writer.h"
#include "model/vocab.h"

namespace aw::cli {
namespace {

// Walks the vocabulary's own table instead of a copied list, so a word added there without a place
// in target_kind_word comes back as kNotAWord and fails under its own trace.
TEST(HypotheticalImport, EveryDependencyTypeWordIsKeptOrDropped) {
  std::size_t kept = 0;
  std::size_t dropped = 0;
  for (const auto& entry : model::Vocabulary<model::DependencyType>::kWords) {
    SCOPED_TRACE(entry.word);
    TargetKindWord kind = target_kind_word(entry.word);
    EXPECT_NE(kind, TargetKindWord::kNotAWord);
    (kind == TargetKindWord::kKept ? kept : dropped) += 1;
  }
  // The totals pin the split: 26 kept and 23 dropped make 49 words. A word that moves from one
  // side to the other still passes the check in the loop, but shifts both totals.
  EXPECT_EQ(kept, 26u);
  EXPECT_EQ(dropped, 23u);
  // One letter longer than the word "import", so a lookup that accepted prefixes would fail here.
  EXPECT_EQ(target_kind_word("imports"), TargetKindWord::kNotAWord);
}

// Traces the three steps in order: drop the words about how the import was written, fall back to
// "local" if nothing is left, then append "import" for a JavaScript-like importer. {"type-only",
// "import"} loses both words, becomes {"local"} and ends as {"local", "import"}. {"npm", "import"}
// shows that "import" is dropped and added again, so it appears once. Repeated kept words stay
// repeated.
TEST(HypotheticalImport, DependencyTypesKeepWhatTheTargetIs) {
  using Words = std::vector<std::string>;
  struct Case {
    // No list and an empty list both lead to the "local" fallback.
    std::optional<Words> in;
    bool javascript_like;
    Words want;
  };
  const Case cases[] = {
      {Words{"npm", "import"}, true, {"npm", "import"}},
      {Words{"npm", "import"}, false, {"npm"}},
      {Words{"type-only", "import"}, true, {"local", "import"}},
      {Words{"type-only", "import"}, false, {"local"}},
      {Words{"core"}, true, {"core", "import"}},
      {Words{"aliased", "aliased-tsconfig-paths", "local", "local"},
       false,
       {"aliased", "aliased-tsconfig-paths", "local", "local"}},
      {Words{"not-a-word"}, false, {"local"}},
      {Words{}, false, {"local"}},
      {std::nullopt, true, {"local", "import"}},
  };
  for (const Case& c : cases) {
    // front() needs a non-empty list, which holds because the fallback leaves at least one word in
    // each expected result.
    SCOPED_TRACE(c.want.front());
    EXPECT_EQ(hypothetical_dependency_types(c.in, c.javascript_like), c.want);
  }
}

// A recorded language settles the answer and the path is then ignored: "python" with src/a.ts is
// false, "typescript" with Makefile is true. Without a language the extension of the last path
// segment decides, with case respected, so src/a.TS and src.ts/readme are both false.
TEST(HypotheticalImport, JavaScriptLikeness) {
  struct Case {
    std::optional<std::string> language;
    std::string_view path;
    bool want;
  };
  const Case cases[] = {
      {std::nullopt, "src/a.ts", true},       {std::nullopt, "src/App.vue", true},
      {std::nullopt, "src/x.svelte", true},   {std::nullopt, "Makefile", false},
      {std::nullopt, "src/a.TS", false},      {std::nullopt, "src/a.py", false},
      {std::nullopt, "src.ts/readme", false}, {"python", "src/a.ts", false},
      {"typescript", "Makefile", true},       {"javascript", "x.py", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_javascript_like(c.language, c.path), c.want);
  }
}

// Compares the whole compact text, so the order of the keys is checked along with their presence.
// The first case shows that absent texts and a false `known` leave no key behind, not a null or
// false value.
TEST(HypotheticalImport, RuleValueKeysInOrderOnlyWhenPresent) {
  struct Case {
    // Filled by position in the cases below: name, severity, id, comment, fix, known. Swapping two
    // string fields of DecidingRule would still compile and would change what these cases mean.
    DecidingRule rule;
    std::string_view want;
  };
  const Case cases[] = {
      {{"no-db", "error", "AW-00000000", std::nullopt, std::nullopt, false},
       R"({"name":"no-db","severity":"error","id":"AW-00000000"})"},
      {{"no-db", "ignore", "AW-0000000a", "why", "how", true},
       R"({"name":"no-db","severity":"ignore","id":"AW-0000000a","comment":"why","fix":"how","known":true})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Result<std::string> text =
        model::write_json_value(can_import_rule_value(c.rule), model::JsonStyle::kCompact);
    // Must stop the test on failure, because the next line dereferences the result.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.want);
  }
}

}  // namespace
}  // namespace aw::cli

namespace aw::cli {
namespace {

// A rule per fact the hypothetical dependency carries, so each deciding rule names one fact.
constexpr std::string_view kFactRules = R"({"forbidden": [
  {"name": "circular", "severity": "error", "from": {}, "to": {"circular": true}},
  {"name": "npm", "severity": "warn", "from": {}, "to": {"dependencyTypes": ["npm"]}},
  {"name": "import", "severity": "info", "from": {}, "to": {"dependencyTypes": ["import"]}},
  {"name": "local", "severity": "info", "from": {}, "to": {"dependencyTypes": ["local"]}},
  {"name": "core", "severity": "warn", "from": {}, "to": {"dependencyTypes": ["core"]}},
  {"name": "type-only", "severity": "warn", "from": {}, "to": {"dependencyTypes": ["type-only"]}}
]})";

// b.ts is the end of two edges with different types, type-only from a.ts and npm from c.py, so the
// cases can tell which edge is used. The react file and fs occur only as edge ends, not as
// modules, and still count as known targets.
constexpr std::string_view kGraph = R"({"modules": [
  {"source": "a.ts", "language": "typescript", "dependencies": [
    {"resolved": "b.ts", "dependencyTypes": ["type-only", "import"], "coreModule": false,
     "couldNotResolve": false},
    {"resolved": "node_modules/react/index.js", "dependencyTypes": ["npm", "import"],
     "coreModule": false, "couldNotResolve": false},
    {"resolved": "fs", "dependencyTypes": ["core"], "coreModule": true, "couldNotResolve": false}]},
  {"source": "b.ts", "language": "typescript", "dependencies": []},
  {"source": "c.py", "language": "python", "dependencies": [
    {"resolved": "b.ts", "dependencyTypes": ["npm"], "coreModule": false,
     "couldNotResolve": false}]},
  {"source": "lone.ts", "language": "typescript"}
]})";

// Each rule leaves `from` empty and tests one fact in `to`, so the set of names that comes back
// reads as the list of facts given to the new dependency.
TEST(HypotheticalImport, FactsOfTheTargetDecideTheRules) {
  Result<config::Configuration> configuration = config::load_configuration_from_text(
      kFactRules, config::ConfigurationFormat::kJson, "/nonexistent", config::LoadOptions{});
  ASSERT_TRUE(configuration.has_value()) << configuration.error().message;
  Result<LightGraph> graph = cli_read_light_graph_from_str(kGraph);
  ASSERT_TRUE(graph.has_value()) << graph.error().message;
  RunContext context;
  // A directory that does not exist keeps files on disk from making a target known; only the graph
  // can.
  context.cwd = "/nonexistent";
  struct Case {
    std::string_view importer, target;
    std::vector<std::string_view> rules;  // the deciding rules' names, in the engine's order
  };
  // From c.py to react the edge's npm and import words shrink to npm, since a Python importer gets
  // no "import" back. No edge ends at a.ts, so its kind falls back to local. Makefile and new.vue
  // are not in the graph: an importer may be new, and its file name then decides whether "import"
  // is added.
  const Case cases[] = {
      // b.ts is first met as a type-only import: only what the target is stays.
      {"lone.ts", "b.ts", {"import", "local"}},
      {"c.py", "node_modules/react/index.js", {"npm"}},
      {"lone.ts", "node_modules/react/index.js", {"npm", "import"}},
      {"lone.ts", "fs", {"import", "core"}},
      // b.ts does not reach a.ts; a.ts importing itself or b.ts reaching back closes a cycle.
      {"b.ts", "a.ts", {"circular", "import", "local"}},
      {"lone.ts", "lone.ts", {"circular", "import", "local"}},
      {"Makefile", "b.ts", {"local"}},
      {"new.vue", "b.ts", {"import", "local"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.importer) + " -> " + std::string(c.target));
    HypotheticalVerdict verdict = evaluate_hypothetical_import(
        *graph, *configuration, context, std::string(c.importer), std::string(c.target));
    ASSERT_TRUE(std::holds_alternative<std::vector<DecidingRule>>(verdict));
    // Compares names with their counts and leaves order aside, so a rule reported twice fails. The
    // views point into the strings of `verdict`, which must outlive this set.
    std::multiset<std::string_view> got;
    for (const DecidingRule& rule : std::get<std::vector<DecidingRule>>(verdict)) {
      got.insert(rule.name);
      // "AW-" and eight more characters, as in AW-00000000.
      EXPECT_EQ(rule.id.size(), 11u);
    }
    EXPECT_EQ(got, std::multiset<std::string_view>(c.rules.begin(), c.rules.end()));
  }
  // Targets are looked up by resolved path, so the bare package name "react" is unknown although
  // its index.js is in the graph. The importer a.ts is known, which leaves the target as the sole
  // reason for the answer.
  for (std::string_view target : {"react", "node_modules/left-pad/index.js", "missing.ts"}) {
    SCOPED_TRACE(target);
    EXPECT_TRUE(std::holds_alternative<UnknownTarget>(evaluate_hypothetical_import(
        *graph, *configuration, context, "a.ts", std::string(target))));
  }
}

}  // namespace
}  // namespace aw::cli

namespace aw::cli {
namespace {

// Scope keys on both sides (keys of a native configuration), judged on the importer's and the
// target's facts: a later module of a source replaces an earlier one, and assemblies come from
// the code layer's types by file.
constexpr std::string_view kScopeRules = R"({"forbidden": [
  {"name": "from-python", "severity": "warn", "from": {"language": "python"}, "to": {}},
  {"name": "to-core-project", "severity": "warn", "from": {}, "to": {"project": "^Core$"}},
  {"name": "to-domain", "severity": "error", "from": {}, "to": {"namespace": "Domain"}},
  {"name": "from-app-assembly", "severity": "info", "from": {"assembly": "^App$"}, "to": {}}
]})";

constexpr std::string_view kScopeGraph = R"({"modules": [
  {"source": "a.cs", "language": "dotnet", "project": "Web", "dependencies": []},
  {"source": "b.cs", "language": "dotnet", "project": "Core", "namespaces": ["Shop.Domain"],
   "dependencies": []},
  {"source": "p.py", "language": "typescript", "dependencies": []},
  {"source": "q.ts", "language": "typescript", "dependencies": []},
  {"source": "p.py", "language": "python", "dependencies": []}
], "code": {"types": [
  {"file": "a.cs", "assembly": "App"},
  {"files": ["q.ts"], "assembly": "App"},
  {"file": "b.cs", "assembly": "Lib"}
]}})";

TEST(HypotheticalImport, ScopeKeysReadTheImporterAndTheTarget) {
  config::LoadOptions native;
  // The scope keys in these rules belong to the native kind of configuration, so the default
  // options used by the test above would not fit.
  native.kind = config::ConfigurationKind::kNative;
  Result<config::Configuration> configuration = config::load_configuration_from_text(
      kScopeRules, config::ConfigurationFormat::kJson, "/nonexistent", native);
  ASSERT_TRUE(configuration.has_value()) << configuration.error().message;
  Result<LightGraph> graph = cli_read_light_graph_from_str(kScopeGraph);
  ASSERT_TRUE(graph.has_value()) << graph.error().message;
  RunContext context;
  context.cwd = "/nonexistent";
  struct Case {
    std::string_view importer, target;
    std::vector<std::string_view> rules;
  };
  // From a.cs to b.cs, project Core and namespace Shop.Domain match on the target and assembly App
  // on the importer. In the other direction Web, Lib and the missing namespaces match nothing.
  // new.ts has no facts of its own, so only rules about the target remain.
  const Case cases[] = {
      {"a.cs", "b.cs", {"to-core-project", "to-domain", "from-app-assembly"}},
      {"b.cs", "a.cs", {}},
      // The later p.py (python) stands, not the first one.
      {"p.py", "q.ts", {"from-python"}},
      // An assembly named through a type's `files`.
      {"q.ts", "a.cs", {"from-app-assembly"}},
      {"new.ts", "b.cs", {"to-core-project", "to-domain"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.importer) + " -> " + std::string(c.target));
    HypotheticalVerdict verdict = evaluate_hypothetical_import(
        *graph, *configuration, context, std::string(c.importer), std::string(c.target));
    // An empty list of rules is still a verdict, as for b.cs to a.cs, and differs from
    // UnknownTarget.
    ASSERT_TRUE(std::holds_alternative<std::vector<DecidingRule>>(verdict));
    std::multiset<std::string_view> got;
    for (const DecidingRule& rule : std::get<std::vector<DecidingRule>>(verdict)) {
      got.insert(rule.name);
    }
    EXPECT_EQ(got, std::multiset<std::string_view>(c.rules.begin(), c.rules.end()));
  }
}

}  // namespace
}  // namespace aw::cli
