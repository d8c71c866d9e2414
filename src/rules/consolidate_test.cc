/*
 * Checks folder and pattern consolidation, and the helpers under them, by comparing the serialized
 * JSON with exact text. Key order is therefore part of what is tested: seeded keys come first, and
 * removing a key moves the last one into its place. A change in how keys are inserted or removed
 * fails these tests even when the values stay right.
 */
#include "rules/consolidate.h"

#include <gtest/gtest.h>

#include "rules/testing/values.h"

namespace aw::rules {
namespace {

using testing::json;
using testing::json_list;
using testing::text;

TEST(Consolidate, PosixDirname) {
  struct Case {
    std::string_view in, want;
  };
  // The slash-only and double-slash rows cover the branches that do not return a plain substring;
  // "a//b" shows that only one separating slash is cut off.
  const Case cases[] = {
      {"", "."},      {"a", "."},     {"a/", "."},     {"/a", "/"},   {"/", "/"},
      {"//", "/"},    {"//a", "//"},  {"///a", "//"},  {"a/b", "a"},  {"a/b/", "a"},
      {"a//b", "a/"}, {"src/x/y.ts", "src/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(compute_posix_dirname(c.in), c.want);
  }
}

// The first two modules fall into "src/a", and the third, which has no source, into ".". The edge
// to "src/b/w" is dropped with its rule "a" because "src/b/z" already gave that folder an edge.
// The text "odd" becomes an object with the target ".".
TEST(Consolidate, ToFolders) {
  JsonArray modules = json_list(
      R"([{"source":"src/a/x","valid":true,"dependencies":[{"resolved":"src/a/y",)"
      R"("dependencyTypes":["local"],"valid":true,"rules":[]},{"resolved":"src/b/z",)"
      R"("dependencyTypes":["local"],"valid":false,"rules":[{"name":"b","severity":"warn"}]}],)"
      R"("rules":[{"name":"m","severity":"info"}]},)"
      R"({"source":"src/a/y","valid":false,"dependencies":[{"resolved":"src/b/w",)"
      R"("dependencyTypes":["npm"],"valid":true,"rules":[{"name":"a","severity":"error"}]},"odd"],)"
      R"("rules":[{"name":"k","severity":"error"}]},)"
      R"({"dependencies":[{"dependencyTypes":"x"}]}])");
  JsonArray out = consolidate_to_folders(modules);
  EXPECT_EQ(text(out),
            // The folder keeps the first member's edge per target folder whole; the rules of the
            // members merge in severity order; a self-dependency stays. A member without `valid`
            // removes the key, and the last key takes its place.
            R"([{"dependencies":[{"dependencyTypes":["local"],"rules":[],"valid":true,)"
            R"("resolved":"src/a"},{"dependencyTypes":["local"],)"
            R"("rules":[{"name":"b","severity":"warn"}],"valid":false,"resolved":"src/b"},)"
            R"({"dependencyTypes":[null],"rules":[],"resolved":"."}],)"
            R"("rules":[{"name":"k","severity":"error"},{"name":"m","severity":"info"}],)"
            R"("valid":false,"source":"src/a","consolidated":true},)"
            R"({"dependencies":[{"dependencyTypes":["x"],"rules":[],"resolved":"."}],"rules":[],)"
            R"("consolidated":true,"source":"."}])");
  // The input is read, not changed.
  EXPECT_EQ(text(modules[2]), R"({"dependencies":[{"dependencyTypes":"x"}]})");
}

// Covers a collapsed group, a flag carried over from the input and a source without a match.
// "src/x.ts" stays consolidated only because it arrived so; "lib/y.ts" gets false although its
// edges are renamed.
TEST(Consolidate, ToPattern) {
  JsonArray modules = json_list(
      R"([{"source":"node_modules/p/a.js","dependencies":[{"resolved":"node_modules/p/b.js"}]},)"
      R"({"source":"node_modules/p/b.js"},{"source":"src/x.ts","consolidated":true},)"
      R"({"source":"lib/y.ts","dependencies":[{"resolved":"node_modules/p/a.js",)"
      R"("dependencyTypes":["npm"]},{"resolved":"node_modules/p/b.js","dependencyTypes":["npm","dev"]}]}])");
  // Both edges of "lib/y.ts" become "node_modules/p", so the second is dropped and its "dev" type
  // never reaches the result.
  JsonArray out = consolidate_to_pattern(modules, "node_modules/[^/]+");
  EXPECT_EQ(text(out),
            // Only the first edge per target group survives the module merge.
            R"([{"dependencies":[{"dependencyTypes":[null],"rules":[],)"
            R"("resolved":"node_modules/p"}],"rules":[],"consolidated":true,)"
            R"("source":"node_modules/p"},)"
            R"({"dependencies":[],"rules":[],"consolidated":true,"source":"src/x.ts"},)"
            R"({"dependencies":[{"dependencyTypes":["npm"],"rules":[],)"
            R"("resolved":"node_modules/p"}],"rules":[],"consolidated":false,"source":"lib/y.ts"}])");
  // A pattern that does not compile leaves every name as it is.
  JsonArray same = consolidate_to_pattern(json_list(R"([{"source":"a"}])"), "(");
  EXPECT_EQ(text(same),
            R"([{"dependencies":[],"rules":[],"consolidated":false,"source":"a"}])");
}

// Calls the module merge directly, so the flags are folded without the renaming step.
TEST(Consolidate, ValidFollowsJavaScriptAndWithSwapRemoval) {
  struct Case {
    const char* members;
    const char* want;
  };
  // In the third case, removing "valid" after the first member moves "x" ahead of "source". The
  // second member appends "valid" and "y", and the next removal puts "y" in the freed place.
  const Case cases[] = {
      {R"([{"source":"g","valid":true},{"source":"g","valid":1}])",
       R"({"dependencies":[],"rules":[],"valid":1,"source":"g"})"},
      {R"([{"source":"g","valid":0},{"source":"g","valid":true}])",
       R"({"dependencies":[],"rules":[],"valid":0,"source":"g"})"},
      // A member without `valid` removes the key: the last key moves into its place, and the
      // key stays absent whatever later members hold.
      {R"([{"source":"g","x":1},{"source":"g","valid":true,"y":2}])",
       R"({"dependencies":[],"rules":[],"x":1,"source":"g","y":2})"},
      {R"([{"source":"g","valid":false},{"source":"g"}])",
       R"({"dependencies":[],"rules":[],"valid":false,"source":"g"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    JsonArray merged = merge_modules_by_source(json_list(c.members));
    // Stops here on a wrong size, since merged[0] would otherwise be read from a possibly empty
    // list.
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(text(merged[0]), c.want);
  }
}

TEST(Consolidate, RuleListsAndObjectHelpers) {
  // The joined list is b, z, a, b. The entry without a severity sorts first, the warnings follow
  // by name, and the repeated "b" is kept.
  EXPECT_EQ(text(merge_rule_lists(
                json(R"({"rules":[{"name":"b","severity":"warn"},{"name":"z"}]})"),
                json(R"({"rules":[{"name":"a","severity":"warn"},{"name":"b","severity":"warn"}]})"))),
            R"([{"name":"z"},{"name":"a","severity":"warn"},{"name":"b","severity":"warn"},)"
            R"({"name":"b","severity":"warn"}])");
  // Neither a text nor a "rules" value that is a number contributes entries.
  EXPECT_EQ(text(merge_rule_lists(json(R"("x")"), json(R"({"rules":1})"))), "[]");
  // "a" takes the new value but keeps its first place, and "c" is appended.
  EXPECT_EQ(text(overlay_json_objects(json(R"({"a":1,"b":2})"), json(R"({"c":3,"a":4})"))),
            R"({"a":4,"b":2,"c":3})");
  // The array is discarded, not wrapped.
  EXPECT_EQ(text(json_object_with_property(json("[1]"), "k", JsonValue(true))), R"({"k":true})");
}

}  // namespace
}  // namespace aw::rules
