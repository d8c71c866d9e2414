// Fuzzes the PlantUML component-diagram reader: every input fails with a message or gives a
// diagram with named, bracket-free components, stereotypes and in-range arrows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rules/testing/plantuml_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  aw::rules::testing::check_plantuml_input(
      std::string_view(reinterpret_cast<const char*>(data), size), [](bool ok) {
        if (!ok) {
          std::abort();
        }
      });
  return 0;
}
