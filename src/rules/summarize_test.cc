/*
 * Checks how verdicts on module and folder values become violation records, and how options and
 * rule sets are summarized, by feeding small JSON texts through the real functions and comparing
 * exact results. Cases that go through evaluate follow one path: rules are parsed and prepared,
 * validation writes verdicts into the module values, collection reads them, and identity is set
 * last. The order matters because collection reads what validation left in the same array. The
 * identity index is checked against a plain scan with is_same_violation, and the text form of a
 * rule set against its object form.
 */
#include "rules/summarize.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/violation_id.h"
#include "rules/evaluate.h"
#include "rules/known.h"
#include "rules/report_view.h"
#include "rules/testing/values.h"
#include "rules/validate.h"

namespace aw::rules {
namespace {

using testing::json;
using testing::json_list;
using testing::text;

// Owns the parsed rules together with what was prepared from them.
struct Rules {
  std::vector<config::Rule> forbidden, allowed, required;
  PreparedRuleSet prepared;
  // The result holds spans into this object's vectors, so it must not outlive the object, and the
  // vectors must not change while it is in use.
  ConfiguredRules configured() const { return {forbidden, allowed, required}; }
};

// Builds the rules on the heap, so handing the pointer to the caller leaves the vectors where they
// were when the rule set was prepared from them.
std::unique_ptr<Rules> rules_of(std::string_view source) {
  auto out = std::make_unique<Rules>();
  JsonValue v = json(source);
  // Pairs each key with the vector it fills. A key the source leaves out is expected to give an
  // empty list rather than an error. A list that fails to parse marks the test failed, but the
  // loop goes on with that vector empty.
  for (auto [key, into] :
       {std::pair{"forbidden", &out->forbidden}, std::pair{"allowed", &out->allowed},
        std::pair{"required", &out->required}}) {
    auto list = config::rule_list_from_key(v.as_object(), key);
    EXPECT_TRUE(list.has_value()) << key;
    if (list.has_value()) {
      *into = std::move(*list);
    }
  }
  // Runs after the loop because it takes the filled vectors.
  out->prepared =
      prepare_rule_set(out->forbidden, out->allowed, out->required, model::Severity::kWarn);
  return out;
}

// Validates the modules, collects their violations and gives each its identity.
JsonArray evaluate(JsonArray& modules, const Rules& rules) {
  // Writes the verdicts into the caller's modules, so a module list should be parsed anew for each
  // rule set; verdicts of an earlier run would otherwise still be there.
  validate_modules_parallel(modules, true, rules.prepared, LanguageGroups{});
  ConfiguredRules configured = rules.configured();
  JsonArray violations = collect_violations(modules, &configured);
  // Needs the modules as well as the violations: the id of an edge violation includes the
  // dependency kind, which is looked up in the module values.
  assign_violation_identity(violations, modules, configured);
  return violations;
}

// Renders each violation as "type from>to rule", then fix and decision where present, for example
// "module a.ts>a.ts o fix=remove it decision=adr:12; ". Severity and id are left out, so tests
// that care about those look at them separately. Each violation must have a rule.
std::string listed(const JsonArray& violations) {
  std::string out;
  for (const JsonValue& v : violations) {
    out += get_json_property_text(v, "type") + " " + get_json_property_text(v, "from") + ">" +
           get_json_property_text(v, "to") + " " + get_json_property_text(*v.find("rule"), "name");
    if (v.find("fix") != nullptr) {
      out += " fix=" + get_json_property_text(v, "fix");
    }
    if (v.find("decision") != nullptr) {
      out += " decision=" + get_json_property_text(v, "decision");
    }
    out += "; ";
  }
  return out;
}

// Two modules that depend on each other. Both edges record the same cycle, starting from a
// different member, and their kinds differ (import and call). Only the first dependency has a
// module text, which is what a record shows as unresolvedTo.
constexpr std::string_view kTwo =
    R"([{"source":"a.ts","dependencies":[{"resolved":"b.ts","module":"./b","dependencyTypes":["local"],)"
    R"("dependencyKind":"import","circular":true,"cycle":[{"name":"b.ts","dependencyTypes":["local"]},)"
    R"({"name":"a.ts","dependencyTypes":["local"]}]}],"orphan":false},)"
    R"({"source":"b.ts","dependencies":[{"resolved":"a.ts","dependencyTypes":["local"],)"
    R"("dependencyKind":"call","circular":true,"cycle":[{"name":"a.ts","dependencyTypes":["local"]},)"
    R"({"name":"b.ts","dependencyTypes":["local"]}]}],"orphan":false}])";

TEST(CollectViolations, RecordsByTypeInOrderWithIdentity) {
  // In the first case the error on b.ts comes before the info on a.ts, although a.ts is the first
  // module. In the cycle case both edges match, but their sorted cycle names are equal, so one
  // record remains. The comment "see adr:12 and plan:x" holds two references and the first becomes
  // the decision. In the allowed case only a.ts matches the rule, so the edge from b.ts is the one
  // reported.
  struct Case {
    const char* label;
    const char* rules;
    const char* expected;
  } cases[] = {
      {"dependency violations sorted by severity then name",
       R"({"forbidden":[{"name":"z","severity":"info","from":{"path":"^a"}},{"name":"y","severity":"error","from":{"path":"^b"}}]})",
       "dependency b.ts>a.ts y; dependency a.ts>b.ts z; "},
      {"a cycle rule keeps one violation per cycle",
       R"({"forbidden":[{"name":"c","severity":"error","to":{"circular":true}}]})",
       "cycle a.ts>b.ts c; "},
      {"module violation repeats its source",
       R"({"forbidden":[{"name":"o","from":{"orphan":false},"fix":"remove it","comment":"see adr:12 and plan:x"}]})",
       "module a.ts>a.ts o fix=remove it decision=adr:12; module b.ts>b.ts o fix=remove it "
       "decision=adr:12; "},
      {"not-in-allowed takes fix and decision from the first allowed rule",
       R"({"allowed":[{"from":{"path":"^a"},"fix":"narrow","comment":"plan:split-up"}]})",
       "dependency b.ts>a.ts not-in-allowed fix=narrow decision=plan:split-up; "},
      {"required rule", R"({"required":[{"name":"r","module":{"path":"^a"},"to":{"path":"^c"}}]})",
       "module a.ts>a.ts r; "},
  };
  for (const Case& c : cases) {
    auto rules = rules_of(c.rules);
    // Parsed inside the loop because evaluate changes the modules.
    JsonArray modules = json_list(kTwo);
    EXPECT_EQ(listed(evaluate(modules, *rules)), c.expected) << c.label;
  }
}

TEST(CollectViolations, DependencyRecordKeysAndId) {
  auto rules = rules_of(R"({"forbidden":[{"name":"n","from":{"path":"^a"}}]})");
  JsonArray modules = json_list(kTwo);
  JsonArray v = evaluate(modules, *rules);
  ASSERT_EQ(v.size(), 1U);
  // Compares the whole text, so the order of the keys is checked too. The rule gives no severity
  // and the record shows warn; the id is computed from the rule name, both ends and the edge's
  // kind.
  EXPECT_EQ(text(v[0]),
            R"({"type":"dependency","from":"a.ts","to":"b.ts","unresolvedTo":"./b",)"
            R"("dependencyTypes":["local"],"rule":{"severity":"warn","name":"n"},"id":")" +
                model::compute_violation_id("n", "a.ts", "b.ts", "import") + "\"}");
}

TEST(CollectViolations, EdgeKindIsTheLastDependencyOfTheEdgeAndModuleIdsHaveNone) {
  auto rules = rules_of(
      R"({"forbidden":[{"name":"n","from":{"path":"^a"}},{"name":"m","from":{"orphan":false}}]})");
  // Both dependencies of a lead to b, first as import and then as call, so the kind in the edge's
  // id must be call. Module b is an orphan, which keeps rule m from matching it.
  JsonArray modules = json_list(
      R"([{"source":"a","orphan":false,"dependencies":[{"resolved":"b","dependencyKind":"import"},)"
      R"({"resolved":"b","dependencyKind":"call"}]},{"source":"b","orphan":true,"dependencies":[]}])");
  JsonArray v = evaluate(modules, *rules);
  ASSERT_EQ(v.size(), 2U);  // the two dependencies of one edge are one violation
  // Severities are equal, so m sorts before n. A module violation has its source on both sides and
  // an empty kind.
  EXPECT_EQ(get_json_property_text(v[0], "id"), model::compute_violation_id("m", "a", "a", ""));
  EXPECT_EQ(get_json_property_text(v[1], "id"), model::compute_violation_id("n", "a", "b", "call"));
  // An id looked up through ViolationIds must equal the one already stored on the violation, since
  // known violations are matched by that text.
  ViolationIds ids(modules, v);
  EXPECT_EQ(ids.id_of(v[0]), get_json_property_text(v[0], "id"));
}

TEST(CollectViolations, ReachabilityAndFolderRecords) {
  auto rules = rules_of(
      R"({"forbidden":[{"name":"r","from":{"path":"^a"},"to":{"reachable":true,"path":"^c"}},)"
      R"({"name":"u","scope":"folder","to":{"moreUnstable":true}}]})");
  // The reachability results are given as input instead of being computed from a graph. The
  // reaches entry on a yields the record a>c with its via path, and the reachable entry on c
  // yields a module record for c itself.
  JsonArray modules = json_list(
      R"([{"source":"a","dependencies":[],"reaches":[{"asDefinedInRule":"r","modules":[)"
      R"({"source":"c","via":[{"name":"b","dependencyTypes":[]},{"name":"c","dependencyTypes":[]}]}]}]},)"
      R"({"source":"c","dependencies":[],"reachable":[{"value":true,"asDefinedInRule":"r","matchedFrom":"a"}]}])");
  JsonArray again = evaluate(modules, *rules);
  ConfiguredRules configured = rules->configured();
  EXPECT_EQ(listed(again), "reachability a>c r; module c>c r; ");
  EXPECT_EQ(text(*again[0].find("via")),
            R"([{"name":"b","dependencyTypes":[]},{"name":"c","dependencyTypes":[]}])");

  // The folder value already carries its verdict (valid is false, with the rule listed), so it is
  // collected without a validation step. The dependency is the more unstable side, 0.8 against
  // 0.2, and both numbers end up in metrics.
  JsonArray folders = json_list(
      R"([{"name":"src","instability":0.2,"dependencies":[{"name":"lib","instability":0.8,"valid":false,)"
      R"("rules":[{"severity":"warn","name":"u"}]}]}])");
  // No id is expected here because assign_violation_identity is not called on this result.
  EXPECT_EQ(
      text(collect_folder_violations(folders, &configured, "folder")),
      R"([{"type":"instability","from":"src","to":"lib","rule":{"severity":"warn","name":"u"},)"
      R"("metrics":{"from":{"instability":0.2},"to":{"instability":0.8}}}])");
}

// A chain a -> b -> c with one dependency per edge, for patterns of many rules on one edge.
constexpr std::string_view kChain =
    R"([{"source":"a","orphan":false,"dependencies":[{"resolved":"b","dependencyKind":"import"}]},)"
    R"({"source":"b","orphan":false,"dependencies":[{"resolved":"c","dependencyKind":"import"}]},)"
    R"({"source":"c","orphan":false,"dependencies":[]}])";

// type, edge, rule name and severity of each violation, in order.
std::string kept(const JsonArray& violations) {
  std::string out;
  for (const JsonValue& v : violations) {
    const JsonValue& rule = *v.find("rule");
    out += get_json_property_text(v, "type") + " " + get_json_property_text(v, "from") + ">" +
           get_json_property_text(v, "to") + " " + get_json_property_text(rule, "name") + ":" +
           get_json_property_text(rule, "severity") + "; ";
  }
  return out;
}

TEST(CollectViolations, ManyRulesOnOneEdgeKeepTheFirstOfEachRuleName) {
  struct Case {
    const char* label;
    const char* rules;
    // Known violations to apply before collecting; empty in the cases that test the rules alone.
    std::vector<config::KnownViolation> known;
    const char* expected;
  };
  // Builds a known violation from its edge, rule name and type. No severity or id is given, so it
  // has to match through those values.
  auto known_edge = [](const char* from, const char* to, const char* rule) {
    config::KnownViolation k;
    k.from = from;
    k.to = to;
    k.rule = config::KnownRule{rule, std::nullopt};
    k.extra["type"] = JsonValue("dependency");
    return k;
  };
  // Where several rules of one name hit an edge, the most severe is kept. In the second case y
  // gives warn and info on a>b, leaving warn, but just info on b>c. In the known case k hits a>b
  // as error and as warn: both must be lowered, because one left as it was would sort ahead of the
  // ignored one and be reported. The lowered entry moves to the end, as ignore sorts last.
  const Case cases[] = {
      {"unnamed rules of several severities give one violation per edge, the most severe",
       R"({"forbidden":[{"severity":"info","from":{},"to":{}},{"severity":"warn","from":{},"to":{}},)"
       R"({"severity":"error","from":{},"to":{}},{"severity":"warn","from":{},"to":{}}]})",
       {},
       "dependency a>b unnamed:error; dependency b>c unnamed:error; "},
      {"one name used twice is one rule; distinct names are kept apart",
       R"({"forbidden":[{"name":"x","severity":"warn","from":{},"to":{}},)"
       R"({"name":"y","severity":"warn","from":{"path":"^a"},"to":{}},)"
       R"({"name":"x","severity":"error","from":{},"to":{}},)"
       R"({"name":"y","severity":"info","from":{},"to":{}}]})",
       {},
       "dependency a>b x:error; dependency b>c x:error; dependency a>b y:warn; "
       "dependency b>c y:info; "},
      {"a named and an unnamed rule on the same edge are two violations",
       R"({"forbidden":[{"severity":"warn","from":{"path":"^a"},"to":{}},)"
       R"({"name":"unnamed-not","severity":"warn","from":{"path":"^a"},"to":{}},)"
       R"({"severity":"error","from":{"path":"^a"},"to":{}}]})",
       {},
       "dependency a>b unnamed:error; dependency a>b unnamed-not:warn; "},
      {"a rule named as the unnamed ones joins them",
       R"({"forbidden":[{"name":"unnamed","severity":"info","from":{},"to":{}},)"
       R"({"severity":"warn","from":{},"to":{}}]})",
       {},
       "dependency a>b unnamed:warn; dependency b>c unnamed:warn; "},
      {"a known violation lowers every entry of its rule on its edge, leaving one",
       R"({"forbidden":[{"name":"k","severity":"error","from":{},"to":{}},)"
       R"({"name":"k","severity":"warn","from":{},"to":{}},)"
       R"({"name":"m","severity":"warn","from":{},"to":{}}]})",
       {known_edge("a", "b", "k")},
       "dependency b>c k:error; dependency a>b m:warn; dependency b>c m:warn; "
       "dependency a>b k:ignore; "},
      {"module rules repeat per module and collapse per name",
       R"({"forbidden":[{"name":"o","severity":"warn","from":{"orphan":false}},)"
       R"({"name":"o","severity":"error","from":{"orphan":false}},)"
       R"({"name":"p","severity":"info","from":{"path":"^c","orphan":false}}]})",
       {},
       "module a>a o:error; module b>b o:error; module c>c o:error; module c>c p:info; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto rules = rules_of(c.rules);
    JsonArray modules = json_list(kChain);
    validate_modules_parallel(modules, true, rules->prepared, LanguageGroups{});
    ConfiguredRules configured = rules->configured();
    std::vector<ExpiredItem> expired;
    // The day is passed in as a constant, so the outcome does not depend on when the test runs.
    KnownViolationIndex index = build_known_violation_index(c.known, {2026, 1, 1}, expired);
    // Has to run between validation and collection: it lowers verdicts that validation wrote, and
    // collection copies the resulting severity into the records.
    apply_known_violations(index, modules, &configured);
    EXPECT_EQ(kept(collect_violations(modules, &configured)), c.expected);
  }
}

// The index's candidates decide duplicates as comparing with every value kept before does.
TEST(ViolationIdentityIndex, FindsWhatAScanOfEveryKeptValueFinds) {
  // An absent, an empty and two different names, to check that the index keeps rules apart just as
  // the comparison does.
  const char* const rules[] = {R"({})", R"({"name":""})", R"({"name":"r"})", R"({"name":"s"})"};
  // Includes swapped ends, equal ends, a side that is a number and a side that is absent, since
  // the key treats a present side without text differently from a missing one.
  const char* const sides[] = {R"("from":"a","to":"b")", R"("from":"b","to":"a")",
                               R"("from":"a","to":"a")", R"("from":"a","to":1)", R"("from":"a")"};
  // The first two cycles have the same names in another order, and the third repeats a name, which
  // leaves its key without cycle names.
  const char* const extras[] = {"",
                                R"(,"cycle":[{"name":"a"},{"name":"b"}])",
                                R"(,"cycle":[{"name":"b"},{"name":"a"}])",
                                R"(,"cycle":[{"name":"a"},{"name":"a"}])",
                                R"(,"via":[{"name":"c"}])",
                                R"(,"via":[{"name":"d"}])"};
  std::vector<JsonValue> values;
  std::uint32_t seed = 12345;
  // A small generator with a fixed seed, so a failure can be repeated with the same build. The
  // unsigned arithmetic wraps by definition, and the result comes from the high bits because the
  // low bits of such a generator repeat after short periods.
  auto next = [&seed](std::size_t n) {
    seed = seed * 1103515245U + 12345U;
    return static_cast<std::size_t>((seed >> 16) % n);
  };
  // There are 4 * 5 * 6 = 120 different values, so 600 draws must contain at least 480 repeats.
  // The order of the three draws within the expression is not fixed by the language; the test
  // compares two methods on the same list and so does not depend on it.
  for (int i = 0; i < 600; ++i) {
    values.push_back(json(std::string(R"({"rule":)") + rules[next(4)] + "," + sides[next(5)] +
                          extras[next(6)] + "}"));
  }
  for (IdentityMode mode : {IdentityMode::kDuplicates, IdentityMode::kKnownViolations}) {
    ViolationIdentityIndex index;
    // Points into values, which no longer grows at this stage. A position in this list is the
    // number the index stores for that value.
    std::vector<const JsonValue*> kept_values;
    for (const JsonValue& v : values) {
      bool scanned = false;
      // The reference answer: compares with each value kept so far, without using the index.
      for (const JsonValue* k : kept_values) {
        scanned = scanned || is_same_violation(v, *k);
      }
      bool indexed = false;
      const ViolationIdentityKey key = violation_identity_key(v);
      // Candidates may include values that are not the same violation, so is_same_violation still
      // decides. What must not happen is that a matching value is missing from them.
      for (std::size_t c : index.candidates(key, mode)) {
        indexed = indexed || is_same_violation(v, *kept_values[c]);
      }
      // Stops at the first difference, so the scan and the index go on working from one shared
      // list of kept values.
      ASSERT_EQ(indexed, scanned) << text(v);
      if (!scanned) {
        // The size before push_back is the position the value is about to take, so the insert has
        // to come first.
        index.insert(kept_values.size(), key);
        kept_values.push_back(&v);
      }
    }
  }
}

TEST(CountSeverities, CountsEveryWordIncludingZeros) {
  // An unknown severity word, a rule without a severity and an element that is not an object add
  // to no count. Words with no violations still appear with zero.
  JsonArray v = json_list(
      R"([{"rule":{"severity":"error"}},{"rule":{"severity":"error"}},{"rule":{"severity":"info"}},)"
      R"({"rule":{"severity":"other"}},{"rule":{}},3])");
  EXPECT_EQ(text(JsonValue(count_severities(v))), R"({"error":2,"warn":0,"info":1,"ignore":0})");
}

TEST(SummaryObjects, OptionsUsedAndRuleSetUsed) {
  // Of these options, maxDepth 0, the empty exclude and the empty knownViolations are dropped,
  // while metrics 0.0 stays. The includeOnly object shrinks to its path, and baseDir comes first
  // although it is last in the input.
  JsonObject options = json(R"({"progress":true,"maxDepth":0,"metrics":0.0,"exclude":{},)"
                            R"("knownViolations":[],"includeOnly":{"path":"^src"},"baseDir":"x"})")
                           .take_object();
  EXPECT_EQ(text(JsonValue(summarize_options(options, {"src", "test"}))),
            R"({"baseDir":"x","includeOnly":"^src","metrics":0.0,"args":"src test"})");
  EXPECT_EQ(text(JsonValue(summarize_options(JsonObject(), {}))), R"({"args":""})");
  auto rules = rules_of(R"({"allowed":[{"name":"n","from":{"path":"a"},"to":{"path":"b"}}]})");
  // The allowed rule comes out without its name and with to before from.
  EXPECT_EQ(text(JsonValue(summarize_rule_set(rules->forbidden, rules->allowed, rules->required,
                                              std::nullopt))),
            R"({"allowed":[{"to":{"path":"b"},"from":{"path":"a"}}]})");
  EXPECT_TRUE(summarize_rule_set({}, {}, {}, std::nullopt).empty());
}

// The rule set held as text writes and reads as the object does, in either style.
TEST(SummarizeRuleSetUsed, TextFormIsTheObject) {
  struct Case {
    std::string_view rules;
    std::optional<model::Severity> allowed_severity;
  };
  // The third case mixes quotes, a backslash, non-ASCII letters, a line separator and a control
  // character, where text written directly could differ in escaping from text written from the
  // object. The last has no rules but does have an allowed severity, which is enough for a result.
  const Case cases[] = {
      {R"({"forbidden":[{"name":"n","severity":"warn","from":{"path":"^a"},"to":{"path":["^b","^c"]}}]})",
       std::nullopt},
      {R"({"allowed":[{"name":"n","from":{"path":"a"},"to":{"path":"b"}}]})", model::Severity::kInfo},
      {R"({"forbidden":[{"from":{"path":"\u00e9\"\\"}},{"name":"two","comment":"é ü \u2028 \u0001"}],)"
       R"("required":[{"name":"r","module":{"path":"^x","numberOfDependentsLessThan":3},)"
       R"("to":{"path":"^y"}}]})",
       std::nullopt},
      {R"({})", model::Severity::kError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    auto rules = rules_of(c.rules);
    // The object form is the reference for the checks below; both forms are made from the same
    // rules.
    const JsonObject object =
        summarize_rule_set(rules->forbidden, rules->allowed, rules->required, c.allowed_severity);
    std::optional<model::RuleSetUsed> used = summarize_rule_set_used(
        rules->forbidden, rules->allowed, rules->required, c.allowed_severity);
    ASSERT_TRUE(used.has_value());
    EXPECT_TRUE(used->held_as_text());
    EXPECT_EQ(used->make_object(), object);
    for (model::JsonStyle style : {model::JsonStyle::kCompact, model::JsonStyle::kPretty}) {
      std::string want, got;
      {
        model::JsonTextWriter w(want, style);
        model::JsonCodec<JsonObject>::write(w, object);
      }
      {
        model::JsonTextWriter w(got, style);
        model::JsonCodec<model::RuleSetUsed>::write(w, *used);
      }
      EXPECT_EQ(got, want);
    }
    // Converting to a value must also give the same object, not just the same text.
    EXPECT_EQ(model::JsonCodec<model::RuleSetUsed>::to_value(*used), JsonValue(object));
    EXPECT_TRUE(used->held_as_text());  // writing made the object only for the write
  }
  // Without rules and without an allowed severity there is nothing to hold.
  EXPECT_FALSE(summarize_rule_set_used({}, {}, {}, std::nullopt).has_value());
}

TEST(SameViolation, CyclesAndVias) {
  // The ends are swapped, yet the cycles have the same names once sorted, so this is one
  // violation.
  EXPECT_TRUE(is_same_violation(
      json(R"({"rule":{"name":"c"},"from":"a","to":"b","cycle":[{"name":"a"},{"name":"b"}]})"),
      json(R"({"rule":{"name":"c"},"from":"b","to":"a","cycle":[{"name":"b"},{"name":"a"}]})")));
  EXPECT_FALSE(is_same_violation(json(R"({"rule":{"name":"c"},"from":"a"})"),
                                 json(R"({"rule":{"name":"d"},"from":"a"})")));
  // The integer 1 and the floating-point 1.0 do not count as the same end.
  EXPECT_FALSE(is_same_violation(json(R"({"from":"a","to":1})"), json(R"({"from":"a","to":1.0})")));
  // Equal ends are not enough: a path through b and one through x are different violations.
  EXPECT_FALSE(is_same_violation(json(R"({"from":"a","to":"c","via":[{"name":"b"}]})"),
                                 json(R"({"from":"a","to":"c","via":[{"name":"x"}]})")));
}

}  // namespace
}  // namespace aw::rules
