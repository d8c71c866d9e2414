// The CI annotation formats: escaping by each service's documented command syntax, and the
// lines the reporters build around it.
#include <gtest/gtest.h>

#include "model/json_reader.h"
#include "report/lookups.h"
#include "report/reporters.h"

namespace aw::report {
namespace {

// A text that does not parse fails the test but still returns a default value, so the caller goes
// on instead of reading an empty result.
JsonValue json(std::string_view text) {
  auto v = model::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.has_value() ? *v : JsonValue();
}

// Each row is one input with the expected output of the five escapers. The "%3A" row shows that
// text which already looks escaped is escaped again for GitHub and Azure, so that it is read back
// as written.
TEST(CiEscaping, ByService) {
  struct Case {
    std::string_view in;
    std::string_view github_data, github_property, azure_message, azure_property, teamcity;
  };
  const Case cases[] = {
      {"plain/a.ts", "plain/a.ts", "plain/a.ts", "plain/a.ts", "plain/a.ts", "plain/a.ts"},
      {"100%", "100%25", "100%25", "100%AZP25", "100%AZP25", "100%"},
      {"a\r\nb", "a%0D%0Ab", "a%0D%0Ab", "a%0D%0Ab", "a%0D%0Ab", "a|r|nb"},
      {"k:v,w", "k:v,w", "k%3Av%2Cw", "k:v,w", "k:v,w", "k:v,w"},
      {"a;b]c", "a;b]c", "a;b]c", "a;b]c", "a%3Bb%5Dc", "a;b|]c"},
      {"%3A", "%253A", "%253A", "%AZP253A", "%AZP253A", "%3A"},
      {"it's [x] |y|", "it's [x] |y|", "it's [x] |y|", "it's [x] |y|", "it's [x%5D |y|",
       "it|'s |[x|] ||y||"},
      // U+0085 is a C1 control, which GitHub and Azure have no escape for: it is shown as the
      // console shows it. The line and paragraph separators are no controls and stay.
      {"\xC2\x85\xE2\x80\xA8\xE2\x80\xA9", "\\u0085\xE2\x80\xA8\xE2\x80\xA9",
       "\\u0085\xE2\x80\xA8\xE2\x80\xA9", "\\u0085\xE2\x80\xA8\xE2\x80\xA9",
       "\\u0085\xE2\x80\xA8\xE2\x80\xA9", "|x|l|p"},
      // Other control characters: the services' own form where they have one, else the console's.
      {"e\x1b[1m\tx\x7f", "e\\x1b[1m\\x09x\\x7f", "e\\x1b[1m\\x09x\\x7f", "e\\x1b[1m\\x09x\\x7f",
       "e\\x1b[1m\\x09x\\x7f", "e|0x001B|[1m|0x0009x|0x007F"},
      {"csi\xC2\x9B", "csi\\u009b", "csi\\u009b", "csi\\u009b", "csi\\u009b", "csi|0x009B"},
      {"a\n##vso[b]", "a%0A##vso[b]", "a%0A##vso[b]", "a%0A##vso[b]", "a%0A##vso[b%5D",
       "a|n##vso|[b|]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(escape_annotation_data(c.in), c.github_data);
    EXPECT_EQ(escape_annotation_property(c.in), c.github_property);
    EXPECT_EQ(escape_azure_message(c.in), c.azure_message);
    EXPECT_EQ(escape_azure_property(c.in), c.azure_property);
    EXPECT_EQ(escape_teamcity_value(c.in), c.teamcity);
  }
}

// The names hold line feeds and characters that end a property. A line feed that went through raw
// would add a line, which the count of newlines catches.
TEST(CiEscaping, OneLinePerViolationWhateverTheNames) {
  const JsonValue tree = json(R"({"summary":{"violations":[
      {"from":"a\nb;c]d","to":"e","rule":{"name":"r\n;]","severity":"error"}},
      {"from":"f","to":"g","rule":{"name":"s","severity":"info"}}],"error":1}})");
  for (const RenderedReport& r :
       {render_azure_devops_report(tree), render_github_annotations_report(tree, "")}) {
    std::size_t lines = 0;
    for (char ch : r.text) {
      lines += ch == '\n';
    }
    // The Azure report closes with a task.complete line after its two issues, hence three lines;
    // the GitHub report has just the two annotations.
    EXPECT_EQ(lines, r.text.starts_with("##vso") ? 3u : 2u) << r.text;
    EXPECT_EQ(r.errors, 1u);
  }
}

