/*
 * Checks the text helpers where the ASCII and the Unicode sense part ways, and at the bytes next
 * to their ranges. Trimming is driven by a table: each row holds one text and what each of the
 * four trimming functions must make of it.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace aw::base {
namespace {

TEST(Text, AsciiCaseLeavesEveryOtherByte) {
  EXPECT_EQ(ascii_lower("Src/Ünï.CS"), "src/Ünï.cs");
  // '@' and '[' stand right before 'A' and right after 'Z', so a range one too wide would change
  // them.
  EXPECT_EQ(ascii_lower('@'), '@');
  EXPECT_EQ(ascii_lower('['), '[');
  EXPECT_TRUE(equals_ignoring_ascii_case("Content-Length", "content-length"));
  // Both letters take two bytes in UTF-8, so the bytes decide here, not the length.
  EXPECT_FALSE(equals_ignoring_ascii_case("É", "é"));
  EXPECT_FALSE(equals_ignoring_ascii_case("ab", "abc"));
}

TEST(Text, Trimming) {
  struct Case {
    std::string_view text, ascii, unicode, start, end;
  };
  const Case cases[] = {
      {"", "", "", "", ""},
      {" \t\r\n\f\v", "", "", "", ""},
      {"\xC2\xA0 a b\xE3\x80\x80", "\xC2\xA0 a b\xE3\x80\x80", "a b", "a b\xE3\x80\x80",
       "\xC2\xA0 a b"},
      // A byte that begins no valid sequence ends the trimming on its side.
      {" \x80 a \xFF ", "\x80 a \xFF", "\x80 a \xFF", "\x80 a \xFF ", " \x80 a \xFF"},
      // U+FEFF is no White_Space; U+0085 is.
      {"\xEF\xBB\xBFx\xC2\x85", "\xEF\xBB\xBFx\xC2\x85", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx\xC2\x85",
       "\xEF\xBB\xBFx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_ascii_white_space(c.text), c.ascii) << c.text;
    EXPECT_EQ(trim_unicode_white_space(c.text), c.unicode) << c.text;
    EXPECT_EQ(trim_unicode_white_space_start(c.text), c.start) << c.text;
    EXPECT_EQ(trim_unicode_white_space_end(c.text), c.end) << c.text;
  }
}

}  // namespace
}  // namespace aw::base
