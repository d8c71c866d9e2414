/*
 * Checks module resolution, and the file-system cache beneath it, on small folder trees laid out
 * for each test. The resolver tests share one path: fill in settings, create a resolver over a
 * cache, then compare its answers with a table of folder, specifier and wanted path. Settings are
 * handed over by value at creation, so a test may change them for its next resolver without
 * touching the one it has. The cache tests that count system calls first ask for one folder, so
 * that the listings of the folders above the tree fall before the baseline. Package maps and JSON
 * comment stripping are checked on plain text, without a tree.
 */
#include "extract-ts/resolve_module.h"

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract-ts/context.h"
#include "extract-ts/testing/resolve_fixture.h"
#include "model/json_reader.h"

namespace aw::ts {
namespace {

using testing::FixtureTree;

// Each entry is a path and its content; content that begins with "->" makes a symbolic link, whose
// target is read from the folder the link stands in, so node_modules/lib leads to packages/lib.
// Several tests share this tree and some of their wanted failures rest on a name being absent, so
// a new file can turn a failure into an answer. Package `exp` has both a main field and an exports
// map, which lets one name give legacy.js, index.mjs or index.js depending on the settings.
const std::vector<std::pair<std::string, std::string>> kTree = {
    {"package.json", R"({"name":"app","imports":{"#internal/*":"./src/internal/*.js",
      "#dep":"dep"},"browser":{"./src/server.js":"./src/client.js","gone":false}})"},
    {"src/a.js", ""},
    {"src/b.ts", ""},
    {"src/c.d.ts", ""},
    {"src/dir/index.js", ""},
    {"src/server.js", ""},
    {"src/client.js", ""},
    {"src/internal/x.js", ""},
    {"src/style.css", ""},
    {"src/main-dir/package.json", R"({"main":"lib/entry"})"},
    {"src/main-dir/lib/entry.js", ""},
    {"node_modules/dep/package.json", R"({"main":"./main.js"})"},
    {"node_modules/dep/main.js", ""},
    {"node_modules/dep/sub/index.js", ""},
    {"node_modules/@scope/pkg/package.json", R"({"main":"dist/index.js"})"},
    {"node_modules/@scope/pkg/dist/index.js", ""},
    {"node_modules/@types/typed/index.d.ts", ""},
    {"node_modules/exp/package.json",
     R"({"main":"./legacy.js","exports":{".":{"import":"./esm/index.mjs","require":"./cjs/index.js"},
       "./feature/*":"./features/*.js","./hidden":null}})"},
    {"node_modules/exp/legacy.js", ""},
    {"node_modules/exp/esm/index.mjs", ""},
    {"node_modules/exp/cjs/index.js", ""},
    {"node_modules/exp/features/one.js", ""},
    {"node_modules/exp/hidden.js", ""},
    {"packages/lib/package.json", R"({"name":"lib","main":"index.js"})"},
    {"packages/lib/index.js", ""},
    {"node_modules/lib", "->../packages/lib"},
    {"nested/node_modules/dep/package.json", R"({"main":"nested.js"})"},
    {"nested/node_modules/dep/nested.js", ""},
    {"nested/deep/file.js", ""},
    {"tsconfig.base.json", R"({
      // comments and trailing commas
      "compilerOptions": {"baseUrl": "./src", "paths": {"@app/*": ["app/*", "*"], "exact": ["b.ts"],},},
    })"},
    {"tsconfig.json",
     R"({"extends": "./tsconfig.base.json", "compilerOptions": {"module": "ESNext"}})"},
    {"src/app/thing.ts", ""},
};

// The wanted text is joined to the root as it stands, so a query is written at its end, as in
// "src/a.js?raw".
struct Case {
  std::string from;  // folder relative to the root
  std::string specifier;
  std::string want;  // relative to the root; "" when it must fail
};

// Runs one resolver with an exports map, the "require" condition and the browser alias field
// together, then asks a second resolver on the same cache to show that the folders and files are
// not read again.
TEST(ModuleResolver, NodeAlgorithm) {
  FixtureTree tree(kTree);
  ResolverSettings s = default_resolver_settings();
  // With "require" alone the "import" target of `exp` is passed over, so the name gives
  // cjs/index.js although the map lists the other one first.
  s.condition_names = {"require"};
  s.exports_fields = {"exports"};
  // The browser map of the root package.json works on the file found, not on the specifier:
  // "./server" becomes src/server.js, which the map replaces by src/client.js. The entry `false`
  // makes "gone" fail.
  s.alias_fields = {"browser"};
  auto fs = std::make_shared<FileSystemCache>();
  auto resolver = ModuleResolver::create(s.module_settings(s.extensions), fs);
  ASSERT_TRUE(resolver.has_value());
  for (const Case& c : std::vector<Case>{
           {"src", "./a", "src/a.js"},
           {"src", "./a.js", "src/a.js"},
           {"src", "./b", "src/b.ts"},
           {"src", "./c", "src/c.d.ts"},
           {"src", "./dir", "src/dir/index.js"},
           {"src", "./dir/", "src/dir/index.js"},
           {"src", "./main-dir", "src/main-dir/lib/entry.js"},
           {"src", "./missing", ""},
           {"src", "./style.css", "src/style.css"},
           {"src", "./server", "src/client.js"},
           {"src", "gone", ""},
           {"src", "../src/a?raw", "src/a.js?raw"},
           {"src", "dep", "node_modules/dep/main.js"},
           {"src", "dep/sub", "node_modules/dep/sub/index.js"},
           {"src", "@scope/pkg", "node_modules/@scope/pkg/dist/index.js"},
           {"src", "typed", "node_modules/@types/typed/index.d.ts"},
           {"src", "exp", "node_modules/exp/cjs/index.js"},
           {"src", "exp/feature/one", "node_modules/exp/features/one.js"},
           {"src", "exp/hidden", ""},
           {"src", "exp/legacy.js", ""},
           {"src", "lib", "packages/lib/index.js"},
           {"nested/deep", "dep", "nested/node_modules/dep/nested.js"},
           {"src", "#internal/x", "src/internal/x.js"},
           {"src", "#dep", "node_modules/dep/main.js"},
           {"src", "#nothing", ""},
           {"src", "absent-package", ""},
       }) {
    SCOPED_TRACE(c.from + " " + c.specifier);
    auto got = (*resolver)->resolve(tree.path(c.from), c.specifier);
    if (c.want.empty()) {
      // The streamed text is evaluated just when the expectation fails, and it fails when `got`
      // holds a value, so the dereference never meets an empty optional.
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      // An ASSERT leaves the test at once, which protects the dereference below and also means
      // that the rows after a failing one are not run.
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, tree.path(c.want));
    }
  }
  // Warm: another resolver on the same cache asks the operating system nothing new, and
  // gives the same answers.
  const auto calls = fs->system_calls();
  auto again = ModuleResolver::create(s.module_settings(s.extensions), fs);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ((*again)->resolve(tree.path("src"), "dep/sub"), tree.path("node_modules/dep/sub/index.js"));
  EXPECT_EQ((*again)->resolve(tree.path("src"), "./dir"), tree.path("src/dir/index.js"));
  EXPECT_EQ((*again)->resolve(tree.path("src"), "../src/a?raw"), tree.path("src/a.js?raw"));
  // This query was not asked before and still costs no call: the file is looked up without its
  // query, and "?other" is put back on the path found.
  EXPECT_EQ((*again)->resolve(tree.path("src"), "../src/a?other"), tree.path("src/a.js?other"));
  EXPECT_EQ(fs->system_calls(), calls);
}

