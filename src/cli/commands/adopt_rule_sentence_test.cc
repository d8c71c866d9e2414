// The sentences of the rules page, one per family and forbidden case, in case order.
#include "cli/commands/adopt_rule_sentence.h"

#include <gtest/gtest.h>

#include "config/rule.h"
#include "model/json_reader.h"

namespace aw::cli {
namespace {

// Runs each rule from JSON through the configuration reader into the sentence builder and compares
// the complete sentence. As whole texts are compared, a change of wording, of comma placement or
// of the order in which cases are tested shows up as a failure. Rules are written as JSON so that
// a key left out really is absent, which the builder tells apart from false for some restrictions.
config::Rule rule_of(std::string_view json) {
  Result<model::JsonValue> value = model::parse_json(json);
  EXPECT_TRUE(value.has_value());
  Result<config::Rule> rule = config::rule_from_value(std::move(*value).take_object());
  EXPECT_TRUE(rule.has_value()) << rule.error().message;
  return *rule;
}

TEST(AdoptionRuleSentence, FamiliesAndCases) {
  struct Case {
    RuleFamily family;
    std::string_view rule, want;
  };
  // Some rules set two restrictions on purpose, to fix which one wins: `circular` over
  // `couldNotResolve`, and `module` over an orphan from side. The unresolved case also carries
  // dependency types, to show that its sentence leaves them out. The capture cases run once with a
  // to path and once without, where "anything" takes its place.
  const Case cases[] = {
      {RuleFamily::kForbidden,
       R"({"from": {"path": "^src/"}, "to": {"path": "^lib/", "dependencyTypes": ["npm-dev"]}})",
       "Files matching `src/` may not import files matching `lib/`, through a npm-dev "
       "dependency."},
      {RuleFamily::kForbidden,
       R"({"from": {"path": "^src/([^/]+)/"}, "to": {"path": "^src/([^/]+)/", "pathNot": "^src/$1/"}})",
       "Files under `src/<x>/` may not import files under `src/<y>/` unless x = y."},
      {RuleFamily::kForbidden,
       R"({"from": {"path": "^src/([^/]+)/"}, "to": {"pathNot": "^src/$1/"}})",
       "Files under `src/<x>/` may not import files under `anything` unless x = y."},
      {RuleFamily::kForbidden, R"({"from": {}, "to": {"circular": true, "couldNotResolve": true}})",
       "Files may not be part of an import cycle."},
      {RuleFamily::kForbidden, R"({"from": {"orphan": true}, "to": {}})",
       "Every file must import another module or be imported by one."},
      {RuleFamily::kForbidden,
       R"({"from": {"path": "^src/index"}, "to": {"path": "^src/", "reachable": false}})",
       "Every file matching `src/` must be reachable from a file matching `src/index`."},
      {RuleFamily::kForbidden,
       R"({"module": {"path": "^src/util/", "numberOfDependentsLessThan": 2, "numberOfDependentsMoreThan": 10}, "from": {"orphan": true}})",
       "No file matching `src/util/` may have fewer than 2 and more than 10 dependents among "
       "files."},
      {RuleFamily::kForbidden,
       R"({"from": {"path": "^src/"}, "to": {"couldNotResolve": true, "dependencyTypes": ["npm"]}})",
       "Files matching `src/` may not import anything that does not resolve."},
      {RuleFamily::kForbidden,
       R"({"from": {"path": "^src/"}, "to": {"dynamic": true, "ancestor": true}})",
       "Files matching `src/` may not import files, with a dynamic import, in a folder above "
       "their own."},
      {RuleFamily::kForbidden, R"({"from": {}, "to": {"pathNot": "^test/"}})",
       "Files may not import files (except `test/`)."},
      {RuleFamily::kRequired, R"({"module": {"path": "^src/"}, "to": {"path": "^lib/"}})",
       "Every file matching `src/` must import a file matching `lib/`."},
      {RuleFamily::kRequired,
       R"({"module": {"path": "^src/"}, "to": {"path": "^lib/", "reachable": true}})",
       "Every file matching `src/` must reach a file matching `lib/`."},
      {RuleFamily::kAllowed, R"({"from": {}, "to": {}})",
       "Imports from files to files are allowed; an import no allowed entry covers is a "
       "violation."},
  };
  for (const Case& c : cases) {
    // All cases share one assertion line, so the rule's JSON is attached to tell which case
    // failed.
    SCOPED_TRACE(c.rule);
    // A mismatch does not end the loop, so one run reports all the sentences that differ.
    EXPECT_EQ(adoption_rule_sentence(c.family, rule_of(c.rule)), c.want);
  }
}

}  // namespace
}  // namespace aw::cli
