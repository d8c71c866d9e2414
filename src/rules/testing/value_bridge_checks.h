// The checks of the value bridge's fuzz target, shared with the test that replays its corpus.
#pragma once

#include <string>
#include <string_view>

#include "model/json_reader.h"
#include "model/json_writer.h"
#include "rules/bridge_request.h"
#include "rules/value_bridge.h"

namespace aw::rules::testing {

namespace internal {
// A value that a reader takes must read back, after the record is written as a value again, into
// an equal record.
template <class T, class Read, class Write>
std::string check_round_trip(const model::JsonValue& input, Read read, Write write) {
  Result<T> first = read(input);
  if (!first.has_value()) {
    return first.error().message.empty() ? "a reader failed without a message" : "";
  }
  model::JsonValue written = write(*first);
  Result<std::string> text = model::write_json_value(written, model::JsonStyle::kCompact);
  if (!text.has_value()) {
    return "a written value has no text: " + text.error().text();
  }
  Result<model::JsonValue> parsed = model::parse_json(*text);
  if (!parsed.has_value() || !(*parsed == written)) {
    return "a written value does not read back from its text: " + *text;
  }
  Result<T> again = read(written);
  if (!again.has_value()) {
    return "a written record does not read back: " + again.error().text();
  }
  if (!(*again == *first)) {
    return "a record read back differs: " + *text;
  }
  return "";
}
}  // namespace internal

// Empty when the input passes: a request reads or fails with a placed message; a JSON value read
// as a module, folder or violation fails with a sentence or round-trips.
inline std::string check_value_bridge_input(std::string_view text) {
  Result<Request> request = read_conformance_request(text);
  if (!request.has_value() && request.error().message.find(" at line ") == std::string::npos) {
    return "a request failure without a position: " + request.error().message;
  }
  Result<model::JsonValue> value = model::parse_json(text);
  if (!value.has_value()) {
    return "";
  }
  std::string failure = internal::check_round_trip<model::Module>(
      *value, [](model::JsonValue v) { return rules_module_from_value(std::move(v)); },
      [](const model::Module& m) { return rules_module_to_value(m); });
  if (failure.empty()) {
    failure = internal::check_round_trip<model::Folder>(
        *value, [](model::JsonValue v) { return rules_folder_from_value(std::move(v)); },
        [](const model::Folder& f) { return rules_folder_to_value(f); });
  }
  if (failure.empty()) {
    failure = internal::check_round_trip<model::Violation>(
        *value, [](model::JsonValue v) { return rules_violation_from_value(std::move(v)); },
        [](const model::Violation& v) { return rules_violation_to_value(v); });
  }
  return failure;
}

}  // namespace aw::rules::testing
