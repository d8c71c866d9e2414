// What must hold for any input of the reporter bridge and of the architecture diff; shared by
// their fuzz targets and the replay of their corpora. Each returns the first broken
// expectation, or an empty text.
#pragma once

#include <string>
#include <string_view>

#include "model/json_reader.h"
#include "report/conformance.h"
#include "report/diff.h"
#include "report/read/tree_readers.h"

namespace aw::report::testing {

// A request text answers with one {"result": ...} object or fails with one of the two texts.
inline std::string check_bridge_request(std::string_view text) {
  auto answer = answer_conformance_request(text);
  if (auto* error = std::get_if<ConformanceError>(&answer)) {
    std::string shown = rules::display_conformance_error(*error);
    if (!shown.starts_with("argument 0: not a request: ") && !shown.ends_with(": not ported")) {
      return "unexpected error text: " + shown;
    }
    return "";
  }
  auto value = model::parse_json(std::get<std::string>(answer));
  if (!value.has_value() || !value->is_object() || value->as_object().size() != 1 ||
      value->as_object().find("result") == nullptr) {
    return "the answer is not one result object";
  }
  return "";
}

// A tree that reads as a result document diffs against itself to nothing, and every diff of it
// renders in the three forms, the json one reading back.
inline std::string check_diff_tree(const model::JsonValue& tree) {
  auto document = report_graph_document_from_value(tree);
  if (!document.has_value()) {
    return "";
  }
  const model::GraphDocument empty;
  ArchitectureDiff same = compute_architecture_diff(*document, *document);
  if (!same.added_edges.empty() || !same.removed_edges.empty() || !same.new_violations.empty() ||
      !same.resolved_violations.empty() || !same.ratchets.empty()) {
    return "a document differs from itself";
  }
  for (const ArchitectureDiff& diff : {same, compute_architecture_diff(*document, empty),
                                       compute_architecture_diff(empty, *document)}) {
    for (std::string_view form : {"json", "agent", "markdown"}) {
      auto text = render_architecture_diff(form, diff);
      if (!text.has_value()) {
        return std::string(form) + " failed: " + text.error().message;
      }
      if (form == "json" && !model::parse_json(*text).has_value()) {
        return "the json form does not read back";
      }
    }
  }
  return "";
}

}  // namespace aw::report::testing