// Covers the settings the first test turns the other way: no exports map, links kept as written,
// and then the "import" condition in place of "require".
TEST(ModuleResolver, ConditionsExportsOffAndSymlinksKept) {
  FixtureTree tree(kTree);
  ResolverSettings s = default_resolver_settings();
  // With links kept, the answer for `lib` stays under node_modules/lib; followed, the same
  // specifier gives packages/lib/index.js.
  s.follow_symlinks = false;
  auto resolver =
      ModuleResolver::create(s.module_settings(s.extensions), std::make_shared<FileSystemCache>());
  ASSERT_TRUE(resolver.has_value());
  // Without exports fields the main field answers, and deep paths are open.
  EXPECT_EQ((*resolver)->resolve(tree.path("src"), "exp"), tree.path("node_modules/exp/legacy.js"));
  // The same specifier is refused when the exports map is read, since the map says null for it;
  // here it is an ordinary path inside the package and hidden.js is found by its extension.
  EXPECT_EQ((*resolver)->resolve(tree.path("src"), "exp/hidden"),
            tree.path("node_modules/exp/hidden.js"));
  EXPECT_EQ((*resolver)->resolve(tree.path("src"), "lib"), tree.path("node_modules/lib/index.js"));

  // The resolver created above keeps the settings it was given, so this change reaches `esm`
  // alone.
  s.exports_fields = {"exports"};
  s.condition_names = {"import"};
  auto esm =
      ModuleResolver::create(s.module_settings(s.extensions), std::make_shared<FileSystemCache>());
  ASSERT_TRUE(esm.has_value());
  EXPECT_EQ((*esm)->resolve(tree.path("src"), "exp"), tree.path("node_modules/exp/esm/index.mjs"));
}

// Compares the targets a map gives for listed conditions with those it gives when every condition
// matches, and with the condition names that make the difference.
TEST(PackageMaps, AnyConditionAndTheConditionsLeftUnmatched) {
  struct MapCase {
    // Views are enough here because they point at string literals, which live as long as the
    // program.
    std::string_view map, subpath;
    std::vector<std::string> listed;
    std::vector<std::string> targets_listed, targets_any, unmatched;
  };
  // In the first row nothing is listed and the map has no "default", so there is no target until
  // any condition may match. In the second, "import" matches and "default" still adds its target
  // behind it: the result is a list to try in order, not the first hit. In the third, "node"
  // matches but the "import" inside it does not, so that array element yields nothing and "./v.js"
  // from the next element remains.
  for (const MapCase& c : std::vector<MapCase>{
           {R"({".": {"import": "./a.mjs", "require": "./a.cjs"}})", ".", {}, {},
            {"./a.mjs", "./a.cjs"}, {"import", "require"}},
           {R"({".": {"import": "./a.mjs", "default": "./a.js"}})", ".", {"import"},
            {"./a.mjs", "./a.js"}, {"./a.mjs", "./a.js"}, {}},
           {R"({"#u": [{"node": {"import": "./u.js"}}, "./v.js"]})", "#u", {"node"}, {"./v.js"},
            {"./u.js", "./v.js"}, {"import"}},
       }) {
    SCOPED_TRACE(c.map);
    auto map = model::parse_json(c.map);
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(match_package_map(*map, c.subpath, c.listed), c.targets_listed);
    EXPECT_EQ(match_package_map(*map, c.subpath, c.listed, ConditionMatch::kAny), c.targets_any);
    // "node" in the third row is known and so left out, while the nested "import" is reported:
    // names are collected at each depth of the map, not just at its top.
    EXPECT_EQ(unmatched_map_conditions(*map, c.listed), c.unmatched);
  }
}

