// Fuzzes the reader of the guard's record: no input crashes it, and a record it reads is
// written to text that reads back as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/guard/findings.h"
#include "model/record_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto findings = aw::cli::guard::parse_findings(bytes);
  if (!findings) {
    return 0;
  }
  auto text = aw::model::write_json(*findings, aw::model::JsonStyle::kPretty);
  if (!text) {
    return 0;  // a text of invalid UTF-8 read as escapes cannot be written back
  }
  auto back = aw::cli::guard::parse_findings(*text);
  if (!back || !(*back == *findings)) {
    std::abort();
  }
  return 0;
}
