// Tests of the option records: the forms they accept, their messages and their round trip.
#include "model/options.h"

#include <gtest/gtest.h>

#include <string>

#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::model {
namespace {

JsonValue json(std::string_view text) {
  Result<JsonValue> value = parse_json(text);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so can't be used in a
  // function that returns one. After a failure the caller goes on with a default JsonValue.
  EXPECT_TRUE(value.has_value()) << text;
  return value.has_value() ? std::move(value).value() : JsonValue{};
}

std::string compact(const JsonValue& value) {
  Result<std::string> text = write_json_value(value, JsonStyle::kCompact);
  // This text is no JSON, so a failed write can't be mistaken for an expected result and shows up
  // plainly in the mismatch.
  return text.has_value() ? *text : "<unwritable>";
}

// Reads `in` as TypeScriptOptions and writes it back compactly, or gives the error message.
std::string round_trip(std::string_view in) {
  Result<TypeScriptOptions> options = read_typescript_options(json(in));
  if (!options.has_value()) {
    // The prefix keeps a message apart from written JSON, so one string can carry either outcome
    // and a case that ends the wrong way can't match by chance.
    return "error: " + options.error().message;
  }
  return compact(typescript_options_to_json(*options));
}

// Where input and output differ, the writer's rules show: null and absent fields are left out,
// keys follow declaration order rather than input order, and array forms come back as objects.
TEST(TypeScriptOptions, ReadsAndWritesBack) {
  struct Case {
    std::string_view in, want;
  };
  // An array fills the fields by position, so ["src"] sets baseDir, the first one. False and empty
  // lists are values and are written, unlike null: tsPreCompilationDeps false stays, null gives
  // {}. Inside webpackConfig.env the JSON is free-form, so its null and its order of "z" before
  // "a" survive, while the null beside it in arguments is dropped. 255 and 4294967295 are the
  // largest values that maxDepth and cacheDuration take. In [["^a"]] the inner array is no string,
  // so the outer one is not a list of patterns; its first element becomes the path.
  const Case cases[] = {
      {"{}", "{}"},
      {"[]", "{}"},
      {R"(["src"])", R"({"baseDir":"src"})"},
      {R"({"maxDepth":255,"baseDir":null})", R"({"maxDepth":255})"},
      {R"({"tsConfig":{"fileName":"tsconfig.json"}})",
       R"({"tsConfig":{"fileName":"tsconfig.json"}})"},
      {R"({"tsConfig":["x"]})", R"({"tsConfig":{"fileName":"x"}})"},
      {R"({"tsPreCompilationDeps":true})", R"({"tsPreCompilationDeps":true})"},
      {R"({"tsPreCompilationDeps":false})", R"({"tsPreCompilationDeps":false})"},
      {R"({"tsPreCompilationDeps":"specify"})", R"({"tsPreCompilationDeps":"specify"})"},
      {R"({"tsPreCompilationDeps":{"specify":null}})", R"({"tsPreCompilationDeps":"specify"})"},
      {R"({"tsPreCompilationDeps":null})", "{}"},
      {R"({"doNotFollow":"node_modules"})", R"({"doNotFollow":"node_modules"})"},
      {R"({"doNotFollow":["^a"]})", R"({"doNotFollow":["^a"]})"},
      {R"({"doNotFollow":[]})", R"({"doNotFollow":[]})"},
      {R"({"doNotFollow":{"path":"node_modules","dependencyTypes":["npm","npm-dev"]}})",
       R"({"doNotFollow":{"path":"node_modules","dependencyTypes":["npm","npm-dev"]}})"},
      // An array holding a non-string is the compound form in array form.
      {R"({"exclude":[["^a"]]})", R"({"exclude":{"path":["^a"]}})"},
      {R"({"exclude":{"dynamic":false}})", R"({"exclude":{"dynamic":false}})"},
      {R"({"moduleSystems":["es6","cjs"],"parser":"tsc"})",
       R"({"moduleSystems":["es6","cjs"],"parser":"tsc"})"},
      {R"({"externalModuleResolutionStrategy":"yarn-pnp"})",
       R"({"externalModuleResolutionStrategy":"yarn-pnp"})"},
      {R"({"webpackConfig":{"env":{"z":1,"a":[null,1.5]},"arguments":null}})",
       R"({"webpackConfig":{"env":{"z":1,"a":[null,1.5]}}})"},
      {R"({"enhancedResolveOptions":{"cachedInputFileSystem":{"cacheDuration":4294967295},
          "extensions":[]}})",
       R"({"enhancedResolveOptions":{"extensions":[],"cachedInputFileSystem":{"cacheDuration":4294967295}}})"},
      {R"({"builtInModules":{"add":["x"],"override":[]}})",
       R"({"builtInModules":{"override":[],"add":["x"]}})"},
      {R"({"experimentalStats":false,"detectJSDocImports":true})",
       R"({"detectJSDocImports":true,"experimentalStats":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(round_trip(c.in), c.want);
  }
}

