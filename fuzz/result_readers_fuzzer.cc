// Fuzzes the root readers of the result document and of the command layer's own files, from
// text, bytes and parsed values: any input either fails with a message placed as its family
// places it, or reads into records whose written form reads back to the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/read/testing/reader_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!aw::cli::testing::check_result_readers(text)) {
    std::abort();
  }
  return 0;
}
