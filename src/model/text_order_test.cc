// Tests of the user-facing text order.
#include "model/text_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace aw::model {
namespace {

TEST(LocaleCompare, OrdersPairs) {
  struct Case {
    std::string_view less, greater;
  };
  const Case cases[] = {
      {"a", "B"},
      {"a", "A"},
      {"abc", "ABC"},
      {"aB", "Ab"},  // the first upper-case position decides the second pass
      {"_x", "-x"},
      {"0", "z"},
      {" ", "a"},
      {"\t", " "},
      {"a", "ab"},
      {"10", "9"},
      {"$", "0"},
      {"~", "$"},
      {"z", "\xC3\xA9"},         // é comes after every table character
      {"a", "\xC3\x84"},         // Ä
      {"\xC3\xA9", "\xC3\xBC"},  // é before ü by code point
      {"\x01", "\x02"},          // outside the table: by code point
      {"z", "\x01"},
      {"\xC3\xA9", "\xFF"},      // invalid byte reads as U+FFFD
      {"\xEF\xBF\xBD", "\xFF"},  // same key as U+FFFD: bytes decide
      {"src/a.ts", "src/B.ts"},
      {"src-a", "src/a"},  // hyphen-minus ranks before solidus
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.less) + " < " + std::string(c.greater));
    EXPECT_TRUE(locale_compare(c.less, c.greater) < 0);
    EXPECT_TRUE(locale_compare(c.greater, c.less) > 0);
  }
  EXPECT_TRUE(locale_compare("Ab", "Ab") == 0);
  EXPECT_TRUE(locale_compare("", "") == 0);
}

TEST(LocaleCompare, StableSortKeepsOrderOfEqualTexts) {
  std::vector<std::string> texts = {"b", "B", "a", "_", "A", "a"};
  std::stable_sort(texts.begin(), texts.end(), LocaleLess{});
  EXPECT_EQ(texts, (std::vector<std::string>{"_", "a", "a", "A", "b", "B"}));
}

}  // namespace
}  // namespace aw::model
