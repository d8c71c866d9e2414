// The built-in voduvovuru-zarevad preset modules, compiled into the program from
// src/config/js/presets/. The three composite presets require the rule files with relative
// specifiers, which the resolver keeps inside the preset prefix.
#include "config/js/presets.h"

#include <vector>

#include "base/embedded_file.h"

namespace aw::config::js {

std::span<const aw::EmbeddedFile> builtin_preset_module_files();

namespace {

std::vector<BuiltinPreset> make_table() {
  std::vector<BuiltinPreset> table;
  for (const aw::EmbeddedFile& file : builtin_preset_module_files()) {
    table.push_back(BuiltinPreset{file.name, file.text});
  }
  return table;
}

const std::vector<BuiltinPreset>& table() {
  static const std::vector<BuiltinPreset> kTable = make_table();
  return kTable;
}

}  // namespace

std::span<const BuiltinPreset> builtin_presets() {
  return table();
}

const BuiltinPreset* find_builtin_preset(std::string_view file_name) {
  for (const BuiltinPreset& preset : table()) {
    if (preset.file_name == file_name) {
      return &preset;
    }
  }
  return nullptr;
}

}  // namespace aw::config::js
