// Fuzzes the release snapshot reader: arbitrary text never crashes, and a snapshot it reads
// (with finite numbers) writes to a text that reads back as the same snapshot.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/commands/history/snapshot_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto snapshot = aw::cli::read_snapshot_text("fuzz.json", text);
  if (!snapshot.has_value()) {
    return 0;
  }
  for (const auto* map : {&snapshot->instability, &snapshot->project_instability}) {
    for (const auto& [key, value] : *map) {
      if (!std::isfinite(value)) {
        return 0;  // written as null, which is no number to read back
      }
    }
  }
  const std::string written = aw::cli::write_snapshot_json(*snapshot);
  auto back = aw::cli::read_snapshot_text("fuzz.json", written);
  if (!back.has_value() || !(*back == *snapshot)) {
    std::abort();
  }
  return 0;
}
