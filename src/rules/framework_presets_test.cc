// Every example edge of the framework presets, judged by its own rule: the edges listed as
// forbidden are violations and the edges listed as allowed are not.
#include <gtest/gtest.h>

#include <string>

#include "config/builtin_presets.h"
#include "config/rule.h"
#include "config/yaml_value.h"
#include "rules/testing/values.h"
#include "rules/validate.h"

namespace aw::rules {
namespace {

// The module and dependency values of an edge written "from -> to".
std::pair<JsonValue, JsonValue> edge(std::string_view text) {
  // The separator is four characters long, so for "a -> b" it is found at 1 and the target begins
  // at 5.
  const std::size_t arrow = text.find(" -> ");
  EXPECT_NE(arrow, std::string_view::npos) << text;
  JsonObject module;
  module.insert("source", JsonValue(text.substr(0, arrow)));
  JsonObject dependency;
  dependency.insert("resolved", JsonValue(text.substr(arrow + 4)));
  dependency.insert("module", JsonValue(text.substr(arrow + 4)));
  JsonArray types;
  // Every example is judged as a local dependency, whatever its target looks like.
  types.emplace_back("local");
  dependency.insert("dependencyTypes", JsonValue(std::move(types)));
  return {JsonValue(std::move(module)), JsonValue(std::move(dependency))};
}

TEST(FrameworkPresets, ExamplesAgreeWithTheirRules) {
  // Guards against a test that passes without testing: if no preset were taken for a framework
  // preset, or the example lists were empty, the loops would run through without a single check.
  std::size_t checked = 0;
  for (const config::BuiltinPreset& preset : config::builtin_presets()) {
    if (!config::is_framework_preset(preset.name)) {
      continue;
    }
    Result<JsonValue> value = config::yaml_to_json_value(preset.text);
    // An assertion rather than an expectation, because the lines below use the parsed value and
    // must not run without it.
    ASSERT_TRUE(value) << preset.name;
    const JsonValue* list = value->find("rules")->find("dependencies")->find("forbidden");
    ASSERT_NE(list, nullptr) << preset.name;
    for (const JsonValue& entry : list->as_array()) {
      Result<config::Rule> rule = config::rule_from_value(entry.as_object());
      ASSERT_TRUE(rule) << preset.name << ": " << rule.error().message;
      // Each rule is prepared alone, so `prepared.forbidden[0]` is this very rule. An allowed
      // example therefore only has to escape its own rule; the preset's other rules are not asked
      // about it.
      std::vector<config::Rule> forbidden{*rule};
      PreparedRuleSet prepared = prepare_rule_set(forbidden, {}, {}, std::nullopt);
      const JsonValue* examples = entry.find("examples");
      ASSERT_NE(examples, nullptr);
      for (const char* kind : {"forbidden", "allowed"}) {
        for (const JsonValue& text : examples->find(kind)->as_array()) {
          auto [module, dependency] = edge(text.as_string());
          EXPECT_EQ(match_dependency_rule(prepared.forbidden[0], module, dependency, {}),
                    std::string_view(kind) == "forbidden")
              << preset.name << " " << entry.find("name")->as_string() << ": "
              << text.as_string();
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 0u);
}

}  // namespace
}  // namespace aw::rules
