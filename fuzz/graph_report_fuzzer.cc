// Fuzzes the graph and diagram reporters and the plantuml options reader: any JSON document,
// taken as a result tree and as reporter options, renders without failing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "model/json_reader.h"
#include "report/testing/render_graphs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto tree = aw::model::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!tree.has_value()) {
    return 0;
  }
  std::string broken = aw::report::testing::render_graphs_and_check(*tree);
  if (!broken.empty()) {
    std::fprintf(stderr, "%s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
