// The run clock: SOURCE_DATE_EPOCH parsing, the calendar range and the timestamp form.
#include "base/clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace aw::base {
namespace {

constexpr UnixTime kNow{1'700'000'000, 123'999'999};  // 2023-11-14T22:13:20.123
constexpr std::string_view kNowText = "2023-11-14T22:13:20.123";

TEST(RunClock, SourceDateEpoch) {
  struct Case {
    std::optional<std::string_view> epoch;
    std::string_view timestamp;
  };
  const Case cases[] = {
      {"0", "1970-01-01T00:00:00.000"},
      {"-1", "1969-12-31T23:59:59.000"},
      {"+86400", "1970-01-02T00:00:00.000"},
      {"951782400", "2000-02-29T00:00:00.000"},
      {"253402300800", "+10000-01-01T00:00:00.000"},
      {"-62135596800", "0001-01-01T00:00:00.000"},
      {"-62167219201", "-0001-12-31T23:59:59.000"},
      // The last second of 262142 and the first of -262143 are inside the calendar.
      {"8210266876799", "+262142-12-31T23:59:59.000"},
      {"-8334601228800", "-262143-01-01T00:00:00.000"},
      // Everything else falls back to now, with its milliseconds.
      {std::nullopt, kNowText},
      {"", kNowText},
      {" 5", kNowText},
      {"5 ", kNowText},
      {"5.0", kNowText},
      {"+", kNowText},
      {"+-5", kNowText},
      {"0x10", kNowText},
      {"9223372036854775808", kNowText},
      {"8210266876800", kNowText},
      {"-8334601228801", kNowText},
      {"\xff", kNowText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.epoch ? std::string(*c.epoch) : std::string("(unset)"));
    EXPECT_EQ(run_clock_from(c.epoch, kNow).timestamp, c.timestamp);
  }
}

TEST(RunClock, DateIsTheUtcDayOfTheInstant) {
  EXPECT_EQ(run_clock_from("0", kNow).date, (CivilDate{1970, 1, 1}));
  EXPECT_EQ(run_clock_from("-1", kNow).date, (CivilDate{1969, 12, 31}));
  EXPECT_EQ(run_clock_from(std::nullopt, kNow).date, (CivilDate{2023, 11, 14}));
  EXPECT_EQ(format_date(CivilDate{2024, 5, 1}), "2024-05-01");
}

TEST(CivilDays, RoundTripAcrossTheWholeCalendar) {
  for (std::int64_t days = days_from_civil({kMinYear, 1, 1});
       days <= days_from_civil({kMaxYear, 12, 31}); days += 9973) {
    CivilDate date = civil_from_days(days);
    ASSERT_EQ(days_from_civil(date), days) << date.year << "-" << date.month << "-" << date.day;
  }
  EXPECT_EQ(days_from_civil({1970, 1, 1}), 0);
  EXPECT_EQ(civil_from_days(-719468), (CivilDate{0, 3, 1}));
}

}  // namespace
}  // namespace aw::base