// A package may import itself by its own name, but only when the nearest package.json carries that
// name and has an exports map. The rows from tools, legacy and nulled each break one of these
// conditions and must fall through to the installed copy at the root.
TEST(ModuleResolver, SelfReferenceThroughTheOwnExportsMap) {
  FixtureTree tree({
      {"package.json", R"({"name":"selfpkg","exports":{".":{"types":"./src/index.ts",
        "import":"./src/index.ts","default":"./src/index.ts"},"./util":"./src/util.ts"}})"},
      {"src/index.ts", ""},
      {"src/util.ts", ""},
      {"src/hidden.ts", ""},
      // A nested package without an exports map: the outer package does not answer for it.
      {"tools/package.json", R"({"name":"selfpkg-tools"})"},
      {"tools/run.ts", ""},
      // A nested package of the same name without exports (or with null) is no self-reference.
      {"legacy/package.json", R"({"name":"selfpkg","main":"main.js"})"},
      {"legacy/main.js", ""},
      {"nulled/package.json", R"({"name":"selfpkg","exports":null})"},
      // An installed copy of the same name, which the self-reference comes before.
      {"node_modules/selfpkg/package.json", R"({"name":"selfpkg","main":"old.js"})"},
      {"node_modules/selfpkg/old.js", ""},
  });
  ResolverSettings s = default_resolver_settings();
  s.exports_fields = {"exports"};
  s.condition_names = {"import", "types"};
  auto resolver =
      ModuleResolver::create(s.module_settings(s.extensions), std::make_shared<FileSystemCache>());
  ASSERT_TRUE(resolver.has_value());
  // Both refused subpaths name files that exist: src/hidden.ts in the package itself and old.js in
  // the installed copy. A resolver that went on searching after the map's refusal could therefore
  // return old.js, and the empty result shows that the refusal is final.
  for (const Case& c : std::vector<Case>{
           {"src", "selfpkg", "src/index.ts"},
           {"src", "selfpkg/util", "src/util.ts"},
           {"", "selfpkg/util", "src/util.ts"},
           // The map refuses a subpath it does not export; node_modules is not asked then.
           {"src", "selfpkg/hidden", ""},
           {"src", "selfpkg/old.js", ""},
           {"tools", "selfpkg", "node_modules/selfpkg/old.js"},
           {"legacy", "selfpkg", "node_modules/selfpkg/old.js"},
           {"nulled", "selfpkg", "node_modules/selfpkg/old.js"},
       }) {
    SCOPED_TRACE(c.from + " " + c.specifier);
    auto got = (*resolver)->resolve(tree.path(c.from), c.specifier);
    if (c.want.empty()) {
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      EXPECT_EQ(got, tree.path(c.want));
    }
  }
  // Without exports fields no map is read, and the installed copy answers.
  ResolverSettings plain = default_resolver_settings();
  auto old = ModuleResolver::create(plain.module_settings(plain.extensions),
                                    std::make_shared<FileSystemCache>());
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ((*old)->resolve(tree.path("src"), "selfpkg"), tree.path("node_modules/selfpkg/old.js"));
}

// The configured file holds no paths of its own, so base URL and paths have to come through
// "extends", while "module" comes from the file itself.
TEST(ModuleResolver, TsconfigPathsBaseUrlAndExtends) {
  FixtureTree tree(kTree);
  ResolverSettings s = default_resolver_settings();
  s.tsconfig_file = tree.path("tsconfig.json");
  auto resolver =
      ModuleResolver::create(s.module_settings(s.extensions), std::make_shared<FileSystemCache>());
  ASSERT_TRUE(resolver.has_value());
  const auto& facts = (*resolver)->tsconfig();
  ASSERT_TRUE(facts.has_value());
  // "./src" is written in tsconfig.base.json; the fact kept is already absolute, so its users need
  // not know which file of the chain wrote it.
  EXPECT_EQ(facts->base_url, tree.path("src"));
  // The size is asserted, not just expected, because the two lines below index into the list.
  ASSERT_EQ(facts->paths.size(), 2U);
  EXPECT_EQ(facts->paths[0].first, "@app/*");
  EXPECT_EQ(facts->paths[1].first, "exact");
  // The file says "ESNext"; the value is kept in lower case, so comparisons with it must use lower
  // case too.
  EXPECT_EQ(facts->module, "esnext");
  for (const Case& c : std::vector<Case>{
           {"src", "@app/thing", "src/app/thing.ts"},
           {"src", "@app/a", "src/a.js"},
           {"src", "exact", "src/b.ts"},
           {"nested/deep", "a", "src/a.js"},
           {"src", "dep", "node_modules/dep/main.js"},
           {"src", "@app/none", ""},
       }) {
    SCOPED_TRACE(c.specifier);
    auto got = (*resolver)->resolve(tree.path(c.from), c.specifier);
    if (c.want.empty()) {
      EXPECT_FALSE(got.has_value());
    } else {
      EXPECT_EQ(got, tree.path(c.want));
    }
  }
}

