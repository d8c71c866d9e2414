// Tests of `config lint`.
#include "config/lint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/pattern_keys.h"
#include "config/pattern_scope_keys.h"
#include "model/json_reader.h"

namespace aw::config {
namespace {

// The tests write each rule as JSON text, place the rules in a `Configuration` built by hand and
// compare what the lint returns. `rule` parses the text and passes its object to
// `rule_from_value`, so the rules take the reader's defaults for keys left out. `report_lines`
// sends findings through `format_lint_report` and cuts the text into lines, so those comparisons
// fix wording, order and the closing count together. Other tests call a single step directly, such
// as `fix_restates_name` or the scope key lists, or look at the codes and messages of the
// findings.
Rule rule(std::string_view text) {
  auto v = model::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  auto r = rule_from_value(v->take_object());
  // The streamed text is evaluated only when the expectation fails, so `r.error()` is not touched
  // for a rule that was read.
  EXPECT_TRUE(r.has_value()) << text << ": " << r.error().message;
  // A rule that could not be read becomes an empty one: the test is already marked as failed and
  // goes on. An ASSERT would not compile here, since it needs a function returning void.
  return r.has_value() ? std::move(*r) : Rule{};
}

// The closing line of the report becomes the last element, so a test that lists five findings
// expects six lines.
std::vector<std::string> report_lines(const std::vector<LintFinding>& findings) {
  std::vector<std::string> lines;
  const std::string text = format_lint_report(findings);
  std::size_t start = 0;
  while (start < text.size()) {
    // The text has to end in a newline, as both report forms do. The position after the last
    // newline is then the text's size, which ends the loop without adding an empty line.
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(LintConfiguration, CleanConfigurationHasNoFindings) {
  const std::vector<Rule> forbidden = {
      rule(R"({"name": "no-circular", "fix": "break the cycle by moving shared code down",
               "from": {}, "to": {"circular": true}})")};
  Configuration c;
  c.forbidden = forbidden;
  // With no graph there is nothing to hold patterns or violations against, so only checks on the
  // configuration itself can report here.
  const auto findings = lint_configuration(c, nullptr, DecisionTokens::kOptional);
  EXPECT_TRUE(findings.empty());
  EXPECT_EQ(format_lint_report(findings), "config lint: no findings\n");
}

// One configuration holds several kinds of finding at once, so the order is tested too: the lists
// are reported as forbidden, allowed, required, and by position within each list.
TEST(LintConfiguration, JudgesEachRule) {
  // Rules `a` and `b` differ in severity, comment and fix but share `from` and `to`. The expected
  // `shadowed` line for `b` therefore shows that only the restrictions are compared. `a` has
  // severity warn and still gets no severity finding, because no graph is given.
  const std::vector<Rule> forbidden = {
      rule(R"({"name": "a", "severity": "warn", "comment": "c1", "fix": "do x",
               "from": {"path": "^src"}, "to": {"path": "^lib"}})"),
      rule(R"({"name": "b", "severity": "error", "comment": "c2", "fix": "do y",
               "from": {"path": "^src"}, "to": {"path": "^lib"}})"),
      rule(R"({"from": {}, "to": {"circular": true}})"),
      rule(R"({"name": "net", "fix": "use signatures",
               "from": {"language": "dotnet"}, "to": {"dependencyTypes": ["type-only"]}})"),
  };
  // The first two entries are equal, so the second overlaps. The third is empty on both sides and
  // is reported for admitting everything, not as an overlap.
  const std::vector<Rule> allowed = {
      rule(R"({"fix": "f", "from": {"path": "^a"}, "to": {"path": "^b"}})"),
      rule(R"({"fix": "f", "from": {"path": "^a"}, "to": {"path": "^b"}})"),
      rule(R"({"fix": "f", "from": {}, "to": {}})"),
  };
  // This rule shares its name, `from` and `to` with the forbidden `a`, yet no finding is expected
  // for it: being in another list, with a `module` of its own, it does not count as a repeat.
  const std::vector<Rule> required = {
      rule(R"({"name": "a", "fix": "do x", "module": {"path": "^x"},
               "from": {"path": "^src"}, "to": {"path": "^lib"}})"),
  };
  Configuration c;
  c.forbidden = forbidden;
  c.allowed = allowed;
  c.required = required;
  const auto lines = report_lines(lint_configuration(c, nullptr, DecisionTokens::kOptional));
  // The labels differ by list: a forbidden rule without a name is shown as `unnamed`, while an
  // allowed entry is shown by its index counted from 0, so the second is `allowed[1]`.
  const std::vector<std::string> want = {
      "shadowed b: the restrictions repeat those of `a`, so this rule can never add a finding; "
      "merge the two",
      "no-fix unnamed: no `fix`: add the imperative an agent should follow when the rule fires",
      "type-only-on-dotnet net: to.dependencyTypes names `type-only`, but `from.language` limits "
      "the rule to .NET, where `type-only` has no meaning (a signature reference still loads the "
      "assembly) and no edge carries it; use `signature-only` for an edge whose every reference "
      "is a signature, or remove `type-only`",
      "overlapping-allowed allowed[1]: this allowed entry admits exactly the edges an earlier "
      "entry admits; delete one",
      "allowed-admits-everything allowed[2]: this allowed entry has empty `from` and `to`, so "
      "every edge is allowed and the list checks nothing",
      "config lint: 5 finding(s)",
  };
  EXPECT_EQ(lines, want);

