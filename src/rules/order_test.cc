/*
 * Checks the comparisons of rules, modules and violations on small JSON values, and the sorts on
 * lists that hold equal keys. Violations and rule names follow locale order, modules byte order,
 * and the cases include pairs on which the two differ. The expected result of the parallel sort
 * comes from a serial stable sort with the same comparison.
 */
#include "rules/order.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <random>
#include <string>

#include "rules/testing/values.h"

namespace aw::rules {
namespace {

using testing::json;
using testing::json_list;
using testing::text;

// A missing severity ranks before `error`. `apple` comes before `Banana` although `B` is the
// smaller byte, and a list that is a prefix of another comes first.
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

// Many violations with equal keys: the sort must keep their order on any number of threads.
TEST(Order, SortViolationsIsStableOnAnyNumberOfThreads) {
  std::mt19937 rng(7);
  const char* severities[] = {"error", "warn", "info", "ignore", "other"};
  JsonArray input;
  // The fields allow 5 * 3 * 2 * 2 * 2 = 120 different keys, about 25 violations for each. `n` is
  // not compared, so it shows in the text when two equal ones change places.
  for (int i = 0; i < 3000; ++i) {
    std::string v = R"({"rule":{"severity":")" + std::string(severities[rng() % 5]) +
                    R"(","name":"r)" + std::to_string(rng() % 3) + R"("},"from":")" +
                    (rng() % 2 ? "A" : "a") + R"(","to":"b)" + std::to_string(rng() % 2) +
                    R"(","cycle":[{"name":"c)" + std::to_string(rng() % 2) + R"("}],"n":)" +
                    std::to_string(i) + "}";
    input.push_back(json(v));
  }
  JsonArray want = input;
  std::stable_sort(want.begin(), want.end(), [](const JsonValue& a, const JsonValue& b) {
    return compareViolations(a, b) < 0;
  });
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    JsonArray got = input;
    tbb::task_arena(threads).execute([&] { sort_violations(got); });
    EXPECT_EQ(text(got), text(want));
  }
}

// Equal sources answer -1 both ways round, so compareModules gives no strict order to sort with;
// sort_modules compares the source texts itself and keeps `n` 1 before 2.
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
