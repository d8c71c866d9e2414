/*
 * Checks slice rules from the bottom up: first how patterns compile and name plain strings, then
 * how rules written as JSON shorten and filter those names. Small graphs built by hand then go
 * through member collection, the graph filter and whole rule evaluations. The search for findings
 * is also tested alone, on slice numbers and arcs, which makes cycles easy to set up. The slice
 * model comes last. Most expectations compare complete texts or lists, so order and wording are
 * part of what is fixed here.
 */
#include "rules/slices.h"

#include <gtest/gtest.h>

#include "rules/testing/architecture.h"

namespace aw::rules {
namespace {

using testing::dotnet_type;
using testing::slice_rules;
using testing::ts_module;

// Uses `EXPECT_TRUE` because the `ASSERT_` macros return without a value and so cannot stand in a
// function that returns one. After a failure the empty pattern lets the test run on.
CompiledSlicePattern compiled(std::string_view pattern) {
  auto c = compile_slice_pattern(pattern);
  EXPECT_TRUE(std::holds_alternative<CompiledSlicePattern>(c)) << pattern;
  return std::holds_alternative<CompiledSlicePattern>(c) ? std::get<CompiledSlicePattern>(c)
                                                         : CompiledSlicePattern{};
}

// Turns the three outcomes into text, so one table can cover them all. "named:" with nothing after
// it is a slice with an empty name, which is not the same as "none".
std::string slice_text(const SliceName& n) {
  if (const auto* named = std::get_if<SliceNamed>(&n)) {
    return "named:" + named->name;
  }
  return std::holds_alternative<SliceNoMatch>(n) ? "none" : "unclear";
}

// The last pattern holds two double markers and the third mixes both kinds; each has its own
// reason, and the mix is tested for first.
TEST(SlicePatterns, RefusedPatternsGiveTheirReason) {
  struct Case {
    std::string_view pattern, reason;
  } cases[] = {
      {"", "Patterns for Slices have to contain (*) or (**)."},
      {"MyApp.Orders", "Patterns for Slices have to contain (*) or (**)."},
      {"a.(*).(**)", "Patterns for Slices can't contain both (*) and (**)."},
      {"a.(**).b.(**)", "Patterns for Slices can contain (**) only once."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto r = compile_slice_pattern(c.pattern);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), c.reason);
  }
}

TEST(SlicePatterns, CompiledFormAndSeparator) {
  CompiledSlicePattern one = compiled("MyApp.(*).Domain");
  // ".Domain" is gone: a "(*)" pattern is cut after its marker and ends with the separator.
  EXPECT_EQ(one.text, "MyApp.(**).");
  EXPECT_EQ(one.prefix, "MyApp.");
  EXPECT_EQ(one.suffix, ".");
  EXPECT_EQ(one.separator, '.');
  CompiledSlicePattern path = compiled("src/features/(**)/index.ts");
  // The slash wins over the dot in "index.ts".
  EXPECT_EQ(path.separator, '/');
  EXPECT_EQ(path.suffix, "/index.ts");
}

// The cases come in pairs that differ in one detail. "MyApp.(**).Domain" refuses a key that goes
// on with ".Entities", while the same pattern with a final dot accepts it. "A.(**).B" on "A.B" is
// unclear, since the prefix has already used up the dot that the suffix needs.
TEST(SlicePatterns, NamesAKey) {
  struct Case {
    std::string_view pattern, key, want;
  } cases[] = {
      {"MyApp.(*)", "MyApp.Orders.Domain", "named:Orders.Domain"},
      {"MyApp.(**)", "MyApp.Orders.Domain", "named:Orders.Domain"},
      {"MyApp.(*).Domain", "MyApp.Orders.Domain", "named:Orders.Domain"},
      {"MyApp.(**).Domain", "MyApp.Orders.Domain", "named:Orders"},
      {"MyApp.(**).Domain", "MyApp.Orders.Domain.Entities", "none"},
      {"MyApp.(**).Domain.", "MyApp.Orders.Domain.Entities", "named:Orders"},
      {"..Orders.(**)", "Shop.Orders.Api", "named:Api"},
      {"A.(**).B", "A.B", "unclear"},
      {"src/features/(**)/index.ts", "src/features/cart/index.ts", "named:cart"},
      {"src/features/(**)/index.ts", "src/features/cart/util.ts", "none"},
      {"src/(*)", "src/app/shell/main.ts", "named:app/shell/main.ts"},
      {"(**)", "", "named:"},
      {"MyApp.(**)", "", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + std::string(c.key));
    EXPECT_EQ(slice_text(name_slice(compiled(c.pattern), c.key)), c.want);
  }
}

TEST(SlicePatterns, SegmentsIgnoreAndWhere) {
  // The cases below refer to these rules by position, so new ones belong at the end.
  auto rules = slice_rules(R"j([
    {"name":"seg","matching":"MyApp.(*)","segments":1,"should":["notDependOnEachOther"]},
    {"name":"path","matching":"src/(*)","segments":1,"should":["notDependOnEachOther"]},
    {"name":"ign","matching":"MyApp.(*)","segments":1,"ignore":["Orders"],
     "should":["notDependOnEachOther"]},
    {"name":"ign-long","matching":"MyApp.(*)","segments":1,"ignore":["Orders.Domain"],
     "should":["notDependOnEachOther"]},
    {"name":"where","matching":"(**)","where":"^core","should":["notDependOnEachOther"]},
    {"name":"bad","matching":"(**)","where":"(","should":["notDependOnEachOther"]}
  ])j");
  ASSERT_EQ(rules.size(), 6U);
  // A `want` of "-" stands for a member without a slice. Rules 2 and 3 differ only in the ignored
  // name: "Orders" equals the shortened name and drops the member, "Orders.Domain" does not.
  struct Case {
    std::size_t rule;
    std::string_view key, want;
  } cases[] = {
      {0, "MyApp.Orders.Domain", "Orders"}, {1, "src/app/shell/main.ts", "app"},
      {2, "MyApp.Orders.Domain", "-"},      {3, "MyApp.Orders.Domain", "Orders"},
      {4, "core-api", "core-api"},          {4, "shared-core", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const config::SliceRule& rule = rules[c.rule];
    auto r = assign_slice(compiled(rule.matching), rule, c.key, c.key);
    // An error must stop the test here, because the next line reads the value.
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->value_or("-"), c.want);
  }
  // "(**)" names any key, so the evaluation gets as far as the broken `where` pattern.
  auto bad = assign_slice(compiled("(**)"), rules[5], "x", "x");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "rule `bad`: `(` is not a valid pattern");
  // `slice_of_path` compiles the pattern itself and reports the path as the member that cannot be
  // assigned.
  auto unclear = slice_of_path(
      slice_rules(R"j([{"name":"u","matching":"A.(**).B","should":["beFreeOfCycles"]}])j")[0],
      "A.B");
  ASSERT_FALSE(unclear.has_value());
  EXPECT_EQ(
      unclear.error().message,
      "rule `u`: \"A.B\" is not clearly assignable to a slice with the pattern: \"A.(**).B\"; "
      "make the pattern's postfix occur after its prefix in every matching namespace");
  EXPECT_TRUE(is_path_slice_rule(rules[1]));
  EXPECT_FALSE(is_path_slice_rule(rules[0]));
}

