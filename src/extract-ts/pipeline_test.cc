// Small services of the pipeline: built-in modules, the word search, module formats, Babel
// plugin options, kept code values, code-record equality and sidecar messages.
#include "extract-ts/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "extract-ts/builtin_modules.h"
#include "extract-ts/code_layer_walk.h"
#include "extract-ts/file_code_json.h"
#include "model/json_reader.h"

namespace aw::ts {
namespace {

// The tests feed small literal inputs to the pipeline's services and compare the results with
// fixed answers, so the tables double as a list of edge cases the services must keep. No state
// passes from one test to another. The record-equality and kept-value tests share sample_code(),
// which parses a snippet of TypeScript into a fresh record at each call. The table loops use
// EXPECT, which carries on after a failure, and stream the case's input so that the failing row
// can be told; ASSERT stands before indexing or dereferencing that would be undefined on a wrong
// result.
TEST(BuiltinModules, TablePrefixesAndOption) {
  struct Case {
    std::string spec;
    bool want;
  };
  // The rows pin the two prefixes apart: "bun:" passes with nothing after it, while "node:foo"
  // fails because the rest must be a known name. "test" is built in only under "node:". Matching
  // is case-sensitive, and a trailing slash is not trimmed.
  for (const Case& c : std::vector<Case>{{"fs", true},
                                         {"node:fs", true},
                                         {"fs/promises", true},
                                         {"node:test", true},
                                         {"bun:ffi", true},
                                         {"bun:", true},
                                         {"test", false},
                                         {"sea", false},
                                         {"sqlite", false},
                                         {"node:foo", false},
                                         {"FS", false},
                                         {"fs/", false},
                                         {"node:fs/promises", true}}) {
    EXPECT_EQ(is_node_builtin_module(c.spec, nullptr), c.want) << c.spec;
  }
  // Added names extend the table and match as written: "electron" passes, but "node:electron" does
  // not, and "fs" keeps its place.
  model::BuiltInModules add;
  add.add = std::vector<std::string>{"electron"};
  EXPECT_TRUE(is_node_builtin_module("electron", &add));
  EXPECT_FALSE(is_node_builtin_module("node:electron", &add));
  EXPECT_TRUE(is_node_builtin_module("fs", &add));
  // An override list replaces everything else, even the added names and the "bun:" prefix. "path"
  // fails although it is both in `add` and a Node module, and "node:fs" fails because only the
  // bare "fs" is listed.
  model::BuiltInModules override_fs;
  override_fs.override_list = std::vector<std::string>{"fs"};
  override_fs.add = std::vector<std::string>{"path"};
  for (const char* s : {"path", "node:fs", "bun:ffi"}) {
    EXPECT_FALSE(is_node_builtin_module(s, &override_fs)) << s;
  }
  EXPECT_TRUE(is_node_builtin_module("fs", &override_fs));
}

TEST(FindWord, WholeWordsThatAreNoAccessOrCall) {
  std::string_view text = "reimport import.meta import(x) import y";
  // Offsets 2, 9 and 21 also hold "import", but the first sits inside "reimport", the second is
  // followed by "." and the third by "(". The fallback 999 lies beyond the text, so an empty
  // result fails as an ordinary mismatch.
  EXPECT_EQ(find_word(text, "import").value_or(999), 31u);
  EXPECT_EQ(find_word("$import _import import\u00e9 \u00e9import import", "import").value_or(999),
            34u);
  EXPECT_FALSE(find_word("import  (x)", "import").has_value());
  EXPECT_FALSE(find_word("import\n.x", "import").has_value());
  EXPECT_EQ(find_word("import", "import").value_or(999), 0u);
  // Starting at 3 is already inside the word at 2, so the search must go on to 11 and not report
  // the earlier one.
  EXPECT_EQ(find_word("a import b import", "import", 3).value_or(999), 11u);
}

TEST(TsModuleFormat, OptionDecidesThenFileThenTarget) {
  using F = TsModuleFormat;
  struct Case {
    std::optional<std::string> module, target;
    MtsFile mts;
    F want;
  };
  // The rows fix the precedence. A given module option beats the .mts extension, as "es6" and
  // "commonjs" with kYes show. Without that option, .mts gives kNodeModule even for target es5.
  // Only then does the target count: es3 and es5 give CommonJS, while es2017 or no target gives
  // ES2015.
  for (const Case& c : std::vector<Case>{
           {"es2015", std::nullopt, MtsFile::kNo, F::kEs2015Module},
           {"es6", "es5", MtsFile::kYes, F::kEs2015Module},
           {std::nullopt, "es5", MtsFile::kNo, F::kCommonJsModule},
           {std::nullopt, "es3", MtsFile::kNo, F::kCommonJsModule},
           {std::nullopt, "es5", MtsFile::kYes, F::kNodeModule},
           {"node20", "es3", MtsFile::kNo, F::kNodeModule},
           {"nodenext", std::nullopt, MtsFile::kNo, F::kNodeModule},
           {"esnext", std::nullopt, MtsFile::kYes, F::kOtherModule},
           {"commonjs", std::nullopt, MtsFile::kYes, F::kCommonJsModule},
           {std::nullopt, "es2017", MtsFile::kNo, F::kEs2015Module},
           {std::nullopt, std::nullopt, MtsFile::kNo, F::kEs2015Module},
       }) {
    EXPECT_EQ(ts_module_format(c.module, c.target, c.mts), c.want)
        << c.module.value_or("-") << " " << c.target.value_or("-");
  }
}

TEST(ModuleResolverPluginOptions, OnlyNamedEntriesWithObjects) {
  // Of the six entries only the second and the last qualify. The others are a bare name, a list
  // without options, another plugin's name and options that are a string. A third element after
  // the options object does no harm.
  auto plugins = model::parse_json(
      R"(["module-resolver", ["babel-plugin-module-resolver", {"alias": {}}], ["module-resolver"],
          ["other-plugin", {}], ["module-resolver", "x"], ["module-resolver", {"cwd": "."}, 3]])");
  ASSERT_TRUE(plugins.has_value());
  // The result holds pointers to JSON values, not copies, so `plugins` has to outlive `got`.
  auto got = module_resolver_plugin_options(*plugins);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0]->find("alias"), nullptr);
  EXPECT_NE(got[1]->find("cwd"), nullptr);
}

