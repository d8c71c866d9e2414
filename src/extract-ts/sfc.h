// The script blocks of Vue and Svelte components, cut out in place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace aw::ts {

// The component's text with everything but the script bodies blanked (same length; line feeds
// and carriage returns kept), and the `lang` of the first script block that has one.
struct SfcScript {
  std::string text;
  std::optional<std::string> lang;
};

SfcScript extract_sfc_script(std::string_view file);

// The value of `name=` in a start tag's text; the name must follow white space.
std::optional<std::string> read_tag_attribute(std::string_view tag, std::string_view name);

}  // namespace aw::ts
