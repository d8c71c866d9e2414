// Replays the sandbox fuzzer's corpus through the public entry: every text, in each module
// form, yields a JSON object or a complete message that names the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/js/sandbox.h"
#include "config/js/testing/temp_repo.h"

namespace aw::config::js {
namespace {

// Runs each corpus file three times, as CommonJS, ES module and JSON, against one small repository
// that offers modules to load. Success and failure are both accepted; what is checked is the shape
// of the outcome.
TEST(SandboxCorpus, EveryTextEvaluatesOrFailsWithAMessage) {
  testing::TempRepo repo;
  repo.write("lib/a.cjs", "module.exports = { a: require('./b.json') };");
  repo.write("lib/b.json", "{\"b\": [1, 2]}");
  repo.write("lib/c.mjs", "export default { c: import.meta.url }; export const d = 1;");
  // The pattern maps "pkg/x" to "./s/x.js", which is not created here, so such a request resolves
  // to a file that does not exist.
  repo.write("node_modules/pkg/package.json", R"({"exports": {".": "./i.js", "./*": "./s/*.js"}})");
  repo.write("node_modules/pkg/i.js", "module.exports = 1;");
  std::filesystem::path dir = std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/js_config_fuzzer";
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    for (auto [file, kind] :
         {std::pair{"cfg.cjs", ModuleKind::kCommonJs}, std::pair{"cfg.mjs", ModuleKind::kEsModule},
          std::pair{"cfg.json", ModuleKind::kJson}}) {
      SCOPED_TRACE(entry.path().filename().string() + " as " + file);
      std::string path = repo.path(file);
      // The text is passed in directly; no cfg file is ever written to the repository.
      SandboxOutcome out =
          evaluate_sandboxed_module(path, text.str(), kind, repo.root(), kConfigurationLimits);
      if (out.ok()) {
        EXPECT_TRUE(out.module->value.is_object());
        EXPECT_EQ(out.module->files.front(), path);
      } else {
        EXPECT_EQ(out.error.path, path);
        // The message must be longer than the path plus two characters, so a bare path with a
        // short separator does not pass.
        EXPECT_GT(out.error.text().size(), path.size() + 2);
      }
    }
    ++seen;
  }
  // Without this, an empty corpus folder would pass with nothing tested.
  EXPECT_GT(seen, 0u);
}

}  // namespace
}  // namespace aw::config::js
