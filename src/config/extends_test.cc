// The extends chain with files, presets and packages, and its merge.
#include "config/extends.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "config/builtin_presets.h"
#include "config/testing/config_testing.h"
#include "config/testing/temp_tree.h"
#include "config/yaml_value.h"
#include "model/json_writer.h"

namespace aw::config {
namespace {

namespace fs = std::filesystem;
using testing::json;
using testing::TempTree;

// Turns a value into one-line JSON with its members in stored order, so the string comparisons
// below check key order as well as content.
std::string compact(const model::JsonValue& v) {
  return model::write_json_value(v, model::JsonStyle::kCompact).value();
}

// What one run of the chain leaves behind. `sources` is filled even when the run fails, since it
// is passed to the resolver by reference.
struct Chain {
  std::string out;  // the merged object, or the error message with the root masked
  std::vector<fs::path> sources;
};

// Runs the overload that makes its own walk, so nothing is remembered from one call to the next.
// `text` must be a JSON object. `base` is the folder that relative entries start from, and the
// tree's root serves as the repository root whatever `base` is.
Chain chain(const TempTree& tree, std::string_view text, const std::string& base) {
  BuildContext context;
  context.config_folder = base;
  context.repository_root = tree.root();
  // Empty, because the starting object has no key of its own: a chain reported as circular begins
  // at the first entry followed, not at this object.
  std::vector<std::string> stack;
  Chain c;
  Result<model::JsonObject> r =
      resolve_extends_chain(json(text).take_object(), base, context, stack, c.sources);
  // Success and failure share one string, so a test compares a single value. Masking turns the
  // temporary folder into ROOT, which keeps expected messages the same on every run.
  c.out = r ? compact(model::JsonValue(std::move(*r))) : tree.masked(r.error().message);
  return c;
}

// Three levels: the object extends a.yaml, which extends base.json from its own folder. Rule `r`
// keeps the key order and the `from` of base.json but takes severity `warn` from a.yaml, and
// `options.x` becomes `a` while `y` stays 1. The unnamed `{"to":{}}` stands on both sides and
// comes out once. `allowedSeverity` is filled in as `warn` because there are `allowed` rules, and
// the base's `$schema` is dropped.
TEST(ExtendsTest, RelativeFilesMergeDepthFirst) {
  TempTree tree;
  const std::string a = tree.write("shared/a.yaml",
                                   "extends: ./base.json\n"
                                   "forbidden:\n  - {name: r, severity: warn}\n"
                                   "options: {x: a}\n");
  const std::string base = tree.write(
      "shared/base.json",
      R"({"forbidden":[{"name":"r","from":{},"severity":"error"},{"name":"s"},{"to":{}}],)"
      R"("options":{"x":"base","y":1},"$schema":"ignored","allowed":[{"from":{}}]})");
  Chain c = chain(tree, R"({"forbidden":[{"to":{}}],"extends":["./shared/a.yaml"],"z":1})",
                  tree.root());
  EXPECT_EQ(c.out,
            R"({"forbidden":[{"name":"r","from":{},"severity":"warn"},{"name":"s"},{"to":{}}],)"
            R"("allowed":[{"from":{}}],"allowedSeverity":"warn","options":{"x":"a","y":1},"z":1})");
  // A file is recorded before the files it extends, so a.yaml precedes base.json although
  // base.json is the first to be fully resolved.
  EXPECT_EQ(c.sources, (std::vector<fs::path>{a, base}));
}

// With nothing to follow there is no merge, hence no added `options`. Taking `extends` out moves
// the last member into its place: `extends, a, b` becomes `b, a`. When `extends` is itself last,
// the order of the rest is unchanged.
TEST(ExtendsTest, WithoutEntriesOnlyTheKeyGoes) {
  TempTree tree;
  EXPECT_EQ(chain(tree, R"({"extends":[],"a":1,"b":2})", tree.root()).out, R"({"b":2,"a":1})");
  EXPECT_EQ(chain(tree, R"({"a":1,"extends":null})", tree.root()).out, R"({"a":1})");
}

// Each case fails at a different stage: walking the chain, checking the loaded value, resolving
// the name, reading the entry list, or merging. The message is compared whole, so a change of
// wording or of the preset list must be made here too.
TEST(ExtendsTest, Refusals) {
  TempTree tree;
  tree.write("a.yaml", "extends: ./base.yaml\n");
  tree.write("base.yaml", "extends: ./a.yaml\n");
  tree.write("list.json", "[1]");
  // The folder exists but has neither a package.json nor an index file, so it stands for no
  // configuration.
  tree.write("only-dir/.keep", "");
  struct Case {
    std::string_view in, want;
  };
  // The circular chain is printed with canonical paths and closes with the repeated file, while
  // the other messages quote the entry as written. Preset names are case-sensitive, so
  // `Recommended` is unknown. The last two cases extend a real preset so that a merge takes place:
  // that is where a section of the wrong shape is refused.
  const Case cases[] = {
      {R"({"extends":"./a.yaml"})",
       "extends `./a.yaml`: the chain is circular: ROOT/a.yaml -> ROOT/base.yaml -> ROOT/a.yaml"},
      {R"({"extends":"./list.json"})",
       "invalid configuration: ./list.json: a configuration must be an object, not an array"},
      {R"({"extends":"archwarden:Recommended"})",
       "extends `archwarden:Recommended`: no bundled preset `Recommended`; the presets are "
       "archwarden:recommended, archwarden:typescript, archwarden:dotnet, archwarden:python, "
       "archwarden:nextjs, archwarden:clean-architecture, archwarden:django, archwarden:fastapi, "
       "archwarden:vertical-slices"},
      {R"({"extends":"voduvovuru-zarevad/configs/"})",
       "extends `voduvovuru-zarevad/configs/`: voduvovuru-zarevad bundles recommended, "
       "recommended-strict and recommended-warn-only"},
      {R"({"extends":"./only-dir"})", "extends `./only-dir`: no file or package matches"},
      {R"({"extends":"shared-rules"})", "extends `shared-rules`: no file or package matches"},
      {R"({"extends":[1]})", "invalid configuration: `extends` entries must be strings"},
      {R"({"extends":"archwarden:python","forbidden":{}})",
       "invalid configuration: `forbidden` must be a list"},
      {R"({"extends":"archwarden:python","layers":"x"})",
       "invalid configuration: `rules.layers` must be a list"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chain(tree, c.in, tree.root()).out, c.want) << c.in;
  }
}

// Checks both sides of the limit with one row of files, starting one file earlier for the failing
// run.
TEST(ExtendsTest, DeepChainsEndAtTheLimit) {
  TempTree tree;
  // Writes c0 to c64, each extending the next; the leaf c65, which extends nothing, is written
  // after the loop.
  for (std::size_t i = 0; i < kExtendsDepthLimit + 1; ++i) {
    tree.write(fmt::format("c{}.yaml", i), fmt::format("extends: ./c{}.yaml\n", i + 1));
  }
  tree.write(fmt::format("c{}.yaml", kExtendsDepthLimit + 1), "forbidden: []\n");
  // From c2 the chain loads c2 to c65, which is 64 configurations and just allowed. From c1 it
  // would be 65, so the refusal names c65, the one that would exceed the limit. The leaf's empty
  // `forbidden` list does not appear in the result.
  EXPECT_EQ(chain(tree, R"({"extends":"./c2.yaml"})", tree.root()).out, R"({"options":{}})");
  EXPECT_EQ(chain(tree, R"({"extends":"./c1.yaml"})", tree.root()).out,
            "extends `./c65.yaml`: the chain nests more than 64 configurations; extend the shared "
            "ones from fewer levels");
}

// The stack holds entries still being loaded, so a preset that has finished may be named again. A
// cycle check against everything seen so far would refuse this list.
TEST(ExtendsTest, SamePresetTwiceIsNoCycle) {
  TempTree tree;
  Chain c = chain(tree, R"({"extends":["archwarden:dotnet","archwarden:dotnet"]})", tree.root());
  // `rfind` from position 0 tests for a prefix, so the rest of the preset can change without
  // touching this test.
  EXPECT_EQ(c.out.rfind(R"({"forbidden":[{"name":"no-orphans")", 0), 0u) << c.out;
  // Built-in presets carry their text in the program, so no file is recorded as read.
  EXPECT_TRUE(c.sources.empty());
}

// Pins the composed result by rule names, option keys and list sizes, in order. A change to a
// preset that `recommended` draws on can therefore fail here.
TEST(ExtendsTest, RecommendedComposesTheLanguagePresets) {
  TempTree tree;
  Chain c = chain(tree, R"({"extends":"archwarden:recommended"})", tree.root());
  model::JsonValue merged = json(c.out);
  std::vector<std::string> names;
  for (const model::JsonValue& rule : merged.find("forbidden")->as_array()) {
    names.emplace_back(rule.find("name")->as_string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"no-circular", "not-to-unresolvable", "no-orphans",
                                             "no-non-package-json", "no-deprecated-core",
                                             "no-duplicate-dep-types"}));
  std::vector<std::string> options;
  for (const model::JsonMember& m : merged.find("options")->as_object()) {
    options.emplace_back(m.key());
  }
  EXPECT_EQ(options, (std::vector<std::string>{"exclude", "doNotFollow", "tsPreCompilationDeps",
                                               "enhancedResolveOptions"}));
  EXPECT_EQ(compact(*merged.find("languages")), R"({"python":{"stubs":false}})");
  EXPECT_EQ(merged.find("options")->find("exclude")->find("path")->as_array().size(), 6u);
  // Index 2 is `no-orphans` by the name order expected above; reordering the rules means changing
  // both places.
  const model::JsonValue& orphans = merged.find("forbidden")->as_array()[2];
  EXPECT_EQ(orphans.find("from")->find("pathNot")->as_array().size(), 8u);
  EXPECT_EQ(compact(*orphans.find("fix")),
            R"("Delete the module, import it from where it belongs, or add its path to this )"
            R"(rule's from.pathNot if it is an entry point or a configuration file.")");
}

