// TOML documents converted into configuration values, and the records read from them.
#include "config/toml_value.h"

#include <gtest/gtest.h>

#include "config/rule.h"
#include "config/testing/config_testing.h"
#include "model/json_writer.h"

namespace aw::config {
namespace {

using testing::json;
using testing::message_of;

// Runs TOML documents through the conversion and compares the outcome as text. This helper folds
// success and failure into one string, compact JSON or "error: " and the message, so that a table
// of cases can mix both. Later tests look past the JSON text: one compares the TomlTable itself,
// and two pass the converted value to the rule reader to see which records or messages come out.
std::string converted(std::string_view toml) {
  Result<model::JsonValue> v = json_value_from_toml_text(toml);
  if (!v.has_value()) {
    return "error: " + v.error().message;
  }
  // The value() here also demands that whatever the conversion accepts can be written as JSON.
  return model::write_json_value(*v, model::JsonStyle::kCompact).value();
}

TEST(TomlValueTest, Conversion) {
  struct Case {
    std::string_view toml, want;
  };
  // Places in the messages count from 1. In "b = [ 1e400 ]" the number starts at column 7, after
  // "b = [ ". For a repeated key the place is that of its second value, so "severity = 'warn'"
  // gives column 12, the opening quote; for a repeated header it is the bracket at column 1. The
  // integer cases sit on both sides of the limits: 9223372036854775808 is the first past the
  // signed range, 18446744073709551615 the last that fits unsigned.
  const Case cases[] = {
      {"", "{}"},
      {"zeta = 1\nalpha = 2", R"({"alpha":2,"zeta":1})"},
      {"a = 9223372036854775807\nb = -9223372036854775808",
       R"({"a":9223372036854775807,"b":-9223372036854775808})"},
      {"a = 3.0\nb = 1.5\nc = -0.0", R"({"a":3.0,"b":1.5,"c":-0.0})"},

      {"a = 'x'\nb = true\nc = [1, 'two', [false]]", R"({"a":"x","b":true,"c":[1,"two",[false]]})"},
      {"a = 1979-05-27T07:32:00Z\nb = 1979-05-27T00:32:00.999999-07:00\nc = 1979-05-27\n"
       "d = 07:32:00\ne = 1979-05-27 07:32:00.5",
       R"({"a":{"$__toml_private_datetime":"1979-05-27T07:32:00Z"},)"
       R"("b":{"$__toml_private_datetime":"1979-05-27T00:32:00.999999-07:00"},)"
       R"("c":{"$__toml_private_datetime":"1979-05-27"},)"
       R"("d":{"$__toml_private_datetime":"07:32:00"},)"
       R"("e":{"$__toml_private_datetime":"1979-05-27T07:32:00.5"}})"},
      {"[[forbidden]]\nname = 'b'\nfrom = { path = 'x' }\n[[forbidden]]\nzz = 1\naa = 2",
       R"({"forbidden":[{"from":{"path":"x"},"name":"b"},{"aa":2,"zz":1}]})"},
      {"[t.z]\n[t.a]\nk = 1", R"({"t":{"a":{"k":1},"z":{}}})"},
      // Integers past the signed range convert while they fit unsigned, wherever they stand,
      // and leave the places of what follows them as they were.
      {"a = 9223372036854775808\nb = 18446744073709551615\nc = 0xFFFF_FFFF_FFFF_FFFF",
       R"({"a":9223372036854775808,"b":18446744073709551615,"c":18446744073709551615})"},
      {"t = { s = \"\u00e9\", n = [1, 10_000_000_000_000_000_000], m = 'x' }",
       "{\"t\":{\"m\":\"x\",\"n\":[1,10000000000000000000],\"s\":\"\u00e9\"}}"},
      {"a = 'not 18446744073709551615'", R"({"a":"not 18446744073709551615"})"},
      {"a = 18446744073709551616", "error: JSON number out of range at line 1 column 5"},
      {"a = -9223372036854775809", "error: JSON number out of range at line 1 column 5"},
      {"a = 340282366920938463463374607431768211455",
       "error: JSON number out of range at line 1 column 5"},
      {"a = 340282366920938463463374607431768211456",
       "error: integer number overflowed at line 1 column 5"},
      {"a = 9223372036854775808\nb = [ 1e400 ]",
       "error: floating-point number overflowed at line 2 column 7"},
      {"a = -1.5e400", "error: floating-point number overflowed at line 1 column 5"},
      {"a = 1e-400", R"({"a":0.0})"},
      // No NaN or infinity reaches a value, where it would read as null: the first in key order
      // is refused at its key.
      {"z = 1\n[options]\nmaxDepth = nan",
       "error: `options.maxDepth`: `nan` is not a number a "
       "configuration can hold (no NaN or infinity); write a "
       "finite number"},
      {"b = [1.5, -inf]\na = +inf",
       "error: `a`: `inf` is not a number a configuration can hold "
       "(no NaN or infinity); write a finite number"},
      {"t = [{ u = 1 }, { v = nan }]",
       "error: `t[1].v`: `nan` is not a number a configuration "
       "can hold (no NaN or infinity); write a finite number"},
      // Any other refusal is the reader's own message.
      {"a = 1__0",
       "error: Error while parsing decimal integer: underscores may only follow digits at line 1 "
       "column 7"},
      {"a = ",
       "error: Error while parsing key-value pair: encountered end-of-file at line 1 "
       "column 5"},
      // A key written twice is refused with its path and both lines, at the repeat; the same
      // key in two tables of an array, or a table header extended by a dotted one, is none.
      {"[[forbidden]]\nname = 'a'\nseverity = 'error'\nseverity = 'warn'",
       "error: `forbidden[0].severity` is given twice (lines 3 and 4) at line 4 column 12"},
      {"[[forbidden]]\nname = 'a'\n[[forbidden]]\nname = 'b'\n[forbidden.from]\npath = 'x'\n"
       "path = 'y'",
       "error: `forbidden[1].from.path` is given twice (lines 6 and 7) at line 7 column 8"},
      {"[options]\nmaxDepth = 2\n[rules]\n[options]\nmaxDepth = 3",
       "error: `options` is given twice (lines 1 and 4) at line 4 column 1"},
      {"a.b = 1\nc = 2\n\"a\" . 'b' = 3",
       "error: `a.b` is given twice (lines 1 and 3) at line 3 column 13"},
      {"a = {x = 1, y = [1, {z = 2, z = 3}]}",
       "error: `a.y[1].z` is given twice (lines 1 and 1) at line 1 column 33"},
      {"a = 1\n[a]", "error: `a` is given twice (lines 1 and 2) at line 2 column 1"},
      {"a = 1\na = 2\nb = 1\nb = 2\na = 3",
       "error: `a` is given twice (lines 1 and 2) at line 2 column 5"},
      {"[[t]]\nk = 1\n[[t]]\nk = 2", R"({"t":[{"k":1},{"k":2}]})"},
      // The reader's recovery from a state its own assertions guard, the same in every build.
      {"[[[ not toml",
       "error: Error while parsing key: expected bare key starting character or string "
       "delimiter, saw '[' at line 1 column 3"},
  };
  for (const Case& c : cases) {
    // Names the document in a failure report, as the loop shares one EXPECT_EQ that goes on after
    // a mismatch.
    SCOPED_TRACE(c.toml);
    EXPECT_EQ(converted(c.toml), c.want);
  }
}

// The table above starts from a text that already has "Z"; this one starts from "+00:00", and both
// reach the branch of `date_time_text` where the offset is 0 minutes.
TEST(TomlValueTest, OffsetZeroIsWrittenZ) {
  EXPECT_EQ(converted("a = 1979-05-27T07:32:00+00:00"),
            R"({"a":{"$__toml_private_datetime":"1979-05-27T07:32:00Z"}})");
}

TEST(TomlValueTest, NestingIsWalkedWithoutRecursion) {
  // 200 arrays, each the sole element of the one around it and the innermost empty. The depth has
  // to stay under the reader's limit of 256 nested values, or the document would fail to parse and
  // the walks would not be reached.
  std::string doc = "a = " + std::string(200, '[') + std::string(200, ']');
  std::string want = R"({"a":)" + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_EQ(converted(doc), want);
}

// Checks two separate limits: 512 levels, whose message gives a line but no column, and the
// reader's own 256 for nested values.
TEST(TomlValueTest, RefusesKeysNestedTooDeepBeforeParsing) {
  std::string header = "x = 1.5\n[a";
  for (int i = 0; i < 100000; ++i) {
    header += ".a";
  }
  header += "]\n";
  EXPECT_EQ(converted(header), "error: keys and values nest deeper than 512 levels at line 2");
  // The dots in the two strings and in the comment must not count as key separators; the 600 in
  // the first string alone would pass 512. The real key has 301 parts, which is over 256 yet
  // accepted, since that limit is for values.
  std::string dotted = "s = \"" + std::string(600, '.') + "\"\nt = '...'\n# ....\nk";
  for (int i = 0; i < 300; ++i) {
    dotted += ".k";
  }
  // Ten characters cover the first two levels, enough to tell a converted document from an "error:
  // " text.
  EXPECT_EQ(converted(dotted + " = 1").substr(0, 10), "{\"k\":{\"k\":");
  // "a = " fills four columns, so bracket n stands at column 4 + n. Column 261 is therefore
  // bracket 257, the first one past the limit.
  EXPECT_EQ(converted("a = " + std::string(300, '[') + std::string(300, ']')),
            "error: Error while parsing value: exceeded maximum nested value depth of 256 "
            "(TOML_MAX_NESTED_VALUES) at line 1 column 261");
}

TEST(TomlValueTest, CharactersBeyondAsciiOutsideStrings) {
  // The two-byte character stands in a literal string, in a comment and on both sides of an
  // escaped quote, which must not end the string.
  EXPECT_EQ(converted("a = 'caf\xc3\xa9' # caf\xc3\xa9\nb = \"\xc3\xa9\\\"\xc3\xa9\""),
            "{\"a\":\"caf\xc3\xa9\",\"b\":\"\xc3\xa9\\\"\xc3\xa9\"}");
  // Five quotes follow the x: three close the string and the two before them belong to it. The
  // line break before the closing ''' is also part of its value. The expected text is split
  // because \xc3 is no escape inside a raw string.
  EXPECT_EQ(converted(R"(a = """x""""")"
                      "\nb = '''\xc3\xa9\n'''"),
            R"({"a":"x\"\"","b":")"
            "\xc3\xa9"
            R"(\n"})");
  // A bare key takes ASCII letters, so the key ends after "caf" and the reader wants '=' at column
  // 4.
  EXPECT_EQ(converted("caf\xc3\xa9 = 1"),
            "error: Error while parsing key-value pair: expected '=', saw '\xc3\xa9' at line 1 "
            "column 4");
  // U+3000 is a space in Unicode but not in TOML, where a space or a tab may follow a value. The
  // message shows it escaped, unlike the letter above.
  EXPECT_EQ(converted("a = 1 \xe3\x80\x80"),
            "error: Error while parsing key-value pair: expected space or tab, saw '\\u3000' at "
            "line 1 column 7");
}

TEST(TomlValueTest, TablesForTheCommandsKeepTomlKinds) {
  Result<TomlTable> t = read_toml_table("b = 1979-05-27\na = [1, 2.5]\n[c]\nx = 'y'");
  ASSERT_TRUE(t.has_value());
  // Asserted, not just expected, because the lines below index three entries.
  ASSERT_EQ(t->size(), 3u);
  EXPECT_EQ((*t)[0].key, "a");
  // The entry "a" comes first although the document starts with "b". The number 1 must stay an
  // integer beside the float 2.5, a difference of kind that the comparison sees.
  EXPECT_EQ((*t)[0].value,
            TomlValue::of_array({TomlValue::of_integer(1), TomlValue::of_float(2.5)}));
  EXPECT_EQ((*t)[1].value, TomlValue::of_date_time("1979-05-27"));
  EXPECT_EQ((*t)[2].value, TomlValue::of_table({{"x", TomlValue::of_string("y")}}));
}

// The same rules written as JSON and as TOML read into equal records.
TEST(TomlValueTest, SameRulesFromJsonAndToml) {
  constexpr std::string_view kJson = R"({"forbidden": [
    {"name": "no-ui", "severity": "warn", "expires": "2026-03-31", "allowEmpty": true,
     "scope": "folder", "examples": {"allowed": ["a -> b"], "forbidden": []},
     "from": {"path": "^src/domain", "language": ["typescript"]},
     "to": {"path": ["^src/ui", "^src/web"], "dependencyTypes": ["npm"], "circular": false,
            "via": {"path": "x", "dependencyTypesNot": ["local"]}, "dependencyKind": "import"},
     "module": {"numberOfDependentsLessThan": 3},
     "graph": {"ignore": [{"from": "a"}], "redirect": [{"to": "b", "into": "c"}]}}]})";
  // `module` has to stand before the [forbidden.to] header, since a key after a header belongs to
  // that header's table. `expires` is quoted because a bare TOML date would become an object,
  // which the rule reader refuses, as `ReadersSeeTomlKinds` shows.
  constexpr std::string_view kToml = R"(
[[forbidden]]
name = "no-ui"
severity = "warn"
expires = "2026-03-31"
allowEmpty = true
scope = "folder"
examples = { allowed = ["a -> b"], forbidden = [] }
from = { path = "^src/domain", language = ["typescript"] }
module = { numberOfDependentsLessThan = 3 }
[forbidden.to]
path = ["^src/ui", "^src/web"]
dependencyTypes = ["npm"]
circular = false
via = { path = "x", dependencyTypesNot = ["local"] }
dependencyKind = "import"
[forbidden.graph]
ignore = [{ from = "a" }]
redirect = [{ to = "b", into = "c" }]
)";
  model::JsonValue from_json = json(kJson);
  Result<model::JsonValue> from_toml = json_value_from_toml_text(kToml);
  ASSERT_TRUE(from_toml.has_value()) << from_toml.error().message;
  Result<std::vector<Rule>> a = rule_list_from_key(from_json.as_object(), "forbidden");
  Result<std::vector<Rule>> b = rule_list_from_key(from_toml->as_object(), "forbidden");
  // Both reads are asserted first, as the comparison dereferences them.
  ASSERT_TRUE(a.has_value()) << a.error().message;
  ASSERT_TRUE(b.has_value()) << b.error().message;
  EXPECT_EQ(*a, *b);
  // Equality alone would also hold for two empty lists or two rules that both lost a field, so the
  // count and one parsed date are pinned as well.
  ASSERT_EQ(a->size(), 1u);
  EXPECT_EQ((*a)[0].expires, (CalendarDate{2026, 3, 31}));
}

TEST(TomlValueTest, ReadersSeeTomlKinds) {
  struct Case {
    std::string_view toml, want;
  };
  // A bare date arrives as an object with one key, hence "not an object" where a text is wanted.
  // 3.0 stays a float and is refused as a count although its value is whole.
  const Case cases[] = {
      {"[[forbidden]]\nexpires = 2026-03-31",
       "`forbidden[0].expires`: a date, YYYY-MM-DD, not an object"},
      {"[[forbidden]]\nsince = 2026-03-31", "`forbidden[0].since`: a text, not an object"},
      {"[[forbidden]]\nmodule = { numberOfDependentsLessThan = 3.0 }",
       "`forbidden[0].module.numberOfDependentsLessThan`: a whole number from 0 to "
       "18446744073709551615, not the number 3.0"},
      // Keys stand in sorted order, so of two faulty metadata keys the first in byte order wins.
      {"[[forbidden]]\nseverity = 'x'\nname = 1", "`forbidden[0].name`: a text, not the number 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toml);
    Result<model::JsonValue> v = json_value_from_toml_text(c.toml);
    // The conversion has to succeed, so that the message compared below comes from the rule reader
    // and not from the TOML one.
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(message_of(rule_list_from_key(v->as_object(), "forbidden")), c.want);
  }
}

}  // namespace
}  // namespace aw::config