// No row lists violations, so the closing line is the whole report and can be compared with the
// full text.
TEST(Azure, ClosingLines) {
  struct Case {
    std::string_view summary;
    std::string_view last_line;
    std::uint64_t errors;
  };
  const Case cases[] = {
      {"",
       "##vso[task.complete result=Succeeded;]no dependency violations found (undefined "
       "modules, 0 dependencies cruised)\n",
       0},
      {R"(,"summary":{"error":2,"warn":1,"info":0,"ignore":3,"totalCruised":4,
           "totalDependenciesCruised":5})",
       "##vso[task.complete result=Failed;]3 dependency violations (2 error, 1 warning/ "
       "informational, 3 ignored). 4 modules, 5 dependencies cruised\n",
       2},
      {R"(,"summary":{"ignore":4,"totalCruised":4,"totalDependenciesCruised":5})",
       "##vso[task.complete result=Succeeded;]no dependency violations found - 4 violations "
       "ignored  (4 modules, 5 dependencies cruised)\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    // The fragment is spliced in after a dummy first member, which is why the non-empty ones begin
    // with a comma. The empty one leaves a tree with no summary, where the module count reads
    // "undefined" and the dependency count 0.
    RenderedReport r = render_azure_devops_report(json("{\"x\":0" + std::string(c.summary) + "}"));
    EXPECT_EQ(r.text, c.last_line);
    EXPECT_EQ(r.errors, c.errors);
  }
}

// The two expected texts differ only for reachability. The last rows hold the fallbacks: a numeric
// type is ignored, a numeric `from` is printed as text, and a violation that is no object reads
// "undefined -> undefined".
TEST(Describe, Violations) {
  struct Case {
    std::string_view violation;
    std::string_view parenthesised, plain;
  };
  const Case cases[] = {
      {R"({"from":"a","to":"b","type":"cycle","cycle":[{"name":"b"},{"name":"a"}]})", "a -> b -> a",
       "a -> b -> a"},
      {R"({"from":"a","to":"a","type":"module"})", "a", "a"},
      {R"({"from":"a","to":"b","type":"instability"})", "a -> b (instability: NaN% -> NaN%)",
       "a -> b (instability: NaN% -> NaN%)"},
      {R"({"from":"a","to":"c","type":"reachability","via":[{"name":"b"},{"name":"c"}]})",
       "a -> c (via b -> c)", "a -> c b -> c"},
      {R"({"from":3,"to":"b","type":7})", "3 -> b", "3 -> b"},
      {R"("just text")", "undefined -> undefined", "undefined -> undefined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.violation);
    JsonValue v = json(c.violation);
    EXPECT_EQ(describe_violation(&v, true), c.parenthesised);
    EXPECT_EQ(describe_violation(&v, false), c.plain);
  }
}

TEST(GitHub, Properties) {
  const JsonValue tree = json(R"({
    "modules":[{"source":"src/a.ts","dependencies":[{"resolved":"b","line":12,"column":3},
                                                     {"resolved":"c","line":12}]}],
    "summary":{"ruleSetUsed":{"forbidden":[{"name":"r","comment":"why","fix":"rule fix"}]},
      "violations":[
        {"from":"src/a.ts","to":"b","rule":{"name":"r","severity":"warn"}},
        {"from":"src/a.ts","to":"c","rule":{"name":"r","severity":"info"},"fix":""},
        {"from":"src/a.ts","to":"c","rule":{"name":"r","severity":"ignore"}},
        {"from":"src/a.ts","to":"c","rule":{"name":"r"}},
        {"from":"src/a.ts","to":"c"},
        {"from":"m","to":"m","type":"module","rule":{"severity":"error"}}]}})");
  RenderedReport r = render_github_annotations_report(tree, "packages/api/");
  EXPECT_EQ(r.text,
            "::warning file=packages/api/src/a.ts,line=12,col=3,title=r::src/a.ts -> b: why Fix: "
            "rule fix\n"
            "::notice file=packages/api/src/a.ts,title=r::src/a.ts -> c: why\n"
            "::error file=packages/api/m,title=undefined::m\n");
  // An error annotation was written, yet the count is 0, because it is read from the summary's
  // "error" field and this tree has none.
  EXPECT_EQ(r.errors, 0u);
}

