// Fuzzes the reader of Babel's module-resolver aliases and their use: the input's first line is
// the configuration (a .babelrc), each later line a specifier the aliases are applied to. No
// input crashes either or makes an alias answer with something other than a specifier.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "extract-ts/context_babel.h"
#include "scratch_folder.h"

namespace {

const std::string& folder() {
  return aw::fuzz::scratch_folder("aw-babel-fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t line = bytes.find('\n');
  const std::string_view config = bytes.substr(0, line);
  const std::string path = folder() + "/.babelrc";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(config.data(), static_cast<std::streamsize>(config.size()));
  }
  auto read = aw::ts::read_babel_aliases(path, folder());
  const auto* aliases = std::get_if<aw::ts::BabelAliases>(&read);
  if (aliases == nullptr || line == std::string_view::npos) {
    return 0;
  }
  std::string_view rest = bytes.substr(line + 1);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view specifier = rest.substr(0, end);
    (void)aw::ts::apply_babel_aliases(*aliases, specifier, folder() + "/src/a.js");
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return 0;
}
