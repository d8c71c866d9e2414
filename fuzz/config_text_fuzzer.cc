// Fuzzes the tsconfig comment stripper and the package.json reader: places and line ends kept,
// plain JSON untouched, the manifest reader no looser than the JSON reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "extract-ts/testing/resolve_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  aw::ts::testing::check_config_text(std::string_view(reinterpret_cast<const char*>(data), size),
                                     [](bool ok) {
                                       if (!ok) {
                                         std::abort();
                                       }
                                     });
  return 0;
}