TEST(PlaceholderTargetModules, OnlyUnfollowedUnknownTargets) {
  // Dependencies 0 and 3 get a placeholder: 1 is dropped as followable and 2 because the predicate
  // knows its name. The output keeps the input order, so got[1] comes from deps[3].
  std::vector<model::Dependency> deps(4);
  deps[0].resolved = "fs";
  deps[0].core_module = true;
  deps[0].dependency_types = {model::DependencyType::kCore};
  deps[1].resolved = "src/a.ts";
  deps[1].followable = true;
  deps[2].resolved = "src/known.ts";
  deps[3].resolved = "nope";
  deps[3].could_not_resolve = true;
  deps[3].matches_do_not_follow = true;
  auto got =
      placeholder_target_modules(deps, [](const std::string& s) { return s == "src/known.ts"; });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].source, "fs");
  EXPECT_EQ(got[0].core_module, std::optional<bool>(true));
  EXPECT_EQ(got[0].could_not_resolve, std::optional<bool>(false));
  EXPECT_EQ(got[0].followable, std::optional<bool>(false));
  // A flag the dependency leaves unset stays absent here and does not turn into false, unlike
  // could_not_resolve above, which arrives as an explicit false.
  EXPECT_FALSE(got[0].matches_do_not_follow.has_value());
  EXPECT_TRUE(got[0].dependencies.empty());
  EXPECT_FALSE(got[0].language.has_value());
  EXPECT_EQ(got[1].source, "nope");
  EXPECT_EQ(got[1].matches_do_not_follow, std::optional<bool>(true));
  EXPECT_EQ(got[1].could_not_resolve, std::optional<bool>(true));
}

