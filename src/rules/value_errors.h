// The failures of the rule engine's value readers: one error value per failure, its message one
// of the fixed sentences below, and the expectation texts that the readers name in them.
//
// Sentences:
//   invalid type       "invalid type: {found}, expected {expectation}"
//   invalid value      "invalid value: {found}, expected {expectation}"
//   invalid length     "invalid length {count}, expected {length text}"
//   unknown field      "unknown field `{key}`, expected {name list}"
//   unknown variant    "unknown variant `{word}`, expected {name list}"
//   missing field      "missing field `{key}`"
//   duplicate field    "duplicate field `{key}`"
//   word failure       "`{word}` is not a valid {vocabulary}"
//   untagged mismatch  "data did not match any variant of untagged enum {Patterns|ViaForm}"
//   empty list         kEmptyListMessage
//   date failure       one of the texts of DateFault
// The found description is model::found_text; name lists are model::name_list ("`a`",
// "`a` or `b`", "one of `a`, `b`, `c`"). A failure read from a value has no position; a failure
// of the JSON text reader carries " at line L column C" in its message.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "model/json_reader.h"
#include "model/json_value.h"
#include "model/vocabulary.h"

namespace aw::rules {

// Expectation texts of the leaf readers.
namespace expecting {
inline constexpr std::string_view kString = "a string";
inline constexpr std::string_view kBoolean = "a boolean";
inline constexpr std::string_view kSequence = "a sequence";
inline constexpr std::string_view kU32 = "u32";
inline constexpr std::string_view kU64 = "u64";
inline constexpr std::string_view kI64 = "i64";
inline constexpr std::string_view kF64 = "f64";
inline constexpr std::string_view kDate = "a formatted date string";
inline constexpr std::string_view kAnyValue = "any valid JSON value";
inline constexpr std::string_view kStringKey = "a string key";
inline constexpr std::string_view kFieldIdentifier = "field identifier";
inline constexpr std::string_view kStringOrMap = "string or map";
inline constexpr std::string_view kSingleKeyMap = "map with a single key";
inline constexpr std::string_view kUnit = "unit";
inline constexpr std::string_view kFewerElements = "fewer elements in array";
}  // namespace expecting

inline constexpr std::string_view kEmptyListMessage =
    "an empty list matches nothing (or, negated, everything); name at least one value or leave "
    "the key out";

// The kinds of a date-parsing failure, each with its text.
enum class DateFault : std::uint8_t {
  kOutOfRange,  // "input is out of range"
  kImpossible,  // "no possible date and time matching input"
  kNotEnough,   // "input is not enough for unique date and time"
  kInvalid,     // "input contains invalid characters"
  kTooShort,    // "premature end of input"
  kTooLong,     // "trailing input"
  kBadFormat,   // "bad or unsupported format string"
};
std::string_view date_fault_text(DateFault fault);

// A failure whose message is the template filled with the arguments; a template without
// arguments is the message unchanged (braces included).
Error rules_json_error_custom(std::string_view message);
template <class Arg, class... Args>
Error rules_json_error_custom(fmt::format_string<Arg, Args...> message, Arg&& arg, Args&&... args) {
  return Error{ErrorKind::kInvalidInput,
               fmt::format(message, std::forward<Arg>(arg), std::forward<Args>(args)...),
               {}};
}
// A failure whose message is the given text.
Error rules_json_error_text(std::string text);
// "`{word}` is not a valid {vocabulary}", from what a word parser hands back.
Error rules_json_error_invalid_word(const model::InvalidWord& word);
// The text of a date-parsing failure.
Error rules_json_error_from_date_parse(DateFault fault);
// The failure of a nested reading as the enclosing reader's, with the same text; a position
// that the nested failure carries stays in the text.
Error rules_json_error_from_nested(const Error& nested);
Error rules_json_error_from_nested(const model::JsonError& nested);
// "invalid type: {found}, expected {expectation}" for a borrowed or an owned value.
Error rules_json_error_invalid_type(const model::JsonValue& found, std::string_view expectation);
Error rules_json_error_invalid_type_owned(model::JsonValue found, std::string_view expectation);
// "unknown field `{key}`, expected {accepted keys as a name list}".
Error rules_json_error_unknown_field(std::string_view key,
                                     std::span<const std::string_view> accepted);
// "invalid length {count}, expected {length text}".
Error rules_json_error_invalid_length(std::size_t count, std::string_view length_text);
// "unknown variant `{word}`, expected one of `module`, `folder`, `project`".
Error rules_json_error_unknown_scope(std::string_view word);
// "missing field `{key}`" and "duplicate field `{key}`".
Error rules_json_error_missing_field(std::string_view key);
Error rules_json_error_duplicate_field(std::string_view key);

// "struct {name}" and "struct {name} with {count} element(s)".
std::string record_expectation(std::string_view name);
std::string record_length_text(std::string_view name, std::size_t key_count);

}  // namespace aw::rules
