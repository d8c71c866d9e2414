/*
 * Runs each derivation on small module lists written as JSON or as records, and mostly compares
 * the whole serialized result, so the order of the written fields and the values left alone count
 * as much as the new fields. The passes come in two steps: a compute function reads the list and
 * may return nothing when its gate is closed, then a write function applies the result by position
 * to a list of the same modules. Where a pass exists in several forms (values, records, index, one
 * pass or two), the forms are run on the same graph and must agree. Skipping and rule sets are
 * varied to open and close the gates.
 */
#include "rules/derive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/module.h"
#include "rules/graph/indexed.h"
#include "rules/testing/values.h"

namespace aw::rules {
namespace {

using testing::json;
using testing::json_list;
using testing::text;

// Sets just the flag that `to.circular` is present, which is what the gate reads; the value the
// rule asks for plays no part in it.
AnalysisRule circular_rule() {
  AnalysisRule r;
  r.to_sets_circular = true;
  return r;
}

TEST(Cycles, GateAndWrites) {
  // One list for all the edge cases: a and b form a cycle, a's edge to c lies on none, c depends
  // on itself, d has no list and e has text where a list belongs. b's dependency already carries
  // `circular`, to show that an earlier value is replaced.
  const std::string_view kModules =
      R"([{"source":"a","dependencies":[{"resolved":"b","dependencyTypes":["x"]},)"
      R"({"resolved":"c"}]},{"source":"b","dependencies":[{"resolved":"a","circular":true}]},)"
      R"({"source":"c","dependencies":[{"resolved":"c"}]},{"source":"d"},)"
      R"({"source":"e","dependencies":"none"}])";
  // A cycle starts at the dependency's target and ends at the module that owns the dependency.
  // Each step has the types of the edge leading into it: from a the steps are b with ["x"] and
  // then a with [], as b's edge names no types; from b they are a with [] and then b with ["x"].
  // The self-loop on c gives a single step.
  const std::string kComputed =
      R"([{"source":"a","dependencies":[{"resolved":"b","dependencyTypes":["x"],"circular":true,)"
      R"("cycle":[{"name":"b","dependencyTypes":["x"]},{"name":"a","dependencyTypes":[]}]},)"
      R"({"resolved":"c","circular":false}]},{"source":"b","dependencies":[{"resolved":"a",)"
      R"("circular":true,"cycle":[{"name":"a","dependencyTypes":[]},)"
      R"({"name":"b","dependencyTypes":["x"]}]}]},{"source":"c","dependencies":[{"resolved":"c",)"
      R"("circular":true,"cycle":[{"name":"c","dependencyTypes":[]}]}]},{"source":"d"},)"
      R"({"source":"e","dependencies":"none"}])";
  // With no results, `circular` is still written as false on each dependency, and the true that
  // b's dependency came with is overwritten. d and e have no dependency list to mark and stay as
  // they were.
  const std::string kSkipped =
      R"([{"source":"a","dependencies":[{"resolved":"b","dependencyTypes":["x"],"circular":false},)"
      R"({"resolved":"c","circular":false}]},{"source":"b","dependencies":[{"resolved":"a",)"
      R"("circular":false}]},{"source":"c","dependencies":[{"resolved":"c","circular":false}]},)"
      R"({"source":"d"},{"source":"e","dependencies":"none"}])";
  AnalysisRule on_false = circular_rule();  // `circular: false` counts as set
  struct Case {
    const char* name;
    SkipAnalysis skip;
    AnalysisRuleSet rules;
    std::string want;
  };
  // The rule sets are braced in the order forbidden, allowed, required. The last case puts the
  // same rule in the required list, which leaves the gate closed.
  const Case cases[] = {
      {"not skipping", SkipAnalysis::kNo, {}, kComputed},
      {"skipping without a rule", SkipAnalysis::kYes, {}, kSkipped},
      {"a forbidden rule", SkipAnalysis::kYes, {{on_false}, {}, {}}, kComputed},
      {"an allowed rule", SkipAnalysis::kYes, {{}, {on_false}, {}}, kComputed},
      {"a required rule does not count", SkipAnalysis::kYes, {{}, {}, {on_false}}, kSkipped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonArray values = json_list(kModules);
    auto results = compute_dependency_cycles(values, "source", "resolved", c.skip, c.rules);
    // The write runs on empty results as well, since that is what produces the false marks of the
    // skipped cases.
    write_dependency_cycles(values, results);
    EXPECT_EQ(text(values), c.want);
  }
}

TEST(Dependents, GateOrderAndMatching) {
  // z stands before y so that module order can be told from alphabetical order, and names x twice
  // so that a repeated edge would show up as a repeated dependent.
  const std::string_view kModules =
      R"([{"source":"x"},{"source":"z","dependencies":[{"resolved":"x"},{"resolved":"x"}]},)"
      R"({"source":"y","dependencies":[{"resolved":"x"},{"resolved":"y"},{"coreModule":true}]},)"
      R"({"dependencies":[]}])";
  AnalysisRule bound;
  bound.module_sets_dependents_bound = true;
  struct Case {
    const char* name;
    DependentsGates gates;
    AnalysisRuleSet rules;
    bool computed;
  };
  // The gates are braced in the order skip, instability, reaches, focus, force. Without skip the
  // lists are computed whatever the rest says; with it, one of the other flags or a forbidden rule
  // that bounds the dependents is needed, and a required rule with such a bound is not enough.
  const Case cases[] = {
      {"not skipping", {}, {}, true},
      {"skipping, nothing asks", {true, false, false, false, false}, {}, false},
      {"instability", {true, true, false, false, false}, {}, true},
      {"reaches", {true, false, true, false, false}, {}, true},
      {"focus", {true, false, false, true, false}, {}, true},
      {"forced", {true, false, false, false, true}, {}, true},
      {"a forbidden bound", {true, false, false, false, false}, {{bound}, {}, {}}, true},
      {"a required bound", {true, false, false, false, false}, {{}, {}, {bound}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonArray values = json_list(kModules);
    auto lists = compute_dependents_lists(values, c.gates, c.rules);
    // An assertion and not an expectation, because the optional is dereferenced below when the
    // case says it was computed.
    ASSERT_EQ(lists.has_value(), c.computed);
    if (!c.computed) {
      continue;
    }
    write_dependents_lists(values, *lists);
    // Module-list order, each once; a module on itself lists itself; a missing resolved reads
    // "undefined" and so does the module without a source.
    EXPECT_EQ(
        text(values),
        R"([{"source":"x","dependents":["z","y"]},{"source":"z","dependencies":[)"
        R"({"resolved":"x"},{"resolved":"x"}],"dependents":[]},{"source":"y","dependencies":[)"
        R"({"resolved":"x"},{"resolved":"y"},{"coreModule":true}],"dependents":["y"]},)"
        R"({"dependencies":[],"dependents":["y"]}])");
  }
}

// The dependents read off the records' graph index are the ones their names give, whatever the
// targets: repeated, on the module itself, naming no module, or a source named twice.
TEST(Dependents, ReadOffTheIndexAsFromTheNames) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::vector<std::string>>> modules;
  };
  // In the last case modules 0 and 2 are both named a, so they share one number and one list of
  // dependents. In the second case the empty target does name a module, the one whose source is
  // empty, while zz names none.
  const Case cases[] = {
      {"a cycle, a repeated target and one on itself",
       {{"a", {"b", "b", "a"}}, {"b", {"c", "a"}}, {"c", {"b"}}, {"d", {}}}},
      {"targets naming no module, an empty one and a chain",
       {{"x", {"zz", "", "y"}}, {"y", {"w"}}, {"w", {}}, {"", {"x"}}}},
      {"a source named twice", {{"a", {"b"}}, {"b", {"a"}}, {"a", {"a", "b"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<model::Module> records;
    for (const auto& [source, targets] : c.modules) {
      model::Module& m = records.emplace_back();
      m.source = source;
      for (const std::string& t : targets) {
        m.dependencies.emplace_back().resolved = t;
      }
    }
    // The index is built after the last record is filled in, as it holds the already looked up
    // targets of exactly these records.
    const IndexedModuleGraph index = build_record_graph_index(records);
    const auto by_names = compute_record_dependents(records, {}, {});
    const auto by_index = compute_record_dependents(records, index, {}, {});
    ASSERT_TRUE(by_names.has_value() && by_index.has_value());
    // The numbering, the offsets and the flat list must all be equal, not just the sets of
    // dependents. `names` is not compared because the record passes leave it empty.
    EXPECT_EQ(by_index->id_of, by_names->id_of);
    EXPECT_EQ(by_index->starts, by_names->starts);
    EXPECT_EQ(by_index->dependents, by_names->dependents);
    // Having an index does not open the gate: with skip set and nothing asking for dependents,
    // this overload returns nothing too.
    EXPECT_FALSE(compute_record_dependents(records, index, {true, false, false, false, false}, {}));
  }
}

// A record's cycle for a dependency starts with the types of the record's first dependency on
// the same target, in a short list and in one long enough to be looked up in a table.
TEST(Cycles, RecordsStepByTheFirstDependencyOnTheTarget) {
  using model::DependencyType;
  for (const std::size_t others : {std::size_t{0}, std::size_t{20}}) {
    SCOPED_TRACE(std::to_string(others) + " other dependencies first");
    std::vector<model::Module> records(2);
    records[0].source = "a";
    // The targets x0, x1 and so on name no module and so lie on no cycle. They only lengthen the
    // list ahead of the two dependencies on b.
    for (std::size_t i = 0; i < others; ++i) {
      records[0].dependencies.emplace_back().resolved = "x" + std::to_string(i);
    }
    // Two dependencies on the same target with different types, kLocal first. Both cycles must
    // show "local", also the one that belongs to the kTypeOnly dependency.
    for (const DependencyType type : {DependencyType::kLocal, DependencyType::kTypeOnly}) {
      model::Dependency& d = records[0].dependencies.emplace_back();
      d.resolved = "b";
      d.dependency_types = {type};
    }
    records[1].source = "b";
    records[1].dependencies.emplace_back().resolved = "a";
    const CycleResults cycles = compute_record_cycles(records);
    const std::string want =
        R"([{"name":"b","dependencyTypes":["local"]},{"name":"a","dependencyTypes":[]}])";
    // Results hold one cycle per dependency, empty ones included, so the two on b sit at `others`
    // and `others + 1`, which is 20 and 21 in the long list. The assertion keeps those reads in
    // range.
    ASSERT_EQ(cycles[0].size(), others + 2);
    EXPECT_EQ(text(cycles[0][others].to_array()), want);
    EXPECT_EQ(text(cycles[0][others + 1].to_array()), want);
  }
}

// The one pass that writes the cycles and the dependents leaves every value as the two passes
// one after the other do, on graphs with and without cycles.
TEST(CyclesAndDependents, OnePassEqualsTheTwoWrites) {
  struct Case {
    const char* name;
    std::string_view modules;
  };
  const Case cases[] = {
      {"a chain, no cycle",
       R"([{"source":"a","dependencies":[{"resolved":"b"}]},{"source":"b","dependencies":[)"
       R"({"resolved":"c"}]},{"source":"c","dependencies":[]}])"},
      {"a self-loop and a module on it",
       R"([{"source":"a","dependencies":[{"resolved":"a"},{"resolved":"b"}]},)"
       R"({"source":"b","dependencies":[{"resolved":"a"}]}])"},
      {"two components joined by one edge, a repeated dependency",
       R"([{"source":"a","dependencies":[{"resolved":"b"},{"resolved":"b"}]},)"
       R"({"source":"b","dependencies":[{"resolved":"a"},{"resolved":"c"}]},)"
       R"({"source":"c","dependencies":[{"resolved":"d"}]},)"
       R"({"source":"d","dependencies":[{"resolved":"c","dependencyTypes":["x"]}]}])"},
      {"a repeated source, no list, no source, an unknown target",
       R"([{"source":"a","dependencies":[{"resolved":"a"}]},{"source":"a","dependencies":[]},)"
       R"({"source":"b"},{"dependencies":[{"resolved":"zz"}]}])"},
  };
  for (const Case& c : cases) {
    // Skipping with an empty rule set yields no cycle results, so the single pass must also write
    // the false marks in that half of the runs.
    for (const SkipAnalysis skip : {SkipAnalysis::kNo, SkipAnalysis::kYes}) {
      for (const bool with_dependents : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (skip == SkipAnalysis::kYes ? ", cycles skipped" : "") +
                     (with_dependents ? "" : ", no dependents"));
        // The writes change their list, so each way gets its own copy. The results are computed on
        // the first copy and fit the second because both are parsed from the same text and hold
        // the same modules in the same places.
        JsonArray two = json_list(c.modules);
        JsonArray one = json_list(c.modules);
        // Both computations come before the first write, so they read the list as it was parsed,
        // just as the single pass finds it.
        const auto cycles = compute_dependency_cycles(two, "source", "resolved", skip, {});
        const auto lists = compute_dependents_lists(two, {}, {});
        ASSERT_TRUE(lists.has_value());
        write_dependency_cycles(two, cycles);
        if (with_dependents) {
          write_dependents_lists(two, *lists);
        }
        write_cycles_and_dependents(one, cycles, with_dependents ? &*lists : nullptr);
        EXPECT_EQ(text(one), text(two));
      }
    }
  }
}

TEST(Orphans, TrustTheDependentsListAndOtherwiseLookAtTheEdges) {
  // A `dependents` field decides over the edges when present. a is no orphan though no edge names
  // it; b is one though d depends on it, because its list is empty; e is one as well, since its
  // text is no list of dependents and d's edge is not consulted. c has no field, so the edges are
  // searched and nothing names it. d is no orphan because it has dependencies.
  const std::string_view kModules =
      R"([{"source":"a","dependencies":[],"dependents":["b"]},{"source":"b","dependents":[]},)"
      R"({"source":"c"},{"source":"d","dependencies":[{"resolved":"b"},{"resolved":"e"}]},)"
      R"({"source":"e","dependents":"x"},)"
      R"({"source":"P","dependencies":[],"dependents":[],"dependencyTypes":["package"]},)"
      R"({"source":"q","dependents":[],"dependencyTypes":["unresolved"]}])";
  JsonArray values = json_list(kModules);
  mark_orphans(values, SkipAnalysis::kNo, {});
  // A package's module is no orphan, though nothing names it.
  EXPECT_EQ(text(values),
            R"([{"source":"a","dependencies":[],"dependents":["b"],"orphan":false},)"
            R"({"source":"b","dependents":[],"orphan":true},{"source":"c","orphan":true},)"
            R"({"source":"d","dependencies":[{"resolved":"b"},{"resolved":"e"}],"orphan":false},)"
            R"({"source":"e","dependents":"x","orphan":true},)"
            R"({"source":"P","dependencies":[],"dependents":[],"dependencyTypes":["package"],)"
            R"("orphan":false},)"
            R"({"source":"q","dependents":[],"dependencyTypes":["unresolved"],"orphan":true}])");
  // With skip set and no rule on orphans nothing is written, not even false, so the list stays
  // equal to a fresh parse and can be used again below.
  JsonArray skipped = json_list(kModules);
  mark_orphans(skipped, SkipAnalysis::kYes, {});
  EXPECT_EQ(text(skipped), text(json_list(kModules)));
  // One allowed rule that sets `orphan` opens the gate, and the outcome must equal the run that
  // did not skip.
  AnalysisRule orphan_rule;
  orphan_rule.from_sets_orphan = true;
  mark_orphans(skipped, SkipAnalysis::kYes, {{}, {orphan_rule}, {}});
  EXPECT_EQ(text(skipped), text(values));
}

// Importing `pkg.mod` runs `pkg/__init__.py` and every enclosing package's first: such an
// `__init__.py` is no orphan though no edge names it, on the values and on the records alike.
TEST(Orphans, PackageInitsOfImportedModules) {
  struct Module {
    std::string source;
    std::vector<std::string> targets;
  };
  struct Case {
    std::string_view name;
    std::vector<Module> modules;
    // Sources in module order, since the orphans found are collected in that order and compared as
    // lists.
    std::vector<std::string> want_orphans;
  };
  // The enclosing folder must match as a whole name: importing pkgx/mod.py does not run
  // pkg/__init__.py, although "pkg" is a prefix of "pkgx". The __init__.py at the root stays an
  // orphan too, and so does pkgx/setup.py, which is in an imported module's folder but is no
  // package init.
  const std::vector<Case> cases = {
      {"an imported module's package",
       {{"main.py", {"pkg/mod.py"}}, {"pkg/__init__.py", {}}, {"pkg/mod.py", {}}},
       {}},
      {"every enclosing package, and a stub package; a sibling package stays",
       {{"main.py", {"a/b/c/mod.py"}},
        {"a/__init__.py", {}},
        {"a/b/__init__.pyi", {}},
        {"a/b/c/__init__.py", {}},
        {"a/b/c/mod.py", {}},
        {"a/other/__init__.py", {}}},
       {"a/other/__init__.py"}},
      {"a package none of whose modules is imported",
       {{"main.py", {"lib.py"}}, {"lib.py", {}}, {"pkg/__init__.py", {}}, {"pkg/mod.py", {}}},
       {"pkg/__init__.py", "pkg/mod.py"}},
      {"a package imported only from inside itself",
       {{"pkg/__init__.py", {}}, {"pkg/a.py", {"pkg/b.py"}}, {"pkg/b.py", {}}},
       {}},
      {"the tree's own __init__.py, a folder named alike, a module that is no __init__.py",
       {{"main.py", {"pkgx/mod.py", "os"}},
        {"__init__.py", {}},
        {"pkg/__init__.py", {}},
        {"pkgx/mod.py", {}},
        {"pkgx/setup.py", {}}},
       {"__init__.py", "pkg/__init__.py", "pkgx/setup.py"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonArray values;
    std::vector<model::Module> records;
    for (const Module& m : c.modules) {
      JsonArray deps;
      model::Module record;
      record.source = m.source;
      // The record starts with an empty dependents list that is filled below, whereas the values
      // get no `dependents` at all. The records thus take the answer from the list and the values
      // from the edges, and both routes have to find the same orphans.
      record.dependents.emplace();
      for (const std::string& t : m.targets) {
        deps.emplace_back(json(R"({"resolved":")" + t + R"("})"));
        record.dependencies.emplace_back().resolved = t;
      }
      // Each module is added at most once, however often it names the target, and in module order,
      // as in a computed dependents list.
      for (const Module& other : c.modules) {
        if (std::find(other.targets.begin(), other.targets.end(), m.source) !=
            other.targets.end()) {
          record.dependents->push_back(other.source);
        }
      }
      JsonValue value = json(R"({"source":")" + m.source + R"("})");
      set_json_property(value, "dependencies", JsonValue(std::move(deps)));
      values.push_back(std::move(value));
      records.push_back(std::move(record));
    }
    mark_orphans(values, SkipAnalysis::kNo, {});
    mark_record_orphans(records, SkipAnalysis::kNo, {});
    std::vector<std::string> value_orphans;
    std::vector<std::string> record_orphans;
    for (std::size_t i = 0; i < c.modules.size(); ++i) {
      // Reading the field without a null check relies on the pass having run unskipped, which
      // writes `orphan` on each of these values.
      if (values[i].find("orphan")->as_bool()) {
        value_orphans.push_back(c.modules[i].source);
      }
      if (records[i].orphan.value_or(false)) {
        record_orphans.push_back(c.modules[i].source);
      }
    }
    EXPECT_EQ(value_orphans, c.want_orphans);
    EXPECT_EQ(record_orphans, c.want_orphans);
  }
}

TEST(Instability, FollowableModulesAndEveryDependency) {
  // Instability is dependencies / (dependencies + dependents): a has 2 and 1, giving 2/3, and b
  // has 1 and 2, giving 1/3. lone has neither and gets 0 in place of a division by zero. A
  // dependency carries its target's figure, or 0 when the target is a core module such as fs or
  // names no module, like gone. fs gets none of its own, yet its dependency on b is still filled
  // in.
  JsonArray values = json_list(
      R"([{"source":"a","dependencies":[{"resolved":"fs"},{"resolved":"gone"}],"dependents":["b"]},)"
      R"({"source":"b","dependencies":[{"resolved":"a"}],"dependents":["c","d"]},)"
      R"({"source":"fs","coreModule":true,"dependencies":[{"resolved":"b"}]},{"source":"lone"}])");
  derive_instability(values);
  EXPECT_EQ(text(values),
            R"([{"source":"a","dependencies":[{"resolved":"fs","instability":0.0},)"
            R"({"resolved":"gone","instability":0.0}],"dependents":["b"],)"
            R"("instability":0.6666666666666666},{"source":"b","dependencies":[{"resolved":"a",)"
            R"("instability":0.6666666666666666}],"dependents":["c","d"],)"
            R"("instability":0.3333333333333333},{"source":"fs","coreModule":true,)"
            R"("dependencies":[{"resolved":"b","instability":0.3333333333333333}]},)"
            R"({"source":"lone","instability":0.0}])");
}

// `from_sets_any_key` has to be set along with the path, or the from side would be taken from the
// module restriction. In the cases here, `reachable` true leads to `reaches` on the from side and
// false to `reachable` on the to side.
AnalysisRule reach_rule(std::optional<std::string> name,
                        std::string from,
                        std::string to,
                        bool reachable) {
  AnalysisRule r;
  r.name = std::move(name);
  r.from_sets_any_key = true;
  r.from_path = std::move(from);
  r.to_path = std::move(to);
  r.to_reachable = reachable;
  return r;
}

// Shortens the derived fields to one line: "src/a/x reaches[same: src/a/y/1 src/a/w/2]; " means
// that under rule "same" x reaches y in 1 step and w in 2. A module with neither field still
// prints its source, so a stray entry shows up.
std::string reach_summary(const JsonArray& values) {
  std::string out;
  for (const JsonValue& m : values) {
    out += get_json_property_text(m, "source");
    if (const JsonValue* r = m.find("reaches")) {
      for (const JsonValue& group : r->as_array()) {
        out += " reaches[" + get_json_property_text(group, "asDefinedInRule") + ":";
        for (const JsonValue& e : group.find("modules")->as_array()) {
          out += " " + get_json_property_text(e, "source") + "/" +
                 std::to_string(e.find("via")->as_array().size());
        }
        out += "]";
      }
    }
    if (const JsonValue* r = m.find("reachable")) {
      for (const JsonValue& e : r->as_array()) {
        out += " reachable[" + get_json_property_text(e, "asDefinedInRule") + ":" +
               get_json_property_text(e, "value") + " from " +
               get_json_property_text(e, "matchedFrom") + "]";
      }
    }
    out += "; ";
  }
  return out;
}

TEST(Reachability, Cases) {
  // Two chains leave src/a/x: one through src/a/y to src/a/w, the other through src/b/z to
  // src/b/v.
  const std::string_view kGraph =
      R"([{"source":"src/a/x","dependencies":[{"resolved":"src/a/y"},{"resolved":"src/b/z"}]},)"
      R"({"source":"src/a/y","dependencies":[{"resolved":"src/a/w"}]},{"source":"src/a/w"},)"
      R"({"source":"src/b/z","dependencies":[{"resolved":"src/b/v"}]},{"source":"src/b/v"}])";
  // No from key is set here, so `module_path` serves as the from side. As a required rule it
  // writes both `reaches` on x and `reachable` on w.
  AnalysisRule with_module;
  with_module.name = "m";
  with_module.has_module = true;
  with_module.module_path = "^src/a/x";
  with_module.to_path = "w$";
  with_module.to_reachable = true;
  struct Case {
    const char* name;
    AnalysisRuleSet rules;
    std::string want;
  };
  // In the first case x captures "a", so the to side becomes ^src/a/ and z in src/b is left out
  // although x reaches it. An unmet rule still writes an entry: y gets false, named after z, the
  // first module in the list matching ^src/b. No entry at all appears when the from side matches
  // nothing, or when w is the sole module on both sides.
  const Case cases[] = {
      {"a capture of the from side fills the to side",
       {{reach_rule("same", "^src/([^/]+)/", "^src/$1/", true)}, {}, {}},
       "src/a/x reaches[same: src/a/y/1 src/a/w/2]; src/a/y reaches[same: src/a/w/1]; src/a/w; "
       "src/b/z reaches[same: src/b/v/1]; src/b/v; "},
      {"the first from-module examined is named, any one may reach",
       {{reach_rule("r", "^src/(a/w|a/x)", "v$", false)}, {}, {}},
       "src/a/x; src/a/y; src/a/w; src/b/z; src/b/v reachable[r:true from src/a/x]; "},
      {"nothing on the from side",
       {{reach_rule("r", "^nothing", "", false)}, {}, {}},
       "src/a/x; src/a/y; src/a/w; src/b/z; src/b/v; "},
      {"unnamed rules share one entry",
       {{reach_rule(std::nullopt, "^src/a/x", "y$", true),
         reach_rule(std::nullopt, "^src/a/x", "z$", true)},
        {},
        {}},
       "src/a/x reaches[unnamed: src/a/y/1 src/b/z/1]; src/a/y; src/a/w; src/b/z; src/b/v; "},
      {"a required rule with a module restriction writes both sides",
       {{}, {}, {with_module}},
       "src/a/x reaches[m: src/a/w/2]; src/a/y; src/a/w reachable[m:true from src/a/x]; "
       "src/b/z; src/b/v; "},
      {"a from-module never reaches itself",
       {{reach_rule("self", "^src/a/w", "w$", false)}, {}, {}},
       "src/a/x; src/a/y; src/a/w; src/b/z; src/b/v; "},
      {"not reached",
       {{reach_rule("r", "^src/b", "y$", false)}, {}, {}},
       "src/a/x; src/a/y reachable[r:false from src/b/z]; src/a/w; src/b/z; src/b/v; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonArray values = json_list(kGraph);
    derive_reachability(values, c.rules);
    EXPECT_EQ(reach_summary(values), c.want);
  }
}

TEST(Reachability, AGraphFilterLimitsTheChains) {
  JsonArray values =
      json_list(R"([{"source":"a","dependencies":[{"resolved":"mid"}]},)"
                R"({"source":"mid","dependencies":[{"resolved":"end"}]},{"source":"end"}])");
  AnalysisRule r = reach_rule("r", "^a$", "", true);
  auto filter = std::make_shared<GraphIndexFilter>();
  // Chains may continue only through modules matching ^a$. mid is reached directly from a, but the
  // chain stops there, so end is not reached and its entry says false. Both rules carry the same
  // key and filter, which tests the limit for `reaches` and for `reachable`.
  filter->chains_through_state = GraphIndexFilter::ChainsThrough::kPattern;
  filter->chains_through = get_cached_pattern("^a$");
  r.graph_key = R"({"chainsThrough":"^a$"})";
  r.graph_filter = filter;
  AnalysisRule reached = reach_rule("q", "^a$", "", false);
  reached.graph_key = r.graph_key;
  reached.graph_filter = filter;
  derive_reachability(values, {{r, reached}, {}, {}});
  EXPECT_EQ(reach_summary(values),
            "a reaches[r: mid/1]; mid reachable[q:true from a]; end reachable[q:false from a]; ");
  // The reaches entry stands before the reachable one, with the path's steps.
  JsonArray plain = json_list(R"([{"source":"a","dependencies":[{"resolved":"b"}]},)"
                              R"({"source":"b","dependencies":[{"resolved":"a"}]}])");
  // Empty patterns match each module, so both modules are on both sides. a's own way back through
  // b is not reported, and its `reachable` entry names b, since a does not count as a from-module
  // for itself.
  derive_reachability(plain,
                      {{reach_rule("r", "", "", true)}, {{reach_rule("r", "", "", false)}}, {}});
  EXPECT_EQ(text(plain[0]),
            R"({"source":"a","dependencies":[{"resolved":"b"}],"reaches":[{"asDefinedInRule":"r",)"
            R"("modules":[{"source":"b","via":[{"name":"b","dependencyTypes":[]}]}]}],)"
            R"("reachable":[{"value":true,"asDefinedInRule":"r","matchedFrom":"b"}]})");
}

TEST(Reachability, ViolationKeyTexts) {
  // A number is read as its text, so 2 gives "2", and a missing `to` reads "undefined".
  EXPECT_EQ(violation_key_texts(json(R"({"from":"a","to":2,"rule":{"name":"n"}})")),
            (ViolationKeyTexts{"a", "2", std::string("n")}));
  // A rule without a name gives the text "undefined", while a violation without a rule gives no
  // name at all. The two keys must stay distinct.
  EXPECT_EQ(violation_key_texts(json(R"({"from":"a","rule":{}})")),
            (ViolationKeyTexts{"a", "undefined", std::string("undefined")}));
  EXPECT_EQ(violation_key_texts(json(R"({"from":"a","to":"b"})")),
            (ViolationKeyTexts{"a", "b", std::nullopt}));
}

TEST(Followable, CoreUnresolvableAndNotFollowed) {
  struct Case {
    const char* value;
    bool want;
  };
  // The flags are judged by truthiness, not presence: 1 and "y" count as set, 0 and "" do not. A
  // value that is no object has none of the flags and is followable.
  const Case cases[] = {
      {R"({"source":"a"})", true},
      {R"({"coreModule":true})", false},
      {R"({"couldNotResolve":1})", false},
      {R"({"matchesDoNotFollow":"y"})", false},
      {R"({"coreModule":0,"couldNotResolve":""})", true},
      {R"("text")", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(is_followable_value(json(c.value)), c.want);
  }
}

}  // namespace
}  // namespace aw::rules