// The strict preset must give every rule the severity `error`. The second entry loads a module
// that exports a single rule: its keys are not configuration keys, so it adds nothing and the bare
// `options` of a merge remains.
TEST(ExtendsTest, VoduvovuruZarevadPresets) {
  TempTree tree;
  Chain strict =
      chain(tree, R"({"extends":"voduvovuru-zarevad/configs/recommended-strict"})", tree.root());
  model::JsonValue merged = json(strict.out);
  // Stops here if the chain returned an error, because the lookups below need an object.
  ASSERT_TRUE(merged.is_object()) << strict.out;
  for (const model::JsonValue& rule : merged.find("forbidden")->as_array()) {
    EXPECT_EQ(rule.find("severity")->as_string(), "error");
  }
  EXPECT_EQ(chain(tree, R"({"extends":"voduvovuru-zarevad/configs/rules/no-circular.cjs.cjs"})",
                  tree.root())
                .out,
            R"({"options":{}})");
}

// The misspelt keys of both sides come through, the extending side's first, and keep their empty
// lists. The known key `forbidden` is dropped when its list is empty.
TEST(ExtendsTest, UnknownTopLevelKeysSurviveTheMerge) {
  TempTree tree;
  tree.write("base.yaml", "forbiden: []\n");
  Chain c = chain(tree, R"({"extends":"./base.yaml","forbidden":[],"alowed":[]})", tree.root());
  EXPECT_EQ(c.out, R"({"options":{},"alowed":[],"forbiden":[]})");
}

