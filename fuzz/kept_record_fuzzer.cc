// Fuzzes the kept-record reader: arbitrary text never crashes, and a record it reads writes
// back to a text that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "extract-dotnet/source/facts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto kept =
      aw::dotnet::read_kept_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!kept) {
    return 0;
  }
  auto text = aw::dotnet::write_kept_record(*kept);
  if (!text) {
    return 0;  // a warning path that is not UTF-8
  }
  auto back = aw::dotnet::read_kept_text(*text);
  if (!back || !(*back == *kept)) {
    std::abort();
  }
  return 0;
}
