/*
 * Checks how a written specifier becomes a resolved path, dependency types, a followable flag and
 * a licence, using small fixture trees. A resolution test builds a tree, prepares a context from
 * options and the tree's root, changes settings where needed before the first resolution, and then
 * resolves against an origin of working, base and source folder. Other tests cover the errors of
 * preparation, the precedence of alias types, and agreement between shared, threaded and separate
 * resolutions. Contexts keep their state between calls, so later rows of a table run against
 * whatever earlier ones left there.
 */
#include "extract-ts/resolve_dependency.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "extract-ts/testing/resolve_fixture.h"
#include "model/json_reader.h"

namespace aw::ts {
namespace {

using model::DependencyType;
using model::ModuleSystem;
using testing::FixtureTree;
using DT = DependencyType;

// The packages differ in what their manifests say. `dep` is listed three ways and so gets three
// npm types. `old` has an empty licence and `blank` has an object as its licence, and neither
// gives a licence, because only a non-empty string counts. `blank` is also missing from the root
// manifest and has an empty `deprecated`, so it is expected as kNpmNoPkg without kDeprecated.
// `src/d.json` exists without a `src/d.js`, to show that a JSON file does not stand in for a
// script.
const std::vector<std::pair<std::string, std::string>> kRepo = {
    {"package.json", R"({"dependencies":{"dep":"1","old":"1"},"devDependencies":{"dep":"1"},
      "bundledDependencies":["dep"],"imports":{"#int/*":"./src/*.js"},"workspaces":["packages/"]})"},
    {"src/a.js", ""},
    {"src/b.ts", ""},
    {"src/d.json", ""},
    {"src/amd-mod.js", ""},
    {"src/x.css", ""},
    {"src/node_modules/local/index.js", ""},
    {"lib/helper.js", ""},
    {"node_modules/dep/package.json", R"({"main":"index.js","license":"MIT"})"},
    {"node_modules/dep/index.js", ""},
    {"node_modules/old/package.json", R"({"deprecated":"use new","license":""})"},
    {"node_modules/old/index.js", ""},
    {"node_modules/blank/package.json", R"({"deprecated":"","license":{"type":"MIT"}})"},
    {"node_modules/blank/index.js", ""},
    {"packages/w/package.json", R"({"name":"w"})"},
    {"packages/w/index.js", ""},
    {"node_modules/w", "->../packages/w"},
    {"tsconfig.json", R"({"compilerOptions":{"baseUrl":".","paths":{"~/*":["lib/*"]}}})"},
    {"outside/o.js", ""},
};

// One row of the corpus. `want_types` holding just kUnknown also means that the specifier is
// expected to be unresolved, so there is no separate field for that. An empty `license` means that
// none may be reported.
struct Case {
  std::string specifier;
  ModuleSystem system;
  std::string want_resolved;
  std::vector<DT> want_types;
  bool followable;
  std::optional<std::string> license;
};

TEST(ResolveJsDependency, Corpus) {
  FixtureTree tree(kRepo);
  model::TypeScriptOptions options;
  options.ts_config = model::FileReference{"tsconfig.json"};
  options.ts_pre_compilation_deps = model::TsPreCompilationDeps{true};
  auto prepared = prepare_js_extraction(options, tree.root());
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
  JsExtractionContext& context = *prepared;
  // The licence lookup runs only with this setting on, and then only for results under the module
  // folders, so `./a` has no licence while `dep` has "MIT".
  context.resolver.look_up_licences = true;
  context.resolver.detect_deprecated = true;
  EXPECT_EQ(context.resolver.tsconfig_path_keys.keys(), std::vector<std::string>{"~/*"});
  // The source folder is relative and is made absolute against the working folder. Base and
  // working folder are the same here, so expected paths start at the tree's root.
  ResolutionOrigin origin{tree.root(), tree.root(), "src"};
  const std::vector<DT> imp{DT::kImport};
  // Some rows take several steps. `./b.js` fails as configured, its `.js` selects substitution
  // list 0, and the stem `./b` then gives `src/b.ts`, which is accepted because it ends in `.ts`.
  // `style!css!./a` is cut after its last `!`, leaving `./a`. For `./a?inline` the query is cut
  // from the resolver's answer. `amd-mod` is tried with `.js` added first, next to the source.
  for (const Case& c : std::vector<Case>{
           {"fs", ModuleSystem::kEs6, "fs", {DT::kCore, DT::kImport}, false, {}},
           {"node:fs", ModuleSystem::kCjs, "node:fs", {DT::kCore, DT::kImport}, false, {}},
           {"./missing", ModuleSystem::kEs6, "./missing", {DT::kUnknown}, false, {}},
           {"./a", ModuleSystem::kEs6, "src/a.js", {DT::kLocal, DT::kImport}, true, {}},
           {"./b.js", ModuleSystem::kEs6, "src/b.ts", {DT::kLocal, DT::kImport}, true, {}},
           {"./d.js", ModuleSystem::kEs6, "./d.js", {DT::kUnknown}, false, {}},
           {"./x.css", ModuleSystem::kEs6, "src/x.css", {DT::kLocal, DT::kImport}, false, {}},
           {"style!css!./a", ModuleSystem::kEs6, "src/a.js", {DT::kLocal, DT::kImport}, true, {}},
           {"./a?inline", ModuleSystem::kEs6, "src/a.js", {DT::kLocal, DT::kImport}, true, {}},
           {"./node_modules/local",
            ModuleSystem::kEs6,
            "src/node_modules/local/index.js",
            {DT::kLocal, DT::kImport},
            true,
            {}},
           {"../outside/o",
            ModuleSystem::kEs6,
            "outside/o.js",
            {DT::kLocal, DT::kImport},
            true,
            {}},
           {"dep",
            ModuleSystem::kEs6,
            "node_modules/dep/index.js",
            {DT::kNpm, DT::kNpmDev, DT::kNpmBundled, DT::kImport},
            true,
            "MIT"},
           {"old",
            ModuleSystem::kEs6,
            "node_modules/old/index.js",
            {DT::kNpm, DT::kDeprecated, DT::kImport},
            true,
            {}},
           {"blank",
            ModuleSystem::kEs6,
            "node_modules/blank/index.js",
            {DT::kNpmNoPkg, DT::kImport},
            true,
            {}},
           {"~/helper",
            ModuleSystem::kEs6,
            "lib/helper.js",
            {DT::kAliased, DT::kAliasedTsconfig, DT::kAliasedTsconfigPaths, DT::kLocal,
             DT::kImport},
            true,
            {}},
           {"src/a",
            ModuleSystem::kEs6,
            "src/a.js",
            {DT::kAliased, DT::kAliasedTsconfig, DT::kAliasedTsconfigBaseUrl, DT::kLocal,
             DT::kImport},
            true,
            {}},
           {"#int/a",
            ModuleSystem::kEs6,
            "src/a.js",
            {DT::kAliased, DT::kAliasedSubpathImport, DT::kLocal, DT::kImport},
            true,
            {}},
           {"w",
            ModuleSystem::kEs6,
            "packages/w/index.js",
            {DT::kAliased, DT::kAliasedWorkspace, DT::kLocal, DT::kImport},
            true,
            {}},
           {"amd-mod",
            ModuleSystem::kAmd,
            "src/amd-mod.js",
            {DT::kUndetermined, DT::kImport},
            true,
            {}},
           {"amd-none", ModuleSystem::kAmd, "amd-none", {DT::kUnknown}, false, {}},
       }) {
    SCOPED_TRACE(c.specifier);
    // The overload without a FileResolution makes a fresh one per call, so rows share the context
    // but no per-file part.
    JsResolution r = resolve_js_dependency(c.specifier, c.system, imp, origin, context);
    EXPECT_EQ(r.resolved, c.want_resolved);
    EXPECT_EQ(r.dependency_types, c.want_types);
    EXPECT_EQ(r.followable, c.followable);
    EXPECT_EQ(r.license, c.license);
    // Form types are added only to resolved answers, which is why an unresolved row has kUnknown
    // without kImport.
    EXPECT_EQ(r.could_not_resolve, c.want_types == std::vector<DT>{DT::kUnknown});
  }
}

// A name resolved once for a folder answers every later file there as its own resolution
// would, whatever the form it is written in and however it was written first; another folder
// and AMD naming are resolved apart.
TEST(ResolveJsDependency, SharedResolutionsAnswerAsEachOwn) {
  FixtureTree tree(kRepo);
  model::TypeScriptOptions options;
  options.ts_config = model::FileReference{"tsconfig.json"};
  auto prepared = prepare_js_extraction(options, tree.root());
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
  JsExtractionContext& context = *prepared;
  context.resolver.look_up_licences = true;
  // One instance serves the whole test. Of the 243 calls only 36 need an entry of their own: two
  // folders, nine specifiers, and AMD or other naming.
  SharedResolutions shared;
  // Entries are stored without form types. Were the first form stored with them, the kRequire
  // answer would also carry kImport.
  const std::vector<std::vector<DT>> forms = {
      {DT::kImport}, {DT::kRequire}, {DT::kImport, DT::kTypeOnly}};
  // The second `src` pass is answered wholly from stored entries, after `lib` has added its own.
  // The folder is part of the key: `./a` is stored as `3:src-./a` and `3:lib-./a`.
  for (const char* folder : {"src", "lib", "src"}) {
    for (const char* specifier :
         {"fs", "./a", "./helper", "./missing", "dep", "~/helper", "amd-mod", "w", "#int/a"}) {
      // kEs6 and kCjs share an entry, marked `-`, while AMD has its own, marked `a`. The kCjs
      // calls therefore get what kEs6 stored.
      for (ModuleSystem system : {ModuleSystem::kEs6, ModuleSystem::kAmd, ModuleSystem::kCjs}) {
        for (const std::vector<DT>& form : forms) {
          SCOPED_TRACE(
              fmt::format("{} {} {} {}", folder, specifier, model::word_of(system), form.size()));
          const ResolutionOrigin origin{tree.root(), tree.root(), folder};
          // A FileResolution keeps the governing manifest of one origin, so it must not be carried
          // over to another folder. Separate ones also keep the two sides of the comparison
          // independent.
          FileResolution file;
          FileResolution own;
          EXPECT_EQ(shared.resolve(specifier, system, form, origin, context, file),
                    resolve_js_dependency(specifier, system, form, origin, context, own));
        }
      }
    }
  }
}

TEST(ResolveJsDependency, AmdNamesAreTestedAtTheirOwnPath) {
  // The base folder differs from the working folder: the name is looked up next to the source.
  FixtureTree tree({{"repo/src/m.js", ""}, {"src/m.js", ""}});
  model::TypeScriptOptions options;
  options.base_dir = "repo";
  auto prepared = prepare_js_extraction(options, tree.root());
  ASSERT_TRUE(prepared.has_value());
  ResolutionOrigin origin{tree.root(), "repo", "repo/src"};
  // `src` exists under the working folder but holds no `n.js`, so `n` can be found only through
  // `repo/src`.
  FixtureTree only_base({{"repo/src/n.js", ""}, {"src/.keep", ""}});
  auto other = prepare_js_extraction(options, only_base.root());
  ASSERT_TRUE(other.has_value());
  ResolutionOrigin other_origin{only_base.root(), "repo", "repo/src"};
  JsResolution r =
      resolve_js_dependency("n", ModuleSystem::kAmd, {DT::kAmdRequire}, other_origin, *other);
  // The file found is `repo/src/n.js`, and the path is given relative to the base folder `repo`.
  EXPECT_EQ(r.resolved, "src/n.js");
  EXPECT_TRUE(r.followable);
  EXPECT_FALSE(r.could_not_resolve);
  JsResolution m =
      resolve_js_dependency("m", ModuleSystem::kAmd, {DT::kAmdRequire}, origin, *prepared);
  // Both folders hold an `m.js`, but the result tells them apart: the one under the working folder
  // would read `../src/m.js` from the base.
  EXPECT_EQ(m.resolved, "src/m.js");
}

TEST(ResolveJsDependency, FollowabilityIsEachResolutionsOwn) {
  FixtureTree tree({{"src/a.ts", ""}, {"src/b.js", ""}});
  auto prepared = prepare_js_extraction(model::TypeScriptOptions{}, tree.root());
  ASSERT_TRUE(prepared.has_value());
  // A substitution choice is put in the state before anything is resolved. The answers below must
  // still come from the list of the attempt that found the file.
  prepared->state->init_substitution_choice(ExtensionChoice::kSubstitution0);
  ResolutionOrigin origin{tree.root(), tree.root(), "src"};
  JsResolution b =
      resolve_js_dependency("./b.js", ModuleSystem::kEs6, {DT::kImport}, origin, *prepared);
  EXPECT_EQ(b.extension_choice, ExtensionChoice::kConfigured);
  EXPECT_TRUE(b.followable);
  // There is no `src/a.js`, so the second attempt finds `src/a.ts` through list 0. Its `.ts` is
  // looked up in that list, not in the configured one.
  JsResolution a =
      resolve_js_dependency("./a.js", ModuleSystem::kEs6, {DT::kImport}, origin, *prepared);
  EXPECT_EQ(a.extension_choice, ExtensionChoice::kSubstitution0);
  EXPECT_TRUE(a.followable);
}

TEST(PrepareJsExtraction, TsconfigErrors) {
  FixtureTree tree({{"amd.json", R"({"compilerOptions":{"module":"AMD"}})"}, {".keep", ""}});
  model::TypeScriptOptions options;
  options.ts_config = model::FileReference{"missing.json"};
  auto missing = prepare_js_extraction(options, tree.root());
  ASSERT_FALSE(missing.has_value());
  // Only the start is compared, because the text after it gives the reason for the failed read.
  EXPECT_TRUE(missing.error().message.starts_with(tree.path("missing.json") +
                                                  ": tsConfig.fileName could not be read: "))
      << missing.error().message;
  options.ts_config = model::FileReference{"amd.json"};
  auto amd = prepare_js_extraction(options, tree.root());
  ASSERT_FALSE(amd.has_value());
  // The file says "AMD" but the message gives the module in lower case.
  EXPECT_EQ(amd.error().message,
            tree.path("amd.json") +
                ": compilerOptions.module \"amd\" is not supported when TypeScript is compiled "
                "before extraction (TypeScript 6 deprecates it and TypeScript 7 removes it); set "
                "module to commonjs, nodenext, esnext or preserve, or set tsPreCompilationDeps "
                "to true");
  // The same file is accepted once pre-compilation dependencies are on, so the refusal depends on
  // both settings together.
  options.ts_pre_compilation_deps = model::TsPreCompilationDeps{true};
  EXPECT_TRUE(prepare_js_extraction(options, tree.root()).has_value());
}

TEST(AliasDependencyTypes, Order) {
  FixtureTree tree({{"x", ""}, {"y", ""}});
  auto prepared = prepare_js_extraction(model::TypeScriptOptions{}, tree.root());
  ASSERT_TRUE(prepared.has_value());
  JsExtractionContext& c = *prepared;
  c.resolver.webpack_aliases = {{"@w", {"x"}}, {".", {"y"}}};
  c.resolver.tsconfig_path_keys = {"@w/*", "*", "exact"};
  // The webpack key `.` is a prefix of `./rel`, yet a relative specifier gets no alias types.
  EXPECT_EQ(alias_dependency_types("./rel", "rel", c, nullptr), std::vector<DT>{});
  EXPECT_EQ(alias_dependency_types("@w/a", "a", c, nullptr),
            (std::vector<DT>{DT::kAliased, DT::kAliasedWebpack}));
  EXPECT_EQ(alias_dependency_types("fs", "fs", c, nullptr),
            (std::vector<DT>{DT::kAliased, DT::kAliasedTsconfig, DT::kAliasedTsconfigPaths}));
  // A key without a star matches only the whole specifier, so `exact/x` is not aliased.
  c.resolver.tsconfig_path_keys = {"exact"};
  EXPECT_EQ(alias_dependency_types("exact/x", "e", c, nullptr), std::vector<DT>{});
  const auto ws = *model::parse_json(R"({"workspaces":{"packages":["apps/*"]}})");
  EXPECT_EQ(alias_dependency_types("app", "apps/app/index.js", c, &ws),
            (std::vector<DT>{DT::kAliased, DT::kAliasedWorkspace}));
  // Without a manifest there are no `imports` to match, so a leading `#` alone does not make a
  // subpath import.
  EXPECT_EQ(alias_dependency_types("#x", "x", c, nullptr), std::vector<DT>{});
}

}  // namespace
}  // namespace aw::ts

namespace aw::ts {
namespace {

TEST(ResolveJsDependency, ManyThreadsAgreeWithOne) {
  FixtureTree tree(kRepo);
  const std::vector<std::string> specifiers{"./a",    "./b.js", "dep",   "old",      "w",    "fs",
                                            "./none", "#int/a", "src/a", "~/helper", "blank"};
  model::TypeScriptOptions options;
  options.ts_config = model::FileReference{"tsconfig.json"};
  options.ts_pre_compilation_deps = model::TsPreCompilationDeps{true};
  auto one = prepare_js_extraction(options, tree.root());
  // A second context starts with nothing resolved, so the threads fill its state themselves
  // instead of reading what the sequential run left.
  auto many = prepare_js_extraction(options, tree.root());
  ASSERT_TRUE(one.has_value() && many.has_value());
  // Settings are written before the threads start, as they are read there without a lock.
  one->resolver.look_up_licences = many->resolver.look_up_licences = true;
  ResolutionOrigin origin{tree.root(), tree.root(), "src"};
  std::vector<JsResolution> want;
  for (const auto& s : specifiers) {
    want.push_back(resolve_js_dependency(s, ModuleSystem::kEs6, {DT::kImport}, origin, *one));
  }
  // Sized in full beforehand: each thread appends only to its own element, and growing the outer
  // vector meanwhile would move the elements away.
  std::vector<std::vector<JsResolution>> got(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < got.size(); ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] {
      for (const auto& s : specifiers) {
        got[t].push_back(
            resolve_js_dependency(s, ModuleSystem::kEs6, {DT::kImport}, origin, *many));
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  for (const auto& g : got) {
    EXPECT_EQ(g, want);
  }
}

TEST(ResolverState, PatternsAskedFromManyThreadsAtOnce) {
  struct Ask {
    std::string pattern;
    std::string text;
    bool matches;
  };
  // The lone `(` is not a valid expression. It must match nothing, not even the same text, and
  // must not throw.
  const std::vector<Ask> cases = {
      {"^apps/.*$", "apps/a/index.js", true}, {"^apps/.*$", "lib/x", false},
      {"(", "(", false},                      {"^node_modules/p/.*$", "node_modules/p/q", true},
      {"^x$", "x", true},                     {"^x$", "xx", false},
  };
  ResolverState state;
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        // The offset by `t` makes threads start at different cases, so different patterns are
        // asked for at once: thread 0 starts at case 0, thread 7 at case 1. Each thread goes
        // through the six cases 500 times.
        const Ask& c = cases[(i + t) % cases.size()];
        if (state.matches_pattern_cached(c.pattern, c.text) != c.matches) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace aw::ts