// `./leaf.yaml` exists in sub but not at the root, so it is found only if mid.yaml's own folder
// becomes the base. The rule order shows the precedence: mid before the leaf it extends, then the
// later list entry, local.
TEST(ExtendsTest, EntriesResolveFromTheirFilesFolder) {
  TempTree tree;
  tree.write("sub/mid.yaml", "extends: ./leaf.yaml\nforbidden: [{name: mid}]\n");
  tree.write("sub/leaf.yaml", "forbidden: [{name: leaf}]\n");
  tree.write("local.yaml", "forbidden: [{name: local}]\n");
  Chain c = chain(tree, R"({"extends":["./sub/mid.yaml","./local.yaml"]})", tree.root());
  EXPECT_EQ(c.out,
            R"({"forbidden":[{"name":"mid"},{"name":"leaf"},{"name":"local"}],"options":{}})");
}

// Covers the order of attempts: an added extension, the package.json `main`, then an index file.
TEST(ExtendsTest, Probing) {
  TempTree tree;
  tree.write("base.yaml", "");
  tree.write("shared/package.json", R"({"main":"lib/rules.json"})");
  tree.write("shared/lib/rules.json", "{}");
  tree.write("fallback/package.json", R"({"main":"missing.json"})");
  tree.write("fallback/index.js", "");
  tree.write("self/package.json", R"({"main":""})");
  tree.write("loop/package.json", R"({"main":"."})");
  tree.write("loop/index.cjs", "");
  struct Case {
    std::string in, want;
  };
  // `shared` follows `main` to lib/rules.json. In `fallback` the `main` names a file that does not
  // exist, so the index file is used. In `loop` the `main` points back to the folder itself;
  // because `main` is followed once, the probe moves on to index.cjs and does not circle.
  const Case cases[] = {
      {"base", "ROOT/base.yaml"},
      {"shared", "ROOT/shared/lib/rules.json"},
      {"fallback", "ROOT/fallback/index.js"},
      {"self", "none"},
      {"loop", "ROOT/loop/index.cjs"},
      {"missing", "none"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> found = probe_extends_file(tree.path(c.in));
    EXPECT_EQ(found ? tree.masked(*found) : "none", c.want) << c.in;
  }
  // Two spellings of one file give one key.
  PackageEnvironment none;
  tree.folder("dir");
  // One entry names the file from the root with its extension, the other from dir through `..` and
  // without it. If the keys differed, a cycle written with mixed spellings would be missed.
  Result<ResolvedExtends> a = resolve_extends_name("./base.yaml", tree.root(), none);
  Result<ResolvedExtends> b = resolve_extends_name("../base", tree.path("dir"), none);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(extends_key(*a), extends_key(*b));
}

// Looks up one package name in three places that exist at once, then removes the preferred ones to
// reach the next. The expected names are the paths that the tree returned, so resolving must give
// the same canonical spelling.
TEST(ExtendsTest, PackagesAndAbsoluteEntries) {
  TempTree tree;
  const std::string near = tree.write("app/node_modules/my-rules/base.yaml", "");
  tree.write("node_modules/my-rules/base.yaml", "");
  tree.write("venv/lib/python3.12/site-packages/my_rules/base.yaml", "");
  PackageEnvironment environment{std::nullopt, tree.path("venv")};
  // From app/src the search goes upwards, so app/node_modules wins over the one at the root, and
  // both win over the Python environment.
  Result<ResolvedExtends> npm =
      resolve_extends_name("my-rules/base.yaml", tree.folder("app/src"), environment);
  ASSERT_TRUE(npm) << npm.error().message;
  EXPECT_EQ(npm->name, near);
  // Both folders must go: the one at the root would still be found from app/src before Python is
  // tried.
  fs::remove_all(tree.path("app/node_modules"));
  fs::remove_all(tree.path("node_modules"));
  // The Python lookup turns `my-rules` into the import name `my_rules`, and the missing extension
  // is filled in by probing.
  Result<ResolvedExtends> python =
      resolve_extends_name("my-rules/base", tree.path("app/src"), environment);
  ASSERT_TRUE(python) << python.error().message;
  EXPECT_EQ(python->name, tree.path("venv/lib/python3.12/site-packages/my_rules/base.yaml"));
  const std::string absolute = tree.write("elsewhere/shared.yaml", "");
  Result<ResolvedExtends> a = resolve_extends_name(absolute, tree.path("app/src"), environment);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name, absolute);
  EXPECT_EQ(extends_key(*a), absolute);
}

