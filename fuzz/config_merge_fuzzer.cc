// Fuzzes the layout translation and the extends merge: every input either fails with a message
// or gives a merged object with its invariants (see merge_fuzz_check.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/testing/merge_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  aw::config::testing::check_layout_and_merge(
      std::string_view(reinterpret_cast<const char*>(data), size), [](bool ok) {
        if (!ok) {
          std::abort();
        }
      });
  return 0;
}
