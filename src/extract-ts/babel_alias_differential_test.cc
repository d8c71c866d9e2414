// The Babel aliases against `resolvePath` of babel-plugin-module-resolver (a test-only tool under
// tests/tools/babel-resolver), run by the real `node` over a table of settings and specifiers.
//
// Known differences, kept on purpose (the expected column says "ours:"):
// - a target that names the importing file's own folder: the plugin writes "./", we write ".";
// - an alias whose value is an array: the plugin gives no single answer, we take the first
//   string of the array;
// - a target ending in "/index": the plugin drops that last component (a folder lookup finds the
//   file again), we keep the target as written, so the resolver is handed the file it names;
// - a specifier that is itself relative: the plugin never maps it, we map it when an alias
//   matches (only a key beginning with "." can).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "extract-ts/context_babel.h"
#include "model/json_writer.h"

namespace aw::ts {
namespace {

namespace fs = std::filesystem;

struct Row {
  std::string alias;      // the module-resolver `alias` object, as JSON
  std::string specifier;
  std::string importer;   // absolute
  std::string ours;       // empty when both must agree; else our answer where they differ
};

TEST(BabelAliasDifferential, AgreesWithModuleResolver) {
  const std::string tool = std::string(AW_SOURCE_DIR) +
                           "/tests/tools/babel-resolver/node_modules/babel-plugin-module-resolver";
  ASSERT_TRUE(fs::exists(tool)) << "run scripts/setup-test-tools: " << tool << " is missing";
  const std::vector<Row> rows = {
      {R"({"app":"./src/app"})", "app/x", "/repo/lib/a.js", ""},
      {R"({"app":"./src/app"})", "app", "/repo/lib/a.js", ""},
      {R"({"app":"./src/app"})", "apple", "/repo/lib/a.js", ""},
      {R"({"app":"./src/app"})", "app/x/y.js", "/repo/src/app/deep/b.js", ""},
      {R"({"app":"../outside"})", "app/z", "/repo/a.js", ""},
      {R"({"utils$":"./src/utils/index"})", "utils", "/repo/a.js", "./src/utils/index"},
      {R"({"utils$":"./src/utils/index"})", "utils/x", "/repo/a.js", ""},
      {R"({"^ns/(.+)$":"packages/\\1"})", "ns/core", "/repo/a.js", ""},
      {R"({"^ns/(.+)/(.+)$":"./p/\\2/\\1"})", "ns/a/b", "/repo/lib/x.js", ""},
      {R"({"^@(\\w+)$":"./scoped/$1-\\1"})", "@pkg", "/repo/x.js", ""},
      {R"({"^ns/(.+)$":"pkg/\\9"})", "ns/a", "/repo/x.js", ""},
      {R"({"a.b":"./dot"})", "a.b/c", "/repo/x.js", ""},
      {R"({"a.b":"./dot"})", "axb/c", "/repo/x.js", ""},
      {R"({"@scope/pkg":"./vendor/pkg"})", "@scope/pkg/sub", "/repo/src/x.js", ""},
      {R"({"react":"preact/compat"})", "react", "/repo/x.js", ""},
      {R"({"react":"preact/compat"})", "react/jsx-runtime", "/repo/x.js", ""},
      {R"({"abs":"/opt/lib"})", "abs/x", "/repo/x.js", ""},
      {R"({"first":"./one","fir":"./two"})", "fir/x", "/repo/x.js", ""},
      {R"({"fir":"./two","first":"./one"})", "first", "/repo/x.js", ""},
      {R"({"here":"./lib"})", "here", "/repo/lib/a.js", "."},
      {R"({"many":["./m1","./m2"]})", "many", "/repo/x.js", "./m1"},
      {R"({"./x":"./y"})", "./x/z", "/repo/a.js", "./y/z"},
  };
  const base::testing::TempFolder folder("aw-babel-diff");
  const fs::path& dir = folder.root();
  std::vector<std::string> ours;
  std::string cases = "[";
  int n = 0;
  for (const Row& row : rows) {
    const fs::path config = dir / (std::to_string(n++) + ".json");
    std::ofstream(config) << R"({"plugins":[["module-resolver",{"cwd":"/repo","alias":)" << row.alias
                          << "}]]}";
    auto read = read_babel_aliases(config.string(), "/elsewhere");
    ASSERT_TRUE(std::holds_alternative<BabelAliases>(read)) << row.alias;
    std::optional<std::string> mapped =
        apply_babel_aliases(std::get<BabelAliases>(read), row.specifier, row.importer);
    ours.push_back(mapped.value_or("(none)"));
    cases += std::string(cases.size() > 1 ? "," : "") + "[" + row.alias + ",";
    ASSERT_TRUE(model::append_json_string(cases, row.specifier));
    cases += ",";
    ASSERT_TRUE(model::append_json_string(cases, row.importer));
    cases += "]";
  }
  cases += "]";
  const std::string script = "const { resolvePath } = require(" + std::string("process.argv[1]") +
                             R"();
    const cases = JSON.parse(require('fs').readFileSync(0, 'utf8'));
    const out = cases.map(([alias, specifier, importer]) => {
      const r = resolvePath(specifier, importer, { alias, cwd: '/repo' });
      return typeof r === 'string' && r !== specifier ? r : '(none)';
    });
    process.stdout.write(out.join('\n') + '\n');
  )";
  ::setenv("NODE_ENV", "production", 1);  // no warnings about packages that are not installed
  base::ProcessRequest request{{"node", "-e", script, tool}, {}, cases, std::chrono::seconds(60)};
  Result<base::ProcessResult> ran = base::system_process_runner().run(request);
  ASSERT_TRUE(ran.has_value()) << "node is needed: " << ran.error().message;
  ASSERT_TRUE(ran->succeeded()) << ran->stderr_bytes;
  std::istringstream lines(ran->stdout_bytes);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string theirs;
    ASSERT_TRUE(std::getline(lines, theirs));
    SCOPED_TRACE(rows[i].alias + " " + rows[i].specifier + " from " + rows[i].importer);
    if (rows[i].ours.empty()) {
      EXPECT_EQ(ours[i], theirs);
    } else {
      EXPECT_EQ(ours[i], rows[i].ours);
      EXPECT_NE(ours[i], theirs) << "no longer a difference: drop it from the list above";
    }
  }
}

}  // namespace
}  // namespace aw::ts
