// The sources only the Node sidecar reads, and the texts that name them.
#pragma once

#include <string>
#include <string_view>

namespace aw::ts {

// Whether a path is a CoffeeScript or LiveScript source (".ls", ".csx", ".cjsx", ".coffee",
// ".litcoffee", ".coffee.md"; lower case only).
bool is_sidecar_source_path(std::string_view path);

// The warning for such a source while the sidecar is off, with the .csx hint when it applies.
std::string needs_sidecar_warning(std::string_view path);

// The hint that a .csx file may be a C# script; empty for every other extension.
std::string csx_hint(std::string_view path);

}  // namespace aw::ts
