// Fuzzes the import-linter readers: INI and TOML text always give settings or an import error,
// and the translation of whatever settings they give writes a document.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/commands/import/import_linter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace aw::cli;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool toml : {false, true}) {
    auto read = toml ? read_import_linter_toml(text, "f") : read_import_linter_ini(text, "f");
    if (const ImportLinterSettings* s = std::get_if<ImportLinterSettings>(&read)) {
      ImportLinterLayout layout;
      layout.base_folder = "/nonexistent-aw-fuzz";
      for (const std::string& name : s->root_packages) {
        layout.missing_root_packages.push_back(name);
      }
      (void)write_yaml_document(translate_import_linter_contracts(*s, layout, "f"));
    }
  }
  (void)read_ini_sections(text);
  return 0;
}
