// Fuzzes the receipt reader: any text reads or fails with a message; a receipt that reads is
// written again as the file text, which reads back to the same receipt.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/commands/history/attest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  aw::Result<aw::cli::AttestReceipt> read = aw::cli::read_attest_receipt(text);
  if (!read) {
    if (read.error().message.empty()) {
      std::abort();
    }
    return 0;
  }
  aw::Result<std::string> written = aw::cli::render_attest_receipt(*read);
  if (!written) {
    return 0;  // a text that is not valid UTF-8 inside a string is refused by the writer
  }
  aw::Result<aw::cli::AttestReceipt> again = aw::cli::read_attest_receipt(*written);
  if (!again || !(*again == *read)) {
    std::abort();
  }
  return 0;
}
