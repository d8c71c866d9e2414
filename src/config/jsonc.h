// JSON with comments and trailing commas, brought to strict JSON before it is read.
#pragma once

#include <string>
#include <string_view>

namespace aw::config {

// The text without `//` and `/* */` comments and without a comma whose next non-blank character
// closes an object or array. Strings are copied unchanged.
std::string strip_jsonc(std::string_view text);

}  // namespace aw::config