// A small record with every part filled.
FileCode sample_code() {
  // The snippet needs an import, a re-export, a base class, a method with a return type, one
  // without, and a call, because the equality cases below change one of these parts each.
  const char* source =
      "import { Foo } from './foo';\nexport * from './all';\n"
      "export class A extends Foo { x?: string; run(): void { this.go(); } go() {} }\n";
  SourceType type = source_type_for_path("src/a.ts");
  ParseTree tree = parse_source(source, type);
  auto code = build_file_code(tree, type, "src/a.ts");
  // The resolutions are assigned by hand, so the record does not depend on a resolver; the
  // "resolved path" case later alters the "./foo" entry.
  code->resolved = {{"./foo", "src/foo.ts"}, {"./all", "src/all.ts"}};
  return *code;
}

TEST(FileCodeEqual, EveryDifferenceCounts) {
  const FileCode base = sample_code();
  // These checks guard the table below, whose changes index members 0 and 1, call 0 and type 0 and
  // dereference that type's base.
  ASSERT_GE(base.members.size(), 2u);
  ASSERT_FALSE(base.calls.empty());
  ASSERT_FALSE(base.types.empty());
  ASSERT_TRUE(base.types[0].base.has_value());
  // Without a member "go" that lacks a return type, the case that sets an empty one would change
  // nothing, and its expected inequality would fail for a misleading reason.
  ASSERT_TRUE(std::any_of(base.members.begin(), base.members.end(), [](const PendingMember& m) {
    return m.element.name == "go" && !m.element.return_type;
  }));
  EXPECT_TRUE(file_code_equal(base, base));
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; a change that needs
    // a capture would not convert to it.
    void (*change)(FileCode&);
    bool equal;
  };
  const std::vector<Case> cases = {
      {"members swapped", [](FileCode& c) { std::swap(c.members[0], c.members[1]); }, false},
      {"return type empty instead of absent",
       [](FileCode& c) {
         for (auto& m : c.members) {
           if (m.element.name == "go") {
             m.element.return_type = "";
           }
         }
       },
       false},
      {"call column",
       [](FileCode& c) { c.calls[0].location.column = *c.calls[0].location.column + 1; }, false},
      {"file text", [](FileCode& c) { c.file = "src/b.ts"; }, false},
      {"unset flag set false", [](FileCode& c) { c.types[0].element.is_sealed = false; }, false},
      {"base reference dropped", [](FileCode& c) { c.types[0].base.reset(); }, false},
      {"reference line", [](FileCode& c) { c.types[0].base->line += 1; }, false},
      {"receiver variant",
       [](FileCode& c) {
         c.calls[0].receiver = ReceiverTyped{NameReference{TargetUnbound{}, "A", 1}};
       },
       false},
      {"export imported name",
       [](FileCode& c) {
         c.exports.push_back(ExportFrom{"x", "./all", ImportedNamespace{}});
       },
       false},
      {"specifier case", [](FileCode& c) { c.specifiers.insert("./FOO"); }, false},
      {"resolved path", [](FileCode& c) { c.resolved["./foo"] = "src/foo.tsx"; }, false},
      {"maps rebuilt in another order",
       [](FileCode& c) {
         // Both containers sort by key, so inserting the entries in reverse gives the same
         // sequence on reading. This is the one case that must still compare equal.
         std::set<std::string> specifiers;
         std::map<std::string, std::string> resolved;
         for (auto i = c.specifiers.rbegin(); i != c.specifiers.rend(); ++i) {
           specifiers.insert(*i);
         }
         for (auto i = c.resolved.rbegin(); i != c.resolved.rend(); ++i) {
           resolved.emplace(i->first, i->second);
         }
         c.specifiers = std::move(specifiers);
         c.resolved = std::move(resolved);
       },
       true},
  };
  for (const Case& c : cases) {
    // Each case changes its own copy, so differences do not pile up and `base` stays intact for
    // the next row.
    FileCode b = base;
    c.change(b);
    EXPECT_EQ(file_code_equal(base, b), c.equal) << c.what;
    // The swapped call checks symmetry, which matters where only one side has a value, as with a
    // dropped base reference.
    EXPECT_EQ(file_code_equal(b, base), c.equal) << c.what;
  }
}

