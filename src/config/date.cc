// The date parser and writer.
#include "config/date.h"

#include <fmt/format.h>

#include <chrono>

namespace aw::config {
namespace {

// Reads configuration date texts into `CalendarDate` values, writes them back as text, and ties
// both to the JSON codec. `parse_date` moves one `Cursor` left to right through year, dash, month,
// dash and day. The helpers return false once they have set the error, so the first failure
// decides the message. Both `read` overloads hand their string to `parse_date` and turn a refusal
// into a failure of their own reader with the fixed text of that error kind.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

struct Cursor {
  std::string_view text;
  std::size_t i = 0;
  bool at_end() const { return i >= text.size(); }
  // Does no bounds check: callers test `at_end()` first.
  char peek() const { return text[i]; }
  void skip_blanks() {
    while (!at_end() && is_blank(text[i])) {
      ++i;
    }
  }
};

constexpr std::int64_t kMinYear = -262143;
constexpr std::int64_t kMaxYear = 262142;

// Reads at most `max_digits` digits (0: no limit); the value saturates beyond the year range.
bool read_number(Cursor& c, std::size_t max_digits, std::int64_t& value, DateParseError& error) {
  if (c.at_end()) {
    error = DateParseError::kTooShort;
    return false;
  }
  if (!is_digit(c.peek())) {
    error = DateParseError::kInvalid;
    return false;
  }
  value = 0;
  std::size_t n = 0;
  // The digit limit only stops the reading; a further digit stays for the next step to refuse.
  // "20261-03-31" gives year 2026, and `read_dash` then meets "1" and reports an invalid
  // character.
  while (!c.at_end() && is_digit(c.peek()) && (max_digits == 0 || n < max_digits)) {
    // Growth stops once the value passes 2621420, while the digits are still consumed. A run of
    // nines stays at 9999999, which cannot overflow and still fails the year range check.
    if (value <= 10 * kMaxYear) {
      value = value * 10 + (c.peek() - '0');
    }
    ++c.i;
    ++n;
  }
  return true;
}

bool read_dash(Cursor& c, DateParseError& error) {
  c.skip_blanks();
  if (c.at_end()) {
    error = DateParseError::kTooShort;
    return false;
  }
  if (c.peek() != '-') {
    error = DateParseError::kInvalid;
    return false;
  }
  ++c.i;
  c.skip_blanks();
  return true;
}

}  // namespace

std::string_view date_parse_error_message(DateParseError error) {
  switch (error) {
    // `parse_date` itself sets only `kOutOfRange`, `kInvalid`, `kTooShort` and `kTooLong`.
    case DateParseError::kOutOfRange:
      return "input is out of range";
    case DateParseError::kImpossible:
      return "no possible date and time matching input";
    case DateParseError::kNotEnough:
      return "input is not enough for unique date and time";
    case DateParseError::kInvalid:
      return "input contains invalid characters";
    case DateParseError::kTooShort:
      return "premature end of input";
    case DateParseError::kTooLong:
      return "trailing input";
    case DateParseError::kBadFormat:
      return "bad or unsupported format string";
  }
  return "input contains invalid characters";
}

DateParse parse_date(std::string_view text) {
  DateParse out;
  Cursor c{text};
  c.skip_blanks();
  std::int64_t year = 0;
  // A sign lifts the four-digit limit and must be followed directly by a digit, as no blanks are
  // skipped after it.
  if (!c.at_end() && (c.peek() == '+' || c.peek() == '-')) {
    bool negative = c.peek() == '-';
    ++c.i;
    if (!read_number(c, 0, year, out.error)) {
      return out;
    }
    year = negative ? -year : year;
  } else if (!read_number(c, 4, year, out.error)) {
    return out;
  }
  std::int64_t month = 0;
  std::int64_t day = 0;
  if (!read_dash(c, out.error) || !read_number(c, 2, month, out.error)) {
    return out;
  }
  // Checked before the rest is read, so "2026-13" is out of range and not too short.
  if (month < 1 || month > 12) {
    out.error = DateParseError::kOutOfRange;
    return out;
  }
  if (!read_dash(c, out.error) || !read_number(c, 2, day, out.error)) {
    return out;
  }
  if (day < 1 || day > 31) {
    out.error = DateParseError::kOutOfRange;
    return out;
  }
  c.skip_blanks();
  // Trailing text is reported ahead of a year out of range, because the year is checked only after
  // the whole text has been read.
  if (!c.at_end()) {
    out.error = DateParseError::kTooLong;
    return out;
  }
  if (year < kMinYear || year > kMaxYear) {
    out.error = DateParseError::kOutOfRange;
    return out;
  }
  std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(year)),
                                  std::chrono::month(static_cast<unsigned>(month)),
                                  std::chrono::day(static_cast<unsigned>(day))};
  if (!ymd.ok()) {
    out.error = DateParseError::kOutOfRange;
    return out;
  }
  out.ok = true;
  out.date = CalendarDate{static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
                          static_cast<std::uint8_t>(day)};
  return out;
}

std::string date_text(const CalendarDate& date) {
  // These are the years `parse_date` can read without a sign; others need one to be read back.
  if (date.year >= 0 && date.year <= 9999) {
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
  }
  // The sign is written apart so that the zero padding counts digits only: year -1 becomes
  // "-0001", where padding the signed number to four would give "-001". Widening before the
  // negation keeps the lowest 32-bit year from overflowing.
  return fmt::format("{}{:04}-{:02}-{:02}", date.year < 0 ? '-' : '+',
                     date.year < 0 ? -static_cast<std::int64_t>(date.year) : date.year, date.month,
                     date.day);
}

}  // namespace aw::config

namespace aw::model {

namespace {
constexpr std::string_view kExpectedDate = "a formatted date string";
}

bool JsonCodec<config::CalendarDate>::read(JsonReader& in, config::CalendarDate& out) {
  int c = in.peek_ws();
  if (c != '"') {
    // End of input gets its own error, apart from that for a value of another kind.
    return c == -1 ? in.fail_peek(json_text::kEofValue) : in.fail_invalid_type(kExpectedDate);
  }
  in.eat();
  std::string_view s;
  if (!in.parse_string(s)) {
    return false;
  }
  config::DateParse parsed = config::parse_date(s);
  if (!parsed.ok) {
    return in.fail_here(config::date_parse_error_message(parsed.error));
  }
  // `out` is assigned only after a successful parse, so a refused text leaves the caller's date as
  // it was.
  out = parsed.date;
  return true;
}

bool JsonCodec<config::CalendarDate>::read(JsonValueReader& in,
                                           JsonValue& v,
                                           config::CalendarDate& out) {
  if (!v.is_string()) {
    return in.fail(invalid_type_message(found_text(v), kExpectedDate));
  }
  config::DateParse parsed = config::parse_date(v.as_string());
  if (!parsed.ok) {
    return in.fail(std::string(config::date_parse_error_message(parsed.error)));
  }
  out = parsed.date;
  return true;
}

}  // namespace aw::model
