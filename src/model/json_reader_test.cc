// Tests of the JSON text reader: syntax messages with their positions, number kinds, strings,
// nesting and skipping.
#include "model/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/json_writer.h"

namespace aw::model {
namespace {

TEST(JsonReader, SyntaxMessagesAndPositions) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"\n\nx", "expected value at line 3 column 1"},
      {"\t\"\xc3\xa9\" x", "trailing characters at line 1 column 7"},
      {"[1] 2", "trailing characters at line 1 column 5"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"fals3", "expected ident at line 1 column 5"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1.5e999", "number out of range at line 1 column 8"},
      {"+1", "expected value at line 1 column 1"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\uD800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD800\n")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\n\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto v = parse_json(c.in);
    // The fatal form is needed because the next line reads the error, which exists only when
    // parsing failed. It also ends the whole test at the first input wrongly accepted.
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().message, c.want);
  }
}

// The bad byte is the fourth, yet column 5 is expected: the error is placed behind the closing
// quote, once the string has been taken.
TEST(JsonReader, InvalidUtf8IsRefusedInBothInputKinds) {
  for (JsonInput kind : {JsonInput::kText, JsonInput::kBytes}) {
    auto v = parse_json("[\"a\xff\"]", kind);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().message, "invalid unicode code point at line 1 column 5");
  }
  auto lone = parse_json("\"\xed\xa0\x80\"", JsonInput::kBytes);  // an encoded surrogate
  EXPECT_FALSE(lone.has_value());
  // A four-byte sequence for a code point above U+FFFF must still pass the byte check.
  auto ok = parse_json("\"\xf0\x9f\x98\x80\"", JsonInput::kBytes);
  ASSERT_TRUE(ok.has_value());
}

TEST(JsonReader, NumberKinds) {
  struct Case {
    std::string_view in;
    JsonKind kind;
  };
  // The pairs straddle the integer limits: 2^64 - 1 stays unsigned and one more becomes a double;
  // -2^63 stays signed and one less becomes a double. A number too large for an integer kind
  // therefore loses precision instead of failing.
  const Case cases[] = {
      {"0", JsonKind::kUnsigned},
      {"18446744073709551615", JsonKind::kUnsigned},
      {"18446744073709551616", JsonKind::kDouble},
      {"-1", JsonKind::kSigned},
      {"-9223372036854775808", JsonKind::kSigned},
      {"-9223372036854775809", JsonKind::kDouble},
      {"-0", JsonKind::kDouble},
      {"1.0", JsonKind::kDouble},
      {"1e3", JsonKind::kDouble},
      {"1e-400", JsonKind::kDouble},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto v = parse_json(c.in);
    ASSERT_TRUE(v.has_value()) << v.error().message;
    EXPECT_EQ(v->kind(), c.kind);
  }
  // The magnitude 2^63 is one more than the largest int64_t, so reading the digits as a signed
  // integer and negating afterwards would overflow.
  EXPECT_EQ(parse_json("-9223372036854775808")->as_signed(), INT64_MIN);
  // Comparing with 0.0 would not notice a lost sign, since -0.0 == 0.0.
  EXPECT_TRUE(std::signbit(parse_json("-0")->as_double()));
  // Underflow quietly gives zero, whereas overflow such as 1e400 is an error.
  EXPECT_EQ(parse_json("1e-400")->as_double(), 0.0);
  // Correct rounding, including a long mantissa.
  EXPECT_EQ(parse_json("0.1")->as_double(), 0.1);
  // This value lies just below the smallest normal double, where rounding is easily got wrong.
  EXPECT_EQ(parse_json("2.2250738585072011e-308")->as_double(), 2.2250738585072011e-308);
  // This is 2^53 + 1, which no double can hold, so a detour through floating point would change
  // it.
  EXPECT_EQ(parse_json("9007199254740993")->as_unsigned(), 9007199254740993u);
  // The digits are exactly 1 + 2^-53, halfway between two doubles, followed by one extra 1.
  // Without that last digit the tie would go to the even neighbour 1.0; with it the result must
  // round up.
  EXPECT_EQ(parse_json("1.000000000000000111022302462515654042363166809082031251")->as_double(),
            1.0000000000000002);
}

