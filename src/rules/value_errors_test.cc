// The failure sentences of the value readers.
#include "rules/value_errors.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "model/json_reader.h"

namespace aw::rules {
namespace {

// A text that does not parse records a failure naming that text and yields a default JsonValue, so
// the table below is still built and its other cases still run. The check is an EXPECT because a
// fatal ASSERT cannot be used in a function that returns a value.
model::JsonValue parse(std::string_view text) {
  Result<model::JsonValue> v = model::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.has_value() ? std::move(v).value() : model::JsonValue();
}

TEST(ValueErrors, Sentences) {
  // One, two and three names take the three forms of the list: the bare name, "`name` or
  // `severity`", and "one of" with commas.
  static constexpr std::array<std::string_view, 1> kOne{"name"};
  static constexpr std::array<std::string_view, 2> kTwo{"name", "severity"};
  static constexpr std::array<std::string_view, 3> kThree{"a", "b", "c"};
  // `want` is only a view, which is enough because each expected sentence is a string literal and
  // outlives the table.
  struct Case {
    Error error;
    std::string_view want;
  };
  const Case cases[] = {
      {rules_json_error_invalid_type(parse(R"("a\"b\\c\n\u001b")"), "struct Module"),
       R"(invalid type: string "a\"b\\c\n\u{1b}", expected struct Module)"},
      {rules_json_error_invalid_type(parse("null"), expecting::kBoolean),
       "invalid type: null, expected a boolean"},
      {rules_json_error_invalid_type(parse("true"), expecting::kString),
       "invalid type: boolean `true`, expected a string"},
      {rules_json_error_invalid_type(parse("3.0"), expecting::kU64),
       "invalid type: floating point `3.0`, expected u64"},
      {rules_json_error_invalid_type(parse("1e300"), expecting::kU64),
       "invalid type: floating point `1e300`, expected u64"},
      {rules_json_error_invalid_type_owned(parse("[1]"), expecting::kString),
       "invalid type: sequence, expected a string"},
      {rules_json_error_invalid_type(parse("{}"), expecting::kSequence),
       "invalid type: map, expected a sequence"},
      {rules_json_error_invalid_type(parse("-1"), expecting::kF64),
       "invalid type: integer `-1`, expected f64"},
      {rules_json_error_unknown_field("kind", kOne), "unknown field `kind`, expected `name`"},
      {rules_json_error_unknown_field("level", kTwo),
       "unknown field `level`, expected `name` or `severity`"},
      {rules_json_error_unknown_field("d", kThree),
       "unknown field `d`, expected one of `a`, `b`, `c`"},
      {rules_json_error_invalid_length(0, "struct Module with 25 elements"),
       "invalid length 0, expected struct Module with 25 elements"},
      {rules_json_error_invalid_length(26, expecting::kFewerElements),
       "invalid length 26, expected fewer elements in array"},
      {rules_json_error_unknown_scope("Folder"),
       "unknown variant `Folder`, expected one of `module`, `folder`, `project`"},
      {rules_json_error_invalid_word(model::InvalidWord{"fatal", "severity"}),
       "`fatal` is not a valid severity"},
      {rules_json_error_missing_field("moduleCount"), "missing field `moduleCount`"},
      {rules_json_error_duplicate_field("to"), "duplicate field `to`"},
      {rules_json_error_custom("rule `{}`: {}", "r", "text"), "rule `r`: text"},
      {rules_json_error_custom("no {} here"), "no {} here"},
      {rules_json_error_text("data did not match any variant of untagged enum Patterns"),
       "data did not match any variant of untagged enum Patterns"},
      {rules_json_error_from_date_parse(DateFault::kTooLong), "trailing input"},
      {rules_json_error_from_date_parse(DateFault::kOutOfRange), "input is out of range"},
      {rules_json_error_from_nested(model::JsonError{"trailing characters", 1, 21}),
       "trailing characters at line 1 column 21"},
      {rules_json_error_from_nested(rules_json_error_missing_field("to")), "missing field `to`"},
  };
  for (const Case& c : cases) {
    // EXPECT lets the loop go on, so one run shows every sentence that differs.
    EXPECT_EQ(c.error.text(), c.want);
    // The kind must be the same whichever function made the error, including those converted from
    // a date fault or a JSON error.
    EXPECT_EQ(c.error.kind, ErrorKind::kInvalidInput);
  }
  // These helpers return plain text and have no kind to check, so they stand outside the table.
  EXPECT_EQ(record_expectation("Rule"), "struct Rule");
  // A count of 1 takes the singular "element"; 5 takes the plural.
  EXPECT_EQ(record_length_text("FolderDependent", 1), "struct FolderDependent with 1 element");
  EXPECT_EQ(record_length_text("Request", 5), "struct Request with 5 elements");
}

}  // namespace
}  // namespace aw::rules
