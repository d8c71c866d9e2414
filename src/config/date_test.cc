// The date grammar, its messages and the written form.
#include "config/date.h"

#include <gtest/gtest.h>

namespace aw::config {
namespace {

// Sends a table of texts through `parse_date` and compares either the rewritten date or the error
// message with a single expected string. A second test covers message texts that the table does
// not reach.
TEST(DateTest, ParsesAndRefuses) {
  struct Case {
    std::string_view in;
    std::string_view want;  // a date text, or the message
  };
  // "2025-02-29" passes the 1..31 check and fails on the length of its month, while "2026-01-32"
  // fails at the first check; both give the same message. "2026-123-01" is invalid because a third
  // digit stands where a dash is due, but "2026-03-311" is trailing input because nothing may
  // follow the day.
  const Case cases[] = {
      {"2025-06-30", "2025-06-30"},
      {" 2026 - 3 - 1 ", "2026-03-01"},
      {"26-3-31", "0026-03-31"},
      {"+10000-01-01", "+10000-01-01"},
      {"-1-03-31", "-0001-03-31"},
      {"2024-02-29", "2024-02-29"},
      {"2025-02-29", "input is out of range"},
      {"2026-02-30", "input is out of range"},
      {"2026-13-01", "input is out of range"},
      {"2026-00-01", "input is out of range"},
      {"2026-01-32", "input is out of range"},
      {"+262143-01-01", "input is out of range"},
      {"-262143-01-01", "-262143-01-01"},
      {"+99999999999999999999999-01-01", "input is out of range"},
      {"2026/03/31", "input contains invalid characters"},
      {"x2026-03-31", "input contains invalid characters"},
      {"20261-03-31", "input contains invalid characters"},
      {"2026-123-01", "input contains invalid characters"},
      {"+-03-31", "input contains invalid characters"},
      {"", "premature end of input"},
      {"   ", "premature end of input"},
      {"2026-03", "premature end of input"},
      {"2026-03-", "premature end of input"},
      {"2026-03-31T10:00", "trailing input"},
      {"2026-03-311", "trailing input"},
      {"2026-03-31 x", "trailing input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    DateParse p = parse_date(c.in);
    // A text wrongly accepted or wrongly refused also shows up here, as a date never equals a
    // message.
    EXPECT_EQ(p.ok ? date_text(p.date) : std::string(date_parse_error_message(p.error)), c.want);
  }
}

TEST(DateTest, EveryErrorKindHasItsText) {
  // `parse_date` does not produce these three kinds, so their texts are asked for directly.
  EXPECT_EQ(date_parse_error_message(DateParseError::kImpossible),
            "no possible date and time matching input");
  EXPECT_EQ(date_parse_error_message(DateParseError::kNotEnough),
            "input is not enough for unique date and time");
  EXPECT_EQ(date_parse_error_message(DateParseError::kBadFormat),
            "bad or unsupported format string");
}

}  // namespace
}  // namespace aw::config