TEST(JsonReader, StringsAndDuplicateKeys) {
  // The first key is spelled with an escape, so it matches the later "pdb" only if keys are
  // compared after decoding.
  auto v = parse_json(R"({"\u0070db":"\ud83d\ude00\/\t","b":2,"pdb":3})");
  ASSERT_TRUE(v.has_value()) << v.error().message;
  const JsonObject& o = v->as_object();
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o.at(0).key(), "pdb");  // first place, last value
  EXPECT_EQ(o.at(0).value(), JsonValue(3));
  EXPECT_EQ(o.at(1).key(), "b");
  // The duplicate key replaced this string above, so it is parsed again alone. The halves d83d and
  // de00 combine to U+1F600, four bytes in UTF-8.
  auto s = parse_json(R"("\ud83d\ude00\/\t")");
  EXPECT_EQ(s->as_string(), "\xf0\x9f\x98\x80/\t");
}

std::string nested(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonReader, NestingLimit) {
  EXPECT_TRUE(parse_json(nested(127)).has_value());
  auto deep = parse_json(nested(128));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message, "recursion limit exceeded at line 1 column 128");
  std::string objects;
  // Each level adds five bytes, so 127 levels fill 635 and the brace of the 128th is byte 636. The
  // text is never closed, which shows that the limit is reported before the end of input is met.
  for (int i = 0; i < 128; ++i) {
    objects += "{\"a\":";
  }
  auto o = parse_json(objects);
  ASSERT_FALSE(o.has_value());
  EXPECT_EQ(o.error().message, "recursion limit exceeded at line 1 column 636");
}

TEST(JsonReader, SkipsWithoutDepthLimit) {
  struct Case {
    // An owning string, because some inputs are built at run time and a view of such a temporary
    // would dangle.
    std::string in;
    std::string_view want;  // empty: skipped
  };
  // Skipping words some errors differently from reading: "[1,]" gives "expected value" here but
  // "trailing comma" through parse_json, at the same column 4.
  const Case cases[] = {
      {nested(100000), ""},
      {"{\"a\":[1,{\"b\":\"\\u00e9\"},-0.5e3,true,null]}", ""},
      {"1e999", ""},  // skipping checks the grammar, not the range
      {"[1,]", "expected value at line 1 column 4"},
      {"{\"a\":1,}", "key must be a string at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {std::string(300, '['), "EOF while parsing a list at line 1 column 300"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"[01]", "invalid number at line 1 column 3"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.substr(0, 40));
    JsonReader r(c.in);
    // The end check runs only after a successful skip, so trailing text is refused too and an
    // earlier error is the one reported.
    bool ok = r.skip_value() && r.end_document();
    EXPECT_EQ(ok ? std::string() : r.error().text(), c.want);
  }
}

// Doubles keep a fraction or exponent so that 5.0 cannot be mistaken for the integer 5, while
// containers are named by shape alone. In the last check the byte ff comes out as U+FFFD, the
// bytes ef bf bd.
TEST(JsonReader, FoundTexts) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"-1", "integer `-1`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"5.0", "floating point `5.0`"},
      {"-0", "floating point `-0.0`"},
      {"1e16", "floating point `1e16`"},
      {R"("a\"b\\c\n\u0001\u007f")", R"(string "a\"b\\c\n\u{1}\u{7f}")"},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(found_text(parse_json(c.in).value()), c.want);
  }
  // Only a value built by hand can hold bytes that are not UTF-8.
  EXPECT_EQ(found_text(JsonValue("a\xff"
                                 "b")),
            "string \"a\xef\xbf\xbd"
            "b\"");
}

TEST(JsonReader, ErrorTextRoundTrips) {
  JsonError e = JsonError::from_text("expected value at line 3 column 1");
  EXPECT_EQ(e.message, "expected value");
  EXPECT_EQ(e.line, 3u);
  EXPECT_EQ(e.column, 1u);
  EXPECT_EQ(e.text(), "expected value at line 3 column 1");
  JsonError plain = JsonError::from_text("data did not match at line x");
  EXPECT_EQ(plain.line, 0u);
  EXPECT_EQ(plain.text(), "data did not match at line x");
}

TEST(JsonReader, NameLists) {
  EXPECT_EQ(name_list(std::vector<std::string_view>{"a"}), "`a`");
  // The separator depends on the total count: two names are joined by "or", while three get the
  // "one of" prefix and commas throughout.
  EXPECT_EQ(name_list(std::vector<std::string_view>{"a", "b"}), "`a` or `b`");
  EXPECT_EQ(name_list(std::vector<std::string_view>{"a", "b", "c"}), "one of `a`, `b`, `c`");
}

}  // namespace
}  // namespace aw::model
