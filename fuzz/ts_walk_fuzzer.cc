// Fuzzes the JavaScript and TypeScript parse and walk: arbitrary text, read as each source type
// and walked in each of the three views, never crashes and gives spans inside the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "extract-ts/testing/walk_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  aw::ts::testing::walk_fuzz_one(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
