// Fuzzes the result-document reader: any input either fails with a placed message or reads into
// a document whose compact and pretty texts read back to the same document, and whose value
// conversions (sequential and parallel) agree with its compact text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/graph_document.h"
#include "model/json_reader.h"

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = aw::model::read_graph_document_from_str(text);
  if (!doc.has_value()) {
    check(doc.error().message.find(" at line ") != std::string::npos);
    return 0;
  }
  std::string compact;
  check(aw::model::cli_write_graph_document_json(*doc, compact).has_value());
  std::string pretty;
  check(aw::model::cli_write_graph_document_json_pretty(*doc, pretty).has_value());
  for (const std::string& written : {compact, pretty}) {
    auto again = aw::model::read_graph_document_from_str(written);
    check(again.has_value());
    check(*again == *doc);
  }
  auto parsed = aw::model::parse_json(compact);
  check(parsed.has_value());
  check(aw::model::cli_graph_document_to_value(*doc) == *parsed);
  check(aw::model::graph_document_to_value_parallel(*doc, aw::model::IncludeCode::kYes) == *parsed);
  return 0;
}
