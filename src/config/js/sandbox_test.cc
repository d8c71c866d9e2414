// Evaluation of configuration modules: the module forms, the exported value's checks, the
// errors and the limits.
#include "config/js/sandbox.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "config/js/testing/temp_repo.h"
#include "model/json_writer.h"

namespace aw::config::js {
namespace {

using testing::TempRepo;

std::string compact(const model::JsonValue& v) {
  auto text = model::write_json_value(v, model::JsonStyle::kCompact);
  return text.has_value() ? *text : "<bad>";
}

std::string describe(const SandboxOutcome& out) {
  return out.ok() ? compact(out.module->value) : "error: " + out.error.text();
}

TEST(SandboxFile, ModuleFormsYieldTheirExportedObject) {
  struct Case {
    std::string_view name, file, text, want;
  };
  const Case cases[] = {
      {"cjs", ".voduvovuru-zarevad.cjs", "module.exports = { forbidden: [{ name: 'a' }] };",
       R"({"forbidden":[{"name":"a"}]})"},
      {"js decided by text", ".voduvovuru-zarevad.js", "exports.x = 1; exports.y = [1.5, 'z'];",
       R"({"x":1,"y":[1.5,"z"]})"},
      {"mjs default", ".voduvovuru-zarevad.mjs", "export default { a: { b: null } };",
       R"({"a":{"b":null}})"},
      {"js with export line", "c.js", "const o = { k: 2 };\n\texport default o;", R"({"k":2})"},
      {"never assigns", "n.cjs", "const unused = 1;", "{}"},
      {"empty cjs", "e.cjs", "", "{}"},
      {"json5 text", "x.json5", "// c\n{ a: 1, 'b': [2,], }", R"({"a":1,"b":[2]})"},
      {"import meta", "m.mjs",
       "export default { u: import.meta.url.startsWith('file:///'), "
       "d: import.meta.dirname.length > 0, f: import.meta.filename.endsWith('/m.mjs') };",
       R"({"u":true,"d":true,"f":true})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo repo;
    std::string file = repo.write(c.file, c.text);
    EXPECT_EQ(describe(evaluate_sandboxed_file(file, repo.root(), kConfigurationLimits)), c.want);
  }
}

TEST(SandboxFile, NotAnObjectNamesTheType) {
  struct Case {
    std::string_view file, text, what;
  };
  const Case cases[] = {
      {"a.cjs", "module.exports = [1];", "Array"},
      {"b.cjs", "module.exports = () => 1;", "Function"},
      {"c.cjs", "module.exports = function () {};", "Constructor"},
      {"d.mjs", "export const x = 1;", "Undefined"},
      {"e.json", "[1, 2]", "Array"},
      {"f.json", "'text'", "String"},
      {"g.cjs", "module.exports = 1.5;", "Float"},
      {"h.cjs", "module.exports = 3;", "Int"},
      {"i.cjs", "module.exports = null;", "Null"},
      {"j.cjs", "module.exports = { toJSON() { return undefined; } };", "undefined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempRepo repo;
    std::string file = repo.write(c.file, c.text);
    SandboxOutcome out = evaluate_sandboxed_file(file, repo.root(), kConfigurationLimits);
    ASSERT_FALSE(out.ok()) << describe(out);
    EXPECT_EQ(out.error.text(),
              file + ": the configuration is not a JSON-shaped object (" + std::string(c.what) + ")");
  }
}

}  // namespace
}  // namespace aw::config::js
