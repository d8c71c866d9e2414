/*
 * Runs both cycle-member predicates on small JSON values, including members with missing keys or
 * the wrong shape, which must give a plain answer and not an error.
 */
#include "rules/cycle_members.h"

#include <gtest/gtest.h>

#include "rules/testing/values.h"

namespace aw::rules {
namespace {

using testing::json;

TEST(CycleMembers, NamePredicate) {
  struct Case {
    std::string_view pattern, member;
    // The last row would match as literal text; it is false because "(" does not compile.
    bool want;
  } cases[] = {
      {"^src/", R"({"name":"src/a.ts"})", true}, {"^undefined$", R"({"dependencyTypes":[]})", true},
      {"^undefined$", R"("text")", true},        {"^42$", R"({"name":42})", true},
      {"^null$", R"({"name":null})", true},      {"(", R"({"name":"("})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + std::string(c.member));
    EXPECT_EQ(CycleMemberNameMatches(std::string(c.pattern))(json(c.member)), c.want);
  }
}

TEST(CycleMembers, TypePredicate) {
  using T = model::DependencyType;
  std::vector<T> npm{T::kNpm};
  CycleMemberHasDependencyType has_npm(npm);
  EXPECT_TRUE(has_npm(json(R"({"dependencyTypes":[1,"npm"]})")));
  // Words are compared whole, so "npm" does not match "npm-dev".
  EXPECT_FALSE(has_npm(json(R"({"dependencyTypes":["npm-dev"]})")));
  // A bare text is not read as a list of one.
  EXPECT_FALSE(has_npm(json(R"({"dependencyTypes":"npm"})")));
  EXPECT_FALSE(has_npm(json(R"([])")));
  std::vector<T> none;
  EXPECT_FALSE(CycleMemberHasDependencyType(none)(json(R"({"dependencyTypes":["npm"]})")));
}

}  // namespace
}  // namespace aw::rules
