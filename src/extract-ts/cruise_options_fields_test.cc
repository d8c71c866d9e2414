// The field writers of the TypeScript cruise options.
#include "extract-ts/cruise_options_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::ts {
namespace {

// Compact text carries the order of the keys, so a comparison of texts checks the order as well as
// the values.
std::string text_of(const model::JsonObject& object) {
  return model::write_json_value(model::JsonValue(object), model::JsonStyle::kCompact).value();
}

// Runs the filter writer over a table of forms, with a new object for each case so that no key is
// left over from the case before.
TEST(CruiseOptionsFields, PathFilterForms) {
  using model::CompoundFilter;
  using model::DependencyType;
  using model::PathFilter;
  using model::Patterns;
  // A filter, and the whole object text expected after it is written under "exclude".
  struct Case {
    std::optional<PathFilter> filter;
    std::string written;
  };
  // The neighbouring cases are easy to confuse: a list of one stays an array, a `dynamic` of false
  // is still written, an empty type list is kept as `[]`, and an empty compound filter gives `{}`
  // where an absent filter gives null.
  const std::vector<Case> cases = {
      {PathFilter{Patterns{std::string("^src")}}, R"({"exclude":"^src"})"},
      {PathFilter{Patterns{std::vector<std::string>{"a", "b"}}}, R"({"exclude":["a","b"]})"},
      {PathFilter{Patterns{std::vector<std::string>{"a"}}}, R"({"exclude":["a"]})"},
      {PathFilter{CompoundFilter{std::nullopt, std::nullopt, false}},
       R"({"exclude":{"dynamic":false}})"},
      {PathFilter{CompoundFilter{
           std::nullopt,
           std::vector<DependencyType>{DependencyType::kNpmDev, DependencyType::kCore},
           std::nullopt}},
       R"({"exclude":{"dependencyTypes":["npm-dev","core"]}})"},
      {PathFilter{CompoundFilter{Patterns{std::string("x")}, std::vector<DependencyType>{}, true}},
       R"({"exclude":{"path":"x","dependencyTypes":[],"dynamic":true}})"},
      {PathFilter{CompoundFilter{}}, R"({"exclude":{}})"},
      {std::nullopt, R"({"exclude":null})"},
  };
  for (const Case& c : cases) {
    model::JsonObject o;
    path_filter_field_to_value(o, "exclude", c.filter);
    EXPECT_EQ(text_of(o), c.written);
  }
}

// Calls the remaining writers on one object, then compares its whole text, so the expected members
// stand in the order of the calls.
TEST(CruiseOptionsFields, OtherWriters) {
  model::JsonObject o;
  optional_string_list_field_to_value(o, "extensions", std::vector<std::string>{".ts", ".js"});
  // Next to the call below, this separates an empty list, written as `[]`, from an absent one,
  // written as null.
  optional_string_list_field_to_value(o, "mainFields", std::vector<std::string>{});
  optional_string_list_field_to_value(o, "add", std::nullopt);
  // The three calls cover a reference without a name, one with a name, and no reference at all.
  file_reference_field_to_value(o, "tsConfig", model::FileReference{});
  file_reference_field_to_value(o, "babelConfig", model::FileReference{"b.json"});
  file_reference_field_to_value(o, "other", std::nullopt);
  cached_input_file_system_to_value(o, "cachedInputFileSystem", {});
  // 255 is the largest depth the parameter type can hold, and it must come out as a plain number.
  max_depth_field_to_value(o, "maxDepth", 255);
  // A nested value with a null inside must pass through unchanged.
  auto env = model::parse_json(R"({"mode":[1,{"a":null}]})");
  ASSERT_TRUE(env.has_value());
  optional_json_field_to_value(o, "env", *env);
  optional_json_field_to_value(o, "arguments", std::nullopt);
  EXPECT_EQ(text_of(o),
            R"({"extensions":[".ts",".js"],"mainFields":[],"add":null,"tsConfig":{},)"
            R"("babelConfig":{"fileName":"b.json"},"other":null,"cachedInputFileSystem":{},)"
            R"("maxDepth":255,"env":{"mode":[1,{"a":null}]},"arguments":null})");

  // A key written again keeps its place.
  cached_input_file_system_to_value(o, "mainFields", model::CachedInputFileSystem{4000});
  // "mainFields" was the second key written, so it must still be at index 1, with its empty array
  // replaced by the new object.
  EXPECT_EQ(o.at(1).key(), "mainFields");
  EXPECT_NE(text_of(o).find(R"("mainFields":{"cacheDuration":4000})"), std::string::npos);
}

}  // namespace
}  // namespace aw::ts