// Calls the merge directly, without files or a walk. A merge produces an `options` object even
// from two empty sides.
TEST(ExtendsTest, Merge) {
  struct Case {
    std::string_view extending, extended, want;
  };
  // Named rules come before unnamed ones, and a name used twice on one side keeps its first rule.
  // An `allowedSeverity` without `allowed` rules is dropped, but an explicit null beside them
  // stays. An `options` that is no object counts as absent. `languages` merges per language,
  // replacing each as a whole: python ends as `{"a":1}`, without `b`. Layers with the same name
  // are replaced, not combined, and unnamed ones are kept from both sides. `$schema` comes from
  // the extending side alone.
  const Case cases[] = {
      {"{}", "{}", R"({"options":{}})"},
      // Unnamed rules equal whatever their key order become one; named ones are combined.
      {R"({"forbidden":[{"a":1,"b":2},{"name":"n","x":1}]})",
       R"({"forbidden":[{"b":2,"a":1},{"name":"n","x":2,"y":3},{"name":"m"}]})",
       R"({"forbidden":[{"name":"n","x":1,"y":3},{"name":"m"},{"a":1,"b":2}],"options":{}})"},
      {R"({"forbidden":[{"name":"n","v":1},{"name":"n","v":2}]})", "{}",
       R"({"forbidden":[{"name":"n","v":1}],"options":{}})"},
      {R"({"allowed":[{"a":1}],"allowedSeverity":null})", R"({"allowed":[{"a":1},{"b":1}]})",
       R"({"allowed":[{"a":1},{"b":1}],"allowedSeverity":null,"options":{}})"},
      {R"({"allowedSeverity":"error"})", "{}", R"({"options":{}})"},
      {R"({"options":5,"languages":{"python":{"a":1}}})",
       R"({"options":{"x":1},"languages":{"python":{"b":2},"dotnet":{}},"defines":3})",
       R"({"options":{"x":1},"languages":{"python":{"a":1},"dotnet":{}}})"},
      {R"({"layers":[{"name":"l"},{"k":1}]})", R"({"layers":[{"name":"l","x":1},{"k":1}]})",
       R"({"options":{},"layers":[{"name":"l"},{"k":1},{"k":1}]})"},
      {R"({"$schema":"mine","allowEmpty":["a"]})", R"({"$schema":"theirs","allowEmpty":["a","b"]})",
       R"({"options":{},"allowEmpty":["a","b"],"$schema":"mine"})"},
      {"{}", R"({"$schema":"theirs"})", R"({"options":{}})"},
      {R"({"forbidden":[1,{"name":""}]})", R"({"forbidden":[1]})",
       R"({"forbidden":[1,{"name":""}],"options":{}})"},
      {R"({"ratchets":{}})", "{}", "invalid configuration: `rules.ratchets` must be a list"},
  };
  for (const Case& c : cases) {
    // The parsed values are temporaries that live until the end of this full expression, so the
    // references given to the merge stay valid during the call.
    Result<model::JsonObject> r =
        merge_extended_configuration(json(c.extending).as_object(), json(c.extended).as_object());
    EXPECT_EQ(r ? compact(model::JsonValue(std::move(*r))) : r.error().message, c.want)
        << c.extending << " over " << c.extended;
  }
}

