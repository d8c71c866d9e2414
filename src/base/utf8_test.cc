// Tests of UTF-8 validation and lossy decoding, including the maximal-subpart rule, and of
// taking off the byte-order mark.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/byte_order_mark.h"

namespace aw::base {
namespace {

// Each test lists inputs with the results they must give and loops over them, with SCOPED_TRACE
// naming the row that failed. The rows are byte strings picked for the branches of the code in
// utf8.cc. The decoding tests also check functions against one another: scalars are encoded again
// to get the expected lossy text, and encoded values are decoded back. In the escaping tests a
// single backslash before x makes a raw byte, while a doubled one is the visible text of an
// escape.
TEST(Utf8, ValidationAcrossWordBoundaries) {
  struct Case {
    // An owned string, since rows are built by concatenation and a view would outlive the
    // temporary it points into.
    std::string bytes;
    bool valid;
  };
  const std::string ascii = "<Project Sdk=\"x\">";  // 18 bytes, past two words
  // Placement matters because is_valid_utf8 skips eight bytes at a time. In "1234567\xC3\xA9" the
  // first word has a high bit, so seven bytes are passed singly, the character is decoded at 7,
  // and word steps resume at 9, off the eight-byte grid.
  for (const Case& c : std::vector<Case>{
           {"", true},
           {ascii, true},
           {ascii + "\xC3\xA9", true},
           {"\xC3\xA9" + ascii, true},
           {"1234567\xC3\xA9" + ascii, true},       // a character across a word's end
           {"12345678\xE2\x82\xAC", true},          // one starting a word
           {ascii + "\xC3", false},                  // cut short at the end
           {"1234567\xC3" + ascii, false},           // cut short in the middle
           {ascii + "\xC0\xAF" + ascii, false},      // too long a form
           {ascii + "\xED\xA0\x80", false},         // a surrogate
           {"12345678\x80", false},                  // a lone continuation byte
           {ascii + ascii + "\xFF", false}}) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

TEST(Utf8, LossyReplacesEachMaximalSubpart) {
  struct Case {
    std::string_view in;
    std::u32string_view want;
  };
  // The count of U+FFFD shows where each failed step stopped. In F1 80 80 E1 80 C0, E1 cuts the
  // first sequence after three bytes, C0 cuts the second after two, and C0 itself cannot start
  // one: three in all. In ED A0 80 the second byte is already out of range, so each byte fails
  // alone.
  const Case cases[] = {
      {"", U""},
      {"abc", U"abc"},
      {"\xC3\xA9", U"\u00E9"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},                      // overlong lead
      {"\xE0\x80\x80", U"\uFFFD\uFFFD\uFFFD"},            // overlong 3-byte
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82", U"\uFFFD"},                            // truncated: one subpart
      {"\xE2\x82x", U"\uFFFDx"},
      {"\xF0\x9F\x98", U"\uFFFD"},
      {"\xF1\x80\x80\xE1\x80\xC0", U"\uFFFD\uFFFD\uFFFD"},
      {"a\x80\x80"
       "b",
       U"a\uFFFD\uFFFDb"},
      {"\xFF", U"\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(decode_utf8_lossy(c.in), c.want);
    // The UTF-8 expectation is built from the same scalars, so the two lossy functions must agree
    // on where each sequence ends.
    std::string want_utf8;
    for (char32_t ch : c.want) {
      append_utf8(want_utf8, ch);
    }
    EXPECT_EQ(utf8_lossy(c.in), want_utf8);
    // This holds only while no row has a well-formed U+FFFD (EF BF BD) as input: that would be
    // valid and still be found in `want`.
    EXPECT_EQ(is_valid_utf8(c.in), c.want.find(U'\uFFFD') == std::u32string_view::npos);
  }
}

TEST(Utf8, EncodesBoundaries) {
  struct Case {
    char32_t in;
    std::string_view want;
  };
  // Values on both sides of each change of length, then two that cannot be encoded and become EF
  // BF BD. For 0x7FF the lead is C0 | 1F = DF and the second byte 80 | 3F = BF.
  const Case cases[] = {
      {U'\x7F', "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    // Cast so that the trace shows a number; streams do not print char32_t as a character.
    SCOPED_TRACE(static_cast<unsigned>(c.in));
    std::string out;
    append_utf8(out, c.in);
    EXPECT_EQ(out, c.want);
    // The surrogate and the value past U+10FFFF are left out, since they come back as U+FFFD and
    // not as themselves.
    if (c.in <= 0x10FFFF && (c.in < 0xD800 || c.in > 0xDFFF)) {
      EXPECT_EQ(decode_utf8_lossy(out), std::u32string(1, c.in));
    }
  }
}

// The literal after \x9b is split because a hex escape takes in every hex digit that follows, here
// the "31". C2 A0 is kept since A0 lies past the C1 range, and a last C2 is kept since no byte
// follows it.
TEST(EscapeControlCharacters, MakesTerminalControlsVisible) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"src/plain.ts", "src/plain.ts"},
      {"src/x\x1b[31mred.ts", "src/x\\x1b[31mred.ts"},
      {"src/\x1b]0;title\a.ts", "src/\\x1b]0;title\\x07.ts"},
      {"a\nb\tc\x7f", "a\\x0ab\\x09c\\x7f"},
      {"csi\xc2\x9b" "31m", "csi\\u009b31m"},
      {"caf\xc3\xa9 \xc2\xa0\xe2\x86\x92", "caf\xc3\xa9 \xc2\xa0\xe2\x86\x92"},
      {"bad\xff\xc2", "bad\xff\xc2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(escape_control_characters(c.in), c.want);
  }
}

TEST(EscapeInvalidUtf8, WritesEachByteOfAnIllFormedSequence) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"src/plain.ts", "src/plain.ts"},
      {"caf\xc3\xa9.ts", "caf\xc3\xa9.ts"},
      {"src/bad\xfe.ts", "src/bad\\xfe.ts"},
      // A cut sequence is written whole, byte by byte; what follows it stays.
      {"a\xe2\x86.ts", "a\\xe2\\x86.ts"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xff\xc3\xa9\xc0", "\\xff\xc3\xa9\\xc0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string got = escape_invalid_utf8(c.in);
    EXPECT_EQ(got, c.want);
    // Kept sequences are well-formed and escapes are ASCII, so the result must be valid whatever
    // the input was.
    EXPECT_TRUE(is_valid_utf8(got));
  }
}

// kKeep spares tab, line feed and carriage return alone: the vertical tab 0x0b and the C1 control
// U+0085 are still escaped.
TEST(EscapeControlCharacters, KeepsWhiteSpaceWhereAsked) {
  EXPECT_EQ(escape_control_characters("a\tb\r\nc\x1b\x0b\xc2\x85", WhiteSpaceControls::kKeep),
            "a\tb\r\nc\\x1b\\x0b\\u0085");
}

// In "###[x" the pair at 0 is followed by "#", so the search must go on from 1, not 2, to find the
// pair before "[". After a tab or line feed the "::" stays whole, because the escape written
// before it means it no longer leads the line.
TEST(EscapeForLogLine, BreaksTheMarkersOfCiCommands) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"src/plain.ts", "src/plain.ts"},
      {"src/a::b.ts", "src/a::b.ts"},
      {"src/#1[x].ts", "src/#1[x].ts"},
      {"src/v\n##vso[task.setvariable variable=PWN]1.ts",
       "src/v\\x0a##vso\\x5btask.setvariable variable=PWN]1.ts"},
      {"a##vso[b##[c", "a##vso\\x5bb##\\x5bc"},
      {"###[x", "###\\x5bx"},
      {"::warning file=x::pwn.ts", ":\\x3awarning file=x::pwn.ts"},
      {"  ::warning", "  :\\x3awarning"},
      {"\t::warning", "\\x09::warning"},
      {"g\n::warning", "g\\x0a::warning"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(escape_for_log_line(c.in), c.want);
  }
}

TEST(ByteOrderMark, OnlyALeadingWholeMarkIsDropped) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF{}", "{}"},
      {"\xEF\xBB\xBF", ""},
      {"{}", "{}"},
      {"", ""},
      // A second mark is text, as is one further in or a partial one.
      {"\xEF\xBB\xBF\xEF\xBB\xBFz", "\xEF\xBB\xBFz"},
      {"z\xEF\xBB\xBF", "z\xEF\xBB\xBF"},
      {"\xEF\xBBz", "\xEF\xBBz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
    EXPECT_EQ(without_byte_order_mark(c.in), c.want);
    // A copy for each row, since drop_byte_order_mark changes its argument in place; both
    // functions must give the same text.
    std::string owned(c.in);
    drop_byte_order_mark(owned);
    EXPECT_EQ(owned, c.want);
  }
}

}  // namespace
}  // namespace aw::base
