// YAML documents converted into configuration values.
#include "config/yaml_value.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/json_writer.h"

namespace aw::config {
namespace {

std::string converted(std::string_view yaml) {
  Result<model::JsonValue> v = yaml_to_json_value(yaml);
  if (!v.has_value()) {
    return "error: " + v.error().message;
  }
  return model::write_json_value(*v, model::JsonStyle::kCompact).value();
}

TEST(YamlValueTest, Scalars) {
  struct Case {
    std::string_view yaml, want;
  };
  const Case cases[] = {
      {"[0x1F, 0o17, 0b101, -0x10, 017, +12, -017, 0]", R"([31,15,5,-16,"017",12,"-017",0])"},
      {"[1e3, 1e999, 1.5, 1., .5, -1.5E-3, 01.5]", R"([1000.0,"1e999",1.5,1.0,0.5,-0.0015,1.5])"},
      // No NaN or infinity reaches a value, where it would read as null: each is refused at
      // its key.
      {"[1e3, .inf]",
       "error: `[1]`: `.inf` is not a number a configuration can hold (no NaN or infinity); "
       "write a finite number at line 1 column 7"},
      {"options:\n  maxDepth: -.Inf",
       "error: `options.maxDepth`: `-.Inf` is not a number a configuration can hold (no NaN or "
       "infinity); write a finite number at line 2 column 13"},
      {"a: [{b: !!float .nan}]",
       "error: `a[0].b`: `.nan` is not a number a configuration can hold (no NaN or infinity); "
       "write a finite number at line 1 column 9"},
      {"[inf, infinity, nan, +.nan, 0x, 0x-1, 1_000]",
       R"(["inf","infinity","nan","+.nan","0x","0x-1","1_000"])"},
      {"a: 18446744073709551615", R"({"a":18446744073709551615})"},
      {"a: -9223372036854775808", R"({"a":-9223372036854775808})"},
      {"a: 1234567890123456789012345678901234567890", R"({"a":1.2345678901234568e+39})"},
      {"[yes, off, tRuE, True, FALSE, ~, Null, '', \"true\"]",
       R"(["yes","off","tRuE",true,false,null,null,"","true"])"},
      {"a:\nb: ''", R"({"a":null,"b":""})"},
      {"a: !!int '12'\nb: !!str 12\nc: !!float '2'\nd: !!null ''\ne: !!bool 'true'",
       R"({"a":12,"b":"12","c":2.0,"d":null,"e":true})"},
      {"{1: a, true: b, null: c, ~: d}", R"({"1":"a","true":"b","null":"c","~":"d"})"},
      // YAML wants each key of a mapping once: a repeat is refused, not read as the later value.
      {"a: 1\nb: 2\na: 3", "error: `a` is given twice (lines 1 and 3) at line 3 column 1"},
      {"base: &b {x: 1}\nuse:\n  <<: *b\n  y: 2", R"({"base":{"x":1},"use":{"<<":{"x":1},"y":2}})"},
      {"k: &k key\n*k : v", R"({"k":"key","key":"v"})"},
      {"a: !!map {x: 1}\nb: !!seq [1]", R"({"a":{"x":1},"b":[1]})"},
      {"a: |\n  line\n", R"({"a":"line\n"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(converted(c.yaml), c.want) << c.yaml;
  }
}

TEST(YamlValueTest, Errors) {
  struct Case {
    std::string_view yaml, want;
  };
  const Case cases[] = {
      {"a: 18446744073709551616", "error: JSON number out of range at line 1 column 4"},
      {"a: !!bool maybe",
       R"(error: invalid value: string "maybe", expected a boolean at line 1 column 4)"},
      {"a: !!int x", R"(error: invalid value: string "x", expected an integer at line 1 column 4)"},
      {"a: !!float x", R"(error: invalid value: string "x", expected a float at line 1 column 4)"},
      {"a: !!null x", R"(error: invalid value: string "x", expected null at line 1 column 4)"},
      {"a: !local x",
       "error: invalid type: enum, expected any valid JSON value at line 1 column 4"},
      {"a: !local {x: 1}",
       "error: invalid type: enum, expected any valid JSON value at line 1 column 4"},
      {"? [1]\n: v", "error: invalid type: sequence, expected a string key at line 1 column 3"},
      {"a: 1\n? {b: 1}\n: v", "error: invalid type: map, expected a string at line 2 column 3"},
      {"a: *nope", "error: unknown anchor at line 1 column 4"},
      {"a: 1\n---\nb: 2",
       "error: deserializing from YAML containing more than one document is not supported"},
      {"# only a comment\n", "error: EOF while parsing a value"},
      {"a: [1, 2",
       "error: did not find expected ',' or ']' at line 2 column 1, while parsing a "
       "flow sequence at line 1 column 4"},
      {"a: &x [*x]", "error: recursion limit exceeded at line 1 column 4"},
      // A key given twice is refused at its second place, named as the other faults name places;
      // the same key in two different mappings is no repeat.
      {"forbidden: []\nx: 1\nforbidden: [1]",
       "error: `forbidden` is given twice (lines 1 and 3) at line 3 column 1"},
      {"forbidden:\n  - severity: warn\n    name: r\n    severity: error\n",
       "error: `forbidden[0].severity` is given twice (lines 2 and 4) at line 4 column 5"},
      {"a: {b: 1, b: 2}", "error: `a.b` is given twice (lines 1 and 1) at line 1 column 11"},
      {"a: &r {b: 1}\nc: *r\nc: 2", "error: `c` is given twice (lines 2 and 3) at line 3 column 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(converted(c.yaml), c.want) << c.yaml;
  }
}

// A document without anchors is converted as it is read; one with them from the kept events.
// Either way a reader fault anywhere wins over the count of documents, and that over the first
// fault of the conversion, and an anchor read late gives what an early one gives.
TEST(YamlValueTest, FaultOrderReadingAsItGoes) {
  struct Case {
    std::string_view yaml, want;
  };
  const Case cases[] = {
      {"a: !x 1\nb: [",
       "error: did not find expected node content at line 3 column 1, while "
       "parsing a flow node at line 3 column 1"},
      {"a: &k !x 1\nb: [",
       "error: did not find expected node content at line 3 column 1, while "
       "parsing a flow node at line 3 column 1"},
      {"a: !x 1\n---\nb: 1",
       "error: deserializing from YAML containing more than one document is not supported"},
      {"a: !x 1\nb: &k 2\nc: *k",
       "error: invalid type: enum, expected any valid JSON value at line 1 column 4"},
      {"a: !x 1\nb: !y 2",
       "error: invalid type: enum, expected any valid JSON value at line 1 column 4"},
      {"a: 1\n...\n--- &a\n- *a",
       "error: deserializing from YAML containing more than one document is not supported"},
      {"---\n---",
       "error: deserializing from YAML containing more than one document is not supported"},
      {"a: [1, {b: 2}]\nc: x", R"({"a":[1,{"b":2}],"c":"x"})"},
      {"a: [1, {b: 2}]\nc: &k x\nd: *k", R"({"a":[1,{"b":2}],"c":"x","d":"x"})"},
      {"'a'", R"("a")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(converted(c.yaml), c.want) << c.yaml;
  }
}

TEST(YamlValueTest, NestingLimit) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(converted(nested(128)).substr(0, 7), "[[[[[[[");
  EXPECT_EQ(converted(nested(129)), "error: recursion limit exceeded at line 1 column 129");
  EXPECT_EQ(converted(nested(100000)).substr(0, 37), "error: recursion limit exceeded at li");
}

TEST(YamlValueTest, AliasBombs) {
  // Nine levels of ten aliases each would expand to a billion strings.
  std::string bomb =
      "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
  for (char c = 'b'; c <= 'i'; ++c) {
    const char prev = static_cast<char>(c - 1);
    bomb += fmt::format("{0}: &{0} [", c);
    for (int i = 0; i < 9; ++i) {
      bomb += fmt::format("{}*{}", i == 0 ? "" : ",", prev);
    }
    bomb += "]\n";
  }
  EXPECT_EQ(converted(bomb), "error: repetition limit exceeded");
  // Few aliases of one large anchored node: the expansion bound holds too.
  std::string wide = "a: &a [";
  for (int i = 0; i < 20000; ++i) {
    wide += "1,";
  }
  wide += "1]\nb: [";
  for (int i = 0; i < 20000; ++i) {
    wide += "*a,";
  }
  wide += "*a]\n";
  EXPECT_EQ(converted(wide), "error: repetition limit exceeded");
  // Modest reuse stays within bounds.
  EXPECT_EQ(converted("a: &a {x: [1, 2]}\nb: [*a, *a, *a]"),
            R"({"a":{"x":[1,2]},"b":[{"x":[1,2]},{"x":[1,2]},{"x":[1,2]}]})");
}

}  // namespace
}  // namespace aw::config
