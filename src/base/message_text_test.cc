// Echoed inputs are cut between characters; counted runs name each distinct item once.
#include "base/message_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace aw::base {
namespace {

TEST(MessageText, EchoedInputIsCutBetweenCharacters) {
  struct Case {
    std::string in;
    std::size_t most;
    std::string want;
  };
  const Case cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc… (1 more character)"},
      {"", 3, ""},
      // Two-byte and four-byte characters count once each and are never split.
      {"éééé", 2, "éé… (2 more characters)"},
      {"a😀b😀", 2, "a😀… (2 more characters)"},
      // An invalid byte counts as one character.
      {"\xFF\xFFx", 2, "\xFF\xFF… (1 more character)"},
      {std::string(10000, 'x'), kMostEchoedCharacters,
       std::string(200, 'x') + "… (9,800 more characters)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.substr(0, 20));
    EXPECT_EQ(echoed_input(c.in, c.most), c.want);
  }
}

TEST(MessageText, CountsAreGroupedByThousands) {
  const std::pair<std::size_t, std::string_view> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {499990, "499,990"}, {1234567, "1,234,567"}};
  for (const auto& [count, want] : cases) {
    EXPECT_EQ(grouped_count(count), want);
  }
  EXPECT_EQ(more_text(499990), "… and 499,990 more");
}

TEST(MessageText, JoinNamesEachDistinctItemOnceUpToTheBound) {
  EXPECT_EQ(join_at_most({"`a`", "`b`", "`a`"}, ", ", 10), "`a`, `b`");
  EXPECT_EQ(join_at_most({"``", "``", "``"}, ", ", 10), "``");
  EXPECT_EQ(join_at_most({"1", "2", "3", "4", "2"}, ", ", 2), "1, 2 … and 2 more");
  EXPECT_EQ(join_at_most({}, ", ", 2), "");
}

}  // namespace
}  // namespace aw::base