// These texts are compared whole, so rewording a message, or adding or renaming an option, means
// changing the cases here as well.
TEST(TypeScriptOptions, ReportsFaults) {
  struct Case {
    std::string_view in, want;
  };
  // An untagged value that fits none of its forms gives just this text; the reason each form
  // failed is lost. So the unknown word "npmx", the non-string path [1] and the extra key "other"
  // all end in kFilter.
  constexpr std::string_view kTsc =
      "data did not match any variant of untagged enum TsPreCompilationDeps";
  constexpr std::string_view kFilter = "data did not match any variant of untagged enum PathFilter";
  // The list of expected fields has three wordings: the bare name for one field, "or" between two,
  // and "one of" for more. 256 and -1 have the right type but lie outside 0 to 255, so they are an
  // invalid value, while 1.5 is an invalid type. The 22 nulls are one more than the 21 options:
  // each of the first 21 reads as an absent field, and the length is what fails. The two nulls for
  // tsConfig do the same to a record of one field.
  const Case cases[] = {
      {R"({"tsConfig":"tsconfig.json"})",
       R"(invalid type: string "tsconfig.json", expected struct FileReference)"},
      {R"({"tsConfig":{"file":"x"}})", "unknown field `file`, expected `fileName`"},
      {R"({"builtInModules":{"remove":[]}})",
       "unknown field `remove`, expected `override` or `add`"},
      {R"({"focus":"src"})",
       "unknown field `focus`, expected one of `baseDir`, `tsConfig`, `tsPreCompilationDeps`, "
       "`babelConfig`, `webpackConfig`, `enhancedResolveOptions`, `moduleSystems`, `parser`, "
       "`exoticRequireStrings`, `detectJSDocImports`, `detectProcessBuiltinModuleCalls`, "
       "`preserveSymlinks`, `combinedDependencies`, `externalModuleResolutionStrategy`, "
       "`builtInModules`, `extraExtensionsToScan`, `doNotFollow`, `exclude`, `includeOnly`, "
       "`maxDepth`, `experimentalStats`"},
      {R"({"tsPreCompilationDeps":"yes"})", kTsc},
      {R"({"tsPreCompilationDeps":1})", kTsc},
      {R"({"tsPreCompilationDeps":[]})", kTsc},
      {R"({"tsPreCompilationDeps":{}})", kTsc},
      {R"({"tsPreCompilationDeps":{"specify":null,"x":null}})", kTsc},
      {R"({"tsPreCompilationDeps":{"specify":true}})", kTsc},
      {R"({"doNotFollow":{"path":"a","other":1}})", kFilter},
      {R"({"doNotFollow":1})", kFilter},
      {R"({"doNotFollow":{"dependencyTypes":["npmx"]}})", kFilter},
      {R"({"doNotFollow":{"path":[1]}})", kFilter},
      {R"({"maxDepth":256})", "invalid value: integer `256`, expected u8"},
      {R"({"maxDepth":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"maxDepth":1.5})", "invalid type: floating point `1.5`, expected u8"},
      {R"({"enhancedResolveOptions":{"cachedInputFileSystem":{"cacheDuration":4294967296}}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"moduleSystems":["es6","esm"]})", "`esm` is not a valid module system"},
      {R"({"moduleSystems":"es6"})", R"(invalid type: string "es6", expected a sequence)"},
      {R"({"parser":"babel"})", "`babel` is not a valid parser"},
      {R"({"parser":1})", "invalid type: integer `1`, expected a string"},
      {R"({"externalModuleResolutionStrategy":"pnp"})",
       "`pnp` is not a valid external module resolution strategy"},
      {R"({"detectJSDocImports":"true"})", R"(invalid type: string "true", expected a boolean)"},
      {R"({"baseDir":1})", "invalid type: integer `1`, expected a string"},
      {"5", "invalid type: integer `5`, expected struct TypeScriptOptions"},
      {"[null,null,null,null,null,null,null,null,null,null,null,"
       "null,null,null,null,null,null,null,null,null,null,null]",
       "invalid length 22, expected fewer elements in array"},
      {R"({"tsConfig":[null,null]})", "invalid length 2, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // A case that reads after all yields JSON without the prefix, so it fails here and shows what
    // was read.
    EXPECT_EQ(round_trip(c.in), "error: " + std::string(c.want));
  }
}

// Looks at the record itself, since a round trip compares text alone and would not show which
// alternative or enum value was stored.
TEST(TypeScriptOptions, HoldsWhatWasRead) {
  Result<TypeScriptOptions> options = read_typescript_options(json(
      R"({"doNotFollow":{"path":["^a","^b"],"dependencyTypes":["npm"]},"maxDepth":3,
          "tsPreCompilationDeps":{"specify":null},"moduleSystems":["amd"]})"));
  // The streamed message is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a value.
  ASSERT_TRUE(options.has_value()) << options.error().message;
  ASSERT_TRUE(options->do_not_follow.has_value());
  // std::get throws if the filter was stored in another form, which ends the test as a failure.
  const auto& compound = std::get<CompoundFilter>(options->do_not_follow->form);
  EXPECT_EQ(compound.path, (Patterns{std::vector<std::string>{"^a", "^b"}}));
  EXPECT_EQ(compound.dependency_types, std::vector<DependencyType>{DependencyType::kNpm});
  // Comparing the optional with a plain 3 also fails when it is empty, so no separate has_value()
  // check is needed.
  EXPECT_EQ(options->max_depth, 3);
  // The object form {"specify":null} ends as the same literal that the string "specify" gives.
  EXPECT_EQ(options->ts_pre_compilation_deps, TsPreCompilationDeps{SpecifyLiteral::kSpecify});
  EXPECT_EQ(options->module_systems, std::vector<ModuleSystem>{ModuleSystem::kAmd});
  // Fields that the input leaves out stay empty rather than taking a default.
  EXPECT_FALSE(options->base_dir.has_value());
  EXPECT_FALSE(options->exclude.has_value());
}

}  // namespace
}  // namespace aw::model
