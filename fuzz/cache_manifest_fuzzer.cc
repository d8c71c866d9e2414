// Fuzzes the cache manifest's strict reader: no input crashes it, and a manifest it reads is
// written to bytes that read back as the same manifest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "cli/cache/manifest.h"
#include "model/record_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto manifest = aw::model::read_json_bytes<aw::cli::cache::Manifest>(bytes);
  if (!manifest) {
    return 0;
  }
  std::string text = aw::cli::cache::manifest_file_text(*manifest);
  auto back = aw::model::read_json_bytes<aw::cli::cache::Manifest>(text);
  if (!back || !(*back == *manifest)) {
    std::abort();
  }
  return 0;
}
