// The built-in preset table.
#include "config/builtin_presets.h"

#include <array>
#include <vector>

#include "base/result.h"

namespace aw::config {

namespace {

// Turns the embedded YAML files into a table of presets named without their ".yaml" ending, builds
// it once on first use, and answers lookups by scanning it for an exact, case-sensitive name.
std::vector<BuiltinPreset> make_table() {
  std::vector<BuiltinPreset> table;
  for (const aw::EmbeddedFile& file : builtin_preset_files()) {
    std::string_view name = file.name;
    // Longer than five, so a file called just ".yaml" fails here instead of becoming a preset with
    // an empty name.
    AW_CHECK(name.size() > 5 && name.substr(name.size() - 5) == ".yaml");
    name.remove_suffix(5);
    table.push_back(BuiltinPreset{name, file.text});
  }
  return table;
}

}  // namespace

std::span<const BuiltinPreset> builtin_presets() {
  // Static because the returned span points into this vector and must outlive the call.
  static const std::vector<BuiltinPreset> kTable = make_table();
  return kTable;
}

std::optional<BuiltinPreset> find_builtin_preset(std::string_view name) {
  for (const BuiltinPreset& preset : builtin_presets()) {
    if (preset.name == name) {
      return preset;
    }
  }
  return std::nullopt;
}

bool is_framework_preset(std::string_view name) {
  constexpr std::array<std::string_view, 5> kFrameworks = {
      "nextjs", "clean-architecture", "django", "fastapi", "vertical-slices"};
  for (std::string_view f : kFrameworks) {
    if (f == name) {
      return true;
    }
  }
  return false;
}

}  // namespace aw::config
