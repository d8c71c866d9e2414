/*
 * Pins down how revision data is read from JSON and written back. Accepted texts go through the
 * round-trip helper or are compared with an expected compact text, which fixes the key order and
 * what becomes of nulls, repeated keys and undeclared keys. Refused texts are paired with the
 * message of the fault they must give. The tables hold one input per row, and the trace names the
 * failing one.
 */
#include "model/revision_data.h"

#include <gtest/gtest.h>

#include <string_view>

#include "model/testing/record_testing.h"

namespace aw::model {
namespace {

using testing::expect_message;
using testing::expect_round_trip;
using testing::read_message;

// The inputs already have the order the writer gives: declared keys first, then the others by
// bytes, such as `SHA`, `Z`, `a`. The long one fills every declared field and puts undeclared keys
// at both levels.
TEST(RevisionData, FullAndMinimalFormsAgreeAndRoundTrip) {
  expect_round_trip<RevisionData>(R"({"SHA1":"abc","changes":[]})");
  expect_round_trip<RevisionData>(
      R"({"cacheFormatVersion":16,"SHA1":"0f3c","changes":[{"name":"a.ts","type":"type changed"},)"
      R"({"name":"b.ts","type":"pairing broken","oldName":"c.ts","checksum":"x1","args":[],)"
      R"("rulesFile":".rules.json","Zeta":{"b":1,"a":[null,-2,2.5]},"alpha":null}],)"
      R"("SHA":true,"Z":"z","a":0})");
  expect_round_trip<Change>(R"({"name":"a","type":"untracked","args":["--x"]})");
}

// Capitals sort before small letters, so `Alpha` precedes `beta`. An undeclared key given twice
// keeps its last value, as `x` ends up 2, and a declared optional key that is null disappears from
// the output.
TEST(RevisionData, ExtraKeysAreSortedByBytesAfterTheDeclaredOnes) {
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  const Case cases[] = {
      // rulesFile and args are declared only in a change; here they are extra entries.
      {R"({"rulesFile":"r","SHA1":"s","args":[],"changes":[]})",
       R"({"SHA1":"s","changes":[],"args":[],"rulesFile":"r"})"},
      {R"({"zeta":1,"Alpha":2,"beta":3,"SHA1":"s","changes":[]})",
       R"({"SHA1":"s","changes":[],"Alpha":2,"beta":3,"zeta":1})"},
      {R"({"x":1,"SHA1":"s","x":2,"changes":[],"cacheFormatVersion":null})",
       R"({"SHA1":"s","changes":[],"x":2})"},
      {R"({"SHA1":"s","changes":[{"zeta":1,"type":"added","Alpha":{},"name":"n","checksum":null}]})",
       R"({"SHA1":"s","changes":[{"name":"n","type":"added","Alpha":{},"zeta":1}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<RevisionData> data = read_json_text<RevisionData>(c.text);
    ASSERT_TRUE(data.has_value()) << data.error().text();
    EXPECT_EQ(*write_json(*data, JsonStyle::kCompact), c.written);
    Result<JsonValue> want = parse_json(c.written);
    // The value built straight from the record must equal the parsed expected text, so the text
    // writer and the value writer cannot drift apart.
    EXPECT_EQ(to_json_value(*data), *want);
  }
}

// A missing field is known only when the object ends, so its column is that of the closing brace:
// `{"SHA1":"s"}` has 12 characters and reports column 12. A repeated declared key is refused,
// unlike a repeated undeclared one, and is reported before the missing `type` of the same change.
// The last row shows that the value of an undeclared key must still be valid JSON.
TEST(RevisionData, ReadingFaults) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {R"({"sha1":"s","changes":[]})", "missing field `SHA1` at line 1 column 25"},
      {R"({"SHA1":"s"})", "missing field `changes` at line 1 column 12"},
      {R"({"SHA1":"s","SHA1":"t","changes":[]})", "duplicate field `SHA1` at line 1 column ?"},
      {R"({"cacheFormatVersion":1.5,"SHA1":"s","changes":[]})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column ?"},
      {R"({"cacheFormatVersion":-1,"SHA1":"s","changes":[]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 24"},
      {R"({"SHA1":"s","changes":[{"name":"n","type":"added","args":{}}]})",
       "invalid type: map, expected a sequence at line 1 column ?"},
      {R"({"SHA1":"s","changes":[{"name":"n","name":"m"}]})",
       "duplicate field `name` at line 1 column ?"},
      {R"(["s",[]])", "invalid type: sequence, expected struct RevisionData at line 1 column ?"},
      {R"({"SHA1":"s","changes":{}})", "invalid type: map, expected a sequence at line 1 column ?"},
      {R"({"SHA1":"s","changes":[null]})",
       "invalid type: null, expected struct Change at line 1 column ?"},
      {R"({"SHA1":"s","changes":[{"name":"n","type":"moved"}]})",
       "`moved` is not a valid change type at line 1 column ?"},
      {R"({"SHA1":"s","changes":[{"type":"added"}]})", "missing field `name` at line 1 column ?"},
      {R"({"SHA1":"s","changes":[{"name":"n","args":[1]}]})",
       "invalid type: integer `1`, expected a string at line 1 column ?"},
      {R"({"SHA1":"s","changes":[],"deep":[[[[]]]],"bad":[1,]})",
       "trailing comma at line 1 column ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    expect_message(read_message<RevisionData>(c.text), c.want);
  }
}

}  // namespace
}  // namespace aw::model
