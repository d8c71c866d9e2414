/*
 * Checks the JSON handed to the Node sidecar by comparing it with parsed literals. Options are
 * read from JSON text, turned back into a value, and then wrapped together with the rule passes
 * that the context's resolver flags ask for. The second test covers an option that cannot be
 * written as JSON.
 */
#include "extract-ts/context_sidecar.h"

#include <gtest/gtest.h>

#include "model/json_reader.h"
#include "model/record_codec.h"

namespace aw::ts {
namespace {

// Dereferences the parse result unchecked, so the text passed in must be valid JSON.
model::JsonValue json(std::string_view text) {
  return *model::parse_json(text);
}

TEST(SidecarConfiguration, OptionsAndRulePasses) {
  auto read = model::read_json_text<model::TypeScriptOptions>(
      R"({"maxDepth":3,"tsPreCompilationDeps":"specify","baseDir":"src",
          "externalModuleResolutionStrategy":"yarn-pnp"})");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  auto options = cruise_options_to_value(*read);
  ASSERT_TRUE(options.has_value());
  // The depth of 3 that was read comes out as 0, while the other options keep their values.
  EXPECT_EQ(*options, json(R"({"baseDir":"src","tsPreCompilationDeps":"specify",
      "externalModuleResolutionStrategy":"yarn-pnp","maxDepth":0})"));

  auto plain = cruise_options_to_value(*model::read_json_text<model::TypeScriptOptions>(
      R"({"tsPreCompilationDeps":true,"preserveSymlinks":false})"));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, json(R"({"tsPreCompilationDeps":true,"preserveSymlinks":false,"maxDepth":0})"));

  // In a default context both look-up flags are off, so "forbidden" must be missing from the
  // result.
  JsExtractionContext context;
  EXPECT_EQ(
      add_sidecar_rule_passes(*plain, context),
      json(R"({"options":)" +
           std::string(R"({"tsPreCompilationDeps":true,"preserveSymlinks":false,"maxDepth":0}})")));
  context.resolver.look_up_licences = true;
  context.resolver.detect_deprecated = true;
  EXPECT_EQ(add_sidecar_rule_passes(json("{}"), context), json(R"({"forbidden":[
      {"name":"archwarden-sidecar-licenses","severity":"ignore","from":{},"to":{"license":"^$"}},
      {"name":"archwarden-sidecar-deprecations","severity":"ignore","from":{},
       "to":{"dependencyTypes":["deprecated"]}}],"options":{}})"));
}

TEST(SidecarConfiguration, AnOptionThatCannotBeWrittenFails) {
  model::TypeScriptOptions options;
  // The byte 0xFF cannot occur in UTF-8, so the second string has no JSON form. The message must
  // name the whole option under its JSON key.
  options.exotic_require_strings = std::vector<std::string>{"ok", std::string("\xff")};
  auto value = cruise_options_to_value(options);
  ASSERT_FALSE(value.has_value());
  EXPECT_NE(value.error().message.find("`exoticRequireStrings`"), std::string::npos);
}

}  // namespace
}  // namespace aw::ts