// Two .NET types, a referenced one, TypeScript modules with namespaces, and modules that never
// take part.
model::GraphDocument members_document() {
  model::GraphDocument d;
  d.code.emplace();
  // Added before the type it depends on, although it sorts after it by name; the expected lists
  // thus show that the order comes from the index and not from the document.
  d.code->types.push_back(dotnet_type("Shop.Orders.Order", "Shop.Orders", {"Shop.Billing.Bill"}));
  d.code->types.push_back(dotnet_type("Shop.Billing.Bill", "Shop.Billing"));
  model::TypeElement referenced = dotnet_type("System.String", "System");
  referenced.referenced = true;
  d.code->types.push_back(referenced);
  // Has no namespace, so its key is empty, but it is still a member.
  d.code->types.push_back(dotnet_type("Global", std::nullopt));
  d.modules.push_back(ts_module("src/a.ts", {"src/b.ts", "src/c.ts"}));
  // Only the first of the two namespaces may serve as a key. The next module gets none, which
  // leaves it out of dotted patterns.
  d.modules.back().namespaces = std::vector<std::string>{"App.A", "Other"};
  d.modules.push_back(ts_module("src/b.ts", {"src/a.ts"}));
  // Each of the next three modules breaks one condition for taking part: a core module, one that
  // is not followed, and one whose language is .NET.
  model::Module core = ts_module("fs", {});
  core.core_module = true;
  d.modules.push_back(core);
  model::Module unfollowed = ts_module("node_modules/x/index.js", {});
  unfollowed.followable = false;
  d.modules.push_back(unfollowed);
  model::Module dotnet = ts_module("Shop.csproj", {});
  dotnet.language = model::Language::kDotnet;
  d.modules.push_back(dotnet);
  return d;
}

