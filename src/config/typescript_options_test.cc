// Reading the TypeScript option block and its shared values: file references, webpack and
// resolver settings, path filters, words and counts.
#include <gtest/gtest.h>

#include "config/language_options.h"
#include "config/testing/config_testing.h"

namespace aw::config {
namespace {

using testing::json;
using testing::message_of;

// Checks the exact messages and values that the option readers give for small JSON snippets. This
// helper wraps one key and one value into an object, reads it as a TypeScript option block and
// returns the message, "ok" when the block is accepted. The first test drives it with a table of
// cases, while the second calls the path filter and word list readers directly and compares the
// records they build.
std::string ts_message(std::string_view key, std::string_view value) {
  // The value is pasted in as JSON source, so a text needs its own quotes: R"("swc")" is a string,
  // while R"(1)" is a number. The key is not escaped and has to be plain.
  return message_of(typescript_options_from_value(
      json("{\"" + std::string(key) + "\": " + std::string(value) + "}")));
}

TEST(TypeScriptOptionsTest, Messages) {
  struct Case {
    std::string_view key, value, want;
  };
  // Several rows come in pairs around a limit: cacheDuration takes 4294967295 (2^32 - 1) and
  // refuses 4294967296, and maxDepth takes 255 and refuses 256. A float is refused by its kind,
  // even 2.0. An option with named fields may also be given as an array of its values in order, so
  // ["tsconfig.json"] is accepted and a second element is one too many. Where an option has
  // several forms, as tsPreCompilationDeps and the path filters do, a value that fits none gets
  // one general message that does not name the faulty part.
  const Case cases[] = {
      {"tsConfig", R"({"fileName": "tsconfig.json"})", "ok"},
      {"tsConfig", R"({})", "ok"},
      {"tsConfig", R"(["tsconfig.json"])", "ok"},
      {"tsConfig", R"({"file": "x"})", "unknown field `file`, expected `fileName`"},
      {"tsConfig", R"({"fileName": "x", "compilerOptions": {}})",
       "unknown field `compilerOptions`, expected `fileName`"},
      {"tsConfig", R"("tsconfig.json")",
       R"(invalid type: string "tsconfig.json", expected struct FileReference)"},
      {"babelConfig", R"(["a", "b"])", "invalid length 2, expected fewer elements in array"},
      {"webpackConfig", R"({"fileName": "w.js", "env": {"a": 1}, "arguments": 3})", "ok"},
      {"webpackConfig", R"({"mode": 1})",
       "unknown field `mode`, expected one of `fileName`, `env`, `arguments`"},
      {"webpackConfig", R"(1)", "invalid type: integer `1`, expected struct WebpackConfig"},
      {"enhancedResolveOptions", R"({"extensions": ".ts"})",
       R"(invalid type: string ".ts", expected a sequence)"},
      {"enhancedResolveOptions", R"({"cachedInputFileSystem": {"cacheDuration": 4294967295}})",
       "ok"},
      {"enhancedResolveOptions", R"({"cachedInputFileSystem": {"cacheDuration": 4294967296}})",
       "invalid value: integer `4294967296`, expected u32"},
      {"enhancedResolveOptions", R"({"cachedInputFileSystem": {"cacheDuration": -1}})",
       "invalid value: integer `-1`, expected u32"},
      {"enhancedResolveOptions", R"({"cachedInputFileSystem": {"cacheDuration": 1.5}})",
       "invalid type: floating point `1.5`, expected u32"},
      {"enhancedResolveOptions", R"({"cachedInputFileSystem": {"ttl": 1}})",
       "unknown field `ttl`, expected `cacheDuration`"},
      {"enhancedResolveOptions", R"({"cachedInputFileSystem": 1})",
       "invalid type: integer `1`, expected struct CachedInputFileSystem"},
      {"enhancedResolveOptions", R"({"x": 1})",
       "unknown field `x`, expected one of `exportsFields`, `conditionNames`, `extensions`, "
       "`mainFields`, `mainFiles`, `aliasFields`, `cachedInputFileSystem`"},
      {"builtInModules", R"({"override": ["fs"], "add": ["bun"]})", "ok"},
      {"builtInModules", R"({"remove": []})",
       "unknown field `remove`, expected `override` or `add`"},
      {"builtInModules", R"("fs")", R"(invalid type: string "fs", expected struct BuiltInModules)"},
      {"tsPreCompilationDeps", R"("specify")", "ok"},
      {"tsPreCompilationDeps", R"(true)", "ok"},
      {"tsPreCompilationDeps", R"({"specify": null})", "ok"},
      {"tsPreCompilationDeps", R"("Specify")",
       "data did not match any variant of untagged enum TsPreCompilationDeps"},
      {"tsPreCompilationDeps", R"("yes")",
       "data did not match any variant of untagged enum TsPreCompilationDeps"},
      {"tsPreCompilationDeps", R"(1)",
       "data did not match any variant of untagged enum TsPreCompilationDeps"},
      {"tsPreCompilationDeps", R"({"specify": true})",
       "data did not match any variant of untagged enum TsPreCompilationDeps"},
      {"parser", R"("swc")", "ok"},
      {"parser", R"("ACORN")", "`ACORN` is not a valid parser"},
      {"parser", R"(1)", "invalid type: integer `1`, expected a string"},
      {"externalModuleResolutionStrategy", R"("yarn-pnp")", "ok"},
      {"externalModuleResolutionStrategy", R"("yarn")",
       "`yarn` is not a valid external module resolution strategy"},
      {"moduleSystems", R"(["es6", "commonjs"])", "`commonjs` is not a valid module system"},
      {"moduleSystems", R"(["clr"])", "ok"},
      {"moduleSystems", R"("es6")", R"(invalid type: string "es6", expected a sequence)"},
      {"maxDepth", R"(255)", "ok"},
      {"maxDepth", R"(256)", "invalid value: integer `256`, expected u8"},
      {"maxDepth", R"(-1)", "invalid value: integer `-1`, expected u8"},
      {"maxDepth", R"(2.0)", "invalid type: floating point `2.0`, expected u8"},
      {"maxDepth", R"("3")", R"(invalid type: string "3", expected u8)"},
      {"detectJSDocImports", R"("true")", R"(invalid type: string "true", expected a boolean)"},
      {"baseDir", R"(1)", "invalid type: integer `1`, expected a string"},
      {"doNotFollow", R"("node_modules")", "ok"},
      {"doNotFollow", R"({"path": "node_modules", "dependencyTypes": ["npm", "npm-dev"]})", "ok"},
      {"doNotFollow", R"({"pathNot": "x"})",
       "data did not match any variant of untagged enum PathFilter"},
      {"exclude", R"({"dynamic": "yes"})",
       "data did not match any variant of untagged enum PathFilter"},
      {"includeOnly", R"({"path": 5})",
       "data did not match any variant of untagged enum PathFilter"},
      {"includeOnly", R"(["src", ["npm"], false, 1])",
       "data did not match any variant of untagged enum PathFilter"},
      {"unknownKey", R"(1)", std::string_view()},
  };
  for (const Case& c : cases) {
    // Key and value together identify the row, since many rows share a key.
    SCOPED_TRACE(std::string(c.key) + ": " + std::string(c.value));
    // A row without a wanted text is compared by its beginning. The 35 characters end inside the
    // word "expected", so the list of known fields after it plays no part, and a new option does
    // not change this row.
    if (c.want.empty()) {
      EXPECT_EQ(ts_message(c.key, c.value).substr(0, 35), "unknown field `unknownKey`, expecte");
      // Without this the row would go on to the full comparison below and fail against its empty
      // text.
      continue;
    }
    EXPECT_EQ(ts_message(c.key, c.value), c.want);
  }
  // An option given as null is accepted like one left out, tried here on a text, a file reference,
  // a number, a path filter and a fixed word.
  for (std::string_view key : {"baseDir", "tsConfig", "maxDepth", "doNotFollow", "parser"}) {
    EXPECT_EQ(ts_message(key, "null"), "ok");
  }
  // An empty block must equal a default-constructed record, so a default set in the reader but not
  // in the struct would fail here.
  EXPECT_EQ(typescript_options_from_value(json("{}")).value(), TypeScriptOptions{});
}

// Compares whole records, because an "ok" from the message table does not show which of the forms
// a filter was read as.
TEST(PathFilterTest, FormsAndWordLists) {
  using model::CompoundFilter;
  using model::DependencyType;
  using model::PathFilter;
  using model::Patterns;
  // Null is a successful read that holds no filter, which differs from the two empty filters
  // below.
  EXPECT_EQ(path_filter_from_value(json("null")).value(), std::nullopt);
  // An empty array could be a list of no patterns or a positional filter with nothing given; the
  // list is what is expected.
  EXPECT_EQ(path_filter_from_value(json(R"([])")).value(),
            (PathFilter{Patterns{std::vector<std::string>{}}}));
  // The expected record for the array form: the path comes first and the dependency types second.
  // The members not set here have to keep their defaults in the result too.
  CompoundFilter positional;
  positional.path = Patterns{std::string("src")};
  positional.dependency_types = std::vector<DependencyType>{DependencyType::kNpm};
  // The nested array as second element is what rules out a plain list of patterns, whose elements
  // are texts.
  EXPECT_EQ(path_filter_from_value(json(R"(["src", ["npm"]])")).value(), (PathFilter{positional}));
  // A null member counts as absent, but the object around it still makes a filter, so the result
  // is an empty compound one and not nullopt.
  EXPECT_EQ(path_filter_from_value(json(R"({"path": null})")).value(),
            (PathFilter{CompoundFilter{}}));
  // The first word is valid, so the message has to name the second, the one that failed.
  EXPECT_EQ(message_of(dependency_type_list_from_value(json(R"(["npm", "nmp"])"))),
            "`nmp` is not a valid dependency type");
  // A repeated word is kept, not merged: two entries in, two out.
  EXPECT_EQ(dependency_type_list_from_value(json(R"(["npm", "npm"])")).value()->size(), 2u);
  // A number is refused for its type before it is looked up as a word, so the message differs from
  // the "not a valid" ones.
  EXPECT_EQ(message_of(module_system_list_from_value(json(R"([3])"))),
            "invalid type: integer `3`, expected a string");
}

}  // namespace
}  // namespace aw::config
