#include "rules/order.h"

#include <gtest/gtest.h>

#include "rules/testing/values.h"

namespace aw::rules {
namespace {

using testing::json;
using testing::json_list;
using testing::text;

TEST(Order, Violations) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  const Case cases[] = {
      {R"({"rule":{"severity":"error"}})", R"({"rule":{"severity":"warn"}})", -1},
      {R"({"rule":{"name":"x"}})", R"({"rule":{"severity":"error"}})", -1},
      {R"({"rule":{"name":"apple"}})", R"({"rule":{"name":"Banana"}})", -1},
      {R"({"from":"a","dependencyTypes":["local"]})",
       R"({"from":"a","dependencyTypes":["local","npm"]})", -1},
      {R"({"cycle":[{"name":"a"},{"name":"c"}]})", R"({"cycle":[{"name":"a"},{"name":"b"}]})", 1},
      {R"({"from":"a","to":"b"})", R"({"from":"a","to":"b"})", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(compareViolations(json(c.a), json(c.b)), c.want);
  }
}

TEST(Order, ModulesAndRules) {
  EXPECT_EQ(compareModules(json(R"({"source":"a"})"), json(R"({"source":"a"})")), -1);
  EXPECT_EQ(compareModules(json(R"({"source":"B"})"), json(R"({"source":"a"})")), -1);
  JsonArray modules = json_list(R"([{"source":"b","n":1},{"source":"a"},{"source":"b","n":2}])");
  sort_modules(modules);
  EXPECT_EQ(text(modules), R"([{"source":"a"},{"source":"b","n":1},{"source":"b","n":2}])");
  EXPECT_EQ(compareRules(json(R"({"name":"b","severity":"ignore"})"),
                         json(R"({"name":"a","severity":"info"})")),
            1);
}

}  // namespace
}  // namespace aw::rules
