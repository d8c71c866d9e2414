// The contract every root reader keeps on any input, shared by the fuzz target and the test that
// replays its corpus: a failure from text or bytes carries its position and one from a value
// carries none; a record read writes back to a text (and a value) that reads to the same record;
// the text and byte twins agree.
#pragma once

#include <string>
#include <string_view>

#include "cli/read/cache_documents.h"
#include "cli/read/result_readers.h"
#include "model/json_reader.h"
#include "model/record.h"
#include "report/read/conformance_request.h"
#include "report/read/tree_readers.h"

namespace aw::cli::testing {

// Whether the message ends in " at line L column C" (a found string may hold those words too).
inline bool placed(const Error& e) {
  std::string_view m = e.message;
  std::size_t at = m.rfind(" at line ");
  if (at == std::string_view::npos) {
    return false;
  }
  std::string_view rest = m.substr(at + 9);
  std::size_t space = rest.find(" column ");
  auto digits = [](std::string_view d) {
    return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return space != std::string_view::npos && digits(rest.substr(0, space)) &&
         digits(rest.substr(space + 8));
}

// Reads `data` with `read`; on success writes the record compactly and reads it back.
template <class T, class Read>
bool round_trips(std::string_view data, Read read, std::string* message = nullptr) {
  Result<T> first = read(data);
  if (!first.has_value()) {
    if (message != nullptr) {
      *message = first.error().message;
    }
    return placed(first.error());
  }
  if (message != nullptr) {
    *message = "ok";
  }
  Result<std::string> written = model::write_json(*first, model::JsonStyle::kCompact);
  if (!written.has_value()) {
    return false;
  }
  Result<T> again = read(*written);
  return again.has_value() && *again == *first;
}

template <class T>
bool value_round_trips(const model::JsonValue& v) {
  Result<T> first = model::read_json_value<T>(v);
  if (!first.has_value()) {
    return !placed(first.error());
  }
  Result<T> again = model::read_json_value<T>(model::to_json_value(*first));
  return again.has_value() && *again == *first;
}

inline bool check_result_readers(std::string_view data) {
  std::string text_message;
  std::string bytes_message;
  bool ok = round_trips<model::GraphDocument>(data, cli_read_graph_document_from_str,
                                              &text_message) &&
            round_trips<model::GraphDocument>(data, cli_read_graph_document_from_slice,
                                              &bytes_message) &&
            text_message == bytes_message &&
            round_trips<LightGraph>(data, cli_read_light_graph_from_str) &&
            round_trips<Pointer>(data, cli_read_pointer_from_slice) &&
            round_trips<RenderedEntry>(data, cli_read_rendered_entry_from_slice) &&
            round_trips<std::optional<model::Extraction>>(
                data, cli_read_optional_extraction_from_slice) &&
            round_trips<report::Request>(data, report::report_read_conformance_request_from_str);
  if (!ok) {
    return false;
  }
  Result<model::JsonValue> value = model::parse_json(data, model::JsonInput::kBytes);
  if (!value.has_value()) {
    return true;
  }
  Result<model::GraphDocument> tree = report::report_graph_document_from_value(*value);
  if (tree.has_value()) {
    Result<model::GraphDocument> again =
        report::report_graph_document_from_value(model::to_json_value(*tree));
    if (!again.has_value() || !(*again == *tree)) {
      return false;
    }
  } else if (placed(tree.error())) {
    return false;
  }
  return value_round_trips<model::Module>(*value) &&
         value_round_trips<model::Dependency>(*value) &&
         value_round_trips<model::Summary>(*value);
}

}  // namespace aw::cli::testing
