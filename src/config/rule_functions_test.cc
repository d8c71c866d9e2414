// The small shared configuration functions.
#include "config/rule_functions.h"

#include <gtest/gtest.h>

#include "config/testing/config_testing.h"

namespace aw::config {
namespace {

// Pins the small shared functions through direct calls, using JSON texts where a rule is needed.
// Key lookup, edit distance and pattern search are checked on literal inputs. The diagram and rule
// list tests parse JSON first and then compare the resulting fields or the exact error text.
TEST(RuleFunctionsTest, CrossLanguageKeyKind) {
  EXPECT_EQ(cross_language_key_kind("assemblyNot"), CrossLanguageKeyKind::kAssemblyKeys);
  EXPECT_EQ(cross_language_key_kind("namespace"), CrossLanguageKeyKind::kNamespaceKeys);
  EXPECT_EQ(cross_language_key_kind("projectNot"), CrossLanguageKeyKind::kProjectKeys);
  EXPECT_EQ(cross_language_key_kind("dependencyKind"), CrossLanguageKeyKind::kDependencyKindKeys);
  // "Namespace" and "ASSEMBLY" differ from table keys in case alone, so they show that the
  // comparison does not fold case.
  for (std::string_view key : {"language", "Namespace", "ASSEMBLY", "path"}) {
    EXPECT_FALSE(cross_language_key_kind(key)) << key;
  }
}

TEST(RuleFunctionsTest, EditDistanceCountsCharacters) {
  // The accented letter is two bytes but one scalar value, so one replacement is enough. Counting
  // bytes would give 2.
  EXPECT_EQ(edit_distance("caf\xc3\xa9", "cafe").first, 1u);
  // An empty word skips the outer loop, and the answer is the last cell of the starting row: 3
  // characters, though the text has 4 bytes.
  EXPECT_EQ(edit_distance("", "ab\xc3\xa9").first, 3u);
  EXPECT_EQ(edit_distance("abc", "").first, 3u);
  // The three edits are k to s, e to i, and an added g. The pair also checks that the candidate
  // comes back unchanged.
  EXPECT_EQ(edit_distance("kitten", "sitting"), (std::pair<std::size_t, std::string>{3, "sitting"}));
}

TEST(RuleFunctionsTest, FindPatternMatchIsLeftmost) {
  PatternOr<CompiledPattern> p = compile_pattern("b+");
  ASSERT_TRUE(p);
  // The longer run "bbb" comes later in the subject, so a search for the longest match would fail
  // here.
  EXPECT_EQ(find_pattern_match(*p, "abbcbbb"), std::optional<std::string_view>("bb"));
  EXPECT_FALSE(find_pattern_match(*p, "ccc"));
}

TEST(RuleFunctionsTest, DiagramRuleAsElementRule) {
  Result<std::vector<DiagramRule>> diagrams = read_diagram_rules(testing::json(
      R"([{"name":"d","comment":"c","severity":"warn","select":{"kind":"type"},"adhereTo":"a.puml"}])"));
  ASSERT_TRUE(diagrams) << diagrams.error().message;
  ElementRule rule = diagram_rule_as_element_rule(diagrams->front());
  EXPECT_EQ(rule.name, "d");
  EXPECT_EQ(rule.metadata, diagrams->front().metadata);
  EXPECT_EQ(rule.select, diagrams->front().select);
  EXPECT_FALSE(rule.because);
  const PredicateTerm* term = std::get_if<PredicateTerm>(&rule.should.node);
  ASSERT_NE(term, nullptr);
  EXPECT_EQ(term->key, "adhereToPlantUmlDiagram");
  EXPECT_EQ(std::get<DiagramArgument>(term->argument).path, "a.puml");
}

TEST(RuleFunctionsTest, ReadRuleListEntries) {
  // The second entry has no `from` and still reads, because a missing side is an empty
  // restriction. The string is therefore the first fault, at index 2, and the two good rules
  // before it are not returned.
  model::JsonValue list = testing::json(R"([{"from":{},"to":{}},{"to":{}},"x"])");
  Result<std::vector<Rule>> r = read_rule_list_entries("forbidden", list.as_array());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "invalid configuration: `forbidden[2]`: invalid type: string \"x\", expected struct "
            "Rule");
  model::JsonValue good = testing::json(R"([{"name":"a","from":{},"to":{}}])");
  Result<std::vector<Rule>> one = read_rule_list_entries("allowed", good.as_array());
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(one->size(), 1u);
}

}  // namespace
}  // namespace aw::config
