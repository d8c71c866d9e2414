/*
 * Checks the choice of kept fields from two sides. The first test compares the exact key lists
 * that `evaluation_fields_of` gives for small configurations and gates. The second runs a whole
 * evaluation on records full of optional facts, then compares the violations found and the fields
 * left untouched. A key wrongly dropped shows in the first as a missing word, and in the second as
 * a rule that finds nothing or a record that lost data. Both build their configuration through
 * `rules_of`.
 */
#include "rules/evaluation_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "model/record.h"
#include "rules/evaluate.h"
#include "rules/testing/evaluation.h"
#include "rules/testing/values.h"

namespace aw::rules {
namespace {

using testing::json;
using testing::text;

// The known violations are parsed apart from the rules and then replace whatever list the
// configuration held. The check is an EXPECT because a gtest ASSERT cannot be used in a function
// that returns a value; on a bad list the test is marked failed and goes on with the configuration
// as built.
config::Configuration rules_of(std::string_view rules, std::string_view known = "[]") {
  config::Configuration c = testing::configuration_of(rules);
  auto entries = config::known_violations_from_value(json(known));
  EXPECT_TRUE(entries.has_value()) << known;
  if (entries.has_value()) {
    c.known_violations = std::move(*entries);
  }
  return c;
}

// The keys of the bits, in declaration order.
template <class R>
std::string keys_of(std::uint64_t bits) {
  // The reverse of `field_bits`: bit i stands for `info.fields[i]`, so bits 0b101 give the first
  // and third key with one space between. The order is the record's own, so expected strings must
  // follow the declaration and not the order in which a rule names its conditions.
  std::string out;
  const model::RecordInfo& info = model::record_info<R>();
  for (std::size_t i = 0; i < info.fields.size(); ++i) {
    if (((bits >> i) & 1) != 0) {
      out += out.empty() ? "" : " ";
      out += info.fields[i].key;
    }
  }
  return out;
}

// The module keys expected in each row that does not keep everything: rules and the cycle gate do
// not change them. `experimentalStats` is left out here and added by the loop for rows that set
// `stats`.
constexpr const char* kModuleKeys =
    "source dependencies valid dependents matchesDoNotFollow matchesFocus matchesReaches "
    "matchesHighlight coreModule couldNotResolve dependencyTypes orphan reachable reaches rules "
    "instability project";
// The dependency keys that stay even without a rule, since the passes write them and the records
// are updated from them.
constexpr const char* kWritten = "circular cycle valid rules instability";
// What a dependency keeps as soon as there is one rule or one known violation, however simple.
// Conditions on other facts add their keys to this list, each at its declared place.
constexpr const char* kAnyRule =
    "module resolved dependencyTypes circular cycle valid rules instability dependencyKind";

TEST(EvaluationFields, EachRunKeepsWhatItsPassesRead) {
  struct Case {
    const char* label;
    const char* rules;
    const char* known;
    EvaluationFieldGates gates;
    std::string dependency;  // the dependency's keys; "all" for every one
    bool stats;              // the module keeps its experimental stats
  } cases[] = {
      {"no rule, no cycle search",
       "{}",
       "[]",
       {false, false, false},
       std::string("resolved ") + kWritten,
       false},
      {"no rule, cycles searched: their steps carry types",
       "{}",
       "[]",
       {false, false, true},
       std::string("resolved dependencyTypes ") + kWritten,
       false},
      {"metrics keep the module's stats",
       "{}",
       "[]",
       {false, true, false},
       std::string("resolved ") + kWritten,
       true},
      {"a path rule",
       R"({"forbidden":[{"from":{"path":"a"},"to":{"path":"b"}}]})",
       "[]",
       {false, false, false},
       kAnyRule,
       false},
      {"known violations alone",
       "{}",
       R"([{"from":"a","to":"b","rule":{"name":"r"}}])",
       {false, false, false},
       kAnyRule,
       false},
      {"a required rule",
       R"({"required":[{"module":{"path":"a"},"to":{"path":"b"}}]})",
       "[]",
       {false, false, false},
       kAnyRule,
       false},
      {"each condition its key, across the lists",
       R"({"forbidden":[{"to":{"dynamic":true}},{"to":{"licenseNot":"MIT"}}],)"
       R"("allowed":[{"to":{"exoticallyRequired":false,"preCompilationOnly":true}}],)"
       R"("required":[{"module":{"path":"a"},"to":{"exoticRequireNot":"x"}}]})",
       "[]",
       {false, false, true},
       "module resolved dependencyTypes license dynamic exoticallyRequired exoticRequire "
       "preCompilationOnly circular cycle valid rules instability dependencyKind",
       false},
      {"the ancestor condition reads whether the target is core or unresolved",
       R"({"forbidden":[{"to":{"ancestor":true}},{"to":{"couldNotResolve":true}}]})",
       "[]",
       {false, false, false},
       "module resolved coreModule dependencyTypes couldNotResolve circular cycle valid rules "
       "instability dependencyKind",
       false},
      {"unresolved targets alone",
       R"({"forbidden":[{"to":{"couldNotResolve":true}}]})",
       "[]",
       {false, false, false},
       "module resolved dependencyTypes couldNotResolve circular cycle valid rules instability "
       "dependencyKind",
       false},
      {"values that become the result keep everything",
       "{}",
       "[]",
       {true, false, false},
       "all",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The rules and gates of a row are the only inputs; no document is needed to choose the
    // fields.
    const KeptFields kept = evaluation_fields_of(rules_of(c.rules, c.known), c.gates);
    if (c.dependency == "all") {
      EXPECT_TRUE(kept.all());
      // A row that keeps everything has no key list to compare, so the module check below is
      // skipped for it.
      continue;
    }
    // The whole string is compared, so a key kept without need fails the row just as a missing one
    // does.
    EXPECT_EQ(keys_of<model::Dependency>(kept.dependency), c.dependency);
    std::string module = kModuleKeys;
    if (c.stats) {
      // The search text starts with a space so that the insertion lands between two words:
      // "instability project" becomes "instability experimentalStats project".
      module.insert(module.find(" project"), " experimentalStats");
    }
    EXPECT_EQ(keys_of<model::Module>(kept.module), module);
  }
}

// One module whose every dependency has one fact a rule below asks for.
constexpr std::string_view kFacts =
    R"([{"source":"src/x/a.ts","checksum":"c1","language":"typescript","dependencies":[)"
    R"({"module":"./dyn","resolved":"src/x/dyn.ts","coreModule":false,"dependencyTypes":["local"],)"
    R"("followable":true,"dynamic":true,"exoticallyRequired":false,"couldNotResolve":false,)"
    R"("circular":false,"moduleSystem":"es6","valid":true,"line":1,"column":2},)"
    R"({"module":"./ex","resolved":"src/x/ex.ts","coreModule":false,"dependencyTypes":["local"],)"
    R"("followable":true,"dynamic":false,"exoticallyRequired":true,"exoticRequire":"want",)"
    R"("couldNotResolve":false,"circular":false,"moduleSystem":"cjs","valid":true},)"
    R"({"module":"./pre","resolved":"src/x/pre.ts","coreModule":false,)"
    R"("dependencyTypes":["local","type-only"],"followable":true,"dynamic":false,)"
    R"("exoticallyRequired":false,"couldNotResolve":false,"preCompilationOnly":true,)"
    R"("typeOnly":true,"circular":false,"moduleSystem":"es6","valid":true},)"
    R"({"module":"lic","resolved":"node_modules/lic/index.js","coreModule":false,)"
    R"("dependencyTypes":["npm"],"license":"GPL-3.0","followable":true,"dynamic":false,)"
    R"("exoticallyRequired":false,"couldNotResolve":false,"circular":false,"moduleSystem":"es6",)"
    R"("valid":true,"dependencyKind":"call"},)"
    R"({"module":"gone","resolved":"gone","coreModule":false,"dependencyTypes":["unknown"],)"
    R"("followable":false,"dynamic":false,"exoticallyRequired":false,"couldNotResolve":true,)"
    R"("circular":false,"moduleSystem":"es6","valid":true},)"
    R"({"module":"../up","resolved":"src/up.ts","coreModule":false,"dependencyTypes":["npm-dev"],)"
    R"("followable":true,"dynamic":false,"exoticallyRequired":false,"couldNotResolve":false,)"
    R"("circular":false,"moduleSystem":"es6","valid":true,"declared":true}],"valid":true},)"
    R"({"source":"src/up.ts","dependencies":[],"valid":true,"license":"MIT","namespaces":["N"]}])";

TEST(EvaluationFields, EveryConditionStillFindsItsDependencyAndTheRestStays) {
  // Each rule should hit one dependency of `kFacts`. The path `ex` of `exr-not` also occurs in
  // `node_modules/lic/index.js`, which is not expected: a dependency without `exoticRequire` does
  // not meet `exoticRequireNot`. Likewise `gone` is expected under `unres` alone and not under
  // `anc`.
  config::Configuration c =
      rules_of(R"({"forbidden":[)"
               R"({"name":"dyn","to":{"dynamic":true}},)"
               R"({"name":"exo","to":{"exoticallyRequired":true}},)"
               R"({"name":"exr","to":{"exoticRequire":"^want$"}},)"
               R"({"name":"exr-not","to":{"path":"ex","exoticRequireNot":"^other$"}},)"
               R"({"name":"pre","to":{"preCompilationOnly":true}},)"
               R"({"name":"lic","to":{"license":"GPL"}},)"
               R"({"name":"lic-not","to":{"path":"lic","licenseNot":"MIT"}},)"
               R"({"name":"unres","to":{"couldNotResolve":true}},)"
               R"({"name":"kind","to":{"dependencyKind":"call"}},)"
               R"({"name":"types","to":{"dependencyTypes":["npm-dev"]}},)"
               R"({"name":"anc","to":{"ancestor":true}}]})");
  model::GraphDocument document;
  JsonValue facts = json(kFacts);
  for (JsonValue& m : facts.as_array()) {
    auto typed = rules_module_from_value(std::move(m));
    // A fact that cannot be read ends the test here, since a skipped module would take its
    // dependencies, and so the expected violations, with it.
    ASSERT_TRUE(typed.has_value()) << typed.error().message;
    document.modules.push_back(std::move(*typed));
  }
  // The copy must be taken before the call below, which is given the document by move.
  const std::vector<model::Module> before = document.modules;
  auto outcome = evaluate_graph(std::move(document), c, {});
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  std::string found;
  for (const model::Violation& v : outcome->document.summary.violations) {
    // Violations are joined in the order of the summary, so the comparison checks their order as
    // well as their presence. Each entry ends with a space, the last one included.
    found += v.rule.name + ":" + v.to + " ";
  }
  EXPECT_EQ(found,
            "anc:src/up.ts dyn:src/x/dyn.ts exo:src/x/ex.ts exr:src/x/ex.ts exr-not:src/x/ex.ts "
            "kind:node_modules/lic/index.js lic:node_modules/lic/index.js "
            "lic-not:node_modules/lic/index.js pre:src/x/pre.ts types:src/up.ts unres:gone ");
  // What no pass reads is as the records had it; the violations carry the module texts.
  const std::vector<model::Module>& after = outcome->document.modules;
  // The loop indexes both lists with the same i, so different sizes must end the test first.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    model::Module was = before[i];
    model::Module is = after[i];
    // The fields the evaluation may change here are set back to their old values, so that the text
    // comparison covers all the others, such as `checksum`, `line` or `declared`. A pass that
    // starts to write another field needs a line here, or the comparison fails.
    is.valid = was.valid;
    is.rules = was.rules;
    is.dependents = was.dependents;
    is.orphan = was.orphan;
    ASSERT_EQ(is.dependencies.size(), was.dependencies.size());
    for (std::size_t k = 0; k < is.dependencies.size(); ++k) {
      // Only `valid` and `rules` are set back per dependency. `circular` is compared as it stands:
      // `src/up.ts` has no dependencies, so these facts hold no cycle.
      is.dependencies[k].valid = was.dependencies[k].valid;
      is.dependencies[k].rules = was.dependencies[k].rules;
    }
    EXPECT_EQ(text(rules_module_to_value(is)), text(rules_module_to_value(was))) << i;
  }
  // The first violation is the one of `anc`, as the list above shows. Its text comes from the
  // dependency's `module` key, which is why any rule makes that key stay.
  EXPECT_EQ(outcome->document.summary.violations.front().unresolved_to,
            std::optional<std::string>("../up"));
}

}  // namespace
}  // namespace aw::rules
