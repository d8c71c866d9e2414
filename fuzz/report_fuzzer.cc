// Fuzzes the reporters: any JSON document, taken as a result tree, renders through every
// reporter without failing, the JSON outputs read back as JSON and the XML outputs as XML.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "model/json_reader.h"
#include "report/testing/render_all.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto tree = aw::model::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!tree.has_value()) {
    return 0;
  }
  std::string broken = aw::report::testing::render_all_and_check(*tree);
  if (!broken.empty()) {
    std::fprintf(stderr, "%s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