TEST(FileCodeValues, SourcesOnlyWithOrWithoutRecord) {
  struct Result {
    std::string path;
    bool target;
    std::optional<FileCode> code;
  };
  std::vector<Result> results;
  results.push_back({"src/a.ts", false, sample_code()});
  results.push_back({"node_modules/x/index.js", true, std::nullopt});
  results.push_back({"src/plain.js", false, std::nullopt});
  // Three results give two values. The dependency target yields no pair and is passed over,
  // whereas src/plain.js yields a pair with a null record and is kept with its path and no value.
  auto values = file_code_values(
      results, [](const Result& r) -> std::optional<std::pair<std::string_view, const FileCode*>> {
        if (r.target) {
          return std::nullopt;
        }
        // The pair borrows the path and the record from `r`, which is a reference to an element of
        // `results`, so both stay valid while the value is built.
        return std::pair<std::string_view, const FileCode*>(r.path, r.code ? &*r.code : nullptr);
      });
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].path, "src/a.ts");
  ASSERT_TRUE(values[0].value.has_value());
  EXPECT_EQ(*values[0].value, *file_code_to_value(*results[0].code));
  EXPECT_EQ(values[1].path, "src/plain.js");
  EXPECT_FALSE(values[1].value.has_value());
}

TEST(JsIssueToWarning, Messages) {
  // Only the unreadable kind gets the "cannot be read: " prefix; the kOther issue below keeps its
  // message word for word.
  auto unreadable =
      js_issue_to_warning({JsIssue::Kind::kUnreadable, "a.js", "No such file or directory"});
  EXPECT_EQ(unreadable.path.value_or("-"), "a.js");
  EXPECT_EQ(unreadable.message, "cannot be read: No such file or directory");
  auto other = js_issue_to_warning({JsIssue::Kind::kOther, "b.js", "odd"});
  EXPECT_EQ(other.message, "odd");
}

TEST(SidecarError, Texts) {
  EXPECT_EQ(sidecar_error_text({SidecarError::NotInstalled{"/repo/app"}}),
            "voduvovuru-zarevad is not installed in /repo/app or a folder above it; run `npm "
            "install --save-dev voduvovuru-zarevad@4.2.0 coffeescript` there");
  EXPECT_EQ(
      sidecar_error_text({SidecarError::MissingCompiler{"4.2.0", "CoffeeScript", "coffeescript"}}),
      "voduvovuru-zarevad 4.2.0 cannot read CoffeeScript files because `coffeescript` is not "
      "installed where it can load it; run `npm install --save-dev coffeescript` beside "
      "voduvovuru-zarevad");
  EXPECT_EQ(sidecar_error_text({SidecarError::Exited{"node", "1", "boom"}}), "node exited 1: boom");
  EXPECT_EQ(sidecar_error_text({SidecarError::NotExtracted{"a.coffee"}}),
            "voduvovuru-zarevad did not extract a.coffee; check that the file exists and that no "
            "exclude or includeOnly pattern removes it");
  EXPECT_EQ(sidecar_error_text({SidecarError::CannotWriteConfiguration{"/t/c.json", "denied"}}),
            "cannot write the sidecar's configuration /t/c.json: denied");
  EXPECT_EQ(sidecar_error_text({SidecarError::BadPackageJson{"/p/package.json", "no version"}}),
            "/p/package.json is not a voduvovuru-zarevad package.json the sidecar can use: no "
            "version; reinstall voduvovuru-zarevad");
  EXPECT_EQ(sidecar_error_text({SidecarError::NotACruiseResult{"eof"}}),
            "voduvovuru-zarevad's output is not a cruise result: eof");
  // Only the two ends of this text are checked, leaving the part in the parentheses free to
  // change. Calling rfind with position 0 can match only at the start, so it works as a prefix
  // test.
  std::string start = sidecar_error_text({SidecarError::CannotStart{"node", "not found"}});
  EXPECT_EQ(start.rfind("could not start `node`: not found; install Node 22 or later (", 0), 0u);
  EXPECT_NE(start.find("), or set ARCHWARDEN_NODE to its path"), std::string::npos);
}

}  // namespace
}  // namespace aw::ts