// "${configDir}" means the folder of the tsconfig that was asked for, not of the base that
// contains the text, so one shared base can serve several projects.
TEST(ModuleResolver, ConfigDirStandsForTheStartingTsconfigsFolder) {
  FixtureTree tree({
      {"tsconfig.json", R"({"extends":"./config/base.json"})"},
      {"config/base.json", R"({"compilerOptions":{"paths":{"@lib/*":["${configDir}/src/lib/*"],
        "@cfg/*":["./*"],"@mid/*":["src/${configDir}/*"]}}})"},
      {"url.json", R"({"extends":"./config/url.json"})"},
      {"config/url.json", R"({"compilerOptions":{"baseUrl":"${configDir}/src"}})"},
      {"config/settings.ts", ""},
      {"src/lib/a.ts", ""},
      {"src/top.ts", ""},
      {"packages/app/tsconfig.json", R"({"extends":"../../config/base.json"})"},
      {"packages/app/src/lib/a.ts", ""},
  });
  ResolverSettings s = default_resolver_settings();
  struct ConfigCase {
    std::string tsconfig, specifier, want;
  };
  for (const ConfigCase& c : std::vector<ConfigCase>{
           {"tsconfig.json", "@lib/a", "src/lib/a.ts"},
           {"url.json", "top", "src/top.ts"},
           {"url.json", "lib/a", "src/lib/a.ts"},
           // A target without the placeholder stays relative to the file that writes it.
           {"tsconfig.json", "@cfg/settings", "config/settings.ts"},
           // Only a leading placeholder is replaced.
           {"tsconfig.json", "@mid/a", ""},
           // The same base read from another project is that project's.
           {"packages/app/tsconfig.json", "@lib/a", "packages/app/src/lib/a.ts"},
       }) {
    SCOPED_TRACE(c.tsconfig + " " + c.specifier);
    s.tsconfig_file = tree.path(c.tsconfig);
    auto resolver = ModuleResolver::create(s.module_settings(s.extensions),
                                           std::make_shared<FileSystemCache>());
    ASSERT_TRUE(resolver.has_value());
    // The importing folder is the root's src in each row, also for the packages/app project.
    // Without references loaded the configured tsconfig applies to any folder, so the rows differ
    // by their tsconfig alone.
    auto got = (*resolver)->resolve(tree.path("src"), c.specifier);
    if (c.want.empty()) {
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      EXPECT_EQ(got, tree.path(c.want));
    }
  }
}

// The "customConditions" of a tsconfig are added behind the configured condition names, and the
// merged list is what later picks a target from an exports map.
TEST(ModuleResolver, TsconfigCustomConditionsFollowTheConfiguredOnes) {
  FixtureTree tree({
      {"tsconfig.base.json", R"({"compilerOptions":{"customConditions":["source","import"]}})"},
      {"tsconfig.json", R"({"extends":"./tsconfig.base.json"})"},
      {"tsconfig.own.json",
       R"({"extends":"./tsconfig.base.json","compilerOptions":{"customConditions":["dev"]}})"},
      {"node_modules/lib/package.json", R"({"exports":{".":{"dev":"./dev.js",
        "source":"./src/index.ts","default":"./dist/index.js"}}})"},
      {"node_modules/lib/dev.js", ""},
      {"node_modules/lib/src/index.ts", ""},
      {"node_modules/lib/dist/index.js", ""},
  });
  ResolverSettings s = default_resolver_settings();
  s.exports_fields = {"exports"};
  s.condition_names = {"import", "require"};
  struct ConditionCase {
    std::optional<std::string> tsconfig;
    std::vector<std::string> conditions;
    std::string want;
  };
  // The map of `lib` lists "dev", "source" and "default" in that order. The configured "import"
  // and "require" match none of its named conditions, which leaves ./dist/index.js. Once "source"
  // is inherited it comes before "default" and gives ./src/index.ts. Since the own list replaces
  // the base's, "source" is missing from the last row's conditions.
  for (const ConditionCase& c : std::vector<ConditionCase>{
           {std::nullopt, {"import", "require"}, "node_modules/lib/dist/index.js"},
           // Inherited from the base; a condition named twice is kept once, where first named.
           {"tsconfig.json", {"import", "require", "source"}, "node_modules/lib/src/index.ts"},
           // A file's own list replaces the base's.
           {"tsconfig.own.json", {"import", "require", "dev"}, "node_modules/lib/dev.js"},
       }) {
    SCOPED_TRACE(c.tsconfig.value_or("no tsconfig"));
    // The value is written on each pass, so no tsconfig is carried over from the row before. The
    // path is wrapped in an optional because the two branches of the conditional need a common
    // type, which a string and nullopt do not have.
    s.tsconfig_file = c.tsconfig ? std::optional(tree.path(*c.tsconfig)) : std::nullopt;
    auto resolver = ModuleResolver::create(s.module_settings(s.extensions),
                                           std::make_shared<FileSystemCache>());
    ASSERT_TRUE(resolver.has_value());
    // settings() returns the merged conditions, not those passed to create, and the comparison
    // fixes their order as well.
    EXPECT_EQ((*resolver)->settings().condition_names, c.conditions);
    EXPECT_EQ((*resolver)->resolve(tree.path(""), "lib"), tree.path(c.want));
  }
}

// Separates what ends the loading of a tsconfig from what is merely reported. A relative base that
// is missing is an error, while a package that is not installed becomes a message and the
// remaining bases are still read.
TEST(ModuleResolver, TsconfigErrorsAndPackageExtends) {
  FixtureTree tree({
      {"bad.json", "{ \"compilerOptions\": "},
      {"loop-a.json", R"({"extends":"./loop-b.json"})"},
      {"loop-b.json", R"({"extends":"./loop-a"})"},
      {"missing-base.json", R"({"extends":["@org/nothing","./pkg.json"]})"},
      {"missing-file.json", R"({"extends":"./nothing.json"})"},
      {"pkg.json", R"({"extends":"@org/tsconfig"})"},
      {"node_modules/@org/tsconfig/package.json", R"({"tsconfig":"base.json"})"},
      {"node_modules/@org/tsconfig/base.json", R"({"compilerOptions":{"target":"ES2022"}})"},
  });
  FileSystemCache fs;
  for (std::string bad : {"bad.json", "loop-a.json", "missing-file.json", "absent.json"}) {
    SCOPED_TRACE(bad);
    auto r = load_tsconfig(tree.path(bad), fs);
    ASSERT_FALSE(r.has_value());
    // The root of the tree has to appear in the message, so an error that names its file by a
    // relative path would fail here.
    EXPECT_NE(r.error().message.find(tree.root()), std::string::npos) << r.error().message;
  }
  auto ok = load_tsconfig(tree.path("pkg.json"), fs);
  ASSERT_TRUE(ok.has_value()) << ok.error().message;
  // The value comes over three files: pkg.json extends "@org/tsconfig", the "tsconfig" field of
  // that package names base.json, and its "ES2022" is kept in lower case.
  EXPECT_EQ(ok->target, "es2022");
  // A package that is not installed is left out with a message; the rest of the chain reads.
  auto partial = load_tsconfig(tree.path("missing-base.json"), fs);
  ASSERT_TRUE(partial.has_value()) << partial.error().message;
  // The missing package comes first in the "extends" array, so the target can be known here only
  // if reading went on to the second entry, ./pkg.json.
  EXPECT_EQ(partial->target, "es2022");
  ASSERT_EQ(partial->missing_packages.size(), 1u);
  EXPECT_NE(partial->missing_packages[0].find("\"@org/nothing\" is not installed"),
            std::string::npos)
      << partial->missing_packages[0];
}

// Shows the three forms of an alias: a plain key that also covers what lies below it, a key for an
// exact match, and a target without text.
TEST(ModuleResolver, WebpackAliases) {
  FixtureTree tree(kTree);
  ResolverSettings s = default_resolver_settings();
  // A plain key is replaced at the front and the rest is kept, so "@src/b" becomes the root's
  // src/b and then src/b.ts by its extension.
  s.webpack_aliases = {{"@src", {tree.path("src")}},
                       {"only$", {tree.path("src/a.js")}},
                       {"ignored", {std::nullopt}}};
  auto resolver =
      ModuleResolver::create(s.module_settings(s.extensions), std::make_shared<FileSystemCache>());
  ASSERT_TRUE(resolver.has_value());
  EXPECT_EQ((*resolver)->resolve(tree.path("src"), "@src/b"), tree.path("src/b.ts"));
  EXPECT_EQ((*resolver)->resolve(tree.path("src"), "only"), tree.path("src/a.js"));
  // "only$" matches the bare name alone. "only/x" is therefore looked up as an ordinary package,
  // and the tree has none of that name.
  EXPECT_FALSE((*resolver)->resolve(tree.path("src"), "only/x").has_value());
  EXPECT_FALSE((*resolver)->resolve(tree.path("src"), "ignored").has_value());
}

// Path specifiers are answered afresh at each ask, other specifiers from the answers kept; a
// resolver with an alias, which keeps every answer, gives the same, at the first ask and the
// next, and from each folder that names the same target.
TEST(ModuleResolver, PathSpecifiersAnswerAsTheKeptAnswersDo) {
  FixtureTree tree({
      {"package.json", R"({"name":"app"})"},
      {"src/a.js", ""},
      {"src/a.ts", ""},
      {"src/b.ts", ""},
      {"src/c.d.ts", ""},
      {"src/dir/index.ts", ""},
      {"src/main-dir/package.json", R"({"main":"lib/entry"})"},
      {"src/main-dir/lib/entry.js", ""},
      {"src/deep/er/x.js", ""},
      {"real/shared.js", ""},
      {"src/linked", "->../real"},
      {"node_modules/dep/package.json", R"({"main":"./main.js"})"},
      {"node_modules/dep/main.js", ""},
      {"node_modules/exp/package.json", R"({"exports":{".":"./e.js"}})"},
      {"node_modules/exp/e.js", ""},
  });
  struct PathCase {
    std::string from;       // folder relative to the root
    std::string specifier;  // one beginning with "/" is under the root
    std::string want;       // relative to the root; "" when it must fail
    std::string unfollowed;  // the same with links kept; "" when it is `want`
  };
  // ".." from src/deep/er means src/deep, which has neither an index file nor a package.json, so
  // it fails and does not climb further. "./main-dir" goes through its package.json to lib/entry
  // and then needs the extension added. The "?raw" and "?other" rows share one file, so an answer
  // kept with its query would show up as the wrong text.
  const std::vector<PathCase> cases = {
      {"src", "./a", "src/a.js", ""},  // the extensions in their order: .js before .ts
      {"src", "./b", "src/b.ts", ""},
      {"src", "./c", "src/c.d.ts", ""},
      {"src", "./a.ts", "src/a.ts", ""},
      {"src", "./dir", "src/dir/index.ts", ""},
      {"src", "./dir/", "src/dir/index.ts", ""},
      {"src/dir", ".", "src/dir/index.ts", ""},
      {"src/deep/er", "..", "", ""},
      {"src/deep/er", "../../a", "src/a.js", ""},
      {"src/deep", "../a", "src/a.js", ""},
      {"src", "../src/./a", "src/a.js", ""},
      {"src", "./main-dir", "src/main-dir/lib/entry.js", ""},
      {"src", "./linked/shared", "real/shared.js", "src/linked/shared.js"},
      {"src/deep", "../linked/shared.js", "real/shared.js", "src/linked/shared.js"},
      {"src", "./missing", "", ""},
      {"src", "./a?raw", "src/a.js?raw", ""},
      {"src", "./a?other", "src/a.js?other", ""},
      {"src/deep/er", "/src/b", "src/b.ts", ""},
      {"src", "dep", "node_modules/dep/main.js", ""},
      {"src/deep/er", "dep", "node_modules/dep/main.js", ""},
      {"src", "exp", "node_modules/exp/e.js", ""},
      {"src", "absent", "", ""},
  };
  for (const bool follow : {true, false}) {
    ResolverSettings s = default_resolver_settings();
    s.exports_fields = {"exports"};
    s.condition_names = {"require"};
    s.follow_symlinks = follow;
    // Both resolvers read through one cache, so a difference between their answers cannot come
    // from different listings.
    auto fs = std::make_shared<FileSystemCache>();
    auto plain = ModuleResolver::create(s.module_settings(s.extensions), fs);
    // No row names this alias. It is there for its effect on the resolver, which keeps the answers
    // of path specifiers too once an alias is set; it has to come after `plain` is created, or
    // both would behave alike.
    s.webpack_aliases = {{"never-asked", {"./a"}}};
    auto kept = ModuleResolver::create(s.module_settings(s.extensions), fs);
    ASSERT_TRUE(plain.has_value());
    ASSERT_TRUE(kept.has_value());
    // In the second round the kept answers are read back, while path specifiers in `plain` are
    // worked out again; both must repeat the first round.
    for (int round = 0; round < 2; ++round) {
      for (const PathCase& c : cases) {
        SCOPED_TRACE(c.from + " " + c.specifier + (follow ? " followed" : " kept") +
                     (round == 0 ? " first" : " again"));
        // An absolute specifier cannot be written in the table because the root is known only at
        // run time: "/src/b" becomes the root followed by /src/b.
        const std::string specifier =
            c.specifier.starts_with("/") ? tree.root() + c.specifier : c.specifier;
        // Only the rows that pass through src/linked fill in `unfollowed`. For the others the same
        // path is wanted in both modes, and an empty `want` still means failure.
        const std::string& want = !follow && !c.unfollowed.empty() ? c.unfollowed : c.want;
        auto got = (*plain)->resolve(tree.path(c.from), specifier);
        EXPECT_EQ(got, (*kept)->resolve(tree.path(c.from), specifier));
        if (want.empty()) {
          EXPECT_FALSE(got.has_value()) << *got;
        } else {
          EXPECT_EQ(got, std::optional<std::string>(tree.path(want)));
        }
      }
    }
  }
}

// A module folder inside another is searched at the levels where the outer one is a folder,
// whichever order the module folders come in and whatever was asked from the folder before.
TEST(ModuleResolver, ModuleFoldersInsideOthersAreFoundAtEachLevel) {
  // The entry a/b/node_modules is a file, so that level has to be skipped although the name
  // exists. Folder e has a node_modules without @types, where finding the outer folder must not be
  // taken for finding the inner one.
  FixtureTree tree({
      {"node_modules/@types/far/index.d.ts", ""},
      {"node_modules/plain/index.js", ""},
      {"a/node_modules/@types/near/index.d.ts", ""},
      {"a/b/node_modules", "a file where a folder might be"},
      {"a/b/c/d/x.js", ""},
      {"e/node_modules/other/index.js", ""},
      {"e/f/x.js", ""},
  });
  struct Ask {
    std::string from;
    std::string specifier;
    std::string want;  // "" when it must fail
  };
  // The order is part of the test. The first ask fails and so walks up to the root, leaving what
  // it learnt of the levels behind for the next asks from the same folder. "near" from a/b/c/d
  // must then still be found at level a, and "far" two folders above b, at the root. From e/f
  // "near" fails because a is not on the way up.
  const std::vector<Ask> asks = {
      {"a/b/c/d", "absent", ""},  // every level probed first, found nowhere
      {"a/b/c/d", "near", "a/node_modules/@types/near/index.d.ts"},
      {"a/b/c/d", "far", "node_modules/@types/far/index.d.ts"},
      {"a/b/c/d", "plain", "node_modules/plain/index.js"},
      {"a/b/c", "near", "a/node_modules/@types/near/index.d.ts"},
      {"a/b", "far", "node_modules/@types/far/index.d.ts"},
      {"e/f", "far", "node_modules/@types/far/index.d.ts"},
      {"e/f", "near", ""},
      {"e/f", "other", "e/node_modules/other/index.js"},
  };
  // "node_modules/@types" lies inside "node_modules", so what is learnt of one can decide the
  // other; listing them both ways round shows that the answer does not depend on which comes
  // first.
  const std::vector<std::vector<std::string>> orders = {
      {"node_modules", "node_modules/@types"},
      {"node_modules/@types", "node_modules"},
  };
  for (const auto& order : orders) {
    ResolverSettings s = default_resolver_settings();
    s.module_folders = order;
    // One resolver serves the whole list of asks for an order, so the later asks meet the probes
    // of the earlier ones. A new resolver per ask would leave that untested.
    auto resolver = ModuleResolver::create(s.module_settings(s.extensions),
                                           std::make_shared<FileSystemCache>());
    ASSERT_TRUE(resolver.has_value());
    for (const Ask& a : asks) {
      SCOPED_TRACE(order.front() + ": " + a.from + " " + a.specifier);
      auto got = (*resolver)->resolve(tree.path(a.from), a.specifier);
      if (a.want.empty()) {
        EXPECT_FALSE(got.has_value()) << *got;
      } else {
        EXPECT_EQ(got, std::optional<std::string>(tree.path(a.want)));
      }
    }
  }
}

// A thread asks for more folders than it keeps near at hand, in turns that make the folders
// share their places: each answer comes from its own folder's listing, and each folder is still
// listed once.
TEST(FileSystemCache, FoldersAskedInTurnsKeepTheirOwnListings) {
  // Each folder holds one file whose name carries the folder's number, so an answer taken from
  // another folder's listing is wrong in a way the checks can see.
  constexpr int kFolders = 300;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < kFolders; ++i) {
    files.emplace_back("d" + std::to_string(i) + "/only" + std::to_string(i) + ".js", "");
  }
  FixtureTree tree(files);
  FileSystemCache fs;
  EXPECT_TRUE(fs.is_directory(tree.path("d0")));  // the folders above, listed once
  const auto above = fs.system_calls();
  // Failures are counted and checked once at the end; each comparison adds 0 or 1, which keeps
  // thousands of checks from becoming thousands of messages.
  int wrong = 0;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kFolders; ++i) {
      // Picks another folder's file name to ask for in this one. For i = 1 in round 0 it is 7, so
      // d1/only7.js must be missing. The two can coincide, as for i = 50 in round 0, where 350 %
      // 300 is 50 again; the check below skips that case because the file then exists.
      const int other = (i * 7 + round) % kFolders;
      const std::string folder = tree.path("d" + std::to_string(i));
      wrong += !fs.is_file(folder + "/only" + std::to_string(i) + ".js");
      wrong += other != i && fs.is_file(folder + "/only" + std::to_string(other) + ".js");
      // Neither the bare name nor the ".ts" one exists, so the search has to reach the second
      // extension.
      wrong += fs.first_file(folder + "/only" + std::to_string(i), {".ts", ".js"}) !=
               folder + "/only" + std::to_string(i) + ".js";
      wrong += fs.real_path(folder + "/only" + std::to_string(i) + ".js") !=
               folder + "/only" + std::to_string(i) + ".js";
    }
  }
  EXPECT_EQ(wrong, 0);
  // Asking whether d0 is a folder was answered from the listing of its parent, so d0 itself had
  // not been listed at the baseline. That is why the three rounds add 300 calls and not 299.
  EXPECT_EQ(fs.system_calls(), above + kFolders);  // each folder, listed once
}

// Pins down the number of system calls, not just the answers: files, missing names and subfolders
// must be told from one listing, with a symbolic link as the exception.
TEST(FileSystemCache, EachFolderIsListedOnce) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 40; ++i) {
    files.emplace_back("flat/f" + std::to_string(i) + ".js", "");
  }
  files.emplace_back("flat/sub/index.js", "");
  files.emplace_back("flat/link", "->sub");
  FixtureTree tree(files);
  FileSystemCache fs;
  // The folders above the tree are listed once first, to tell whether a link is on the way.
  EXPECT_TRUE(fs.is_directory(tree.path("flat")));
  const auto above = fs.system_calls();
  // 40 files, 40 names that are not there, the subfolder and the link: one listing of the
  // folder and one call for the link's target.
  for (int i = 0; i < 40; ++i) {
    EXPECT_TRUE(fs.is_file(tree.path("flat/f" + std::to_string(i) + ".js")));
    EXPECT_EQ(fs.kind(tree.path("flat/f" + std::to_string(i) + ".ts")),
              FileSystemCache::Kind::kMissing);
  }
  EXPECT_TRUE(fs.is_directory(tree.path("flat/sub")));
  EXPECT_TRUE(fs.is_directory(tree.path("flat/link")));
  // The folder flat counts among the two, since the first question about it was answered by
  // listing its parent. The subfolder costs nothing because the listing gives its type.
  EXPECT_EQ(fs.system_calls(), above + 2);
  // Inside a missing folder, and inside a file, everything is missing after one failed listing.
  EXPECT_EQ(fs.kind(tree.path("none/a/b")), FileSystemCache::Kind::kMissing);
  EXPECT_EQ(fs.kind(tree.path("flat/f1.js/x")), FileSystemCache::Kind::kMissing);
  EXPECT_TRUE(fs.is_file(tree.path("flat/link/index.js")));
  // The root has no parent whose listing could tell its kind, so it is a case of its own.
  EXPECT_TRUE(fs.is_directory("/"));
  // A real path through a link is asked for; one the listings show free of links is not.
  EXPECT_EQ(fs.real_path(tree.path("flat/link/index.js")), tree.path("flat/sub/index.js"));
  EXPECT_EQ(fs.real_path(tree.path("flat/f1.js")), tree.path("flat/f1.js"));
  const auto calls = fs.system_calls();
  EXPECT_EQ(fs.real_path(tree.path("flat/f2.js")), tree.path("flat/f2.js"));
  // Until now index.js was asked under flat/link, and the cache goes by the path as written. Asked
  // as flat/sub it needs that folder's listing, the one call counted below, while f2.js lies in a
  // folder already listed.
  EXPECT_EQ(fs.real_path(tree.path("flat/sub/index.js")), tree.path("flat/sub/index.js"));
  EXPECT_EQ(fs.system_calls(), calls + 1);  // the listing of flat/sub
}

TEST(FileSystemCache, RealPathsSeeLinksWhateverWasAskedBefore) {
  // What is known of the folders on the way is kept: paths free of links asked first must not
  // hide a link met later above or beside them.
  FixtureTree tree({{"a/real/x.js", ""},
                    {"a/real/y.js", ""},
                    {"a/real/deep/z.js", ""},
                    {"a/lnk", "->real"},
                    {"up", "->a"}});
  FileSystemCache fs;
  struct Asked {
    std::string asked;
    std::string real;
  };
  // The two paths free of links come first, so a and a/real are already known when a/lnk is met
  // beside them and `up` above them. The last row returns to a path without a link, to show that
  // meeting links does not spoil what was known of a/real.
  const std::vector<Asked> cases = {
      {"a/real/x.js", "a/real/x.js"},
      {"a/real/deep/z.js", "a/real/deep/z.js"},
      {"a/lnk/y.js", "a/real/y.js"},
      {"a/lnk/deep/z.js", "a/real/deep/z.js"},
      {"up/real/deep/z.js", "a/real/deep/z.js"},
      {"a/real/y.js", "a/real/y.js"},
  };
  for (const Asked& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(fs.real_path(tree.path(c.asked)), tree.path(c.real));
  }
}

// Caches of the same folders taken at different moments answer each from its own listings,
// however the asks of one thread alternate between them, and a cache made after another is
// gone does not see the listings of the one before.
TEST(FileSystemCache, CachesAskedInTurnEachAnswerFromTheirOwnListings) {
  FixtureTree tree({{"f/old.js", ""}, {"f/sub/a.js", ""}});
  // Held by pointer so that it can be destroyed in the middle of the test while `after` lives on.
  auto before = std::make_unique<FileSystemCache>();
  // This question makes the cache list f while old.js is still there. It has to come before the
  // files are changed, or `before` would hold the same listing as `after`.
  EXPECT_TRUE(before->is_file(tree.path("f/old.js")));
  EXPECT_TRUE(before->is_directory(tree.path("f/sub")));
  // The stream is a temporary and closes at the end of the statement, so the empty file exists
  // before the next line runs.
  std::ofstream(tree.path("f/new.js")) << "";
  std::filesystem::remove(tree.path("f/old.js"));
  FileSystemCache after;
  struct Ask {
    FileSystemCache* cache;
    std::string path;
    bool file;
  };
  // The caches must disagree on the same path: new.js is there for `after` and missing for
  // `before`, and old.js the other way round. Alternating between them would reveal a listing
  // remembered by folder alone, without regard to the cache it belongs to.
  const std::vector<Ask> asks = {
      {&after, "f/new.js", true},         {before.get(), "f/new.js", false},
      {before.get(), "f/old.js", true},   {&after, "f/old.js", false},
      {before.get(), "f/sub/a.js", true}, {&after, "f/new.js", true},
      {before.get(), "f/new.js", false},
  };
  for (const Ask& a : asks) {
    SCOPED_TRACE(a.path + (a.cache == &after ? " after" : " before"));
    EXPECT_EQ(a.cache->is_file(tree.path(a.path)), a.file);
    // A file that the cache holds missing still has a real path, the path itself, since no link
    // lies on the way and a failed resolution returns its input.
    EXPECT_EQ(a.cache->real_path(tree.path(a.path)), tree.path(a.path));
  }
  before.reset();
  std::filesystem::remove(tree.path("f/new.js"));
  FileSystemCache later;
  EXPECT_FALSE(later.is_file(tree.path("f/new.js")));
  // The file is gone from the disk by now, but `after` listed the folder while it existed and does
  // not look again. Whoever changes files during a run needs a new cache to see the change.
  EXPECT_TRUE(after.is_file(tree.path("f/new.js")));
}

// Repeats the call count under concurrency: threads that ask for a folder not yet listed must wait
// for one listing and not each make their own.
TEST(FileSystemCache, ThreadsAskingAtOnceShareOneListing) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 64; ++i) {
    files.emplace_back("flat/f" + std::to_string(i) + ".js", "");
  }
  files.emplace_back("flat/sub/index.js", "");
  FixtureTree tree(files);
  FileSystemCache fs;
  EXPECT_TRUE(fs.is_directory(tree.path("flat")));  // the folders above, listed once
  const auto above = fs.system_calls();
  // Several threads add to the count at once, so it is atomic; it is read after parallel_for
  // returns, which is when the whole range has been run.
  std::atomic<int> wrong{0};
  // With 512 asks over 64 files each file is asked eight times, so the same names are likely to be
  // in demand on several threads together.
  tbb::parallel_for(0, 512, [&](int i) {
    const std::string name = tree.path("flat/f" + std::to_string(i % 64));
    wrong += fs.kind(name + ".js") != FileSystemCache::Kind::kFile;
    wrong += fs.kind(name + ".ts") != FileSystemCache::Kind::kMissing;
    wrong += !fs.is_directory(tree.path("flat/sub"));
    wrong += !fs.is_file(tree.path("flat/sub/index.js"));
  });
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(fs.system_calls(), above + 2);  // flat and flat/sub, each listed once
}

// A referenced project brings its own paths and base URL for the files under its folder, and these
// replace the configured project's instead of adding to them.
TEST(ModuleResolver, ProjectReferencesBringTheirOwnPaths) {
  FixtureTree tree({
      {"tsconfig.json", R"({"compilerOptions":{"baseUrl":".","paths":{"@shared/*":["shared/*"]}},
        "references":[{"path":"./packages/app"},{"path":"./packages/lib/tsconfig.lib.json"}]})"},
      {"packages/app/tsconfig.json", R"({"compilerOptions":{"paths":{"@app/*":["./src/*"]}},
        "references":[{"path":"../nested"}]})"},
      {"packages/app/src/feature.ts", ""},
      {"packages/app/src/deep/file.ts", ""},
      {"packages/lib/tsconfig.lib.json", R"({"compilerOptions":{"baseUrl":"./src"}})"},
      {"packages/lib/src/util.ts", ""},
      {"packages/nested/tsconfig.json", R"({"compilerOptions":{"paths":{"n":["./n.ts"]}}})"},
      {"packages/nested/n.ts", ""},
      {"shared/thing.ts", ""},
  });
  ResolverSettings s = default_resolver_settings();
  s.tsconfig_file = tree.path("tsconfig.json");
  s.tsconfig_references = true;
  auto resolver =
      ModuleResolver::create(s.module_settings(s.extensions), std::make_shared<FileSystemCache>());
  ASSERT_TRUE(resolver.has_value()) << resolver.error().message;
  // The root names two references, app by its folder and lib by its file; the third is nested,
  // which is reached only through the references of app.
  ASSERT_EQ((*resolver)->tsconfig_references().size(), 3U);
  // "@shared/thing" shows the replacement: it works from the root and fails from packages/app/src,
  // whose project does not define that pattern. "util" works inside lib through its base URL ./src
  // and fails from packages/app, because projects do not lend each other their settings.
  for (const Case& c : std::vector<Case>{
           // The configured project's paths hold outside every referenced project.
           {"", "@shared/thing", "shared/thing.ts"},
           {"", "@app/feature", ""},
           // Inside a referenced project only its own paths and base URL apply.
           {"packages/app/src/deep", "@app/feature", "packages/app/src/feature.ts"},
           {"packages/app/src", "@shared/thing", ""},
           {"packages/lib/src", "util", "packages/lib/src/util.ts"},
           {"packages/app", "util", ""},
           // A reference of a reference is loaded too.
           {"packages/nested", "n", "packages/nested/n.ts"},
       }) {
    SCOPED_TRACE(c.from + " " + c.specifier);
    auto got = (*resolver)->resolve(tree.path(c.from), c.specifier);
    if (c.want.empty()) {
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      EXPECT_EQ(got, tree.path(c.want));
    }
  }
  // Without the switch the references are read but not applied.
  s.tsconfig_references = false;
  auto plain =
      ModuleResolver::create(s.module_settings(s.extensions), std::make_shared<FileSystemCache>());
  ASSERT_TRUE(plain.has_value());
  // This is the ask that failed above; with the references left unapplied the configured project
  // answers it from inside packages/app too.
  EXPECT_EQ((*plain)->resolve(tree.path("packages/app/src"), "@shared/thing"),
            tree.path("shared/thing.ts"));
}

// The "//" inside the string survives, so the scan has to know when it is within quotes. The
// comment of seven characters becomes seven blanks, nine with the blanks around it, and each
// dropped comma leaves one blank, so this text keeps its length.
TEST(JsonComments, StrippedAndTrailingCommasDropped) {
  EXPECT_EQ(strip_json_comments(R"({"a": "//not", /* c */ "b": [1,],})"),
            R"({"a": "//not",         "b": [1 ] })");
}

}  // namespace
}  // namespace aw::ts
