// Fuzzes the rule engine's value bridge: conformance requests read from text, and values read as
// modules, folders and violations, which either fail with a sentence or round-trip through their
// value form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rules/testing/value_bridge_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!aw::rules::testing::check_value_bridge_input(text).empty()) {
    std::abort();
  }
  return 0;
}
