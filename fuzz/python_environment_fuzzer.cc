// Fuzzes the readers of requires-python, setup.cfg, METADATA, RECORD and version texts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "extract-python/testing/python_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  aw::py::testing::environment_fuzz_one(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
