// Fuzzes the readers of the configuration records: JSON text in, a record or one message out,
// and what reads writes back to the same record; the same bytes read as a TOML document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/testing/values_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  aw::config::testing::check_config_values(text, [](bool ok) {
    if (!ok) {
      std::abort();
    }
  });
  return 0;
}
