// Tests of the option records' JSON Schema: the whole document against a golden file, and its
// agreement with the records' own field lists.
#include "model/options_schema.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/json_reader.h"
#include "model/json_writer.h"
#include "model/options.h"

namespace aw::model {
namespace {

// Collects the keys a record declares, in order.
struct KeyCollector {
  std::vector<std::string> keys;
  // A describe() that calls anything but optional() on its visitor does not compile against this
  // collector, so declared_keys works just for records whose fields are all optional. The value
  // goes unnamed since the key alone matters.
  template <class T>
  void optional(std::string_view key, std::optional<T>&) {
    keys.emplace_back(key);
  }
};

template <class R>
std::vector<std::string> declared_keys() {
  // The sample exists to give describe() members to bind to, and it must not be const, because the
  // collector takes each optional by plain reference.
  R sample{};
  KeyCollector collector;
  R::describe(sample, collector);
  return collector.keys;
}

TEST(OptionsSchema, MatchesGoldenDocument) {
  const std::string path = std::string(AW_TESTDATA_DIR) + "/typescript_options_schema.json";
  Result<std::string> text = write_json_value(typescript_options_schema(), JsonStyle::kPretty);
  ASSERT_TRUE(text.has_value());
  const char* update = std::getenv("AW_UPDATE_GOLDENS");
  // The value must be exactly "1"; with "true", say, the golden file stays as it is and is merely
  // compared.
  if (update != nullptr && std::string_view(update) == "1") {
    // The temporary stream closes at the end of this statement, so the new text is on disk before
    // it is read back below.
    std::ofstream(path, std::ios::binary) << *text;
  }
  // Binary mode keeps line ends byte for byte. A file that can't be opened leaves `golden` empty,
  // so the comparison fails instead of the test crashing.
  std::ifstream in(path, std::ios::binary);
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(*text, golden.str());
}

TEST(OptionsSchema, PropertiesFollowTheRecords) {
  const JsonValue schema = typescript_options_schema();
  // Vectors are compared, so the order of the keys counts as well as their names.
  EXPECT_EQ(typescript_option_keys(), declared_keys<TypeScriptOptions>());
  EXPECT_EQ(typescript_option_keys().size(), 21u);
  const JsonValue* defs = schema.find("$defs");
  ASSERT_NE(defs, nullptr);
  struct Case {
    std::string_view name;
    std::vector<std::string> keys;
  };
  const Case records[] = {
      {"FileReference", declared_keys<FileReference>()},
      {"WebpackConfig", declared_keys<WebpackConfig>()},
      {"EnhancedResolveOptions", declared_keys<EnhancedResolveOptions>()},
      {"CachedInputFileSystem", declared_keys<CachedInputFileSystem>()},
      {"BuiltInModules", declared_keys<BuiltInModules>()},
      {"CompoundFilter", declared_keys<CompoundFilter>()},
  };
  for (const auto& c : records) {
    SCOPED_TRACE(c.name);
    const JsonValue* def = defs->find(c.name);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(schema_property_names(*def), c.keys);
  }
  // Taken in the order the document holds them: a definition that is added, dropped or moved fails
  // here, even one that is no record and so has no entry in the table above.
  std::vector<std::string> names;
  for (const auto& member : defs->as_object()) {
    names.emplace_back(member.key());
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "FileReference", "TsPreCompilationDeps", "SpecifyLiteral", "WebpackConfig",
                       "EnhancedResolveOptions", "CachedInputFileSystem", "ModuleSystem", "Parser",
                       "ExternalModuleResolutionStrategy", "BuiltInModules", "PathFilter",
                       "Patterns", "CompoundFilter", "DependencyType"}));
  // The length and the two end words pin the list without repeating all 49; a swap in the middle
  // shows up in the golden comparison instead.
  const JsonValue& types = *defs->find("DependencyType")->find("enum");
  ASSERT_EQ(types.as_array().size(), 49u);
  EXPECT_EQ(types.as_array().front().as_string(), "aliased-subpath-import");
  EXPECT_EQ(types.as_array().back().as_string(), "dynamic");
}

TEST(OptionsSchema, NoSchemaHasRequiredKeys) {
  const JsonValue schema = typescript_options_schema();
  // The stack holds pointers into `schema`, which therefore must outlive the walk and stay
  // unchanged during it.
  std::vector<const JsonValue*> stack = {&schema};
  std::size_t objects = 0;
  while (!stack.empty()) {
    const JsonValue* value = stack.back();
    stack.pop_back();
    if (value->is_object()) {
      ++objects;
      // This looks at each object, the ones under "properties" included, so an option that was
      // itself named "required" would fail here too.
      EXPECT_EQ(value->find("required"), nullptr);
      for (const auto& member : value->as_object()) {
        stack.push_back(&member.value());
      }
    } else if (value->is_array()) {
      for (const auto& element : value->as_array()) {
        stack.push_back(&element);
      }
    }
  }
  // Without this the test would pass on a schema whose walk never got below the root.
  EXPECT_GT(objects, 1u);
}

TEST(OptionsSchema, PropertyNamesOfOtherShapes) {
  struct Case {
    std::string_view in;
    std::vector<std::string> want;
  };
  // Names come back in document order, "b" before "a", whatever the values under them are. A
  // missing "properties", one that is an array, and a root that is no object all give an empty
  // list.
  const Case cases[] = {
      {"{}", {}},
      {R"({"properties":[1]})", {}},
      {R"({"properties":{"b":1,"a":2}})", {"b", "a"}},
      {"[1]", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Result<JsonValue> value = parse_json(c.in);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(schema_property_names(*value), c.want);
  }
}

}  // namespace
}  // namespace aw::model
