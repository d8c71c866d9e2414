// Fuzzes the readers of the kept evaluation and the kept report: the first byte chooses the
// pointer, the verdict or the rendered entry. No input crashes them, and what reads is written
// as compact JSON that reads back as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/read/cache_documents.h"
#include "cli/run/reporting.h"
#include "model/record_codec.h"

namespace {

template <class T, class Read>
void round_trip(std::string_view bytes, Read read) {
  auto value = read(bytes);
  if (!value) {
    return;
  }
  auto text = aw::model::write_json(*value, aw::model::JsonStyle::kCompact);
  if (!text) {
    return;
  }
  auto back = read(*text);
  if (!back || !(*back == *value)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      round_trip<aw::cli::Pointer>(bytes, aw::cli::cli_read_pointer_from_slice);
      break;
    case 1:
      round_trip<aw::cli::RenderedEntry>(bytes, aw::cli::cli_read_rendered_entry_from_slice);
      break;
    default: {
      auto verdict = aw::model::read_json_bytes<aw::cli::run::Verdict>(bytes);
      if (verdict) {
        auto text = aw::model::write_json(*verdict, aw::model::JsonStyle::kCompact);
        if (text && !aw::model::read_json_bytes<aw::cli::run::Verdict>(*text)) {
          std::abort();
        }
      }
      break;
    }
  }
  return 0;
}
