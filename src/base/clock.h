// The run clock and civil-date arithmetic over the years -262143 to 262142.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace aw::base {

// A proleptic Gregorian date in UTC.
struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1 to 12
  unsigned day = 1;    // 1 to 31
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// Seconds since 1970-01-01T00:00:00 UTC, with a fraction below one second.
struct UnixTime {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;  // 0 to 999999999
};

// The supported calendar: the dates whose year lies in [kMinYear, kMaxYear].
inline constexpr std::int64_t kMinYear = -262143;
inline constexpr std::int64_t kMaxYear = 262142;

// Days since 1970-01-01 of a date; valid for any year that fits the arithmetic.
std::int64_t days_from_civil(CivilDate date);
// The date of a day count since 1970-01-01.
CivilDate civil_from_days(std::int64_t days);

// "YYYY-MM-DDTHH:MM:SS.mmm" in UTC, milliseconds truncated. A year outside 0 to 9999 carries
// an explicit sign and at least four digits ("+10000", "-0001").
std::string format_timestamp(UnixTime time);
// "YYYY-MM-DD" with the year written as in format_timestamp.
std::string format_date(CivilDate date);

// The instant the commands take as "now" and the two forms they read it in.
struct RunClock {
  UnixTime instant;
  CivilDate date;
  std::string timestamp;
};

// The run clock from a SOURCE_DATE_EPOCH value (none when unset) and the current time: the
// value counts when it is a whole signed 64-bit decimal (optional "+" or "-", digits, nothing
// else) whose day lies in the supported calendar; otherwise `now` is used. Never fails.
RunClock run_clock_from(std::optional<std::string_view> source_date_epoch, UnixTime now);

// Where the current time comes from; tests substitute a fixed clock.
class Clock {
 public:
  virtual ~Clock() = default;
  // The current system time in UTC.
  virtual UnixTime now_utc() const = 0;
  // A monotonic instant, for measuring how long something took.
  virtual std::chrono::steady_clock::time_point now_monotonic() const = 0;
};

// The operating system's clocks. Thread-safe; lives for the whole process.
const Clock& system_clock();

// The run clock of this process: SOURCE_DATE_EPOCH from the environment, else `clock`'s time.
RunClock read_run_clock(const Clock& clock = system_clock());

}  // namespace aw::base
