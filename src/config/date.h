// Calendar dates of the configuration (`expires`) and the date grammar with its messages.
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
#include "model/record_leaves.h"

namespace aw::config {

// The calendar date type is shared with the result-document readers.
using model::CalendarDate;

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
