// Where a reporter's own options come from (an override, or summary.optionsUsed.reporterOptions
// under the output-type name), the command line's collapse pattern folded into them, and the
// small readers that pick single settings out of an options object.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "report/js_value.h"
#include "report/report_options.h"

namespace aw::report {

// The options of one output type: a copy of the override when given (null included), else the
// stored entry unless it is missing or null; with a collapse pattern always an object holding
// `collapsePattern`.
std::optional<JsonValue> find_reporter_options(std::string_view name,
                                               const JsonValue* override_value,
                                               const JsonValue& result,
                                               const ReportOptions& options);

// A copy of the options' highlightFocused entry, when the options are an object that has it.
std::optional<JsonValue> read_highlight_focused(std::optional<JsonValue> options);

// Absent or null: false; a boolean: itself; else "{key} must be true or false".
Result<bool> read_boolean_option(const JsonValue& options, std::string_view key);
// Absent or null: nothing; a text: a copy; else "{key} must be a string".
Result<std::optional<std::string>> read_text_option(const JsonValue& options, std::string_view key);
// A copy of the entry when the options are an object that has the key (null stays null).
std::optional<JsonValue> get_option_value(const JsonValue* options, std::string_view key);
// The first object's entry unless absent or null, else the second's likewise.
std::optional<JsonValue> get_option_or_default(const JsonValue* first,
                                               const JsonValue* second,
                                               std::string_view key);
// Each key, '="', its value as String(), '"', joined by blanks.
std::string attributize_object(const JsonObject& attributes);
// Four blanks, the lead, the section's attributes and the tail, for a truthy section; else "".
std::string format_dot_attribute_line(const JsonValue* theme,
                                      std::string_view section,
                                      std::string_view lead,
                                      std::string_view tail);
// Empty for absent or null, the elements of an array, else the value alone.
std::vector<JsonValue> read_option_as_list(const JsonValue* options, std::string_view key);

// Whether the options are an object whose entry is the JSON true.
bool option_is_true(const std::optional<JsonValue>& options, std::string_view key);

}  // namespace aw::report
