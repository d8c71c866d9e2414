// Differential check of the compiled view: for TypeScript sources whose imports are used as
// values, as types only, or hidden by local names, the modules that the acorn view reads under
// module commonjs equal those that the TypeScript compiler's own output requires (transpiled
// alone under Node, its imports read back by the compiler's preProcessFile).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/process.h"
#include "extract-ts/process_file.h"
#include "extract-ts/testing/extraction_fixture.h"
#include "extract-ts/testing/resolve_fixture.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::ts {
namespace {

namespace fs = std::filesystem;
using testing::FixtureTree;

// Working folder of the Node process, so that the bare script name in its arguments is found
// there. The test also looks below it for the installed typescript package before it starts
// anything.
const fs::path kTool = fs::path(AW_SOURCE_DIR) / "tests/tools/ts-preprocess";

// `name` only labels a failure. `text` is used twice, as an element of the request to the tool and
// as the content of a.ts, so both sides judge the same source.
struct Case {
  const char* name;
  const char* text;
};

// Each module name is a relative file that exists, so that every edge resolves.
const std::vector<Case> kCases = {
    {"import-equals read", "import b = require('./b');\nexport const x = b.v;\n"},
    {"import-equals called", "import c = require('./c');\nc();\n"},
    {"import-equals as a type", "import b = require('./b');\nexport let x: b.T;\n"},
    {"import-equals in typeof of a type",
     "import b = require('./b');\nexport type T = typeof b;\n"},
    {"import type equals", "import type b = require('./b');\nexport let x: b.T;\n"},
    {"import-equals hidden by a parameter",
     "import b = require('./b');\nexport function f(b: number) { return b; }\n"},
    {"import-equals hidden by a block variable",
     "import b = require('./b');\nexport function f() { { const b = 1; return b; } }\n"},
    {"import-equals inside a function",
     "import b = require('./b');\nexport function f() {\n"
     "  return b.v;\n}\n"},
    {"import-equals in a class field",
     "import b = require('./b');\nexport class K {\n"
     "  v = b.v;\n  t!: b.T;\n}\n"},
    {"import-equals exported as the module", "import b = require('./b');\nexport = b;\n"},
    {"import-equals unused", "import b = require('./b');\n"},
    {"import-equals beside a require",
     "import b = require('./b');\nconst c = require('./c');\n"
     "export const x = b.v + c;\n"},
    {"two import-equals, one a type",
     "import b = require('./b');\nimport c = require('./c');\n"
     "export const x: c.T = b.v;\n"},
    {"named import read", "import { v } from './b';\nexport const x = v;\n"},
    {"named import as a type", "import { T } from './b';\nexport let x: T;\n"},
    {"default import in an as-expression", "import D from './b';\nexport const x = 1 as D;\n"},
    {"namespace import read", "import * as n from './b';\nexport const x = n.v;\n"},
    {"side-effect import", "import './b';\n"},
    {"re-export", "export { v } from './b';\n"},
    {"type re-export", "export type { T } from './b';\n"},
};

// The table holds no expected modules, because the compiler's answer is the expectation. A new
// case needs only a row in kCases, provided that it imports nothing but ./b and ./c.
TEST(CompiledViewDifferential, SameRequiresAsTheCompilersOutput) {
  ASSERT_TRUE(fs::exists(kTool / "node_modules/typescript/package.json"))
      << "the test tool is missing: run scripts/setup-test-tools";
  // All texts travel in one JSON array, so Node starts once for the whole table. The answers carry
  // no case names and are matched to the cases by position.
  model::JsonArray sources;
  for (const Case& c : kCases) {
    sources.emplace_back(std::string(c.text));
  }
  auto request =
      model::write_json_value(model::JsonValue(std::move(sources)), model::JsonStyle::kCompact);
  ASSERT_TRUE(request.has_value());
  base::ProcessRequest req;
  // Only an unset variable falls back to the `node` found by name; one that is set but empty is
  // passed on as the program name.
  const char* node = std::getenv("ARCHWARDEN_NODE");
  req.argv = {node != nullptr ? node : "node", "transpile.js"};
  req.cwd = kTool.string();
  req.stdin_bytes = *request;
  auto run = base::system_process_runner().run(req);
  ASSERT_TRUE(run.has_value()) << run.error().message;
  ASSERT_TRUE(run->succeeded()) << run->stderr_bytes;
  auto answer = model::parse_json(run->stdout_bytes);
  ASSERT_TRUE(answer.has_value() && answer->is_array()) << run->stdout_bytes;
  // The loop below indexes the answer with the positions of kCases, so a shorter answer must stop
  // the test here.
  ASSERT_EQ(answer->as_array().size(), kCases.size());

  for (std::size_t i = 0; i < kCases.size(); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.name);
    // Sets drop order and repeats: the comparison is about which modules are required, not how
    // often or in what order.
    std::set<std::string> theirs;
    for (const auto& name : answer->as_array()[i].as_array()) {
      theirs.insert(std::string(name.as_string()));
    }
    FixtureTree tree({{"a.ts", c.text},
                      {"b.ts", "export const v = 1; export type T = 1; export default 1;"},
                      {"c.ts", "export = function c() {};"},
                      {"tsconfig.json", R"({"compilerOptions":{"module":"commonjs"}})"}});
    // A tsconfig is loaded only when the options name it, so without this text the module setting
    // of the fixture would not reach the context.
    auto p = testing::prepare(tree.root(), R"({"tsConfig":{"fileName":"tsconfig.json"}})");
    auto outcome = process_js_file("a.ts", p.context, p.settings, CodeLayerSwitch::kOff);
    ASSERT_TRUE(std::holds_alternative<ExtractedFile>(outcome));
    std::set<std::string> ours;
    for (const JsFileDependency& d : std::get<ExtractedFile>(outcome).dependencies) {
      // Even a case written with `import` must be reported as CommonJS: under module commonjs,
      // `import './b'` is compiled to `require('./b')`.
      EXPECT_EQ(d.module_system, model::ModuleSystem::kCjs) << d.module;
      ours.insert(d.module);
    }
    // An empty set is a real expectation too. For the type re-export nothing is left in the
    // output, so both sets must be empty, while the plain re-export must give ./b on both sides.
    EXPECT_EQ(ours, theirs);
  }
}

}  // namespace
}  // namespace aw::ts
