// Fuzzes the reader of the Node sidecar's cruise result: no input crashes it, and modules it
// reads are written back to text that reads as the same modules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "extract-ts/sidecar_result_read.h"
#include "model/record_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto modules = aw::ts::read_cruise_result(bytes);
  if (!modules) {
    return 0;
  }
  auto text = aw::model::write_json(*modules, aw::model::JsonStyle::kCompact);
  if (!text) {
    return 0;  // a source that is not UTF-8 cannot be written
  }
  auto back = aw::ts::read_cruise_result("{\"modules\":" + *text + "}");
  if (!back || back->size() != modules->size()) {
    std::abort();
  }
  for (std::size_t i = 0; i < back->size(); ++i) {
    if ((*back)[i].source != (*modules)[i].source ||
        (*back)[i].dependencies.size() != (*modules)[i].dependencies.size()) {
      std::abort();
    }
  }
  return 0;
}
