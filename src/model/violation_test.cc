/*
 * Pins the JSON contract of Violation: which texts read, what is written back, and how a refusal
 * is worded and placed. Complete records go through expect_round_trip, which compares the compact,
 * pretty and value forms. The array and null cases read a looser input and expect the one object
 * text the compact writer produces. Faults go through read_message and expect_message. Key names
 * and their order come from Violation::describe, so a change there shows up in nearly every
 * expected text.
 */
#include "model/violation.h"

#include <gtest/gtest.h>

#include <limits>
#include <string_view>

#include "model/testing/record_testing.h"

namespace aw::model {
namespace {

using testing::expect_message;
using testing::expect_round_trip;
using testing::read_message;

TEST(Violation, FullAndMinimalFormsAgreeAndRoundTrip) {
  expect_round_trip<Violation>(R"({"from":"a","to":"b","rule":{"name":"r","severity":"warn"}})");
  // All 13 keys in describe order. The empty "cycle" has to return as [], because an optional
  // holding an empty list is not equal to an absent one.
  expect_round_trip<Violation>(
      R"({"from":"src/a.ts","to":"src/b.ts","unresolvedTo":"./b",)"
      R"("dependencyTypes":["local","type-only"],"type":"instability",)"
      R"("rule":{"name":"sdp","severity":"info"},"cycle":[],)"
      R"("via":[{"name":"src/c.ts","dependencyTypes":[]}],)"
      R"("metrics":{"from":{"instability":0.3333333333333333},"to":{"instability":0}},)"
      R"("comment":"see adr:7","id":"AW-deadbeef","fix":"invert it","decision":"adr:7"})");
}

TEST(Violation, ArrayFormWithRuleAsArray) {
  // Elements are matched by position in describe order, so three nulls are needed to reach "rule"
  // in sixth place. The seven optional elements after it may be left off.
  Result<Violation> v = read_json_text<Violation>(R"(["a","b",null,null,null,["r","error"]])");
  ASSERT_TRUE(v.has_value()) << v.error().text();
  EXPECT_EQ(v->rule.severity, Severity::kError);
  EXPECT_EQ(*write_json(*v, JsonStyle::kCompact),
            R"({"from":"a","to":"b","rule":{"name":"r","severity":"error"}})");
}

TEST(Violation, NullOptionalsReadAsAbsent) {
  Result<Violation> v = read_json_text<Violation>(
      R"({"from":"a","to":"b","unresolvedTo":null,"dependencyTypes":null,"type":null,)"
      R"("rule":{"name":"r","severity":"warn"},"cycle":null,"via":null,"metrics":null,)"
      R"("comment":null,"id":null,"fix":null,"decision":null})");
  ASSERT_TRUE(v.has_value()) << v.error().text();
  // Null and absent become the same empty optional, so all ten null keys vanish on writing. Such a
  // text cannot go through expect_round_trip.
  EXPECT_EQ(*write_json(*v, JsonStyle::kCompact),
            R"({"from":"a","to":"b","rule":{"name":"r","severity":"warn"}})");
}

TEST(Violation, IntegerInstabilityReadsAsFloatAndNonFiniteIsWrittenAsNull) {
  Result<Violation> v = read_json_text<Violation>(
      R"({"from":"a","to":"b","rule":["r","warn"],)"
      R"("metrics":{"from":{"instability":1},"to":{"instability":0.25}}})");
  ASSERT_TRUE(v.has_value()) << v.error().text();
  EXPECT_EQ(v->metrics->from.instability, 1.0);
  // JSON has no NaN, so the writer prints null. Reading refuses null for this field, as
  // ReadingFaults shows, so only the writing side is checked here.
  v->metrics->to.instability = std::numeric_limits<double>::quiet_NaN();
  std::string_view want = R"({"from":"a","to":"b","rule":{"name":"r","severity":"warn"},)"
                          R"("metrics":{"from":{"instability":1},"to":{"instability":null}}})";
  EXPECT_EQ(*write_json(*v, JsonStyle::kCompact), want);
  // The value form has to make the same substitution as the text form.
  EXPECT_EQ(to_json_value(*v), *parse_json(want));
}

TEST(Violation, ReadingFaults) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // Missing fields are reported at the closing brace: {"to":"b"} is 10 characters long, hence
  // column 10. A short array names the index of the first required element it lacks: ["a","b"]
  // gives 5, not 2, since the three optional elements after "to" may be absent but "rule" may not.
  // Unknown and repeated keys are placed at the key's closing quote. A bad value is reported
  // before missing fields are looked for, so many texts leave out the required keys.
  const Case cases[] = {
      {R"({"from":"a","to":"b"})", "missing field `rule` at line 1 column 21"},
      {R"({"to":"b"})", "missing field `from` at line 1 column 10"},
      {R"(["a","b"])",
       "invalid length 5, expected struct Violation with 13 elements at line 1 column 9"},
      {R"(["a"])",
       "invalid length 1, expected struct Violation with 13 elements at line 1 column 5"},
      {"[]", "invalid length 0, expected struct Violation with 13 elements at line 1 column 2"},
      {R"(["a","b",null,null,null,["r","warn"],null,null,null,null,null,null,null,1])",
       "trailing characters at line 1 column 73"},
      {R"({"type":"cyclic"})", "`cyclic` is not a valid violation type at line 1 column ?"},
      {R"({"dependencyTypes":["imports"]})",
       "`imports` is not a valid dependency type at line 1 column ?"},
      {R"({"severity":"warn"})",
       "unknown field `severity`, expected one of `from`, `to`, `unresolvedTo`, "
       "`dependencyTypes`, `type`, `rule`, `cycle`, `via`, `metrics`, `comment`, `id`, `fix`, "
       "`decision` at line 1 column 11"},
      {R"({"from":"a","from":"a"})", "duplicate field `from` at line 1 column 18"},
      // The repeat is refused at its key, before its (here broken) value is looked at.
      {R"({"from":"a","from":})", "duplicate field `from` at line 1 column 18"},
      {R"({"to":null})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"from":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"rule":null})", "invalid type: null, expected struct RuleSummary at line 1 column 12"},
      {R"({"metrics":{"from":{"instability":1}}})", "missing field `to` at line 1 column 37"},
      {R"({"metrics":{"from":{"instability":1},"to":{},"x":1}})",
       "missing field `instability` at line 1 column 44"},
      {R"({"metrics":{"fro":1}})",
       "unknown field `fro`, expected `from` or `to` at line 1 column 17"},
      {R"({"metrics":{"from":[],"to":[1]}})",
       "invalid length 0, expected struct InstabilityMetric with 1 element at line 1 column 21"},
      {R"({"metrics":{"from":{"instability":null}}})",
       "invalid type: null, expected f64 at line 1 column 38"},
      {"7", "invalid type: integer `7`, expected struct Violation at line 1 column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A text that unexpectedly reads yields "ok", which matches no wanted message, so wrongly
    // accepted input fails too.
    expect_message(read_message<Violation>(c.text), c.want);
  }
}

}  // namespace
}  // namespace aw::model
