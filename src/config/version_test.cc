// Tests of version parsing and the three orders.
#include "config/version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace aw::config {
namespace {

TEST(ParseVersion, AcceptsSemanticVersionsOnly) {
  struct Case {
    std::string_view text;
    bool version;
  };
  // "1.0.0-" and "1.0.0+" fail because the part after the sign is one empty piece, and "1.0.0+a+b"
  // because a plus is no identifier character. Leading zeros in the core are accepted, while
  // 18446744073709551616 is one more than 64 bits hold.
  const Case cases[] = {
      {"1.2.3", true},        {"v1.2.3", true},         {"V1.2.3", true},
      {"01.2.3", true},       {"1.2", false},           {"1.2.3.4", false},
      {"vv1.2.3", false},     {"1.0.0-", false},        {"1.0.0+", false},
      {"1.0.0+a+b", false},   {"1.0.0-a..b", false},    {"1.0.0-a_b", false},
      {"1.0.0+build.5", true}, {"1.0.0-alpha-1", true}, {"18446744073709551616.0.0", false},
      {"1.x.3", false},       {"", false},              {"1..3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(parse_version(c.text).has_value(), c.version);
  }
  // One text covers the three outcomes for an identifier: a dash inside stays part of the text,
  // "007" is read as 7, and 25 digits remain text.
  const auto v = parse_version("v1.0.0-alpha-1.007.1234567890123456789012345+x");
  ASSERT_TRUE(v.has_value());
  ASSERT_EQ(v->pre_release.size(), 3u);
  EXPECT_EQ(v->pre_release[0], VersionIdentifier(std::string("alpha-1")));
  EXPECT_EQ(v->pre_release[1], VersionIdentifier(std::uint64_t{7}));
  EXPECT_EQ(v->pre_release[2], VersionIdentifier(std::string("1234567890123456789012345")));
}

TEST(CompareVersions, OrdersAsPeopleRead) {
  struct Case {
    std::string_view a, b;
    // The two expectations differ only where the versions tie and the bytes decide, as for
    // "01.2.3" and "1.2.3", where '0' sorts before '1'.
    Order versions, total;
  };
  const Case cases[] = {
      {"1.0.0-alpha", "1.0.0-alpha.1", Order::kLess, Order::kLess},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", Order::kLess, Order::kLess},
      {"1.0.0-2", "1.0.0-10", Order::kLess, Order::kLess},
      {"1.0.0-rc.1", "1.0.0", Order::kLess, Order::kLess},
      {"1.10.0", "1.9.2", Order::kGreater, Order::kGreater},
      {"01.2.3", "1.2.3", Order::kEqual, Order::kLess},
      {"1.2.3+a", "1.2.3+b", Order::kEqual, Order::kLess},
      {"1.0.0", "v1.0.0", Order::kEqual, Order::kLess},
      {"1.0.0-1234567890123456789012345", "1.0.0-99", Order::kGreater, Order::kGreater},
      {"release-9", "release-10", Order::kLess, Order::kLess},
      {"build", "build9", Order::kLess, Order::kLess},
      {"1.2.3", "latest", Order::kLess, Order::kLess},
      {"a01", "a1", Order::kEqual, Order::kLess},
      {"", "", Order::kEqual, Order::kEqual},
      {"x100000000000000000000001", "x99999999999999999999999", Order::kGreater, Order::kGreater},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
    EXPECT_EQ(compare_versions(c.a, c.b), c.versions);
    EXPECT_EQ(compare_versions_total(c.a, c.b), c.total);
    // Swapping the arguments must flip the result; negating works because the enumerators are -1,
    // 0 and 1.
    EXPECT_EQ(compare_versions_total(c.b, c.a), static_cast<Order>(-static_cast<int>(c.total)));
  }
  // An empty text has no runs at all, and "007" equals "7" once its zeros are stripped.
  EXPECT_EQ(natural_order("", ""), Order::kEqual);
  EXPECT_EQ(natural_order("007", "7"), Order::kEqual);
}

TEST(CompareVersions, TotalOrderSortsDeterministically) {
  std::vector<std::string> names = {"v2.0.0", "1.10.0", "1.9.2",   "1.0.0+b",
                                    "1.0.0",  "v1.0.0", "1.0.0-rc.1", "1.0.0+a"};
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return compare_versions_total(a, b) == Order::kLess;
  });
  // Four spellings of 1.0.0 tie as versions, so bytes order them: the bare text is a prefix of the
  // two with builds, and 'v' sorts after '1'. "v2.0.0" is last for its number, not for its prefix.
  const std::vector<std::string> want = {"1.0.0-rc.1", "1.0.0", "1.0.0+a", "1.0.0+b",
                                         "v1.0.0",     "1.9.2", "1.10.0",  "v2.0.0"};
  EXPECT_EQ(names, want);
}

TEST(SplitDigitRuns, CutsAtClassChanges) {
  // The two UTF-8 bytes of "é" are both non-digits, so they stay together in one run.
  const auto runs = split_digit_runs("ab12é3");
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0], (DigitRun{false, "ab"}));
  EXPECT_EQ(runs[1], (DigitRun{true, "12"}));
  EXPECT_EQ(runs[2], (DigitRun{false, "é"}));
  EXPECT_EQ(runs[3], (DigitRun{true, "3"}));
}

}  // namespace
}  // namespace aw::config