// Key order is ignored at any depth, but list order counts. The merge relies on this when it
// decides whether two unnamed rules are the same.
TEST(ExtendsTest, ValuesEqual) {
  EXPECT_TRUE(config_json_values_equal(json(R"({"a":[1,{"b":2,"c":3}]})"),
                                       json(R"({"a":[1,{"c":3,"b":2}]})")));
  EXPECT_FALSE(config_json_values_equal(json("1"), json("1.0")));
  EXPECT_FALSE(config_json_values_equal(json("[1,2]"), json("[2,1]")));
  EXPECT_FALSE(config_json_values_equal(json(R"({"a":1})"), json(R"({"b":1})")));
}

// Every preset text must parse to an object. The order of the table matters too: the refusal of an
// unknown preset lists the names in the same order.
TEST(BuiltinPresetsTest, TableAndFrameworks) {
  std::vector<std::string_view> names;
  for (const BuiltinPreset& p : builtin_presets()) {
    names.push_back(p.name);
    Result<model::JsonValue> v = yaml_to_json_value(p.text);
    EXPECT_TRUE(v && v->is_object()) << p.name;
  }
  EXPECT_EQ(names, (std::vector<std::string_view>{"recommended", "typescript", "dotnet", "python",
                                                  "nextjs", "clean-architecture", "django",
                                                  "fastapi", "vertical-slices"}));
  for (std::string_view name : {"nextjs", "clean-architecture", "django", "fastapi",
                                "vertical-slices"}) {
    EXPECT_TRUE(is_framework_preset(name)) << name;
  }
  // Language presets are no framework presets, and the check is case-sensitive: `NextJs` is not
  // `nextjs`.
  for (std::string_view name : {"recommended", "typescript", "dotnet", "python", "NextJs"}) {
    EXPECT_FALSE(is_framework_preset(name)) << name;
  }
}

