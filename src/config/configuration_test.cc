// Building the normalised configuration: the steps this component owns, their order and labels.
#include "config/configuration.h"

#include <gtest/gtest.h>

#include "config/testing/config_testing.h"

namespace aw::config {
namespace {

namespace fs = std::filesystem;
using testing::json;
using testing::message_of;

Result<Configuration> build(std::string_view text) {
  BuildContext context;
  context.repository_root = fs::temp_directory_path() / "aw_configuration_test_repo";
  context.config_folder = context.repository_root;
  std::vector<fs::path> sources;
  return build_configuration(json(text).as_object(), context, sources);
}

TEST(ConfigurationTest, Messages) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {R"({})", "ok"},
      {R"({"extends": null, "$schema": 5})", "ok"},
      {R"({"extends": 3})",
       "invalid configuration: `extends` must be a string or an array of strings"},
      {R"({"extends": ["a", 3]})", "invalid configuration: `extends` entries must be strings"},
      {R"({"languages": {"python": "3"}})",
       R"(invalid configuration: `languages.python`: invalid type: string "3", expected struct PythonOptions)"},
      {R"({"languages": {"python": null}})",
       "invalid configuration: `languages.python`: invalid type: null, expected struct "
       "PythonOptions"},
      {R"({"languages": {"dotnet": {"solutions": 1}}})",
       "invalid configuration: `languages.dotnet`: unknown field `solutions`, expected one of "
       "`solution`, `configuration`, `targetFramework`, `excludeProjects`, `assemblies`, "
       "`includeDependencies`, `directories`, `namespaces`, `mode`"},
      {R"({"languages": 3})", "ok"},
      {R"({"ratchets": {}})",
       "invalid configuration: `rules.ratchets`: invalid type: map, expected a sequence"},
      {R"({"ratchets": [{"name": "r", "from": {}, "to": {}, "budget": "../../etc/passwd"}]})",
       "invalid configuration: `rules.ratchets[0].budget` names `../../etc/passwd`, which lies "
       "outside the repository; name a file inside it"},
      {R"({"ratchets": [{"name": "r", "from": {}, "to": {}, "budget": "budgets/r.json"}]})", "ok"},
      {R"({"defines": []})",
       "invalid configuration: `defines`: invalid type: sequence, expected a map"},
      {R"({"defines": {"teams": {"fromJson": "t.json"}, "owners": {}}})",
       "invalid configuration: `defines.owners`: missing field `fromJson`"},
      {R"({"defines": {"t": {"fromJson": "/root/.ssh/id.json"}}})",
       "invalid configuration: `defines.t.fromJson` names `/root/.ssh/id.json`, which lies "
       "outside the repository; name a file inside it"},
      {R"({"forbidden": [{"to": 3}]})",
       "invalid configuration: `forbidden[0]`: invalid type: integer `3`, expected struct "
       "ToRestriction"},
      {R"({"allowed": {}})", "invalid configuration: `allowed` must be an array"},
      {R"({"options": {"maxDepth": 256, "outputType": "json"}})",
       "invalid configuration: `options (TypeScript)`: invalid value: integer `256`, expected u8"},
      {R"({"options": {"knownViolations": {}}})",
       "invalid configuration: `options.knownViolations`: invalid type: map, expected a sequence"},
      {R"({"allowEmpty": "r"})",
       "invalid configuration: `allowEmpty` must be a list of rule and ratchet names"},
      {R"({"allowEmpty": ["nope"]})",
       "invalid configuration: `allowEmpty` names `nope`, which is no rule or ratchet in this "
       "configuration; remove it from the list"},
      {R"({"allowed": [{}], "allowEmpty": ["allowed[1]"]})",
       "invalid configuration: `allowEmpty` names `allowed[1]`, which is no rule or ratchet in "
       "this configuration; remove it from the list"},
      {R"({"elements": [3]})", "invalid configuration: rules.elements[0] must be an object"},
      {R"({"slices": [{"name": 1}]})",
       "invalid configuration: rules.slices[0] needs a `name` (a string)"},
      {R"({"diagrams": [{"name": "d", "severity": "fatal"}]})",
       "invalid configuration: rules.diagrams[d]: `severity` must be error, warn, info or ignore"},
      // The languages block is read before the ratchets, the ratchets before the defines.
      {R"({"defines": [], "ratchets": {}, "languages": {"python": 1}})",
       "invalid configuration: `languages.python`: invalid type: integer `1`, expected struct "
       "PythonOptions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(message_of(build(c.in)), c.want);
  }
}

TEST(ConfigurationTest, AllowEmptyMarksRules) {
  Result<Configuration> c = build(R"({
    "forbidden": [{"name": "a"}, {"name": "a"}, {}, {"name": "b"}],
    "allowed": [{}, {}],
    "ratchets": [{"name": "r", "from": {}, "to": {}, "budget": "b.json"}],
    "elements": [{"name": "e"}, {"name": "f", "allowEmpty": true}],
    "allowEmpty": ["a", "allowed[+1]", "r", "e"]})");
  ASSERT_TRUE(c.has_value()) << c.error().message;
  EXPECT_TRUE(c->forbidden[0].allow_empty);
  EXPECT_TRUE(c->forbidden[1].allow_empty);
  EXPECT_FALSE(c->forbidden[2].allow_empty);
  EXPECT_FALSE(c->forbidden[3].allow_empty);
  EXPECT_FALSE(c->allowed[0].allow_empty);
  EXPECT_TRUE(c->allowed[1].allow_empty);
  EXPECT_TRUE(c->elements[0].metadata.allow_empty);
  EXPECT_TRUE(c->elements[1].metadata.allow_empty);
  EXPECT_EQ(c->allow_empty, (std::vector<std::string>{"a", "allowed[+1]", "r", "e"}));
  EXPECT_EQ(c->allowed_severity, model::Severity::kWarn);
}

TEST(ConfigurationTest, FillsTheRecordsItReads) {
  Result<Configuration> c = build(R"({
    "$schema": "s.json", "extends": [],
    "options": {"tsConfig": {"fileName": "tsconfig.json"}, "outputType": "json",
                "knownViolations": [{"id": "AW-1"}]},
    "languages": {"dotnet": {"mode": "source"}, "python": {"stubs": true}},
    "defines": {"teams": {"fromJson": "teams.json"}},
    "allowed": [{"from": {}, "to": {}}], "allowedSeverity": "ignore"})");
  ASSERT_TRUE(c.has_value()) << c.error().message;
  EXPECT_EQ(c->schema, "s.json");
  EXPECT_EQ(c->typescript.ts_config, (model::FileReference{"tsconfig.json"}));
  ASSERT_EQ(c->known_violations.size(), 1u);
  EXPECT_EQ(c->known_violations[0].id, "AW-1");
  EXPECT_EQ(c->dotnet->mode, ExtractionMode::kSource);
  EXPECT_EQ(c->python->stubs, true);
  EXPECT_EQ(c->defines.at("teams").from_json, "teams.json");
  EXPECT_FALSE(c->allowed_severity.has_value());
  EXPECT_TRUE(c->value.contains("defines"));
  EXPECT_TRUE(c->options.contains("outputType"));
  EXPECT_FALSE(c->native);
}

}  // namespace
}  // namespace aw::config
