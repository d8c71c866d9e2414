// Fuzzes the architecture diff: any JSON document that reads as a result diffs against itself
// to nothing, and its diffs against an empty result render in every form.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "report/testing/bridge_diff_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto tree = aw::model::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!tree.has_value()) {
    return 0;
  }
  std::string broken = aw::report::testing::check_diff_tree(*tree);
  if (!broken.empty()) {
    std::fprintf(stderr, "%s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
