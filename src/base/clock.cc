// Civil-date arithmetic (Howard Hinnant's days-from-civil algorithms in 64 bits) and the run
// clock. std::chrono::year stops at +-32767, which is too short for the calendar we accept.
#include "base/clock.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/utf8.h"

namespace aw::base {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) {
    --q;
  }
  return q;
}

// Rust's i64::from_str: an optional sign, then one or more ASCII digits, nothing else.
std::optional<std::int64_t> parse_i64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  // Parse the magnitude as unsigned so that the most negative value fits.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
  if (negative) {
    if (magnitude > kMaxPositive + 1) {
      return std::nullopt;
    }
    return magnitude == kMaxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                         : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMaxPositive) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(magnitude);
}

void append_year(std::string& out, std::int64_t year) {
  char buf[32];
  int n = 0;
  if (year >= 0 && year <= 9999) {
    n = std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(year));
  } else if (year < 0) {
    n = std::snprintf(buf, sizeof buf, "-%04llu", static_cast<unsigned long long>(-year));
  } else {
    n = std::snprintf(buf, sizeof buf, "+%04lld", static_cast<long long>(year));
  }
  out.append(buf, static_cast<std::size_t>(n));
}

class SystemClock final : public Clock {
 public:
  UnixTime now_utc() const override {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    std::int64_t seconds = floor_div(nanos, 1'000'000'000);
    return UnixTime{seconds, static_cast<std::uint32_t>(nanos - seconds * 1'000'000'000)};
  }
  std::chrono::steady_clock::time_point now_monotonic() const override {
    return std::chrono::steady_clock::now();
  }
};

}  // namespace

std::int64_t days_from_civil(CivilDate date) {
  std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  std::int64_t era = floor_div(y, 400);
  std::int64_t yoe = y - era * 400;
  std::int64_t m = date.month;
  std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t days) {
  std::int64_t z = days + 719468;
  std::int64_t era = floor_div(z, 146097);
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return CivilDate{y + (m <= 2 ? 1 : 0), static_cast<unsigned>(m), static_cast<unsigned>(d)};
}

std::string format_date(CivilDate date) {
  std::string out;
  append_year(out, date.year);
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "-%02u-%02u", date.month, date.day);
  out.append(buf, static_cast<std::size_t>(n));
  return out;
}

std::string format_timestamp(UnixTime time) {
  std::int64_t days = floor_div(time.seconds, kSecondsPerDay);
  std::int64_t second_of_day = time.seconds - days * kSecondsPerDay;
  std::string out = format_date(civil_from_days(days));
  char buf[32];
  int n =
      std::snprintf(buf, sizeof buf, "T%02d:%02d:%02d.%03u", static_cast<int>(second_of_day / 3600),
                    static_cast<int>(second_of_day / 60 % 60), static_cast<int>(second_of_day % 60),
                    time.nanos / 1'000'000);
  out.append(buf, static_cast<std::size_t>(n));
  return out;
}

RunClock run_clock_from(std::optional<std::string_view> source_date_epoch, UnixTime now) {
  UnixTime instant = now;
  if (source_date_epoch && is_valid_utf8(*source_date_epoch)) {
    if (auto seconds = parse_i64(*source_date_epoch)) {
      std::int64_t days = floor_div(*seconds, kSecondsPerDay);
      static const std::int64_t kFirstDay = days_from_civil({kMinYear, 1, 1});
      static const std::int64_t kLastDay = days_from_civil({kMaxYear, 12, 31});
      if (days >= kFirstDay && days <= kLastDay) {
        instant = UnixTime{*seconds, 0};
      }
    }
  }
  RunClock clock;
  clock.instant = instant;
  clock.date = civil_from_days(floor_div(instant.seconds, kSecondsPerDay));
  clock.timestamp = format_timestamp(instant);
  return clock;
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

RunClock read_run_clock(const Clock& clock) {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  std::optional<std::string_view> epoch;
  if (value != nullptr) {
    epoch = std::string_view(value);
  }
  return run_clock_from(epoch, clock.now_utc());
}

}  // namespace aw::base
