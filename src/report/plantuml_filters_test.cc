/*
 * Checks the edge filter, the group keys and the target walk on small literal names, with each
 * expectation showing one rule of the filter code.
 */
#include "report/plantuml_filters.h"

#include <gtest/gtest.h>

namespace aw::report {
namespace {

TEST(PlantUmlFilters, FocusAndDependencyFilters) {
  PlantUmlEdgeFilters f;
  // The pattern has no end anchor, so it also matches "Shop.Billing.Pdf"; that edge has both ends
  // in focus and is dropped.
  f.focus_on = "^Shop\\.Billing";
  EXPECT_TRUE(passes_dependency_filters(f, "Shop.Billing", "Shop.Orders"));
  EXPECT_FALSE(passes_dependency_filters(f, "Shop.Billing", "Shop.Billing.Pdf"));
  EXPECT_FALSE(passes_dependency_filters(f, "Shop.Web", "Shop.Orders"));
  // Focus must be cleared here, or it would reject the parent and child edges before the entries
  // were reached.
  f.focus_on.reset();
  f.dependency_filters = {"IgnoreDependenciesToParents", "^System\\."};
  EXPECT_FALSE(passes_dependency_filters(f, "Shop.Billing.Pdf", "Shop.Billing"));
  EXPECT_TRUE(passes_dependency_filters(f, "Shop.Billing", "Shop.Billing.Pdf"));
  EXPECT_FALSE(passes_dependency_filters(f, "Shop.Billing", "System.String"));
  f.dependency_filters = {"IgnoreDependenciesToChildrenAndParents"};
  EXPECT_FALSE(passes_dependency_filters(f, "Shop.Billing", "Shop.Billing.Pdf"));
  EXPECT_TRUE(passes_dependency_filters(f, "Shop", "Billing"));
}

TEST(PlantUmlFilters, GroupKeysAndTargets) {
  PlantUmlModuleMap map{{"src/a.ts", "App.A"}};
  EXPECT_EQ(plantuml_group_key(0, map, "src/a.ts"), "App.A");
  EXPECT_EQ(plantuml_group_key(0, map, "Shop.Orders.Order+Line"), "Shop.Orders");
  EXPECT_EQ(plantuml_group_key(0, map, "plain"), "");
  EXPECT_EQ(plantuml_group_key(1, map, "src/x/b.ts"), "src/x");
  EXPECT_EQ(plantuml_group_key(1, map, "b.ts"), "b.ts");
  EXPECT_EQ(plantuml_group_key(2, map, "src/x/b.ts"), "src/x/b.ts");

  std::vector<std::pair<std::string_view, std::string_view>> pairs{
      {"a", "System.String"}, {"a", "b"}, {"c", "b"}, {"a", "d"}};
  PlantUmlEdgeFilters f;
  f.dependency_filters = {"^System"};
  // "d" starts out as seen. The walk drops the first pair by pattern, yields "b", skips the second
  // "b" as a repeat and skips "d", leaving one target.
  std::unordered_set<std::string_view> seen{"d"};
  FilteredTargets walk(pairs, f, seen);
  std::vector<std::string> got;
  while (auto t = walk.next_filtered_target()) {
    got.emplace_back(*t);
  }
  EXPECT_EQ(got, std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace aw::report
