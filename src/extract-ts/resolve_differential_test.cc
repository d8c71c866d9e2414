// Differential check of the module resolver: on generated package trees, the paths that our
// resolver gives equal those of the npm package enhanced-resolve with the same settings, and
// for tsconfig "paths" those of the TypeScript compiler's module resolution (both run under
// Node). Every difference is listed with its reason in testdata/resolve_differences.tsv; set
// AW_UPDATE_DIFFERENCES=1 to rewrite the list (keeping the reasons of lines that stay).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "extract-ts/context.h"
#include "extract-ts/resolve_module.h"
#include "extract-ts/testing/resolve_fixture.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::ts {
namespace {

namespace fs = std::filesystem;
using testing::FixtureTree;
using Files = std::vector<std::pair<std::string, std::string>>;

// Serves twice: the test first checks that both npm packages are installed below it, and later
// runs Node with it as the working folder, so the relative argument "resolve.js" names the script
// in it.
const fs::path kTool = fs::path(AW_SOURCE_DIR) / "tests/tools/resolve-oracle";
const fs::path kDifferences = fs::path(AW_TESTDATA_DIR) / "resolve_differences.tsv";

// A small deterministic generator, so that the trees and the list of differences stay stable.
class Dice {
 public:
  // The added 1 gives seed 0 the state 1; a state of zero would stay zero for good, as every step
  // in below() only XORs the state with shifts of itself.
  explicit Dice(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  // Advances the state by three XOR-shifts and gives a number from 0 to n - 1, so n must not be
  // zero. Each call moves the shared state: adding, dropping or reordering a draw changes the ones
  // after it, and with them the generated packages and the recorded differences.
  std::size_t below(std::size_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::size_t>(state_ % n);
  }

 private:
  std::uint64_t state_;
};

// One generated repository: its files, the folders resolution starts from and the specifiers.
struct World {
  // Pairs of a path relative to the root and the file's content.
  Files files;
  // Folders relative to the root. The test asks for each specifier from each of these folders
  // under each setting set, so one more entry multiplies the cases. add_package appends to it for
  // the shapes that only matter when seen from inside the package.
  std::vector<std::string> from;
  std::vector<std::string> specifiers;
};

// Adds one package of the given shape under `modules` (a folder relative to the root).
void add_package(World& w, const std::string& modules, const std::string& name, std::size_t shape) {
  const std::string dir = modules + "/" + name + "/";
  // Content is empty by default because the resolver looks only at the names of source files; of a
  // package it reads just package.json.
  auto file = [&](const std::string& rel, const std::string& content = "") {
    w.files.emplace_back(dir + rel, content);
  };
  // The caller draws the shape from 0 to 12, so the default branch is shape 12. A new case needs a
  // larger bound in that draw, which also changes the packages of existing worlds.
  switch (shape) {
    case 0:
      file("package.json", R"({"main":"lib/main.js"})");
      file("lib/main.js");
      file("lib/other.js");
      break;
    // The main lacks its extension, so lib/main is found only by trying the configured extensions.
    case 1:
      file("package.json", R"({"main":"./lib/main"})");
      file("lib/main.js");
      break;
    // The main names a folder, so the answer comes from the configured main files inside lib.
    case 2:
      file("package.json", R"({"main":"lib"})");
      file("lib/index.js");
      break;
    // Without a package.json the main files alone decide. The .ts file makes "/lib/other" depend
    // on the extension list, where shape 0 has a .js file.
    case 3:
      file("index.js");
      file("lib/other.ts");
      break;
    // Sets that read "exports" get esm.js, others legacy.js. An exports value that is a plain text
    // stands for "." alone, so with exports read, "/legacy" fails although legacy.js is there.
    case 4:
      file("package.json", R"({"main":"legacy.js","exports":"./esm.js"})");
      file("legacy.js");
      file("esm.js");
      break;
    // With exports read, "/dir/x.js" matches the folder key "./dir/" and its rest "x.js" is put
    // after "./lib/", giving lib/x.js. "/sub/a" gives sub/a.js through the star, while "/hidden"
    // fails on its null target though hidden.js exists. The bare name gives m.mjs under the
    // "import" set and c.js under "require".
    case 5:
      file("package.json", R"({"main":"legacy.js","exports":{".":{"import":"./m.mjs",
        "require":"./c.js","default":"./d.js"},"./sub/*":"./sub/*.js","./hidden":null,
        "./package.json":"./package.json","./dir/":"./lib/"}})");
      for (const char* f : {"m.mjs", "c.js", "d.js", "sub/a.js", "hidden.js", "legacy.js",
                            "lib/x.js"}) {
        file(f);
      }
      break;
    // The browser map acts after a file is found: under the "require" set the main gives
    // server.js, which is then replaced by client.js, and "/lib/io.js" fails because its entry is
    // false.
    case 6:
      file("package.json", R"({"main":"server.js","browser":{"./server.js":"./client.js",
        "./lib/io.js":false}})");
      file("server.js");
      file("client.js");
      file("lib/io.js");
      break;
    // Tells the order of the main fields: the "require" set lists "module" before "main" and so
    // gets es.js.
    case 7:
      file("package.json", R"({"module":"es.js","main":"cjs.js"})");
      file("es.js");
      file("cjs.js");
      break;
    // A main that leads nowhere is passed over, and the main files of the package folder answer
    // with index.js.
    case 8:
      file("package.json", R"({"main":"nothere.js"})");
      file("index.js");
      break;
    // Under "require", which has the condition "worker", the bare name gives w.js. Under "import"
    // the first target left is ./missing.js; it is well formed, so it decides and the request
    // fails without reaching real.js. For "/n", "require" goes through "node" to n.cjs, while
    // "import" lacks "node" and takes d.js from "default".
    case 9:
      // Array fallbacks, nested conditions, a pattern with an extension.
      file("package.json", R"({"exports":{".":[{"worker":"./w.js"},"./missing.js","./real.js"],
        "./n":{"node":{"import":"./n.mjs","require":"./n.cjs"},"default":"./d.js"},
        "./features/*.js":"./src/features/*.js","./features/private/*":null}})");
      for (const char* f : {"w.js", "real.js", "n.mjs", "n.cjs", "d.js", "src/features/a.js",
                            "src/features/private/b.js"}) {
        file(f);
      }
      break;
    // A file is tried before a folder, so the main "lib" gives lib.js, not lib/index.js. The text
    // in "browser" is no map, and the alias step skips it.
    case 10:
      // A main that names both a file stem and a folder; a browser field given as a text.
      file("package.json", R"({"main":"lib","browser":"./lib/browser.js"})");
      file("lib.js");
      file("lib/index.js");
      file("lib/browser.js");
      break;
    // Its lib folder becomes a starting folder because "#" names are looked up in the nearest
    // package.json above the importer. From there "#shared/outer" becomes the bare "shared/outer",
    // which is found in the root's node_modules.
    case 11:
      // A package that exports its own subpaths and imports through a package.
      file("package.json", R"({"exports":{".":"./index.js","./lib/*":"./lib/*.js"},
        "imports":{"#self":"./index.js","#shared/*":"shared/*"}})");
      file("index.js");
      file("lib/other.js");
      w.from.push_back(modules + "/" + name + "/lib");
      break;
    // From inside this package "shared" gives the nested inner.js, while from src it gives the
    // root's outer.js. "shared/outer" is missing in the nested copy, so the walk goes on up to the
    // root's.
    default:
      // A package with its own copy of a dependency.
      file("package.json", R"({"main":"index.js"})");
      file("index.js");
      file("node_modules/shared/package.json", R"({"main":"inner.js"})");
      file("node_modules/shared/inner.js");
      w.from.push_back(modules + "/" + name);
      break;
  }
}

// The same seed must give the same world, since listed differences name a world only by its seed.
// The fixed files are equal for all seeds; just the packages added at the end vary.
World make_world(std::uint64_t seed) {
  Dice dice(seed);
  World w;
  // The root's "imports" cover the rules for fallback arrays: "#arr" fails because its first
  // target is well formed though missing, while "#bad" skips "/abs.js", which is no valid target,
  // and gives src/b.ts. The comment and trailing commas in tsconfig.json are deliberate input for
  // the comment stripping that runs before the JSON parser.
  w.files = {
      {"package.json", R"({"name":"root","imports":{"#internal/*":"./src/internal/*.js",
        "#dep":"shared","#cond":{"node":"./src/a.js","default":"./src/b.ts"},
        "#arr":["./src/missing.js","./src/a.js"],"#noext":"./src/a","#bad":["/abs.js","./src/b.ts"]}})"},
      {"tsconfig.json", R"({
        // generated
        "compilerOptions": {"baseUrl": ".", "paths": {"@src/*": ["src/*"], "@lib": ["src/dir1"],
          "multi/*": ["missing/*", "src/*"],},},
      })"},
      {"src/a.js", ""},
      {"src/b.ts", ""},
      {"src/c.jsx", ""},
      {"src/d.mjs", ""},
      {"src/e.d.ts", ""},
      {"src/f.json", "{}"},
      {"src/g.css", ""},
      {"src/weird#name.js", ""},
      {"src/dir1/index.js", ""},
      {"src/dir2/index.ts", ""},
      {"src/dir3/package.json", R"({"main":"entry.js"})"},
      {"src/dir3/entry.js", ""},
      {"src/internal/x.js", ""},
      {"src/nested/deep/y.js", ""},
      {"node_modules/shared/package.json", R"({"main":"outer.js"})"},
      {"node_modules/shared/outer.js", ""},
      {"node_modules/@types/typed/index.d.ts", ""},
      {"node_modules/@types/typed/package.json", R"({"types":"index.d.ts"})"},
      {"workspaces/ws/package.json", R"({"name":"ws","main":"lib/index.js"})"},
      {"workspaces/ws/lib/index.js", ""},
      {"workspaces/ws/lib/util.js", ""},
      {"node_modules/ws", "->../workspaces/ws"},
      // A tsconfig that extends a package's and references a project with paths of its own.
      {"tsconfig.ext.json", R"({"extends":"@cfg/base","references":[{"path":"./packages/app"}]})"},
      {"node_modules/@cfg/base/package.json", R"({"name":"@cfg/base"})"},
      {"node_modules/@cfg/base/tsconfig.json",
       R"({"compilerOptions":{"paths":{"~/*":["../../../src/*"]}}})"},
      {"packages/app/tsconfig.json", R"({"compilerOptions":{"paths":{"@app/*":["./src/*"]}}})"},
      {"packages/app/src/feature.ts", ""},
      {"packages/app/src/main.ts", ""},
      // A package that imports itself by its own name through its exports map, with a
      // condition that only its tsconfig names.
      {"packages/selfpkg/package.json", R"({"name":"selfpkg","exports":{".":{
        "types":"./src/index.ts","import":"./src/index.ts","default":"./src/index.ts"},
        "./util":"./src/util.ts","./feature":{"source":"./src/feature.ts",
        "default":"./dist/feature.js"}}})"},
      {"packages/selfpkg/tsconfig.json", R"({"compilerOptions":{"module":"esnext",
        "moduleResolution":"bundler","customConditions":["source"]}})"},
      {"packages/selfpkg/src/index.ts", ""},
      {"packages/selfpkg/src/util.ts", ""},
      {"packages/selfpkg/src/feature.ts", ""},
      {"packages/selfpkg/src/hidden.ts", ""},
      {"packages/selfpkg/dist/feature.js", ""},
      // "paths" written in an extended file against the folder of the file the build starts
      // from.
      {"tsconfig.configdir.json", R"({"extends":"./config/base.json"})"},
      {"config/base.json", R"({"compilerOptions":{"paths":{"@lib/*":["${configDir}/src/*"]}}})"},
  };
  // Besides plain and deeply nested sources, these are the target of the node_modules/ws entry, a
  // project with a tsconfig of its own that is reached by reference, and a package that imports
  // itself by name.
  w.from = {"src", "src/nested/deep", "workspaces/ws/lib", "packages/app/src",
            "packages/selfpkg/src"};
  // Every name is asked from every folder, so many are expected to fail, and a failure is compared
  // like a path. A query stays on the answer: "./a?raw" from src gives src/a.js?raw.
  w.specifiers = {"./a",         "./a.js",      "./b",       "./b.ts",       "./c",
                  "./d",         "./d.mjs",     "./e",       "./f",          "./f.json",
                  "./g.css",     "./dir1",      "./dir1/",   "./dir2",       "./dir3",
                  "./missing",   "../src/a",    "./nested/deep/y", "./weird#name", "./a?raw",
                  ".",           "..",          "./internal/x", "../a",      "../../a",
                  "shared",      "shared/outer", "typed",    "ws",           "ws/lib/util",
                  "#internal/x", "#dep",        "#cond",     "#none",        "fs",
                  "@src/a",      "@src/dir2",   "@lib",      "multi/b",      "b",
                  "@app/a",      "exact",       "exact/x",   "gone",         "absent",
                  "#self",       "#shared/outer", "shared/outer.js", "./dir3/", "./f.json?x",
                  "~/a",         "~/b",         "@app/feature", "./feature",
                  "#arr",        "#noext",      "#bad",      "selfpkg",      "selfpkg/util",
                  "selfpkg/feature", "selfpkg/hidden", "@lib/b", "@lib/dir2"};
  // From 4 to 7 packages.
  const std::size_t count = 4 + dice.below(4);
  for (std::size_t i = 0; i < count; ++i) {
    // The index keeps package names apart. About one in four gets a scope, where the package name
    // has two parts: "@s/p1/lib" must split into "@s/p1" and "/lib". This draw comes before the
    // shape's draw, an order the stable worlds rely on.
    const std::string name = dice.below(4) == 0 ? "@s/p" + std::to_string(i) : "p" + std::to_string(i);
    add_package(w, "node_modules", name, dice.below(13));
    // The same subpaths are asked of each package whatever its shape, so a subpath made for one
    // shape tests the failure, or another rule, on the rest.
    for (const char* rest : {"", "/package.json", "/lib/other", "/sub/a", "/hidden", "/lib/io.js",
                             "/missing", "/lib", "/dir/x.js", "/legacy", "/n", "/features/a.js",
                             "/features/private/b", "/lib/browser"}) {
      w.specifiers.push_back(name + rest);
    }
  }
  return w;
}

// The settings each case is resolved with, by name.
std::map<std::string, ModuleResolverSettings> setting_sets(const std::string& root) {
  std::map<std::string, ModuleResolverSettings> sets;
  const ResolverSettings d = default_resolver_settings();
  sets["default"] = d.module_settings(d.extensions);
  // Each set starts as a copy of "default" and then changes only what it is meant to test.
  ModuleResolverSettings require = sets["default"];
  require.exports_fields = {"exports"};
  require.condition_names = {"require", "node", "worker"};
  require.alias_fields = {"browser"};
  require.main_fields = {"module", "main"};
  sets["require"] = require;
  // With links not followed, "ws" from src stays node_modules/ws/lib/index.js instead of its real
  // path under workspaces. Listing .ts before .js makes the extension order count.
  ModuleResolverSettings import = sets["default"];
  import.exports_fields = {"exports"};
  import.condition_names = {"import"};
  import.extensions = {".ts", ".js"};
  import.follow_symlinks = false;
  sets["import"] = import;
  ModuleResolverSettings aliases = sets["default"];
  // The targets are absolute, hence the root parameter. "@app/a" becomes src/a under the root;
  // "exact$" matches the whole name only, so "exact/x" is not rewritten; "gone" has an empty
  // target and fails at once; "multi/b" tries missing/b first and then src/b.
  aliases.webpack_aliases = {{"@app", {root + "/src"}},
                             {"exact$", {root + "/src/a.js"}},
                             {"gone", {std::nullopt}},
                             {"multi", {root + "/missing", root + "/src"}}};
  sets["aliases"] = aliases;
  ModuleResolverSettings tsconfig = sets["default"];
  tsconfig.tsconfig_file = root + "/tsconfig.json";
  tsconfig.tsconfig_references = true;
  sets["tsconfig"] = tsconfig;
  tsconfig.tsconfig_file = root + "/tsconfig.ext.json";
  sets["tsconfig-extends"] = tsconfig;
  // The paths stand in config/base.json, yet "${configDir}" means the folder of this starting
  // file: "@lib/b" gives src/b.ts under the root, not below config.
  tsconfig.tsconfig_file = root + "/tsconfig.configdir.json";
  sets["tsconfig-configdir"] = tsconfig;
  return sets;
}

// Settings compared with the TypeScript compiler only: its tsconfig's custom conditions are
// the compiler's alone.
std::map<std::string, ModuleResolverSettings> compiler_setting_sets(const std::string& root) {
  std::map<std::string, ModuleResolverSettings> sets;
  const ResolverSettings d = default_resolver_settings();
  ModuleResolverSettings bundler = d.module_settings(d.extensions);
  bundler.exports_fields = {"exports"};
  // "source" is left out on purpose: ModuleResolver::create appends it from the tsconfig's
  // customConditions. Only with it does "selfpkg/feature" give src/feature.ts instead of
  // dist/feature.js.
  bundler.condition_names = {"types", "import"};
  bundler.tsconfig_file = root + "/packages/selfpkg/tsconfig.json";
  sets["ts-bundler"] = bundler;
  return sets;
}

// Keeps the order of the list, which carries meaning: earlier extensions and main fields are tried
// first.
model::JsonValue strings(const std::vector<std::string>& list) {
  model::JsonArray a;
  for (const auto& s : list) {
    a.emplace_back(s);
  }
  return model::JsonValue(std::move(a));
}

model::JsonValue settings_value(const ModuleResolverSettings& s) {
  model::JsonObject o;
  o.insert("extensions", strings(s.extensions));
  o.insert("mainFields", strings(s.main_fields));
  o.insert("mainFiles", strings(s.main_files));
  o.insert("exportsFields", strings(s.exports_fields));
  o.insert("conditionNames", strings(s.condition_names));
  o.insert("aliasFields", strings(s.alias_fields));
  o.insert("modules", strings(s.module_folders));
  model::JsonArray alias;
  for (const auto& a : s.webpack_aliases) {
    model::JsonArray targets;
    for (const auto& t : a.targets) {
      targets.emplace_back(t ? model::JsonValue(*t) : model::JsonValue());
    }
    // Each alias is written as a pair of key and targets inside an array, which keeps the aliases
    // in order; the first alias that matches decides. An empty target, an ignored module, is
    // written as an empty JSON value.
    alias.emplace_back(model::JsonArray{model::JsonValue(a.key), model::JsonValue(std::move(targets))});
  }
  o.insert("alias", model::JsonValue(std::move(alias)));
  o.insert("symlinks", s.follow_symlinks);
  o.insert("tsconfig", s.tsconfig_file ? model::JsonValue(*s.tsconfig_file) : model::JsonValue());
  return model::JsonValue(std::move(o));
}

struct Difference {
  // Both answers are part of the key, so a listed difference whose answer changes on either side
  // counts as a new one and needs a reason again. An example, with tabs shown as spaces: w1 import
  // src ./a src/a.js enhanced-resolve:-
  std::string key;  // world, set, folder, specifier, ours, theirs (tab-separated)
  std::string reason;
};

// A file that is missing or cannot be opened gives an empty map, as the first read fails.
std::map<std::string, std::string> read_differences() {
  std::map<std::string, std::string> out;
  std::ifstream in(kDifferences);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    // The key has tabs of its own, so the last tab parts it from the reason; a reason must
    // therefore hold no tab.
    const std::size_t last = line.rfind('\t');
    out[line.substr(0, last)] = line.substr(last + 1);
  }
  return out;
}

// A path shown relative to the world's root, "-" for a failure.
std::string shown(const std::optional<std::string>& path, const std::string& root) {
  if (!path) {
    return "-";
  }
  std::string p = *path;
  // enhanced-resolve writes a "#" of a path as NUL "#".
  for (std::size_t at = p.find(std::string("\0#", 2)); at != std::string::npos;
       at = p.find(std::string("\0#", 2), at)) {
    // Only the NUL goes. The search continues from the "#" now at this place, so several marks in
    // one path are all handled. The marker is built with an explicit length of 2 because a plain
    // text would end at its NUL.
    p.erase(at, 1);
  }
  // The slash in the prefix keeps a sibling such as /tmp/ab from counting as inside /tmp/a. A path
  // outside the root stays absolute and shows up as such in a difference.
  return p.starts_with(root + "/") ? p.substr(root.size() + 1) : p;
}

TEST(ResolveDifferential, SameAnswersAsEnhancedResolveAndTypeScript) {
  ASSERT_TRUE(fs::exists(kTool / "node_modules/enhanced-resolve/package.json") &&
              fs::exists(kTool / "node_modules/typescript/package.json"))
      << "the test tool is missing: run scripts/setup-test-tools";
  // Read before anything is written: update mode opens the same file for output, which empties it,
  // and takes the kept reasons from this map.
  const auto known = read_differences();
  std::vector<Difference> found;
  std::size_t compared = 0;
  std::size_t resolved = 0;
  for (std::uint64_t seed = 1; seed <= 5; ++seed) {
    World world = make_world(seed);
    FixtureTree tree(world.files);
    const std::string& root = tree.root();
    const auto sets = setting_sets(root);
    const auto compiler_sets = compiler_setting_sets(root);
    struct Asked {
      std::string set, from, specifier;
      std::optional<std::string> ours;
    };
    // Our answers in the order asked. The Node answers carry no names here and are matched by
    // position, so the cases must be sent in this same order.
    std::vector<Asked> asked;
    model::JsonObject sets_value;
    // One cache for all resolvers of a world, and a new one for the next: it remembers listings
    // and file contents, so the tree must not change while it is in use.
    auto fs_cache = std::make_shared<FileSystemCache>();
    for (const auto& [name, settings] : sets) {
      sets_value.insert(name, settings_value(settings));
      auto resolver = ModuleResolver::create(settings, fs_cache);
      ASSERT_TRUE(resolver.has_value()) << resolver.error().message;
      for (const auto& from : world.from) {
        for (const auto& spec : world.specifiers) {
          asked.push_back({name, from, spec, (*resolver)->resolve(tree.path(from), spec)});
        }
      }
    }
    model::JsonArray cases;
    for (const auto& a : asked) {
      model::JsonObject c;
      c.insert("set", a.set);
      c.insert("from", tree.path(a.from));
      c.insert("request", a.specifier);
      cases.emplace_back(std::move(c));
    }
    // The compiler's own reading of the same tsconfig "paths" and "baseUrl", for the specifiers
    // that only those can resolve.
    struct TsCase {
      // The set picks our settings and the tsconfig is what the compiler is given. They differ on
      // purpose for "@app/feature": ours starts from tsconfig.ext.json and must find the app's
      // project through its references.
      std::string set, tsconfig, from, specifier;
    };
    const std::vector<TsCase> ts_cases_asked = [&] {
      std::vector<TsCase> out;
      for (const char* spec : {"@src/a", "@src/b", "@src/dir2", "@lib", "multi/b", "b",
                               "@src/none"}) {
        out.push_back({"tsconfig", "tsconfig.json", "src/nested/deep", spec});
      }
      for (const char* spec : {"~/a", "~/b", "~/dir2", "~/none"}) {
        out.push_back({"tsconfig-extends", "tsconfig.ext.json", "src", spec});
      }
      // A file of the referenced project is compiled with that project's own tsconfig.
      out.push_back({"tsconfig-extends", "packages/app/tsconfig.json", "packages/app/src",
                     "@app/feature"});
      for (const char* spec : {"@lib/a", "@lib/b", "@lib/dir2", "@lib/none"}) {
        out.push_back({"tsconfig-configdir", "tsconfig.configdir.json", "src/nested/deep", spec});
      }
      // "selfpkg/hidden" has a source file but no entry in the exports map, so our answer is a
      // failure.
      for (const char* spec : {"selfpkg", "selfpkg/util", "selfpkg/feature", "selfpkg/hidden"}) {
        out.push_back({"ts-bundler", "packages/selfpkg/tsconfig.json", "packages/selfpkg/src",
                       spec});
      }
      return out;
    }();
    model::JsonArray ts_cases;
    for (const auto& t : ts_cases_asked) {
      model::JsonObject c;
      c.insert("tsconfig", tree.path(t.tsconfig));
      // Our resolver takes a folder where this request names a file. The world has no file.ts; the
      // name only places the import in that folder.
      c.insert("containingFile", tree.path(t.from) + "/file.ts");
      c.insert("request", t.specifier);
      ts_cases.emplace_back(std::move(c));
    }
    model::JsonObject request;
    // The settings are sent once by name, and each case refers to its set by that name.
    request.insert("sets", model::JsonValue(std::move(sets_value)));
    request.insert("cases", model::JsonValue(std::move(cases)));
    request.insert("tsCases", model::JsonValue(std::move(ts_cases)));
    auto text = model::write_json_value(model::JsonValue(std::move(request)),
                                        model::JsonStyle::kCompact);
    ASSERT_TRUE(text.has_value());

    base::ProcessRequest req;
    const char* node = std::getenv("ARCHWARDEN_NODE");
    req.argv = {node != nullptr ? node : "node", "resolve.js"};
    req.cwd = kTool.string();
    // The whole world goes to Node as one request on standard input, so Node is started once per
    // seed rather than once per case.
    req.stdin_bytes = *text;
    auto run = base::system_process_runner().run(req);
    ASSERT_TRUE(run.has_value()) << run.error().message;
    ASSERT_TRUE(run->succeeded()) << run->stderr_bytes;
    auto answer = model::parse_json(run->stdout_bytes);
    ASSERT_TRUE(answer.has_value()) << run->stdout_bytes;
    const auto& results = answer->find("results")->as_array();
    // Must hold before the loop, which reads results by the index of the asked case.
    ASSERT_EQ(results.size(), asked.size());
    const std::string world_name = "w" + std::to_string(seed);
    for (std::size_t i = 0; i < asked.size(); ++i) {
      const auto& a = asked[i];
      std::optional<std::string> theirs;
      // Any value that is not a text counts as a failure to resolve and is shown as "-".
      if (results[i].is_string()) {
        theirs = std::string(results[i].as_string());
      }
      ++compared;
      // Counts our successes in this comparison only; the compiler cases below add to the compared
      // total but not to this one.
      resolved += a.ours ? 1 : 0;
      const std::string ours_text = shown(a.ours, root);
      const std::string theirs_text = shown(theirs, root);
      if (ours_text != theirs_text) {
        found.push_back({world_name + "\t" + a.set + "\t" + a.from + "\t" + a.specifier + "\t" +
                             ours_text + "\tenhanced-resolve:" + theirs_text,
                         {}});
      }
    }
    // TypeScript resolves "paths" to its own extensions; ours keeps the configured order, so the
    // comparison is made on specifiers whose targets have one file only.
    const auto& ts_results = answer->find("tsResults")->as_array();
    ASSERT_EQ(ts_results.size(), ts_cases_asked.size());
    for (std::size_t i = 0; i < ts_cases_asked.size(); ++i) {
      const TsCase& t = ts_cases_asked[i];
      std::optional<std::string> theirs;
      if (ts_results[i].is_string()) {
        theirs = std::string(ts_results[i].as_string());
      }
      // "ts-bundler" is absent from the sets sent to enhanced-resolve, hence the second map. A set
      // name in neither map makes at() throw.
      auto resolver = ModuleResolver::create(
          sets.contains(t.set) ? sets.at(t.set) : compiler_sets.at(t.set), fs_cache);
      ASSERT_TRUE(resolver.has_value());
      auto ours = (*resolver)->resolve(tree.path(t.from), t.specifier);
      ++compared;
      const std::string ours_text = shown(ours, root);
      const std::string theirs_text = shown(theirs, root);
      if (ours_text != theirs_text) {
        found.push_back({world_name + "\ttypescript:" + t.set + "\t" + t.from + "\t" +
                             t.specifier + "\t" + ours_text + "\ttypescript:" + theirs_text,
                         {}});
      }
    }
  }
  RecordProperty("compared", static_cast<int>(compared));
  RecordProperty("resolved", static_cast<int>(resolved));
  // Enough cases resolve that paths are compared, not only failures.
  EXPECT_GT(compared, 500U);
  // More than a fifth must resolve: with 1000 compared, 200 is not enough and 201 is.
  EXPECT_GT(resolved * 5, compared) << resolved << " of " << compared;

  // Only the variable's presence counts, so even the value 0 switches to rewriting.
  if (std::getenv("AW_UPDATE_DIFFERENCES") != nullptr) {
    std::ofstream out(kDifferences);
    out << "# world\tsettings\tfolder\tspecifier\tours\ttheirs\treason\n";
    for (const auto& d : found) {
      auto it = known.find(d.key);
      out << d.key << '\t' << (it != known.end() ? it->second : "TODO") << '\n';
    }
    return;
  }
  // Collects the keys found in this run for the opposite check below, so the list can neither miss
  // a difference nor keep an outdated one.
  std::map<std::string, bool> seen;
  for (const auto& d : found) {
    seen[d.key] = true;
    auto it = known.find(d.key);
    EXPECT_TRUE(it != known.end() && it->second != "TODO")
        << "a difference without a reason: " << d.key;
  }
  for (const auto& [key, reason] : known) {
    EXPECT_TRUE(seen.contains(key)) << "a listed difference no longer occurs: " << key;
  }
}

}  // namespace
}  // namespace aw::ts