// No rule at all gives an empty text, while a rule without the field, or one that is a string,
// gives "undefined". A numeric severity is turned into its text.
TEST(Lookups, Severity) {
  struct Case {
    std::string_view violation, severity, rule_name;
  };
  const Case cases[] = {{R"({"from":"a"})", "", ""},
                        {R"({"rule":{}})", "undefined", "undefined"},
                        {R"({"rule":{"severity":2,"name":"x"}})", "2", "x"},
                        {R"({"rule":"r"})", "undefined", "undefined"},
                        {"[]", "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.violation);
    JsonValue v = json(c.violation);
    EXPECT_EQ(read_violation_severity(&v), c.severity);
    EXPECT_EQ(violation_rule_name(&v), c.rule_name);
  }
}

TEST(Lookups, RulesTokensAndIndex) {
  JsonValue rules = json(R"({"required":[{"name":"x","where":"required"}],
      "forbidden":[{"name":"x","where":"forbidden"}],"allowed":[{"name":"y"}]})");
  // Both groups have an "x", and the forbidden one is found though the required one comes first in
  // the document. A name that only the allowed group has is not found.
  const JsonValue* found = find_rule_by_name(&rules, "x");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->find("where")->as_string(), "forbidden");
  EXPECT_EQ(find_rule_by_name(&rules, "y"), nullptr);
  struct Token {
    std::string_view comment;
    std::optional<std::string_view> want;
  };
  // A token must not follow a letter directly, so "sadr:12" has none but "-plan:x1" has. A failed
  // start does not end the search: "adr:x then adr:9" gives "adr:9". In the fourth row the adr
  // token is the answer although a plan text stands before it.
  const Token tokens[] = {
      {"see adr:0007 now", "adr:0007"}, {"sadr:12 no", std::nullopt},
      {"adr:x then adr:9", "adr:9"},    {"plan:a-b_c first, then adr:3", "adr:3"},
      {"-plan:x1", "plan:x1"},          {"plan: nothing", std::nullopt},
  };
  for (const Token& t : tokens) {
    SCOPED_TRACE(t.comment);
    EXPECT_EQ(find_decision_token(t.comment), t.want);
  }
  JsonValue tree = json(R"({"modules":[{"source":"a","dependencies":[{"resolved":"b","n":1}]},
      {"source":"a","dependencies":[{"resolved":"b","n":2}]}]})");
  // Module "a" and its dependency "b" occur twice; the first entry wins, so `n` is 1.
  ModuleDependencyIndex index = index_module_dependencies(tree);
  const JsonValue* d = find_dependency_by_resolved(index, "a", "b");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->find("n")->as_unsigned(), 1u);
  JsonArray violations = json(R"([{"rule":{}},{"from":"x"}])").as_array();
  // An empty rule object has the name "undefined" and can be found by it. A violation without a
  // rule has the empty name, which a search for "" does not match.
  EXPECT_TRUE(report_has_violation_with_rule_name(violations, "undefined"));
  EXPECT_FALSE(report_has_violation_with_rule_name(violations, ""));
}

}  // namespace
}  // namespace aw::report
