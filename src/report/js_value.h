// JavaScript's reading of JSON values, as the reporters need it: truthiness, String(), Number(),
// the plainer value text, UTF-16 string order and length, padding, String.prototype.replace with a
// text pattern, path lookups and object spread. Optional values are pointers: nullptr is absent
// (JavaScript's undefined), which differs from a JSON null. Nothing here fails.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/json_value.h"
#include "model/step_path.h"

namespace aw::report {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

// The member `key` of an object; absent when the holder is absent, not an object or lacks it.
const JsonValue* member(const JsonValue* holder, std::string_view key);
// A chain of member lookups; absent as soon as one step is.
const JsonValue* member_path(const JsonValue* holder, std::initializer_list<std::string_view> keys);
// The value as an array, or nullptr when it is absent or of another kind.
const JsonArray* as_array(const JsonValue* value);
// The size of a list without making the elements of one held as a step path; nullopt when the
// value is absent or no array.
std::optional<std::size_t> list_size(const JsonValue* value);
// Calls step(i, name) for each entry of a list of steps (a `cycle`, a `via`), in order: name is
// the entry's `name` member (nullptr when absent), or for a list held as a step path, the step's
// name as a string value. False, with no call, when the value is absent or no array.
template <class Step>
bool for_each_step_name(const JsonValue* list, Step&& step) {
  if (list == nullptr || !list->is_array()) {
    return false;
  }
  if (const model::StepPath* path = list->as_path()) {
    for (std::size_t i = 0; i < path->size(); ++i) {
      const JsonValue name(path->name(i));
      step(i, &name);
    }
    return true;
  }
  const JsonArray& items = list->as_array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    step(i, member(&items[i], "name"));
  }
  return true;
}
// The value's text when it is a JSON string.
std::optional<std::string_view> as_string(const JsonValue* value);

// Falsy: absent, null, false, 0, -0, NaN and the empty string; everything else is truthy.
bool is_js_truthy(const JsonValue* value);
// The truthiness and, for a number, its value as a double.
std::pair<bool, std::optional<double>> js_truthiness_with_number(const JsonValue* value);

// JavaScript's String(value): "undefined", "null", numbers as Number::toString, arrays joined
// with "," (null elements empty, nested arrays flattened), objects "[object Object]".
std::string js_value_to_string(const JsonValue* value);

// The plainer text of names and counts: strings unchanged, whole numbers below 1e21 with all
// their digits, other numbers in shortest form without "+" in the exponent, other values as
// compact JSON; "undefined" when absent.
std::string value_to_text(const JsonValue* value);

// JavaScript's Number(value) and StringToNumber.
double js_value_to_number(const JsonValue* value);
double js_string_to_number(std::string_view text);

// A non-negative whole JSON number written without fraction or exponent, else nothing.
std::optional<std::uint64_t> whole_count(const JsonValue* value);
// whole_count, or 0.
std::uint64_t count_or_zero(const JsonValue* value);

// Text order by UTF-16 code units, read straight from UTF-8; a proper prefix is smaller.
std::strong_ordering compare_js_strings(std::string_view a, std::string_view b);
// -1, 0 or 1 by compare_js_strings.
int compare_utf16(std::string_view a, std::string_view b);
// The number of UTF-16 code units of a UTF-8 text.
std::size_t utf16_length(std::string_view text);

// padStart and padEnd with blanks to a UTF-16 width.
std::string js_pad_start(std::string_view text, std::size_t width);
std::string js_pad_end(std::string_view text, std::size_t width);

// What String.prototype.replace puts for a match of `pattern` between `before` and `after`:
// the replacement with $$, $&, $` and $' expanded, appended to `out`. A text made in pieces
// may be expanded piece by piece where no piece but the last ends in "$".
void append_js_replacement(std::string& out,
                           std::string_view replacement,
                           std::string_view before,
                           std::string_view pattern,
                           std::string_view after);

// The value at a path such as "rules[0].severity" when it is truthy; absent otherwise.
std::optional<JsonValue> get_truthy_value_at_path(const JsonValue* value, std::string_view path);

// JavaScript's {...a, ...b}.
JsonValue merge_json_objects(const JsonValue* first, const JsonValue* second);

// An independent copy that keeps every kind and member order.
JsonValue report_json_value_to_value(const JsonValue& value);
JsonValue json_array_to_value(const JsonArray& values);

// "-" and the digits of a negative 64-bit number.
std::string negative_integer_text(std::int64_t value);

// The compact JSON text of a value; strings that are not UTF-8 are written as they are.
std::string compact_json(const JsonValue& value);
// The pretty JSON text (two blanks per level) without a final line feed.
std::string pretty_json(const JsonValue& value);

}  // namespace aw::report
