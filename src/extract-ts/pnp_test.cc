#include "extract-ts/pnp.h"

#include <gtest/gtest.h>

#include "extract-ts/testing/resolve_fixture.h"

namespace aw::ts {
namespace {

using testing::FixtureTree;

constexpr std::string_view kState =
    R"('{"packageRegistryData":[[null,[[null,{"packageLocation":"./","note":"it\'s"}]]]]}')";

TEST(PnpManifest, FoundUpwardAndChecked) {
  const std::string current = "const RAW_RUNTIME_STATE =\n" + std::string(kState) + ";\n";
  const std::string older = "hydrateRuntimeState(JSON.parse(" + std::string(kState) + "));";
  FixtureTree tree({
      {"repo/.pnp.cjs", current},
      {"repo/a/b/.keep", ""},
      {"repo/a/.pnp.cjs/.keep", ""},
      {"old/.pnp.cjs", older},
      {"fallback/.pnp.cjs",
       "RAW_RUNTIME_STATE; hydrateRuntimeState(JSON.parse(" + std::string(kState) + "))"},
      {"badjson/.pnp.cjs",
       "RAW_RUNTIME_STATE = '{not'; hydrateRuntimeState(JSON.parse(" + std::string(kState) + "))"},
      {"notop/.pnp.cjs", R"(RAW_RUNTIME_STATE = '{"packageRegistryData":[["x",[["1",{}]]]]}')"},
      {"nodata/.pnp.cjs", "RAW_RUNTIME_STATE = '{}'"},
      {"sibling/x/.keep", ""},
  });
  auto found = read_pnp_manifest(tree.path("repo/a/b"));
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_EQ(*found, tree.path("repo/.pnp.cjs"));
  EXPECT_TRUE(read_pnp_manifest(tree.path("old")).has_value());
  EXPECT_TRUE(read_pnp_manifest(tree.path("fallback")).has_value());
  for (std::string bad : {"badjson", "notop", "nodata"}) {
    SCOPED_TRACE(bad);
    auto r = read_pnp_manifest(tree.path(bad));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message,
              tree.path(bad) +
                  "/.pnp.cjs: the Plug'n'Play manifest has no readable top-level "
                  "package; regenerate it with `yarn install`");
  }
}

TEST(PnpManifest, MissingNamesTheStart) {
  FixtureTree tree({{"sibling/.pnp.cjs", ""}, {"x/y/.keep", ""}});
  auto r = read_pnp_manifest(tree.path("x/y"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, tree.path("x/y") +
                                   ": externalModuleResolutionStrategy is yarn-pnp but no "
                                   ".pnp.cjs was found here or above; run `yarn install`, or use "
                                   "node_modules");
}

}  // namespace
}  // namespace aw::ts
