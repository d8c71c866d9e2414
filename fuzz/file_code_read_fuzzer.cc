// Fuzzes the readers of kept code records: any kept value reads alike through both readers and,
// when it reads, survives writing back; any source's walked record reads back equal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "extract-ts/testing/file_code_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  aw::ts::testing::file_code_fuzz_one(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
