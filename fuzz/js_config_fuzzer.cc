// Fuzzes sandboxed evaluation: any text, run as a CommonJS module, an ES module and a JSON
// expression, either yields a JSON object or fails with a complete message naming the file,
// and never crashes the host. The engine runs in this process (a child would hide its
// coverage) under small limits; texts with a quantified group are skipped, since the engine's
// regular-expression matcher cannot be interrupted in process (the public entries end such a
// run by killing the child that evaluates it).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "config/js/sandbox.h"
#include "scratch_folder.h"

namespace {

std::string g_root;

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void write(const std::string& rel, std::string_view text) {
  std::filesystem::create_directories(std::filesystem::path(g_root + "/" + rel).parent_path());
  std::ofstream(g_root + "/" + rel) << text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  g_root = aw::fuzz::scratch_folder("aw-js-fuzz");
  write("lib/a.cjs", "module.exports = { a: require('./b.json') };");
  write("lib/b.json", "{\"b\": [1, 2]}");
  write("lib/c.mjs", "export default { c: import.meta.url }; export const d = 1;");
  write("node_modules/pkg/package.json",
        "{\"exports\": {\".\": \"./i.js\", \"./*\": \"./s/*.js\"}}");
  write("node_modules/pkg/i.js", "module.exports = 1;");
  write("package.json", "{\"name\": \"root\"}");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (std::string_view nested : {")+", ")*", "){"}) {
    if (text.find(nested) != std::string::npos) {
      return 0;
    }
  }
  const aw::config::js::SandboxLimits limits{32u << 20, 1, 0};
  using aw::config::js::ModuleKind;
  struct Form {
    const char* file;
    ModuleKind kind;
  };
  for (Form form : {Form{"cfg.cjs", ModuleKind::kCommonJs}, Form{"cfg.mjs", ModuleKind::kEsModule},
                    Form{"cfg.json", ModuleKind::kJson}}) {
    std::string path = g_root + "/" + form.file;
    auto out =
        aw::config::js::evaluate_sandboxed_module_in_process(path, text, form.kind, g_root, limits);
    if (out.ok()) {
      check(out.module->value.is_object());
      check(!out.module->files.empty() && out.module->files.front() == path);
    } else {
      check(out.error.path == path);
      check(out.error.text().size() > path.size() + 2);
    }
  }
  return 0;
}
