// The path text, calendar date and their codecs.
#include "model/record_leaves.h"

#include <chrono>
#include <cstdio>

namespace aw::model {

namespace {

// These texts reach the caller word for word through parse_calendar_date, so changing one changes
// the reader's error messages.
constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kTooShort = "premature end of input";
constexpr std::string_view kTrailing = "trailing input";
// The widest year a date keeps; beyond it a year is out of range.
constexpr std::int64_t kMaxYear = 262143;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the date text; each step reports the first fault it meets.
struct DateScanner {
  std::string_view s;
  std::size_t i = 0;
  // Written by fault_with, and read by parse_calendar_date after a step has returned false.
  std::string_view fault;

  void blanks() {
    while (i < s.size() && is_blank(s[i])) {
      ++i;
    }
  }
  bool fault_with(std::string_view m) {
    fault = m;
    return false;
  }
  // Up to `max` digits (at least one), after blanks.
  bool number(std::size_t max, std::int64_t& out) {
    blanks();
    if (i == s.size()) {
      return fault_with(kTooShort);
    }
    if (!is_digit(s[i])) {
      return fault_with(kInvalid);
    }
    out = 0;
    std::size_t n = 0;
    while (i < s.size() && n < max && is_digit(s[i])) {
      // Tested before the multiplication, so a long signed run of digits stops before it can
      // overflow. A value of 2621430 still passes and takes one more digit, while 2621431 fails
      // here. A year such as 262144 gets through and is refused by the range check in
      // parse_calendar_date.
      if (out > (kMaxYear * 10)) {
        return fault_with(kOutOfRange);
      }
      out = out * 10 + (s[i] - '0');
      ++i;
      ++n;
    }
    return true;
  }
  // After a sign the digits may run to the end of the text. Blanks may follow the sign, since
  // number skips them, so "+ 12345" gives 12345.
  bool year(std::int64_t& out) {
    blanks();
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      bool negative = s[i] == '-';
      ++i;
      if (!number(s.size(), out)) {
        return false;
      }
      if (negative) {
        out = -out;
      }
      return true;
    }
    // Without a sign the scan stops after four digits. For "12345-01-01" the year is 1234, and
    // dash then meets the 5 and fails with invalid characters.
    return number(4, out);
  }
  bool dash() {
    blanks();
    if (i == s.size()) {
      return fault_with(kTooShort);
    }
    if (s[i] != '-') {
      return fault_with(kInvalid);
    }
    ++i;
    return true;
  }
};

}  // namespace

Result<CalendarDate> parse_calendar_date(std::string_view text) {
  DateScanner in{text, 0, {}};
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::int64_t day = 0;
  // The chain stops at the first step that fails, so the fault reported belongs to the earliest
  // bad part of the text.
  if (!in.year(year) || !in.dash() || !in.number(2, month) || !in.dash() ||
      !in.number(2, day)) {
    return fail(std::string(in.fault));
  }
  in.blanks();
  if (in.i != text.size()) {
    return fail(std::string(kTrailing));
  }
  if (year < -kMaxYear || year > kMaxYear || month < 1 || month > 12 || day < 1 || day > 31) {
    return fail(std::string(kOutOfRange));
  }
  std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(year)),
                                  std::chrono::month(static_cast<unsigned>(month)),
                                  std::chrono::day(static_cast<unsigned>(day))};
  // The check above allows day 31 in any month; this one refuses days the month lacks, such as
  // 2023-04-31.
  if (!ymd.ok()) {
    return fail(std::string(kOutOfRange));
  }
  return CalendarDate{static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
                      static_cast<std::uint8_t>(day)};
}

// Copies the fields with narrowing casts and none of the parser's checks, so the date passed in
// must already be valid.
CalendarDate calendar_date_of(const base::CivilDate& date) {
  return CalendarDate{static_cast<std::int32_t>(date.year), static_cast<std::uint8_t>(date.month),
                      static_cast<std::uint8_t>(date.day)};
}

std::string calendar_date_text(const CalendarDate& date) {
  char buf[32];
  if (date.year >= 0 && date.year <= 9999) {
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", date.year, unsigned{date.month},
                  unsigned{date.day});
  } else {
    // The width of five counts the sign: -5 becomes "-0005" and 12345 becomes "+12345". The parser
    // needs that sign to take more than four year digits.
    std::snprintf(buf, sizeof buf, "%+05d-%02u-%02u", date.year, unsigned{date.month},
                  unsigned{date.day});
  }
  return buf;
}

bool JsonCodec<PathString>::read(JsonReader& in, PathString& out) {
  int c = in.peek_ws();
  if (c != '"') {
    return c == -1 ? in.fail_peek(json_text::kEofValue) : in.fail_invalid_type(kExpecting);
  }
  // The opening quote is consumed here, before parse_string reads the rest.
  in.eat();
  std::string_view s;
  if (!in.parse_string(s)) {
    return false;
  }
  // Copies the characters, because s is just a view.
  out.assign(s);
  return true;
}

bool JsonCodec<PathString>::read(JsonValueReader& in, JsonValue& v, PathString& out) {
  if (!v.is_string()) {
    return in.fail(invalid_type_message(found_text(v), kExpecting));
  }
  out.assign(v.as_string());
  return true;
}

bool JsonCodec<CalendarDate>::read(JsonReader& in, CalendarDate& out) {
  int c = in.peek_ws();
  if (c != '"') {
    return c == -1 ? in.fail_peek(json_text::kEofValue) : in.fail_invalid_type(kExpecting);
  }
  in.eat();
  std::string_view s;
  if (!in.parse_string(s)) {
    return false;
  }
  Result<CalendarDate> date = parse_calendar_date(s);
  if (!date.has_value()) {
    return in.fail_unplaced(date.error().message);
  }
  // Assigned after the parse has succeeded, so a bad date leaves out as it was.
  out = *date;
  return true;
}

bool JsonCodec<CalendarDate>::read(JsonValueReader& in, JsonValue& v, CalendarDate& out) {
  if (!v.is_string()) {
    return in.fail(invalid_type_message(found_text(v), kExpecting));
  }
  Result<CalendarDate> date = parse_calendar_date(v.as_string());
  if (!date.has_value()) {
    // A placed read names what the key allows rather than how the text failed.
    return in.fail(in.placed ? invalid_value_message(found_text(v), kExpecting)
                             : date.error().message);
  }
  out = *date;
  return true;
}

}  // namespace aw::model
