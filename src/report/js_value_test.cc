// JavaScript value semantics over JSON values: String(), the value text, Number(), truthiness,
// UTF-16 order and length, replace, path lookups and spread.
#include "report/js_value.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/json_reader.h"

namespace aw::report {
namespace {

// Runs tables of JSON texts, paths or replacement texts through the conversions and compares the
// results with the values expected. json() parses a case into the value under test; on a parse
// error it records a failure and returns a default JsonValue, so the rest of the table still runs.
// Each loop names its case with SCOPED_TRACE, which is how a failure can be traced to its row.
JsonValue json(std::string_view text) {
  auto v = model::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.has_value() ? *v : JsonValue();
}

TEST(JsValue, StringAndValueText) {
  struct Case {
    std::string_view json;
    std::string_view js_string;
    std::string_view value_text;
  };
  // Each row holds both texts of one value to pin where they part. 1152921504606846976 is 2^60:
  // js_string has the shortest digits that identify the double, filled up with zeros, and
  // value_text its exact digits.
  const Case cases[] = {
      {R"([1,null,"a",[2,3]])", "1,,a,2,3", R"([1,null,"a",[2,3]])"},
      {"1e21", "1e+21", "1e21"},
      {"1152921504606846976", "1152921504606847000", "1152921504606846976"},
      {"100", "100", "100"},
      {"0.5", "0.5", "0.5"},
      {"-0.0", "0", "-0"},
      {"9007199254740993", "9007199254740992", "9007199254740992"},
      {"0.000001", "0.000001", "1e-6"},
      {"1.5e-7", "1.5e-7", "1.5e-7"},
      {"123456789012345680000", "123456789012345680000", "123456789012345683968"},
      {"1.7976931348623157e308", "1.7976931348623157e+308", "1.7976931348623157e308"},
      {"-2.5", "-2.5", "-2.5"},
      {"-7", "-7", "-7"},
      {"true", "true", "true"},
      {"null", "null", "null"},
      {R"({"a":1,"b":[]})", "[object Object]", R"({"a":1,"b":[]})"},
      {"[]", "", "[]"},
      {R"("text")", "text", "text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    JsonValue v = json(c.json);
    EXPECT_EQ(js_value_to_string(&v), c.js_string);
    EXPECT_EQ(value_to_text(&v), c.value_text);
  }
  EXPECT_EQ(js_value_to_string(nullptr), "undefined");
  EXPECT_EQ(value_to_text(nullptr), "undefined");
}

TEST(JsValue, NumberOfValuesAndTexts) {
  const double nan = std::nan("");
  const double inf = INFINITY;
  struct Case {
    std::string_view json;
    double want;
  };
  // The long 0x case has twenty hex digits, more than 64 bits can hold, hence NaN. Arrays go
  // through their joined text: [7] is read as 7, [] as the empty text and so 0, and [1,2] fails on
  // its comma.
  const Case cases[] = {
      {R"(" 12 ")", 12},
      {R"("")", 0},
      {R"("0x1F")", 31},
      {R"("0x")", nan},
      {R"("0b101")", 5},
      {R"("0o17")", 15},
      {R"("0x+1F")", 31},
      {R"("0x18446744073709551616")", nan},
      {R"("1e")", nan},
      {R"(".5")", 0.5},
      {R"("5.")", 5},
      {R"("+1.5e+2")", 150},
      {R"("Infinity")", inf},
      {R"("+Infinity")", inf},
      {R"("-Infinity")", -inf},
      {R"("infinity")", nan},
      {R"("inf")", nan},
      {R"("1e400")", inf},
      {R"("1e-400")", 0},
      {R"("\u00a012\ufeff")", 12},
      {R"("1 2")", nan},
      {"[]", 0},
      {"[7]", 7},
      {"[1,2]", nan},
      {"{}", nan},
      {"null", 0},
      {"true", 1},
      {"false", 0},
      {"2.5", 2.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    JsonValue v = json(c.json);
    double got = js_value_to_number(&v);
    // NaN is unequal to itself, so EXPECT_EQ could not confirm it.
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(got)) << got;
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
  EXPECT_TRUE(std::isnan(js_value_to_number(nullptr)));
  // -0 equals 0 under EXPECT_EQ, so the sign bit is checked instead.
  EXPECT_TRUE(std::signbit(js_string_to_number("-0")));
}

TEST(JsValue, Truthiness) {
  struct Case {
    std::string_view json;
    bool truthy;
  };
  const Case cases[] = {{"[]", true},     {"{}", true},  {R"("0")", true}, {"0.0", false},
                        {"0", false},     {"-1", true},  {R"("")", false}, {"null", false},
                        {"false", false}, {"true", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    JsonValue v = json(c.json);
    EXPECT_EQ(is_js_truthy(&v), c.truthy);
  }
  EXPECT_FALSE(is_js_truthy(nullptr));
}

TEST(JsValue, Utf16OrderAndLength) {
  EXPECT_EQ(compare_utf16("B", "a"), -1);
  EXPECT_EQ(compare_utf16("abc", "abcd"), -1);
  EXPECT_EQ(compare_utf16("abc", "abc"), 0);
  // U+1F600 is the surrogate pair D83D DE00, which sorts before U+FFFD.
  EXPECT_EQ(compare_utf16("\xF0\x9F\x98\x80", "\xEF\xBF\xBD"), -1);
  // U+E000 lies above the high surrogate 0xD83D, so it comes second, although its first byte 0xEE
  // is below 0xF0. A plain byte comparison would fail here.
  EXPECT_EQ(compare_utf16("\xEE\x80\x80", "\xF0\x9F\x98\x80"), 1);
  // 1 + 2 + 1 units from seven bytes.
  EXPECT_EQ(utf16_length("a\xF0\x9F\x98\x80\xC3\xA9"), 4u);
  // Two bytes but one unit, so two blanks are added, not one.
  EXPECT_EQ(js_pad_start("\xC3\xA9", 3), "  \xC3\xA9");
  EXPECT_EQ(js_pad_end("ab", 4), "ab  ");
  EXPECT_EQ(js_pad_end("abcdef", 4), "abcdef");
}

// String.prototype.replace's patterns in a replacement for "{{p}}" between "<" and ">".
TEST(JsValue, ReplacementPatterns) {
  struct Case {
    std::string_view replacement, want;
  };
  const Case cases[] = {
      {"$&!", "{{p}}!"}, {"$'", ">"},  {"$`", "<"}, {"$$", "$"},           {"$x$", "$x$"},
      {"$$&", "$&"},     {"a$", "a$"}, {"", ""},    {"$`$'$&", "<>{{p}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replacement);
    std::string out = "kept ";
    append_js_replacement(out, c.replacement, "<", "{{p}}", ">");
    EXPECT_EQ(out, "kept " + std::string(c.want));
  }
}

TEST(JsValue, TruthyValueAtPath) {
  JsonValue v = json(R"({"rules":[{"severity":"error"}],"name":"abc","count":0})");
  struct Case {
    std::string_view path;
    std::optional<std::string_view> want;  // compact JSON of the value
  };
  // count exists but is 0, so a value found is still absent when falsy. 01 is no canonical index,
  // and missing.deeper stops at the step after the absent member.
  const Case cases[] = {
      {"rules[0].severity", R"("error")"},
      {"rules.0.severity", R"("error")"},
      {"rules[1].severity", std::nullopt},
      {"rules[01].severity", std::nullopt},
      {"name.length", "3"},
      {"name[1]", R"("b")"},
      {"rules.length", "1"},
      {"count", std::nullopt},
      {"", std::nullopt},
      {"missing.deeper", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::optional<JsonValue> got = get_truthy_value_at_path(&v, c.path);
    // An ASSERT leaves the test at once, which keeps *c.want from being read when it holds
    // nothing.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(compact_json(*got), *c.want);
    }
  }
}

TEST(JsValue, MergeObjects) {
  JsonValue a = json(R"({"x":1,"y":2})");
  JsonValue b = json(R"({"z":3,"x":4})");
  // x keeps the first place it had in a and takes the value 4 from b.
  EXPECT_EQ(compact_json(merge_json_objects(&a, &b)), R"({"x":4,"y":2,"z":3})");
  JsonValue array = json("[1]");
  EXPECT_EQ(compact_json(merge_json_objects(&array, &b)), R"({"z":3,"x":4})");
  // The magnitude of INT64_MIN does not fit int64_t, which is the case the unsigned step is for.
  EXPECT_EQ(negative_integer_text(INT64_MIN), "-9223372036854775808");
}

}  // namespace
}  // namespace aw::report