  const auto with_tokens = lint_configuration(c, nullptr, DecisionTokens::kRequired);
  // The configuration is unchanged and only the token switch differs, so the test counts that one
  // code and ignores the five findings checked above. The sum is 4 forbidden, 3 allowed and 1
  // required.
  const auto missing = std::count_if(with_tokens.begin(), with_tokens.end(), [](const auto& f) {
    return f.code == LintCode::kMissingDecisionToken;
  });
  EXPECT_EQ(missing, 8);  // every rule: none of the comments holds a token
}

TEST(FixRestatesName, ComparesWordsWithFillers) {
  struct Case {
    std::string_view name, fix;
    bool want;
  };
  // `Never CIRCULAR!` counts as a restatement because case and punctuation drop out and `never`
  // adds nothing to the name. `...` and the empty text hold no words at all, and that must give
  // false, though an empty set of words would pass a plain subset test. The last fix starts with
  // the Kelvin sign U+212A, whose lower case is the ASCII `k`, so folding ASCII letters alone
  // would miss the match.
  const Case cases[] = {
      {"no-circular", "no circular", true},
      {"no-circular", "Don't import across features", false},
      {"no-circular", "Never CIRCULAR!", true},
      {"no-circular", "...", false},
      {"unnamed", "", false},
      {"kelvin-rule", "\u212Aelvin rule", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fix));
    EXPECT_EQ(fix_restates_name(c.name, c.fix), c.want);
  }
  // The apostrophe and the hyphen both split words, so `Don't` gives `don` and `t`. The repeated
  // `2` is kept once, and digits sort before letters.
  EXPECT_EQ(fix_words("Don't go-to 2 2"), (std::vector<std::string>{"2", "don", "go", "t", "to"}));
}

