// Fuzzes the conformance harness: requests aimed at its functions with arbitrary constructor and
// call arguments, and arbitrary request texts, either answer with one result object or fail with
// one of the two error texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rules/testing/conformance_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!aw::rules::testing::check_conformance_input(text).empty()) {
    std::abort();
  }
  return 0;
}
