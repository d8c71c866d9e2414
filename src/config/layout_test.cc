// Telling the layouts apart and translating the native one.
#include "config/layout.h"

#include <gtest/gtest.h>

#include "config/testing/config_testing.h"
#include "model/json_writer.h"

namespace aw::config {
namespace {

using testing::json;

// Covers the marker test, the translation and the choice by kind. The helper returns either the
// compact JSON of the flat object or the error message, so one table column holds both outcomes.
// Since whole texts are compared, the order of the output keys is checked along with their values.
std::string translated(std::string_view text) {
  Result<model::JsonObject> out = translate_native_layout(json(text).take_object());
  if (!out) {
    return out.error().message;
  }
  return model::write_json_value(model::JsonValue(std::move(*out)), model::JsonStyle::kCompact)
      .value();
}

// The presence of a key decides, not its value: `defines` set to null and `rules` set to 1 both
// count. `forbidden` and `options` exist in both layouts and so mark nothing.
TEST(LayoutTest, NativeMarkers) {
  struct Case {
    std::string_view in;
    bool native;
  };
  const Case cases[] = {
      {R"({})", false},
      {R"({"forbidden":[],"options":{}})", false},
      {R"({"defines":null})", true},
      {R"({"tsConfig":{}})", true},
      {R"({"rules":1})", true},
      {R"({"languages":{}})", true},
      {R"({"parser":"tsc"})", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_native_layout(json(c.in).as_object()), c.native) << c.in;
  }
}

// The accepted rows show how sources merge: rule arrays are joined with the top-level ones first,
// other values are replaced, and for `parser` the order swc, acorn, tsc leaves tsc in the place
// where `options` first had the key.
TEST(LayoutTest, Translation) {
  struct Case {
    std::string_view in, want;
  };
  // Output order follows the passes, not the input. `rules` comes first in the row with `layers`,
  // yet `extends` and `allowedSeverity` precede `layers`, because the top-level keys are copied
  // before the rule families. `options` is written last.
  const Case cases[] = {
      {R"({})", R"({})"},
      {R"({"forbidden":[{"name":"a"}],"rules":{"dependencies":{"forbidden":[{"name":"b"}]}}})",
       R"({"forbidden":[{"name":"a"},{"name":"b"}]})"},
      {R"({"parser":"acorn","options":{"parser":"swc","x":1},"languages":{"typescript":{"parser":"tsc"}}})",
       R"({"options":{"parser":"tsc","x":1}})"},
      {R"({"languages":{"typescript":{},"dotnet":"s","python":{"stubs":true}}})",
       R"({"languages":{"dotnet":"s","python":{"stubs":true}}})"},
      {R"({"languages":{"typescript":{}},"options":{}})", R"({})"},
      {R"({"rules":{"layers":[1],"dependencies":{"allowedSeverity":"error"}},"extends":"x","allowedSeverity":"info"})",
       R"({"extends":"x","allowedSeverity":"error","layers":[1]})"},
      {R"({"rules":{"dependencies":{"required":{"a":1}}},"required":[1]})", R"({"required":{"a":1}})"},
      {R"({"tsConfig":{"fileName":"t"},"$schema":"s","rules":{"ratchets":[]}})",
       R"({"$schema":"s","ratchets":[],"options":{"tsConfig":{"fileName":"t"}}})"},
      {R"({"options":null,"bogus":1})", "invalid configuration: `options` must be an object"},
      {R"({"ratchets":[]})",
       "invalid configuration: `ratchets` is not a key of the native format; the top level holds "
       "$schema, extends, defines, allowEmpty, languages, options, rules, forbidden, allowed, "
       "allowedSeverity, required"},
      {R"({"languages":[]})", "invalid configuration: `languages` must be an object"},
      {R"({"languages":{"typescript":null}})",
       "invalid configuration: `languages.typescript` is not a language; use typescript, dotnet or "
       "python"},
      {R"({"languages":{"go":{}}})",
       "invalid configuration: `languages.go` is not a language; use typescript, dotnet or python"},
      {R"({"rules":[]})", "invalid configuration: `rules` must be an object"},
      {R"({"rules":{"cycles":[]}})",
       "invalid configuration: `rules.cycles` is not a rule family; use dependencies, ratchets, "
       "layers, independence, elements, slices or diagrams"},
      {R"({"rules":{"dependencies":[]}})",
       "invalid configuration: `rules.dependencies` must be an object"},
      {R"({"rules":{"dependencies":{"banned":[]}}})",
       "invalid configuration: `rules.dependencies.banned` is not a rule list; use forbidden, "
       "allowed, allowedSeverity, required"},
      // The top-level keys are checked before `languages` and `rules`.
      {R"({"rules":[],"bogus":1})",
       "invalid configuration: `bogus` is not a key of the native format; the top level holds "
       "$schema, extends, defines, allowEmpty, languages, options, rules, forbidden, allowed, "
       "allowedSeverity, required"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(translated(c.in), c.want) << c.in;
  }
}

TEST(LayoutTest, ResolvedByKind) {
  const std::string_view text = R"({"rules":{"layers":[]}})";
  // Each call consumes its object, so the text is parsed again for the next one. Here the `rules`
  // key makes the undecided kind native, and `layers` moves to the top level.
  Result<ResolvedLayout> native = resolve_configuration_layout(json(text).take_object(),
                                                               ConfigurationKind::kUndecided);
  ASSERT_TRUE(native);
  EXPECT_TRUE(native->native);
  EXPECT_TRUE(native->object.contains("layers"));
  // With the flat kind given, the same marker is not consulted and `rules` stays where it was.
  Result<ResolvedLayout> kept = resolve_configuration_layout(
      json(text).take_object(), ConfigurationKind::kVoduvovuruZarevad);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->native);
  EXPECT_TRUE(kept->object.contains("rules"));
  // An empty object has no marker and would stay untranslated if undecided, so the flag can only
  // come from the kind.
  Result<ResolvedLayout> forced =
      resolve_configuration_layout(json("{}").take_object(), ConfigurationKind::kNative);
  ASSERT_TRUE(forced);
  EXPECT_TRUE(forced->native);
}

}  // namespace
}  // namespace aw::config
