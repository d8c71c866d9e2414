// Fuzzes the YAML-to-value conversion: every input fails with a message or gives a value that
// round-trips through JSON text; aliases and nesting stay within their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/testing/yaml_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  aw::config::testing::check_yaml_input(std::string_view(reinterpret_cast<const char*>(data), size),
                                        [](bool ok) {
                                          if (!ok) {
                                            std::abort();
                                          }
                                        });
  return 0;
}
