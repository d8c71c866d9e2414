// A file compiled into the program (see cmake/Embed.cmake): its name and its whole text.
#pragma once

#include <string_view>

namespace aw {

struct EmbeddedFile {
  std::string_view name;  // the path relative to the folder it was embedded from
  std::string_view text;
};

}  // namespace aw
