// The pattern-key checks: every rule pattern compiled at load time, nested quantifiers and
// `type-only` on .NET rules reported.
#include "config/pattern_keys.h"

#include <gtest/gtest.h>

#include "config/normalize.h"
#include "config/testing/config_testing.h"

namespace aw::config {
namespace {

using testing::json;

// The findings as "[rule] message" lines, or the error's message.
std::string check(std::string_view text, bool strict = false) {
  // Runs the pattern-key checks on small JSON configurations and compares what they say word for
  // word. `check` reads the rule lists, runs `check_pattern_keys` and folds the result into one
  // string, so that a table row can expect findings, an error or nothing in the same way. `nested`
  // and `type_only` spell out the long messages by hand, which makes a changed wording fail the
  // test. A second test reads one rule and compares its list of pairs, order included.
  Result<RuleLists> lists = read_rule_lists(json(text).as_object());
  if (!lists) {
    return lists.error().message;
  }
  BuildContext context;
  context.strict_compat = strict;
  Result<std::vector<CompatFinding>> findings =
      check_pattern_keys(lists->forbidden, lists->allowed, lists->required, context);
  // An error gives the bare message without a rule in brackets, so a row can tell it from a
  // finding, which starts with `[`.
  if (!findings) {
    return findings.error().message;
  }
  std::string out;
  for (const CompatFinding& f : *findings) {
    out += "[" + f.rule.value_or("") + "] " + f.message + "\n";
  }
  return out;
}

// Gives the message only; the caller adds the `[rule] ` prefix and the newline of a finding, or
// the `--strict-compat: rule: ` prefix of an error.
std::string nested(std::string_view label, std::string_view pattern) {
  return std::string(label) + " `" + std::string(pattern) +
         "` has a nested quantifier that voduvovuru-zarevad's unsafe-pattern check refuses; "
         "Archwarden's linear-time engine runs it, but the file no longer runs on "
         "voduvovuru-zarevad";
}

std::string type_only(std::string_view label, std::string_view side) {
  return std::string(label) + " names `type-only`, but `" + std::string(side) +
         ".language` limits the rule to .NET, where `type-only` has no meaning (a signature "
         "reference still loads the assembly) and no edge carries it; use `signature-only` for "
         "an edge whose every reference is a signature, or remove `type-only`";
}

TEST(PatternKeys, CompilesEveryPatternAndReports) {
  struct Case {
    std::string_view in;
    bool strict;
    std::string want;
  };
  // Ends after `uses `, because the row checks only how the failure names rule, key and pattern.
  // The rule in that row has no name and is reported as `unnamed`.
  const std::string lookahead = "rule `unnamed`, from.path: pattern `a(?=b)` uses ";
  // The lookahead row needs the raw string delimiter `j`: its text contains a closing parenthesis
  // followed by a quote, which would end a plain raw string early.
  const Case cases[] = {
      {R"({"forbidden": [{"name": "ok", "from": {"path": "^src/"}, "to": {"path": ["a", "b"]}}]})",
       false, ""},
      {R"({"forbidden": [{"name": "no-x", "to": {"path": "^src/(a+)+$"}}]})", false,
       "[no-x] " + nested("to.path", "^src/(a+)+$") + "\n"},
      {R"({"forbidden": [{"name": "no-x", "to": {"path": "^src/(a+)+$"}}]})", true,
       "--strict-compat: no-x: " + nested("to.path", "^src/(a+)+$")},
      {R"j({"forbidden": [{"from": {"path": "a(?=b)"}}]})j", false, lookahead},
      {R"({"allowed": [{"to": {"viaOnly": {"path": "("}}}]})", false,
       "rule `not-in-allowed`, to.viaOnly.path: pattern `(` is not a "
       "valid regular expression"},
      {R"({"forbidden": [{"name": "g", "to": {"reachable": true},
                          "graph": {"chainsThrough": "[", "modulesNot": "x"}}]})",
       false,
       "rule `g`, graph.chainsThrough: pattern `[` is not a valid regular "
       "expression"},
      // Rule by rule, keys in table order: a finding first, then the failure.
      {R"({"forbidden": [{"name": "r", "from": {"path": "(a*)*"}, "to": {"path": "("}}]})", false,
       "rule `r`, to.path: pattern `(` is not a valid regular expression"},
      {R"({"forbidden": [{"name": "t", "from": {"language": ["dotnet"]},
                          "to": {"dependencyTypes": ["type-only"]}}]})",
       true, "[t] " + type_only("to.dependencyTypes", "from") + "\n"},
      {R"({"forbidden": [{"name": "t", "to": {"language": "dotnet",
                          "via": {"dependencyTypesNot": ["type-only"]}}}]})",
       false, "[t] " + type_only("to.via", "to") + "\n"},
      {R"({"forbidden": [{"name": "t", "from": {"language": ["dotnet", "typescript"]},
                          "to": {"dependencyTypes": ["type-only"]}}]})",
       false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string got = check(c.in, c.strict);
    // Expectations that begin with `rule ` are compile failures and are compared as a prefix. The
    // others, the strict one included, must match in full.
    if (c.want.starts_with("rule ")) {
      EXPECT_EQ(got.substr(0, c.want.size()), c.want);  // the engine's own words follow
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
}

// The JSON names its keys in another order than the expected list, `module` first and `from` last,
// so the test fails if the order of the input leaks through. Within the `ignore` entry `to` is
// written before `from` as well, yet `graph.ignore.from` must come first.
TEST(PatternKeys, ListsPatternsInKeyOrder) {
  Result<Rule> rule = rule_from_value(json(R"({
    "module": {"pathNot": "m"},
    "graph": {"redirect": [{"to": "r", "into": "i"}], "ignore": [{"to": "it", "from": "if"}]},
    "to": {"viaOnly": {"pathNot": "vo"}, "via": {"path": ["v1", "v2"]}, "viaNot": "vn",
           "assembly": "ta", "exoticRequire": "er", "path": "tp"},
    "from": {"namespace": "fn", "pathNot": "fp"}})")
                                          .as_object());
  ASSERT_TRUE(rule.has_value()) << rule.error().message;
  // Keys that the rule leaves out give no pair, and the two patterns of `via.path` stay in their
  // written order under one label.
  EXPECT_EQ(list_rule_pattern_keys(*rule), (std::vector<PatternKey>{{"from.pathNot", "fp"},
                                                                    {"to.path", "tp"},
                                                                    {"to.exoticRequire", "er"},
                                                                    {"from.namespace", "fn"},
                                                                    {"to.assembly", "ta"},
                                                                    {"to.viaNot", "vn"},
                                                                    {"to.via.path", "v1"},
                                                                    {"to.via.path", "v2"},
                                                                    {"to.viaOnly.pathNot", "vo"},
                                                                    {"module.pathNot", "m"},
                                                                    {"graph.ignore.from", "if"},
                                                                    {"graph.ignore.to", "it"},
                                                                    {"graph.redirect.to", "r"}}));
}

}  // namespace
}  // namespace aw::config
