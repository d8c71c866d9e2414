// The built-in presets that an `extends` entry names as "archwarden:<name>": YAML texts in the
// native layout, compiled into the program from src/config/presets/.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "base/embedded_file.h"

namespace aw::config {

// The preset files in table order ("recommended.yaml", "typescript.yaml", ...).
std::span<const aw::EmbeddedFile> builtin_preset_files();

struct BuiltinPreset {
  std::string_view name;  // "recommended", "typescript", ...
  std::string_view text;  // its YAML text
};

// The nine presets in table order.
std::span<const BuiltinPreset> builtin_presets();

// The preset of exactly that name, if any.
std::optional<BuiltinPreset> find_builtin_preset(std::string_view name);

// True for the presets that hold framework opinions rather than language defaults: "nextjs",
// "clean-architecture", "django", "fastapi", "vertical-slices".
bool is_framework_preset(std::string_view name);

}  // namespace aw::config