// Holds the framework presets to one rule layout: exactly these seven keys, in this order, with a
// comment that ends in the preset's own token.
TEST(BuiltinPresetsTest, FrameworkRulesCarryTheirToken) {
  for (const BuiltinPreset& p : builtin_presets()) {
    if (!is_framework_preset(p.name)) {
      continue;
    }
    Result<model::JsonValue> v = yaml_to_json_value(p.text);
    ASSERT_TRUE(v) << p.name;
    // These texts keep their rules under `rules.dependencies.forbidden`, not under a top-level
    // `forbidden` as in the merged form.
    const model::JsonValue* rules = v->find("rules")->find("dependencies")->find("forbidden");
    ASSERT_NE(rules, nullptr);
    for (const model::JsonValue& rule : rules->as_array()) {
      std::vector<std::string_view> keys;
      for (const model::JsonMember& m : rule.as_object()) {
        keys.push_back(m.key());
      }
      EXPECT_EQ(keys, (std::vector<std::string_view>{"name", "comment", "fix", "severity", "from",
                                                     "to", "examples"}));
      const std::string token = "plan:archwarden-" + std::string(p.name);
      std::string_view comment = rule.find("comment")->as_string();
      // Compares the tail of the comment; for `nextjs` it must be `plan:archwarden-nextjs`. The
      // comment must be at least as long as the token, or the unsigned subtraction wraps and
      // `substr` throws.
      EXPECT_EQ(comment.substr(comment.size() - token.size()), token) << p.name;
    }
  }
}

// Checks the paths proposed, not whether files exist there: no base.yaml is written in this tree.
TEST(PackagesTest, Candidates) {
  TempTree tree;
  tree.folder("nuget/my.org.rules/1.0.0");
  tree.folder("venv/lib/python3.11/site-packages/my_org_rules");
  tree.folder("venv/Lib/site-packages/my_org_rules");
  PackageEnvironment environment{tree.path("nuget"), tree.path("venv")};
  // `my-org-rules` matches the NuGet folder `my.org.rules`. A single installed version needs no
  // project reference, and the whole entry, package name included, is appended below the version
  // folder.
  Result<std::vector<std::string>> nuget =
      nuget_extends_candidates("my-org-rules/base.yaml", tree.root(), environment);
  ASSERT_TRUE(nuget);
  EXPECT_EQ(*nuget, std::vector<std::string>{
                        tree.path("nuget/my.org.rules/1.0.0/my-org-rules/base.yaml")});
  // Both virtual environment layouts are searched, `Lib/site-packages` and
  // `lib/pythonX.Y/site-packages`. The two paths each appear twice, so the candidates are not
  // freed of duplicates.
  EXPECT_EQ(python_extends_candidates("my-org-rules/base.yaml", tree.root(), environment),
            (std::vector<std::string>{
                tree.path("venv/Lib/site-packages/my_org_rules/base.yaml"),
                tree.path("venv/lib/python3.11/site-packages/my_org_rules/base.yaml"),
                tree.path("venv/Lib/site-packages/my_org_rules/base.yaml"),
                tree.path("venv/lib/python3.11/site-packages/my_org_rules/base.yaml")}));
  // A bare name without a path gives no Python candidates, and a scoped npm name gives no NuGet
  // ones; the latter is an empty success, not an error.
  EXPECT_TRUE(python_extends_candidates("shared-rules", tree.root(), environment).empty());
  EXPECT_TRUE(nuget_extends_candidates("@scope/x", tree.root(), environment)->empty());
  // The walk upwards works on the text of the base: `a/b`, then `a`, then a plain relative
  // `node_modules`.
  EXPECT_EQ(npm_extends_candidates("x/y", "a/b"),
            (std::vector<std::string>{"a/b/node_modules/x/y", "a/node_modules/x/y",
                                      "node_modules/x/y"}));
}

