// Leaf value types of the cache and rule documents that read like a plain JSON value but name
// themselves differently in errors, or carry a check of their own: a path text and a calendar
// date.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "model/record.h"

namespace aw::model {

// A path kept as the text it was written with; read as a JSON string, any other value failing
// "invalid type: {}, expected path string".
struct PathString : std::string {
  using std::string::string;
  PathString() = default;
  PathString(std::string text) : std::string(std::move(text)) {}  // NOLINT(implicit)
  friend bool operator==(const PathString&, const PathString&) = default;
  friend bool operator==(const PathString& a, const char* b) {
    return static_cast<const std::string&>(a) == b;
  }
};

// A calendar date: year, month (1-12), day (1-31, existing in its month).
struct CalendarDate {
  std::int32_t year = 1970;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

// Parses "year-month-day": month and day take one or two digits, the year up to four (more only
// behind an explicit sign); blanks may stand before each number, before each "-" and after the
// day. Fails with "input is out of range", "input contains invalid characters", "premature end
// of input" or "trailing input".
Result<CalendarDate> parse_calendar_date(std::string_view text);

// The date as "YYYY-MM-DD" (a year beyond four digits with its sign).
std::string calendar_date_text(const CalendarDate& date);
// The day of the run clock as the records hold it (the day a rule or known violation expires on
// is compared with it).
CalendarDate calendar_date_of(const base::CivilDate& date);

template <>
struct JsonCodec<PathString> {
  static constexpr std::string_view kExpecting = "path string";
  static bool read(JsonReader& in, PathString& out);
  static bool read(JsonValueReader& in, JsonValue& v, PathString& out);
  static void write(JsonTextWriter& w, const PathString& v) { w.string(v); }
  static JsonValue to_value(const PathString& v) { return JsonValue(std::string(v)); }
};

template <>
struct JsonCodec<CalendarDate> {
  static constexpr std::string_view kExpecting = "a formatted date string";
  static bool read(JsonReader& in, CalendarDate& out);
  static bool read(JsonValueReader& in, JsonValue& v, CalendarDate& out);
  static void write(JsonTextWriter& w, const CalendarDate& v) { w.string(calendar_date_text(v)); }
  static JsonValue to_value(const CalendarDate& v) { return JsonValue(calendar_date_text(v)); }
};

}  // namespace aw::model
