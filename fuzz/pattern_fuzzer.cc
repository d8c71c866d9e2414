// Fuzzes the pattern dialect: translation, compilation, matching with backreferences, captures
// and their substitution never crash and agree with one another (see check_pattern_input).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/testing/pattern_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  aw::config::testing::check_pattern_input(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