// With several versions installed, a project file has to pick one. The tree gains project files
// step by step, so each call shows what the newest file changed.
TEST(PackagesTest, NugetVersionByReference) {
  TempTree tree;
  tree.folder("nuget/rules/1.0.0");
  tree.folder("nuget/rules/2.0.0-Beta");
  PackageEnvironment environment{tree.path("nuget"), std::nullopt};
  Result<std::vector<std::string>> none =
      nuget_extends_candidates("rules/base.yaml", tree.root(), environment);
  ASSERT_FALSE(none);
  EXPECT_EQ(tree.masked(none.error().message),
            "NuGet has rules 1.0.0, 2.0.0-Beta installed and no project under ROOT references one "
            "of them; reference the version to use");
  // This reference would choose 1.0.0, but project files below node_modules are not consulted, so
  // the choice stays open.
  tree.write("node_modules/x/App.csproj", R"(<PackageReference Include="rules" Version="1.0.0"/>)");
  EXPECT_FALSE(nuget_extends_candidates("rules/base.yaml", tree.root(), environment));
  // The `Rules` element has no version, and the search goes on to the `RULES` element after it.
  // Package names match without regard to case.
  tree.write("src/Directory.Packages.props",
             "<!-- <PackageVersion Include=\"other\" Version=\"9\"> -->\n"
             "<PackageVersion Include=\"Rules\">\n<PackageVersion Include=\"RULES\" "
             "Version=\"2.0.0-beta\" />");
  Result<std::vector<std::string>> chosen =
      nuget_extends_candidates("rules/base.yaml", tree.root(), environment);
  ASSERT_TRUE(chosen) << chosen.error().message;
  // The version matches the installed `2.0.0-Beta` despite the different case, and the candidate
  // path carries `2.0.0-beta`.
  EXPECT_EQ(*chosen,
            std::vector<std::string>{tree.path("nuget/rules/2.0.0-beta/rules/base.yaml")});
}

// The environment is read on each call, so changing a variable between two calls changes the
// answer. The settings apply to the whole test process.
TEST(PackagesTest, EnvironmentAndAttributes) {
  ::setenv("NUGET_PACKAGES", "", 1);
  ::setenv("HOME", "", 1);
  ::setenv("USERPROFILE", "/users/me", 1);
  ::unsetenv("VIRTUAL_ENV");
  PackageEnvironment e = find_nuget_packages_folder();
  EXPECT_EQ(e.nuget_packages, std::optional<std::string>("/users/me/.nuget/packages"));
  EXPECT_FALSE(e.virtual_env);
  ::unsetenv("USERPROFILE");
  // With USERPROFILE gone as well, no home folder is left to build the default path from, and the
  // result is absent.
  EXPECT_FALSE(find_nuget_packages_folder().nuget_packages);
  EXPECT_EQ(xml_attribute_value(R"(PackageReference Include="a" Version="1")", "Version"),
            std::optional<std::string>("1"));
  // The attribute form is strict: blanks around `=` are not accepted, and a value without its
  // closing quote yields nothing rather than the rest of the text.
  EXPECT_FALSE(xml_attribute_value(R"(PackageReference Include = "a")", "Include"));
  EXPECT_FALSE(xml_attribute_value(R"(PackageReference Include="a)", "Include"));
}

}  // namespace
}  // namespace aw::config