TEST(LintConfiguration, ChecksPatternsAgainstAGraph) {
  // `f` refers to a group with `$1`, so its `to.path` cannot be decided without a match of `from`
  // and is not reported as matching nothing. It names no severity, and the expected message shows
  // that this reads as warn. `g` is already an error, so only its `from` pattern can be reported.
  const std::vector<Rule> forbidden = {
      rule(R"({"name": "f", "fix": "x", "from": {"path": "^src/"}, "to": {"path": "^src/$1/"}})"),
      rule(R"({"name": "g", "fix": "x", "severity": "error",
               "from": {"path": "^nowhere/"}, "to": {"path": "^lib/"}})"),
      rule(R"({"name": "h", "fix": "x", "from": {"path": "^src/"},
               "to": {"path": "^lib/", "reachable": true}})"),
  };
  const std::vector<Rule> required = {
      rule(R"({"name": "r", "fix": "x", "severity": "info", "module": {"path": "^src/"},
               "to": {"path": "^lib/"}})"),
  };
  // `lib/b.ts` appears only as the target of a dependency, not as the source of a module. That is
  // why `^lib/` is expected to match nothing for `h`, which asks for reachability, and for the
  // required `r`.
  model::GraphDocument graph;
  graph.modules.resize(2);
  graph.modules[0].source = "src/a.ts";
  graph.modules[0].dependencies.resize(1);
  graph.modules[0].dependencies[0].resolved = "lib/b.ts";
  graph.modules[1].source = "src/b.ts";
  graph.summary.violations.resize(1);
  // A current violation under the name `h` keeps that rule from the severity finding, although it
  // too has the default severity.
  graph.summary.violations[0].rule.name = "h";
  Configuration c;
  c.forbidden = forbidden;
  c.required = required;
  const auto lines = report_lines(lint_configuration(c, &graph, DecisionTokens::kOptional));
  // `r` gets two findings, and they come in the order of the codes: `never-matches` before
  // `severity-below-error`.
  const std::vector<std::string> want = {
      "severity-below-error f: severity is warn but the rule has no current violations; raise it "
      "to error so it cannot regress",
      "never-matches g: from.path matches nothing in the graph, so the rule can never fire; fix "
      "the pattern or delete the rule",
      "never-matches h: to.path matches nothing in the graph, so the rule can never fire; fix the "
      "pattern or delete the rule",
      "never-matches r: to.path matches nothing in the graph, so the rule can never fire; fix the "
      "pattern or delete the rule",
      "severity-below-error r: severity is info but the rule has no current violations; raise it "
      "to error so it cannot regress",
      "config lint: 5 finding(s)",
  };
  EXPECT_EQ(lines, want);

  // A graph without modules is still a graph: the pattern checks run and nothing can match, unlike
  // the null pointer, which leaves them out.
  model::GraphDocument empty;
  const auto none = lint_configuration(c, &empty, DecisionTokens::kOptional);
  std::size_t from_never = 0;
  for (const auto& f : none) {
    // `rfind` with position 0 is a test for the start of the message, which tells findings on
    // `from.path` from those on `to.path`. The comparison adds 1 or 0 to the count.
    from_never += f.code == LintCode::kNeverMatches && f.message.rfind("from.path", 0) == 0;
  }
  // These are `f`, `g` and `h`; `r` has a `module` pattern but no `from`.
  EXPECT_EQ(from_never, 3u);  // every rule with a from.path
}

TEST(LintConfiguration, ChecksLifecycles) {
  // Each rule has its own `from.path`, so none repeats another's restrictions and no `shadowed`
  // line mixes in. In `b` the pre-release 1.0.0-rc.1 comes before 1.0.0, so its two versions are
  // in order and only the self reference is reported. In `c`, `next` is not a version and is not
  // compared, and `indep` is known as the name of a shorthand.
  const std::vector<Rule> forbidden = {
      rule(R"({"name": "a", "fix": "x", "since": "2.0.0", "deprecated": "1.9.0",
               "replacedBy": "layers:2-to-1", "from": {"path": "1"}})"),
      rule(R"({"name": "b", "fix": "x", "since": "1.0.0-rc.1", "deprecated": "1.0.0",
               "replacedBy": "b", "from": {"path": "2"}})"),
      rule(R"({"name": "c", "fix": "x", "since": "next", "deprecated": "1.0.0",
               "replacedBy": "indep", "from": {"path": "3"}})"),
      rule(R"({"name": "layers:2-to-1", "fix": "x", "replacedBy": "ghost",
               "from": {"path": "4"}})"),
  };
  // The shorthands are filled in by hand, and so is the rule the layers expand into, because the
  // lint expects the rule lists to hold the expanded rules already.
  std::vector<LayersShorthand> layers(1);
  layers[0].name = "layers";
  layers[0].replaced_by = "nothing-here";
  layers[0].layers = {"^ui/", "^db/"};  // expands into "layers:2-to-1"
  std::vector<IndependenceShorthand> independence(1);
  independence[0].name = "indep";
  Configuration c;
  c.forbidden = forbidden;
  c.layers = layers;
  c.independence = independence;
  const auto lines = report_lines(lint_configuration(c, nullptr, DecisionTokens::kOptional));
  // No line mentions `ghost`: the rule `layers:2-to-1` comes from the shorthand, so the lifecycle
  // is judged once, on the item `layers` with its own `replaced_by`.
  const std::vector<std::string> want = {
      "since-after-deprecated a: `since` 2.0.0 is later than `deprecated` 1.9.0; a rule is "
      "deprecated after it arrives, so correct one of the two",
      "replaced-by-self b: `replacedBy` names the rule itself; name the rule that takes over, or "
      "remove the key",
      "replaced-by-unknown layers: `replacedBy` names `nothing-here`, which is no rule, shorthand "
      "or ratchet of this configuration; add that rule or correct the name",
      "config lint: 3 finding(s)",
  };
  EXPECT_EQ(lines, want);
}

