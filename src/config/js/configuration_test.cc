// A repository's .voduvovuru-zarevad.js through the configuration entry, by both routes.
#include "config/js/configuration.h"

#include <gtest/gtest.h>

#include "config/js/testing/temp_repo.h"
#include "model/json_writer.h"

namespace aw::config::js {
namespace {

using testing::TempRepo;

// Runs a small repository through evaluate_javascript_configuration by both routes and compares
// the exported JSON, the files reported and the treatment of `require('fs')`. The second half
// needs a Node that can be started on the machine running the test.
TEST(JavaScriptConfiguration, BothRoutesGiveTheSameConfiguration) {
  TempRepo repo;
  repo.write("package.json", R"({"name": "app"})");
  repo.write(
      "config/layers.cjs",
      "module.exports = [{ name: 'ui-not-to-db', severity: 'error', from: { path: '^src/ui' }, "
      "to: { path: '^src/db' } }];");
  std::string file = repo.write(
      ".voduvovuru-zarevad.js",
      "const path = require('path');\nconst layers = require('./config/layers.cjs');\n"
      "module.exports = {\n  forbidden: [...layers, { name: 'no-circular', severity: 'warn', "
      "from: {}, to: { circular: true } }],\n  options: { tsConfig: { fileName: "
      "path.join('.', 'tsconfig.json') }, doNotFollow: { path: 'node_modules' } },\n};\n");
  // The comparison is of exact text, so key order counts. The spread puts the rule from layers.cjs
  // first, and path.join('.', 'tsconfig.json') comes out as "tsconfig.json".
  const std::string want =
      R"({"forbidden":[{"name":"ui-not-to-db","severity":"error","from":{"path":"^src/ui"},"to":{"path":"^src/db"}},)"
      R"({"name":"no-circular","severity":"warn","from":{},"to":{"circular":true}}],)"
      R"("options":{"tsConfig":{"fileName":"tsconfig.json"},"doNotFollow":{"path":"node_modules"}}})";
  SandboxOutcome sandboxed = evaluate_javascript_configuration(file, repo.root());
  ASSERT_TRUE(sandboxed.ok()) << sandboxed.error.text();
  EXPECT_EQ(*model::write_json_value(sandboxed.module->value, model::JsonStyle::kCompact), want);
  // The required layers.cjs is listed beside the entry file; package.json, though present in the
  // repository, is not.
  EXPECT_EQ(sandboxed.module->files,
            (std::vector<std::string>{file, repo.path("config/layers.cjs")}));

  SandboxOutcome via_node = evaluate_javascript_configuration(
      file, repo.root(), kConfigurationLimits, ConfigRoute::kNode);
  ASSERT_TRUE(via_node.ok()) << via_node.error.text();
  EXPECT_EQ(*model::write_json_value(via_node.module->value, model::JsonStyle::kCompact), want);
  // Node loaded layers.cjs too, but this route reports the entry file alone.
  EXPECT_EQ(via_node.module->files, std::vector<std::string>{file});

  // What the sandbox refuses, Node evaluates.
  std::string with_fs =
      repo.write(".voduvovuru-zarevad.cjs",
                 "module.exports = { n: require('fs').readdirSync('.').length > 0 };");
  // Four characters cover the module's name in its backquotes, so the rest of the message may be
  // reworded without breaking the test.
  EXPECT_EQ(evaluate_javascript_configuration(with_fs, repo.root()).error.message.substr(0, 4),
            "`fs`");
  // Success is the whole claim here; the value of `n` depends on the folder Node runs in.
  EXPECT_TRUE(evaluate_javascript_configuration(with_fs, repo.root(), kConfigurationLimits,
                                                ConfigRoute::kNode)
                  .ok());
}

}  // namespace
}  // namespace aw::config::js