TEST(SliceMembers, TypesFirstThenTheModulesThatTakePart) {
  // The document is a local of its own because the index holds pointers to modules and needs them
  // to stay alive.
  model::GraphDocument d = members_document();
  CodeLayerIndex index = index_code_layer(d);
  std::vector<std::string> got;
  for (const SliceMember& m : collect_slice_members(index, '/', nullptr)) {
    got.push_back(std::string(m.source) + "=" + std::string(m.key) + (m.is_type ? " type" : ""));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"Global= type", "Shop.Billing.Bill=Shop.Billing type",
                                           "Shop.Orders.Order=Shop.Orders type",
                                           "src/a.ts=src/a.ts", "src/b.ts=src/b.ts"}));
  // With '.' a module is keyed by its first namespace; one without namespaces is left out.
  auto dotted = collect_slice_members(index, '.', nullptr);
  // The three types and "src/a.ts"; "src/b.ts" has no namespace.
  ASSERT_EQ(dotted.size(), 4U);
  EXPECT_EQ(dotted.back().key, "App.A");
}

TEST(SliceMembers, GraphFilterRedirectsAndDrops) {
  model::GraphDocument d;
  d.modules.push_back(ts_module("src/a.ts", {"src/a-impl.ts", "src/b.ts", "src/c.ts"}));
  d.modules.push_back(ts_module("src/only.ts", {"src/only-impl.ts"}));
  // Both redirects match "src/only-impl.ts", and the first one must win: it leads back to
  // "src/only.ts" itself, whereas the second would yield "src/a.ts" as a target.
  auto rules = slice_rules(R"j([{"name":"g","matching":"src/(*)","should":["notDependOnEachOther"],
      "graph":{"redirect":[{"to":"only-impl","into":"src/only.ts"},{"to":"-impl","into":"src/a.ts"}],"modulesNot":"c\\.ts",
               "ignore":[{"to":"nothing-here"}]}}])j");
  ASSERT_EQ(rules.size(), 1U);
  CompiledGraphFilter filter = compile_graph_filter(*rules[0].graph);
  // Of the three dependencies, "src/a-impl.ts" is redirected to the module itself and dropped, and
  // "src/c.ts" falls to `modulesNot`, so one is left.
  auto targets = filtered_dependency_targets(d.modules[0], &filter);
  EXPECT_EQ(targets, (std::vector<std::string_view>{"src/b.ts"}));
  // The only dependency redirected into the module itself leaves no target.
  EXPECT_TRUE(filtered_dependency_targets(d.modules[1], &filter).empty());
  // Without a filter the same dependency is returned as it stands.
  EXPECT_EQ(filtered_dependency_targets(d.modules[1], nullptr).size(), 1U);
}

TEST(SliceRules, EdgesBetweenSlicesFindingsAndVacuity) {
  model::GraphDocument d;
  // a1, a2 in slice a; b1, b2 in b; x outside every slice.
  d.modules.push_back(ts_module("src/a/a1.ts", {"src/b/b1.ts", "src/b/b2.ts", "src/a/a2.ts"}));
  d.modules.push_back(ts_module("src/a/a2.ts", {"src/a/a1.ts", "lib/x.ts"}));
  d.modules.push_back(ts_module("src/b/b1.ts", {"src/a/a2.ts"}));
  d.modules.push_back(ts_module("src/b/b2.ts", {}));
  d.modules.push_back(ts_module("lib/x.ts", {"src/a/a1.ts"}));
  CodeLayerIndex index = index_code_layer(d);
  // One segment turns "a/a1.ts" into the slice "a". The two rules on "app/" match no module and
  // differ only in `allowEmpty`.
  auto rules = slice_rules(R"j([
    {"name":"s","matching":"src/(*)","segments":1,"should":["beFreeOfCycles","notDependOnEachOther"]},
    {"name":"none","matching":"app/(*)","should":["notDependOnEachOther"]},
    {"name":"none-ok","matching":"app/(*)","allowEmpty":true,"should":["notDependOnEachOther"]}
  ])j");
  ASSERT_EQ(rules.size(), 3U);
  auto out = evaluate_slice_rule(index, rules[0]);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  // Sorted by slices, the cycle of "a" and "b" falls between the findings for "a" and for "b",
  // although `should` lists cycles first.
  ASSERT_EQ(out->findings.size(), 3U);
  using E = std::vector<MemberEdge>;
  // The edge from a1 to a2 stays within the slice and the one from a2 to "lib/x.ts" leaves all
  // slices, so neither is listed.
  EXPECT_EQ(out->findings[0].slices, (std::vector<std::string>{"a"}));
  EXPECT_EQ(out->findings[0].edges,
            (E{{"src/a/a1.ts", "src/b/b1.ts"}, {"src/a/a1.ts", "src/b/b2.ts"}}));
  EXPECT_EQ(out->findings[1].condition, config::SliceCondition::kBeFreeOfCycles);
  // Two edges from "a" to "b" and one back.
  EXPECT_EQ(out->findings[1].edges.size(), 3U);
  EXPECT_EQ(out->findings[2].slices, (std::vector<std::string>{"b"}));
  EXPECT_EQ(out->findings[2].edges, (E{{"src/b/b1.ts", "src/a/a2.ts"}}));
  EXPECT_FALSE(out->vacuous);
  EXPECT_EQ(out->slices.at("a").size(), 2U);

  auto none = evaluate_slice_rule(index, rules[1]);
  ASSERT_TRUE(none.has_value());
  // No slices and no `allowEmpty` make the rule vacuous, which is reported apart from findings.
  EXPECT_TRUE(none->vacuous);
  EXPECT_TRUE(none->findings.empty());
  EXPECT_FALSE(evaluate_slice_rule(index, rules[2])->vacuous);
}

