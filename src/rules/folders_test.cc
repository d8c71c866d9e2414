/*
 * Runs small module lists, written as JSON, through derive_folders and derive_projects and
 * compares the results as text. The order of the fields and the form of the numbers are therefore
 * checked along with the values, and a new or moved field breaks the expectations. One test has no
 * validator and leaves the cycle analysis on, while the others skip that analysis to look at
 * verdicts and at projects. Path splitting is tested by itself first, since the folder tallies
 * rest on it.
 */
#include "rules/folders.h"

#include <gtest/gtest.h>

#include "rules/testing/values.h"

namespace aw::rules {
namespace {

using testing::json;
using testing::json_list;
using testing::text;

TEST(Folders, Ancestors) {
  using V = std::vector<std::string>;
  EXPECT_EQ(folder_ancestors("src/a/b"), (V{"src", "src/a", "src/a/b"}));
  EXPECT_EQ(folder_ancestors("."), (V{"."}));
  // The slash at index 0 cuts off an empty text, which becomes the first name.
  EXPECT_EQ(folder_ancestors("/opt/x"), (V{"", "/opt", "/opt/x"}));
  // Each of the two slashes makes a cut, at index 1 and at index 2, so "a/" appears as a name of
  // its own.
  EXPECT_EQ(folder_ancestors("a//b"), (V{"a", "a/", "a//b"}));
}

// For src/a the four dependencies all lead outside and one dependent comes from outside: 4 / (1 +
// 4) = 0.8. For src/b the repeated dependent counts twice: 1 / (2 + 1) = 0.333. For src only fs
// and gone/z lie outside, which gives 2 / 2 = 1.0.
TEST(Folders, CountsCouplingsStubsAndCycles) {
  // The size -1 and the count 1.5 are there to be ignored: src/b must report 0 for both, and src
  // must keep the 10 and 2 of src/a. The core module fs gets no folder of its own and shows up
  // only as a stub.
  JsonArray modules = json_list(
      R"([{"source":"src/a/x","dependencies":[{"resolved":"src/b/y"},{"resolved":"src/b/y"},)"
      R"({"resolved":"fs"},{"resolved":"gone/z"}],"dependents":["src/b/y"],)"
      R"("experimentalStats":{"size":10,"topLevelStatementCount":2}},)"
      R"({"source":"src/b/y","dependencies":[{"resolved":"src/a/x"}],"dependents":["src/a/x","src/a/x"],)"
      R"("experimentalStats":{"size":-1,"topLevelStatementCount":1.5}},)"
      R"({"source":"fs","coreModule":true},{"source":"main.ts","dependencies":[{"resolved":"src/a/x"}]}])");
  JsonArray folders = derive_folders(modules, SkipAnalysis::kNo, {}, nullptr);
  EXPECT_EQ(text(folders),
            // src holds both modules: only the outside edges and dependents count.
            R"([{"name":"src","dependencies":[{"name":"fs","instability":0.0,)"
            R"("circular":false},{"name":"gone","instability":0.0,"circular":false}],"dependents":[],)"
            R"("moduleCount":2,"experimentalStats":{"size":10,"topLevelStatementCount":2},)"
            R"("afferentCouplings":0,"efferentCouplings":2,"instability":1.0},)"
            R"({"name":"src/a","dependencies":[{"name":"src/b","instability":0.3333333333333333,)"
            R"("circular":true,"cycle":[{"name":"src/b","dependencyTypes":[]},)"
            R"({"name":"src/a","dependencyTypes":[]}]},{"name":"fs","instability":0.0,)"
            R"("circular":false},{"name":"gone","instability":0.0,"circular":false}],)"
            R"("dependents":[{"name":"src/b"}],"moduleCount":1,)"
            R"("experimentalStats":{"size":10,"topLevelStatementCount":2},"afferentCouplings":1,)"
            R"("efferentCouplings":4,"instability":0.8},)"
            R"({"name":"src/b","dependencies":[{"name":"src/a","instability":0.8,"circular":true,)"
            R"("cycle":[{"name":"src/a","dependencyTypes":[]},{"name":"src/b","dependencyTypes":[]}]}],)"
            R"("dependents":[{"name":"src/a"}],"moduleCount":1,)"
            R"("experimentalStats":{"size":0,"topLevelStatementCount":0},"afferentCouplings":2,)"
            R"("efferentCouplings":1,"instability":0.3333333333333333},)"
            R"({"name":".","dependencies":[{"name":"src/a","instability":0.8,"circular":false}],)"
            R"("dependents":[],"moduleCount":1,"afferentCouplings":0,"efferentCouplings":1,)"
            R"("instability":1.0},)"
            R"({"name":"fs","moduleCount":-1,"dependencies":[],"dependents":[]},)"
            R"({"name":"gone","moduleCount":-1,"dependencies":[],"dependents":[]}])");
}

TEST(Folders, ValidatorVerdictsMergeIntoEveryDependency) {
  JsonArray modules = json_list(R"([{"source":"a/x","dependencies":[{"resolved":"b/y"}]},)"
                                R"({"source":"b/y"}])");
  // Records each call as "group>dependency". A single entry is expected, because folder b has no
  // dependencies.
  std::vector<std::string> seen;
  GroupDependencyValidator validator = [&](const JsonValue& group, const JsonValue& dep) {
    seen.push_back(get_json_property_text(group, "name") + ">" + get_json_property_text(dep, "name"));
    // The verdict also carries `circular`, a field the cycle step has already written. The
    // expected text has the new value in the old place, which shows that verdicts are merged after
    // the cycles and overwrite.
    return json(R"({"valid":false,"rules":[{"name":"no","severity":"warn"}],"circular":"kept"})");
  };
  JsonArray folders = derive_folders(modules, SkipAnalysis::kYes, {}, validator);
  EXPECT_EQ(seen, (std::vector<std::string>{"a>b"}));
  EXPECT_EQ(text(folders[0].find("dependencies")->as_array()[0]),
            R"({"name":"b","instability":0.0,"circular":"kept","valid":false,)"
            R"("rules":[{"name":"no","severity":"warn"}]})");
}

// App has two edges into Lib and one to loose, so its efferent coupling is 3 with only two
// dependencies listed; the edge to app/2 stays inside and is dropped. Core gets no value, as its
// only module is a core module.
TEST(Projects, TalliesByProjectAndStubsForModulesWithoutOne) {
  JsonArray modules = json_list(
      R"([{"source":"app/1","project":"App","dependencies":[{"resolved":"lib/1"},{"resolved":"lib/2"},)"
      R"({"resolved":"app/2"},{"resolved":"loose"}]},{"source":"app/2","project":"App","dependents":["app/1"]},)"
      R"({"source":"lib/1","project":"Lib","dependents":["app/1"]},)"
      R"({"source":"lib/2","project":"Lib","dependents":["app/1"]},{"source":"loose"},)"
      R"({"source":"core","project":"Core","coreModule":true}])");
  JsonArray projects = derive_projects(modules, SkipAnalysis::kYes, {}, nullptr);
  EXPECT_EQ(text(projects),
            R"([{"name":"App","dependencies":[{"name":"Lib","instability":0.0,"circular":false},)"
            R"({"name":"loose","instability":0.0,"circular":false}],"dependents":[],"moduleCount":2,)"
            R"("afferentCouplings":0,"efferentCouplings":3,"instability":1.0},)"
            R"({"name":"Lib","dependencies":[],"dependents":[{"name":"App"}],"moduleCount":2,)"
            R"("afferentCouplings":2,"efferentCouplings":0,"instability":0.0},)"
            R"({"name":"loose","moduleCount":-1,"dependencies":[],"dependents":[]}])");
  // The project 7 is not a string and counts as none, so no group is formed at all.
  EXPECT_TRUE(derive_projects(json_list(R"([{"source":"a"},{"source":"b","project":7}])"),
                              SkipAnalysis::kNo, {}, nullptr)
                  .empty());
}

}  // namespace
}  // namespace aw::rules
