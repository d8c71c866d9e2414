/*
 * Turns rule texts into the form graph analysis reads and checks which parts count as set and
 * which edges the compiled graph filter leaves out. Rule text goes through config::rule_from_value
 * and then analysis_rule_of. The edge cases also build a second filter from the same text with
 * compile_graph_filter, and both filters must give the same answer for the same dependency.
 */
#include "rules/analysis_rules.h"

#include <gtest/gtest.h>

#include "rules/testing/values.h"
#include "rules/validate.h"

namespace aw::rules {
namespace {

using testing::json;

// The text must hold a JSON object, since its entries are taken out before reading. A failed
// reading is recorded and a default rule is returned, so the test runs on instead of reading an
// absent value.
config::Rule rule(std::string_view text) {
  auto r = config::rule_from_value(json(text).take_object());
  EXPECT_TRUE(r.has_value()) << text;
  return r.has_value() ? *r : config::Rule{};
}

TEST(AnalysisRules, WhatAnalysisReadsOfARule) {
  // For most of these flags the presence of a key counts, not its value: `orphan` and `circular`
  // are both false here and still count as set.
  AnalysisRule a = analysis_rule_of(
      rule(R"({"name":"n","from":{"orphan":false,"path":["a","b"]},"to":{"circular":false,)"
           R"("reachable":false,"path":""},"module":{"numberOfDependentsLessThan":2}})"));
  EXPECT_EQ(a.name, std::optional<std::string>("n"));
  EXPECT_TRUE(a.from_sets_any_key);
  EXPECT_EQ(a.from_path, std::optional<std::string>("a|b"));
  EXPECT_TRUE(a.from_sets_orphan);
  EXPECT_TRUE(a.has_module);
  EXPECT_TRUE(a.module_sets_dependents_bound);
  EXPECT_EQ(a.to_path, std::nullopt);  // an empty joined text is no pattern
  // False has to stay apart from absent, because a rule may ask for modules that are not
  // reachable.
  EXPECT_EQ(a.to_reachable, std::optional<bool>(false));
  EXPECT_TRUE(a.to_sets_circular);
  EXPECT_FALSE(a.graph_key.has_value());
  AnalysisRule b = analysis_rule_of(rule(R"({"from":{},"to":{}})"));
  EXPECT_FALSE(b.from_sets_any_key);
  EXPECT_FALSE(b.to_sets_circular);
  EXPECT_FALSE(b.has_module);
}

TEST(AnalysisRules, GraphFilterEdgeTest) {
  struct Case {
    const char* graph;
    const char* from;
    const char* dependency;
    bool ignored;
  };
  // In the first case the redirect turns a -> b into a -> a, which is ignored. In the second the
  // edge ends at c, and modulesNot is tested on that new end. The pattern "(" does not compile, so
  // its ignore entry drops nothing, while a later entry can still match.
  const Case cases[] = {
      {R"({"redirect":[{"to":"^b$","into":"a"}]})", "a", R"({"resolved":"b"})", true},
      {R"({"redirect":[{"to":"^b$","into":"c"}],"modulesNot":"^c$"})", "a", R"({"resolved":"b"})",
       true},
      {R"({"modulesNot":"^a$"})", "a", R"({"resolved":"b"})", true},
      {R"({"modulesNot":"^z$"})", "a", R"({"resolved":"b"})", false},
      {R"({"dependencyTypesNot":["npm-dev"]})", "a",
       R"({"resolved":"b","dependencyTypes":["npm","npm-dev"]})", true},
      {R"({"ignore":[{"from":"^a$"}]})", "a", R"({"resolved":"b"})", true},
      {R"({"ignore":[{"from":"(","to":"b"}]})", "a", R"({"resolved":"b"})", false},
      {R"({"ignore":[{"from":"^a$","to":"("},{"to":"^b$"}]})", "a", R"({"resolved":"b"})", true},
      {R"({"ignore":[{"from":"^x$","to":"^b$"}]})", "a", R"({"resolved":"b"})", false},
      // A dependency on itself is left out only when a redirect makes it one, as rule matching
      // leaves it out.
      {R"({"ignore":[{"from":"^x$"}]})", "a", R"({"resolved":"a"})", false},
      {R"({"redirect":[{"to":"^a$","into":"a"}]})", "a", R"({"resolved":"a"})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.graph);
    AnalysisRule r = analysis_rule_of(rule(std::string(R"({"graph":)") + c.graph + "}"));
    ASSERT_NE(r.graph_filter, nullptr);
    EXPECT_EQ(r.graph_filter->is_edge_ignored(c.from, json(c.dependency)), c.ignored);
    // The same question put to the filter that rule matching uses; the two must not drift apart.
    EXPECT_EQ(is_edge_ignored(
                  compile_graph_filter(*rule(std::string(R"({"graph":)") + c.graph + "}").graph),
                  c.from, json(c.dependency)),
              c.ignored);
  }
  // A chain pattern that does not compile leaves a filter in the refused state, and the key text
  // still carries the pattern as written.
  AnalysisRule chains = analysis_rule_of(rule(R"({"graph":{"chainsThrough":"("}})"));
  EXPECT_EQ(chains.graph_filter->chains_through_state, GraphIndexFilter::ChainsThrough::kRefused);
  EXPECT_EQ(*chains.graph_key, R"({"chainsThrough":"("})");
}

}  // namespace
}  // namespace aw::rules
