// Fuzzes the guard's reading of the request file: no input crashes it, and a number it reads
// reads back from its own decimal text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "cli/guard/loop.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto value = aw::cli::guard::parse_request_time(bytes);
  if (!value) {
    return 0;
  }
  if (aw::cli::guard::parse_request_time(std::to_string(*value)) != value) {
    std::abort();
  }
  return 0;
}
