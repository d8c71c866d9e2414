// Terminal styles, percentages and wrapping.
#include "report/style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace aw::report {
namespace {

// Pins the exact bytes of the styling, percentage and wrapping functions, mostly through tables of
// input and expected text. The environment check is the one test that touches process-wide state:
// it changes NO_COLOR and puts the earlier value back at the end. Loops name the current row in a
// trace, so a failure shows which input caused it.
TEST(Style, Paint) {
  EXPECT_EQ(paint(TextStyle::kDim, "x", Color::kOn), "\x1b[2mx\x1b[22m");
  EXPECT_EQ(paint(TextStyle::kRed, "x", Color::kOn), "\x1b[31mx\x1b[39m");
  EXPECT_EQ(paint(TextStyle::kUnderline, "x", Color::kOn), "\x1b[4mx\x1b[24m");
  EXPECT_EQ(paint(TextStyle::kRed, "x", Color::kOff), "x");
  EXPECT_EQ(paint(std::nullopt, "x", Color::kOn), "x");
}

TEST(Style, ColourFollowsTheTerminalAndNoColor) {
  struct Case {
    ColorChoice choice;
    bool terminal;
    bool no_color;
    std::string_view target;
    Color want;
  };
  // The fifth row shows that an explicit request outranks NO_COLOR; the sixth shows that a file
  // target outranks that request.
  const Case cases[] = {
      {ColorChoice::kAuto, true, false, "-", Color::kOn},
      {ColorChoice::kAuto, true, true, "-", Color::kOff},
      {ColorChoice::kAuto, false, false, "-", Color::kOff},
      {ColorChoice::kAuto, true, false, "report.txt", Color::kOff},
      {ColorChoice::kAlways, false, true, "-", Color::kOn},
      {ColorChoice::kAlways, true, false, "out.txt", Color::kOff},
      {ColorChoice::kNever, true, false, "-", Color::kOff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.choice)) + std::string(c.target));
    EXPECT_EQ(report_color(c.choice, c.terminal, c.no_color, c.target), c.want);
  }
  const char* before = std::getenv("NO_COLOR");
  // The value is copied because the pointer from getenv may become invalid once the variable is
  // changed.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("NO_COLOR", "", 1);
  EXPECT_TRUE(no_color_set_in_environment());
  ::unsetenv("NO_COLOR");
  EXPECT_FALSE(no_color_set_in_environment());
  // Restores the variable only if it existed; otherwise the unset above already left things as
  // they were.
  if (saved) {
    ::setenv("NO_COLOR", saved->c_str(), 1);
  }
}

TEST(Style, Percentage) {
  struct Case {
    double in;
    std::string_view want;
  };
  // Rounding works on the exact binary value. 0.125 is exactly 12.5 hundredths and goes up to 13,
  // but the double nearest 0.285 lies just below it, so 28.49... gives 28. The double for 0.005
  // lies just above, hence -1% for its negative.
  const Case cases[] = {
      {0, "0%"},
      {0.5, "50%"},
      {1, "100%"},
      {0.125, "13%"},
      {0.0049, "0%"},
      {12.3456, "1,235%"},
      {-0.25, "-25%"},
      {-0.004, "0%"},
      {0.285, "28%"},
      {1234.5, "123,450%"},
      {-0.005, "-1%"},
      {std::nan(""), "NaN%"},
      {INFINITY, "∞%"},
      {-INFINITY, "-∞%"},
      // Far beyond 128 bits: every digit of the hundredfold is exact.
      {1e40, "1,000,000,000,000,000,030,378,602,842,700,366,689,075,200%"},
      {1.7976931348623157e308,
       "17,976,931,348,623,157,081,452,742,373,170,435,679,807,056,752,584,499,659,891,747,680,"
       "315,726,078,002,853,876,058,955,863,276,687,817,154,045,895,351,438,246,423,432,132,688,"
       "946,418,276,846,754,670,353,751,698,604,991,057,655,128,207,624,549,009,038,932,894,407,"
       "586,850,845,513,394,230,458,323,690,322,294,816,580,855,933,212,334,827,479,782,620,414,"
       "472,316,873,817,718,091,929,988,125,040,402,618,412,485,836,800%"},
      {5e-324, "0%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(format_percentage(c.in), c.want);
  }
}

TEST(Style, WrapAndIndent) {
  struct Case {
    std::string_view text;
    std::size_t indent;
    std::string_view want;
  };
  // Twenty words of four letters. Indent 4 leaves a width of 74, which fifteen words with fourteen
  // spaces fill exactly, so the break comes after "oooo".
  const std::string hundred =
      "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp qqqq rrrr "
      "ssss tttt";
  // A final line feed leaves an empty last line without indent. A line of spaces is trimmed to
  // nothing, whereas a lone U+FEFF survives the trimming yet still counts as blank and gets no
  // prefix.
  const Case cases[] = {
      {"", 4, ""},
      {"one\n", 4, "    one\n"},
      {"a\r\nb", 2, "  a\n  b"},
      {"   \nx", 2, "\n  x"},
      {"\xEF\xBB\xBF\nx", 2, "\xEF\xBB\xBF\n  x"},
      {hundred, 4,
       "    aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo\n"
       "    pppp qqqq rrrr ssss tttt"},
      {"b → \na", 6, "      b →\n      a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(wrap_and_indent(c.text, c.indent), c.want);
  }
}

TEST(Style, WrapLineWords) {
  EXPECT_EQ(wrap_line_words("hello world again", 10), "hello world\nagain");
  // The 21-letter word exceeds the width at once: an empty line comes out first and the word is
  // not cut.
  EXPECT_EQ(wrap_line_words("averyveryverylongword", 10), "\naveryveryverylongword");
  EXPECT_EQ(wrap_line_words("a  ", 10), "a");
  // "a" with U+3000 is two units but four bytes, so it fits width 2 only when counted in UTF-16.
  // The ideographic space is then trimmed at the break.
  EXPECT_EQ(wrap_line_words("a\xE3\x80\x80 b", 2), "a\nb");
  EXPECT_EQ(indent_non_blank_line(" \t ", "> "), " \t ");
  EXPECT_EQ(indent_non_blank_line("\xEF\xBB\xBF", "> "), "\xEF\xBB\xBF");
  // U+0085 is not white space to JavaScript, so this line counts as text and takes the prefix.
  EXPECT_EQ(indent_non_blank_line("\xC2\x85", "> "), "> \xC2\x85");
}

}  // namespace
}  // namespace aw::report
