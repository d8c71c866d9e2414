// Fuzzes configuration normalisation: a configuration object in, built in both layouts with and
// without --strict-compat, into a normalised configuration or one error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/testing/normalize_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  aw::config::testing::check_normalisation(text, [](bool ok) {
    if (!ok) {
      std::abort();
    }
  });
  return 0;
}
