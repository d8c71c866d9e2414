#include "extract-ts/pnp.h"

#include <gtest/gtest.h>

#include "extract-ts/context.h"
#include "extract-ts/resolve_module.h"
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

// A project whose packages are unplugged folders: "aliased" is "right" under another name,
// "peer" is an unmet peer of "left", "strict" may not use the top-level fallback.
constexpr std::string_view kProjectState = R"('{
  "enableTopLevelFallback": true,
  "fallbackPool": [],
  "fallbackExclusionList": [["strict", ["npm:1.0.0"]]],
  "packageRegistryData": [
    [null, [[null, {"packageLocation": "./", "packageDependencies":
      [["left", "npm:1.0.0"], ["aliased", ["right", "npm:2.0.0"]], ["strict", "npm:1.0.0"]]}]]],
    ["left", [["npm:1.0.0", {"packageLocation": "./.yarn/unplugged/left/node_modules/left/",
      "packageDependencies": [["right", "npm:2.0.0"], ["peer", null]]}]]],
    ["right", [["npm:2.0.0", {"packageLocation": "./.yarn/unplugged/right/node_modules/right/",
      "packageDependencies": []}]]],
    ["strict", [["npm:1.0.0", {"packageLocation": "./.yarn/unplugged/strict/node_modules/strict/",
      "packageDependencies": []}]]]
  ]}')";

TEST(PnpManifest, ResolvesThroughThePackageMap) {
  const std::string left = ".yarn/unplugged/left/node_modules/left/";
  const std::string right = ".yarn/unplugged/right/node_modules/right/";
  const std::string strict = ".yarn/unplugged/strict/node_modules/strict/";
  FixtureTree tree({
      {".pnp.cjs", "const RAW_RUNTIME_STATE =\n" + std::string(kProjectState) + ";\n"},
      {"src/app.js", ""},
      {left + "index.js", ""},
      {left + "lib/x.js", ""},
      {right + "package.json", R"({"main":"main.js"})"},
      {right + "main.js", ""},
      {strict + "index.js", ""},
      {"node_modules/other/index.js", ""},
  });
  ResolverSettings s = default_resolver_settings();
  s.use_plug_and_play = true;
  s.plug_and_play_root = tree.path("src");
  auto resolver =
      ModuleResolver::create(s.module_settings(s.extensions), std::make_shared<FileSystemCache>());
  ASSERT_TRUE(resolver.has_value()) << resolver.error().message;
  struct Case {
    std::string from, specifier, want;
  };
  for (const Case& c : std::vector<Case>{
           {"src", "left", left + "index.js"},
           {"src", "left/lib/x", left + "lib/x.js"},
           {"src", "aliased", right + "main.js"},
           // Not declared by the top-level package: the module folders are searched.
           {"src", "right", ""},
           {"src", "other", "node_modules/other/index.js"},
           {left + "lib", "right", right + "main.js"},
           {left, "peer", ""},
           // The top-level fallback, and a package excluded from it.
           {left, "strict", strict + "index.js"},
           {strict, "left", ""},
           {"src", "./app", "src/app.js"},
       }) {
    SCOPED_TRACE(c.from + " " + c.specifier);
    auto got = (*resolver)->resolve(tree.path(c.from), c.specifier);
    if (c.want.empty()) {
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      EXPECT_EQ(got, tree.path(c.want));
    }
  }
  // Without Plug'n'Play only node_modules answers.
  auto plain = ModuleResolver::create(default_resolver_settings().module_settings(s.extensions),
                                      std::make_shared<FileSystemCache>());
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE((*plain)->resolve(tree.path("src"), "left").has_value());
}

TEST(PnpManifest, ThroughThePreparedContext) {
  FixtureTree tree({
      {".pnp.cjs", "const RAW_RUNTIME_STATE =\n" + std::string(kProjectState) + ";\n"},
      {".yarn/unplugged/left/node_modules/left/index.js", ""},
  });
  model::TypeScriptOptions options;
  options.external_module_resolution_strategy = model::ExternalModuleResolutionStrategy::kYarnPnp;
  auto context = prepare_js_extraction(options, tree.root());
  ASSERT_TRUE(context.has_value()) << context.error().message;
  auto resolver = context->state->main_resolver(context->resolver);
  ASSERT_NE(resolver, nullptr);
  EXPECT_EQ(resolver->resolve(tree.root(), "left"),
            tree.path(".yarn/unplugged/left/node_modules/left/index.js"));
}

}  // namespace
}  // namespace aw::ts
