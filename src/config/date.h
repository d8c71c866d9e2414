// Calendar dates of the configuration (`expires`), their parser and their JSON form.
//
// Grammar of a date text (blanks are ASCII white space):
//   date  := blank* year blank* "-" blank* month blank* "-" blank* day blank*
//   year  := digit{1,4} | ("+" | "-") digit+
//   month := digit{1,2}
//   day   := digit{1,2}
// The month lies in 1..12, the day in 1..31 and in its month of the proleptic Gregorian
// calendar, and the year in -262143..262142.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "model/json_reader.h"
#include "model/json_value.h"
#include "model/json_writer.h"
#include "model/record.h"

namespace aw::config {

struct CalendarDate {
  std::int32_t year = 1970;
  std::uint8_t month = 1;
  std::uint8_t day = 1;

  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
  friend auto operator<=>(const CalendarDate&, const CalendarDate&) = default;
};

// Why a date text was refused; each kind has one fixed message.
enum class DateParseError : std::uint8_t {
  kOutOfRange,
  kImpossible,
  kNotEnough,
  kInvalid,
  kTooShort,
  kTooLong,
  kBadFormat,
};

// "input is out of range", "premature end of input", "trailing input", ...
std::string_view date_parse_error_message(DateParseError error);

// Parses a date text by the grammar above.
struct DateParse {
  bool ok = false;
  CalendarDate date;
  DateParseError error = DateParseError::kInvalid;
};
DateParse parse_date(std::string_view text);

// The date as year-month-day: a four-digit year, or its sign and at least four digits outside
// 0..9999 (+10000-01-01, -0001-03-31).
std::string date_text(const CalendarDate& date);

}  // namespace aw::config

namespace aw::model {

// A date is read from a string ("a formatted date string" for any other kind) and written as
// its year-month-day text.
template <>
struct JsonCodec<config::CalendarDate> {
  static bool read(JsonReader& in, config::CalendarDate& out);
  static bool read(JsonValueReader& in, JsonValue& v, config::CalendarDate& out);
  static void write(JsonTextWriter& w, const config::CalendarDate& v) {
    w.string(config::date_text(v));
  }
  static JsonValue to_value(const config::CalendarDate& v) {
    return JsonValue(config::date_text(v));
  }
};

}  // namespace aw::model