TEST(SliceRules, GraphOnDotnetSlicesAndUnmatchedIgnores) {
  model::GraphDocument d = members_document();
  // An edge outside "src/", so no slice of the rules below contains it.
  d.modules.push_back(ts_module("lib/p.ts", {"lib/q.ts"}));
  d.modules.push_back(ts_module("lib/q.ts", {}));
  CodeLayerIndex index = index_code_layer(d);
  // Entries are reported by position, so the order of the ignore lists matters to the expectations
  // below.
  auto rules = slice_rules(R"j([
    {"name":"types","matching":"Shop.(*)","should":["notDependOnEachOther"],
     "graph":{"ignore":[{"to":"x"}]}},
    {"name":"mods","matching":"src/(*)","should":["notDependOnEachOther"],
     "graph":{"ignore":[{"to":"nowhere"},{"from":"lib/p","to":"lib/q"},{"to":"c\\.ts"}],
              "modulesNot":"c\\.ts"}},
    {"name":"mods-ok","matching":"src/(*)","allowEmpty":true,"should":["notDependOnEachOther"],
     "graph":{"ignore":[{"to":"nowhere"}]}}
  ])j");
  ASSERT_EQ(rules.size(), 3U);
  // The error names the first type in index order that gets a slice, "Shop.Billing.Bill".
  auto types = evaluate_slice_rule(index, rules[0]);
  ASSERT_FALSE(types.has_value());
  EXPECT_EQ(types.error().message,
            "rule `types`: `graph` narrows module imports, but the rule slices .NET types "
            "(\"Shop.Billing.Bill\"), which are joined by type dependencies; remove `graph`, or "
            "match only TypeScript, JavaScript or Python modules");
  // The same document still holds .NET types, but "src/(*)" assigns them no slice, so `graph` is
  // accepted here.
  auto mods = evaluate_slice_rule(index, rules[1]);
  ASSERT_TRUE(mods.has_value()) << mods.error().message;
  // Entry 1 matches an edge outside every slice, entry 2 one into an excluded module.
  EXPECT_EQ(mods->unmatched_ignores, (std::vector<std::size_t>{0}));
  // `allowEmpty` also silences the report on unused ignore entries, even though this one matches
  // nothing.
  EXPECT_TRUE(evaluate_slice_rule(index, rules[2])->unmatched_ignores.empty());
}

