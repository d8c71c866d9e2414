// The built-in voduvovuru-zarevad preset modules: ten CommonJS files that configurations
// reach as "voduvovuru-zarevad/configs/<name>" (and through `extends`).
#pragma once

#include <span>
#include <string_view>

namespace aw::config::js {

struct BuiltinPreset {
  std::string_view file_name;  // "recommended.cjs", "rules/no-circular.cjs", ...
  std::string_view text;       // the module's CommonJS source
};

// The ten presets in their fixed order.
std::span<const BuiltinPreset> builtin_presets();

// The text of the preset with that exact file name, if any.
const BuiltinPreset* find_builtin_preset(std::string_view file_name);

}  // namespace aw::config::js
