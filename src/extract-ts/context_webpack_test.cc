/*
 * Applies small webpack `resolve` blocks to fresh default settings and checks both outcomes: the
 * settings that changed, and the returned keys that were not applied. The two blocks differ in how
 * they write aliases, the first as an object and the second as an array.
 */
#include "extract-ts/context_webpack.h"

#include <gtest/gtest.h>

#include "model/json_reader.h"

namespace aw::ts {
namespace {

// Starts from the default settings, so a test can tell a setting that was left alone from one that
// was emptied.
JsExtractionContext fresh() {
  JsExtractionContext c;
  c.resolver = default_resolver_settings();
  return c;
}

TEST(WebpackResolveKeys, AppliedAndUnapplied) {
  JsExtractionContext c = fresh();
  auto block = *model::parse_json(
      R"({"plugins":[],"extensions":".ts","modules":7,"fallback":{},"symlinks":false,
          "alias":{"@a":"./a","nope":false},"":1})");
  auto rest = find_unapplied_webpack_keys(c, block.as_object());
  EXPECT_EQ(rest, (std::vector<std::string>{"", "fallback", "plugins"}));
  EXPECT_EQ(c.resolver.extensions, std::vector<std::string>{".ts"});
  // The number 7 is no list, so the default folders stay. The key is not among the unapplied ones
  // either, since the resolver knows it.
  EXPECT_EQ(c.resolver.module_folders, default_resolver_settings().module_folders);
  EXPECT_FALSE(c.resolver.follow_symlinks);
  ASSERT_EQ(c.resolver.webpack_aliases.size(), 2U);
  // Entry 1 is `nope`, whose `false` must become the single ignore target.
  EXPECT_EQ(c.resolver.webpack_aliases[1].targets,
            std::vector<std::optional<std::string>>{std::nullopt});
  EXPECT_EQ(unapplied_webpack_keys_message({"fallback", "plugins"}),
            "the webpack resolve keys fallback, plugins are not applied; the resolver reads "
            "alias, aliasFields, conditionNames, exportsFields, extensions, mainFields, "
            "mainFiles, modules, symlinks");

  JsExtractionContext d = fresh();
  auto arr = *model::parse_json(
      R"({"extensions":[1,".js"],"alias":[{"name":"x","alias":"y","onlyModule":true},{"name":1}]})");
  EXPECT_TRUE(find_unapplied_webpack_keys(d, arr.as_object()).empty());
  EXPECT_EQ(d.resolver.extensions, std::vector<std::string>{".js"});
  // The second entry has a number as its name and no target, so it is skipped.
  ASSERT_EQ(d.resolver.webpack_aliases.size(), 1U);
  EXPECT_EQ(d.resolver.webpack_aliases[0].key, "x$");
}

}  // namespace
}  // namespace aw::ts