TEST(SliceFindings, OrderOfConditionsAndCycles) {
  // Each arc carries one member edge with a text of its own, so the edge count of a finding equals
  // the number of its arcs.
  auto deps = [](std::initializer_list<std::pair<std::size_t, std::size_t>> arcs) {
    SliceDependencyMap m;
    for (auto [f, t] : arcs) {
      m[{f, t}].insert({"m" + std::to_string(f), "m" + std::to_string(t)});
    }
    return m;
  };
  using C = config::SliceCondition;
  const C kNot = C::kNotDependOnEachOther;
  const C kCycles = C::kBeFreeOfCycles;
  // Writes a finding as its condition, the joined slice names and the edge count, such as
  // "cycle(ab:2)".
  auto text = [](const std::vector<SliceFinding>& fs) {
    std::string out;
    for (const SliceFinding& f : fs) {
      out += f.condition == C::kBeFreeOfCycles ? "cycle(" : "dep(";
      for (const auto& s : f.slices) {
        out += s;
      }
      out += ":" + std::to_string(f.edges.size()) + ") ";
    }
    return out;
  };
  std::vector<std::string> ab{"a", "b"};
  // This call and the next swap the conditions and expect the same text: the order comes from the
  // sort, not from the list.
  EXPECT_EQ(text(find_slice_findings(ab, deps({{0, 1}, {1, 0}}), {kCycles, kNot})),
            "dep(a:1) cycle(ab:2) dep(b:1) ");
  EXPECT_EQ(text(find_slice_findings(ab, deps({{0, 1}, {1, 0}}), {kNot, kCycles})),
            "dep(a:1) cycle(ab:2) dep(b:1) ");
  EXPECT_EQ(text(find_slice_findings(ab, {}, {kNot, kCycles})), "");
  std::vector<std::string> abcd{"a", "b", "c", "d"};
  // "d" depends on the cycle but cannot be reached from it, so neither the slice nor its edge is
  // part of the finding.
  EXPECT_EQ(text(find_slice_findings(abcd, deps({{0, 1}, {1, 2}, {2, 0}, {3, 0}}), {kCycles})),
            "cycle(abc:3) ");
  // The arc from 0 to 2 joins the two cycles in one direction only; they stay separate and neither
  // counts it.
  EXPECT_EQ(
      text(find_slice_findings(abcd, deps({{0, 1}, {1, 0}, {0, 2}, {2, 3}, {3, 2}}), {kCycles})),
      "cycle(ab:2) cycle(cd:2) ");
  // A condition given twice is reported twice; repeats are not merged.
  EXPECT_EQ(text(find_slice_findings(ab, deps({{0, 1}}), {kNot, kNot})), "dep(a:1) dep(a:1) ");
  // A long chain closed into one cycle needs no deep call stack.
  std::vector<std::string> many;
  SliceDependencyMap chain;
  // Each slice depends on the next, and the remainder leads the last one back to 0, so the search
  // goes 100000 nodes deep before it closes the cycle.
  for (std::size_t i = 0; i < 100000; ++i) {
    many.push_back(std::to_string(i));
    chain[{i, (i + 1) % 100000}].insert({"x", "y"});
  }
  EXPECT_EQ(find_slice_findings(many, chain, {kCycles}).size(), 1U);
}

// With packages the prefix is put back in front of the name, which gives "MyApp.Orders.Domain";
// without them the slice is just "Orders.Domain".
TEST(SliceModel, PackagesStarCountAndBarePattern) {
  model::GraphDocument d;
  d.code.emplace();
  d.code->types.push_back(
      dotnet_type("MyApp.Orders.Domain.Order", "MyApp.Orders.Domain", {"MyApp.Billing.Bill"}));
  CodeLayerIndex index = index_code_layer(d);
  auto with = build_slice_model(index, "MyApp.(*)", WithPackages::kYes, "reporterOptions.plantuml");
  ASSERT_TRUE(with.has_value());
  EXPECT_EQ(with->slices.begin()->first, "MyApp.Orders.Domain");
  EXPECT_EQ(with->star_count, std::optional<std::size_t>(1));
  EXPECT_EQ(with->package_prefix, std::optional<std::string>("MyApp."));
  // The target is no type of this graph, yet it stays in the model: targets are copied as they are
  // and not checked against the members.
  EXPECT_EQ(with->member_targets.at("MyApp.Orders.Domain.Order"),
            std::vector<std::string>{"MyApp.Billing.Bill"});
  auto without = build_slice_model(index, "MyApp.(**)", WithPackages::kNo, "label");
  ASSERT_TRUE(without.has_value());
  EXPECT_EQ(without->slices.begin()->first, "Orders.Domain");
  // A pattern with "(**)" has no star count at all, which is not the same as a count of zero.
  EXPECT_FALSE(without->star_count.has_value());
  auto bad = build_slice_model(index, "MyApp", WithPackages::kNo, "reporterOptions.plantuml");
  ASSERT_FALSE(bad.has_value());
  // The label takes the place of the rule name, so the message points to the option that held the
  // pattern.
  EXPECT_EQ(bad.error().message, "rule `reporterOptions.plantuml`: `MyApp` is not a valid pattern");
}

}  // namespace
}  // namespace aw::rules