// The .NET check is the normaliser's own: a rule whose `from` names another language but whose
// `to` is limited to .NET is judged by its `to` side.
TEST(LintConfiguration, TypeOnlyOnDotnetReadsEitherSide) {
  struct Case {
    std::string_view rule;
    std::string_view want;  // the start of the message, empty for no finding
  };
  // The second case has the .NET limit on `to` and the type in the `Not` key, and the message must
  // name both keys as used. In the third, the language list also admits python, so the rule is not
  // limited to .NET and `type-only` can still have a meaning.
  const Case cases[] = {
      {R"({"name": "n", "fix": "use signatures", "from": {"language": "dotnet"},
           "to": {"dependencyTypes": ["type-only"]}})",
       "to.dependencyTypes names `type-only`, but `from.language`"},
      {R"({"name": "n", "fix": "use signatures", "from": {"language": "typescript"},
           "to": {"language": "dotnet", "dependencyTypesNot": ["type-only"]}})",
       "to.dependencyTypesNot names `type-only`, but `to.language`"},
      {R"({"name": "n", "fix": "use signatures", "from": {"language": ["dotnet", "python"]},
           "to": {"dependencyTypes": ["type-only"]}})",
       ""},
  };
  for (const Case& k : cases) {
    Configuration c;
    c.forbidden = {rule(k.rule)};
    const auto findings = lint_configuration(c, nullptr, DecisionTokens::kOptional);
    if (k.want.empty()) {
      EXPECT_TRUE(findings.empty()) << k.rule;
      continue;
    }
    // The size is asserted, not just expected, because the next lines read `findings[0]`.
    ASSERT_EQ(findings.size(), 1u) << k.rule;
    EXPECT_EQ(findings[0].code, LintCode::kTypeOnlyOnDotnet);
    EXPECT_EQ(findings[0].message.rfind(k.want, 0), 0u) << findings[0].message;
    // The lint must pass on the text of the shared check unchanged, so that both places say the
    // same.
    EXPECT_EQ(findings[0].message, check_type_only_on_dotnet(c.forbidden[0]).value_or(""));
  }
}

// A key counts as present even when its list is empty, as `assemblyNot` shows, while `path` is not
// among the listed keys. The order is fixed by the functions and not by the text: `assemblyNot` is
// written first but listed after `language`.
TEST(ScopeKeys, ListsThePresentCrossLanguageKeys) {
  const Rule none = rule(R"({"from": {"path": "a"}, "to": {"path": "b"}})");
  EXPECT_TRUE(list_set_scope_keys(none.from.language_scope).empty());
  EXPECT_TRUE(list_set_edge_scope_keys(none.to).empty());
  const Rule both = rule(R"({"from": {"assemblyNot": [], "language": ["python"]},
                             "to": {"namespace": "X", "dependencyKind": ["import"]}})");
  EXPECT_EQ(list_set_scope_keys(both.from.language_scope),
            (std::vector<std::string_view>{"language", "assemblyNot"}));
  EXPECT_EQ(list_set_edge_scope_keys(both.to),
            (std::vector<std::string_view>{"namespace", "dependencyKind"}));
  const Rule kind_not = rule(R"({"to": {"dependencyKindNot": ["body"]}})");
  EXPECT_EQ(list_set_edge_scope_keys(kind_not.to),
            (std::vector<std::string_view>{"dependencyKindNot"}));
}

}  // namespace
}  // namespace aw::config
