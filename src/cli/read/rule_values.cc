// The rule-side value readers: declarations read by the record framework.
#include "cli/read/rule_values.h"

#include <utility>

namespace aw::cli {

using model::JsonValue;
using model::read_json_value;
using model::ValueSource;

// Converts an already parsed JSON value into one typed rule value by passing it to the record
// framework's generic reader, with the return type choosing what is read. The value is moved
// straight through, so calls share no state and a failure comes back in the Result.
Result<std::vector<IgnoredEdges>> cli_ignored_edges_list_from_value(JsonValue value) {
  return read_json_value<std::vector<IgnoredEdges>>(std::move(value));
}

Result<std::vector<RedirectedImports>> cli_redirected_imports_list_from_value(JsonValue value) {
  return read_json_value<std::vector<RedirectedImports>>(std::move(value));
}

Result<Examples> cli_examples_from_content(JsonValue content) {
  return read_json_value<Examples>(std::move(content), ValueSource::kContent);
}

// The optional in the target type is what lets null succeed; the graph lists above have none, so
// null fails there.
Result<std::optional<DependencyKindList>> cli_read_dependency_kind_list_entry_value_from_value(
    JsonValue value) {
  return read_json_value<std::optional<DependencyKindList>>(std::move(value));
}

Result<std::optional<ViaForm>> cli_read_via_form_entry_value_from_value(JsonValue value) {
  return read_json_value<std::optional<ViaForm>>(std::move(value));
}

Result<LanguageList> cli_language_list_from_content(JsonValue content) {
  return read_json_value<LanguageList>(std::move(content), ValueSource::kContent);
}

Result<model::CalendarDate> cli_expires_from_content(JsonValue content) {
  return read_json_value<model::CalendarDate>(std::move(content), ValueSource::kContent);
}

}  // namespace aw::cli
