// Fuzzes the reader of the sidecar probe's answer, a JSON array of strings: no input crashes it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "extract-ts/sidecar_result_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)aw::ts::read_string_list(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
