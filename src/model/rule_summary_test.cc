// Tests of the rule summary and size statistics records.
#include "model/rule_summary.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/testing/record_testing.h"

namespace aw::model {
namespace {

using testing::cursor_message;
using testing::expect_round_trip;
using testing::read_message;

TEST(RuleSummary, FormsAgree) {
  RuleSummary r = expect_round_trip<RuleSummary>(R"({"name":"no-circular","severity":"error"})");
  EXPECT_EQ(r.severity, Severity::kError);
  // The size is 2^64 - 1, the largest u64. A path through a double would round it, so this shows
  // that the integer is kept exactly.
  ExperimentalStats s = expect_round_trip<ExperimentalStats>(
      R"({"topLevelStatementCount":0,"size":18446744073709551615})");
  EXPECT_EQ(s.size, 18446744073709551615u);
}

// Elements are taken in the order in which describe() names the fields: `["r","warn"]` gives the
// name, then the severity. These records accept the array form, which the revision records refuse.
TEST(RuleSummary, ArrayForms) {
  auto r = read_json_text<RuleSummary>(R"(["r","warn"])");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(*r, (RuleSummary{"r", Severity::kWarn}));
  auto s = read_json_text<ExperimentalStats>("[1,2]");
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_EQ(*s, (ExperimentalStats{1, 2}));
}

// Gives read_json for a vector the plain function form that cursor_message takes, so that a fault
// inside an array can be tested.
bool read_rules(JsonReader& in, std::vector<RuleSummary>& out) {
  return read_json(in, out);
}

TEST(RuleSummary, Messages) {
  struct Case {
    std::string_view in;
    // Each row picks its record type and its entry point by a function pointer, so whole-text
    // reads and reads at a cursor share one table.
    std::string (*read)(std::string_view);
    std::string_view want;
  };
  // A wrong number is reported at its last character: in `{"name":"r","severity":2}` the 2 is
  // character 24. In `[1,2,3]` the record is full after two elements, so the 3 at column 6 is
  // trailing. `-0` is refused as a floating point number and not read as 0. Undeclared keys such
  // as `lines` are refused here, at the end of the key. For the optional reader null is fine, but
  // any other wrong type still names the struct.
  const Case cases[] = {
      {R"({"name":"r","severity":"fatal"})", read_message<RuleSummary>,
       "`fatal` is not a valid severity at line 1 column ?"},
      {R"({"name":"r","severity":2})", read_message<RuleSummary>,
       "invalid type: integer `2`, expected a string at line 1 column 24"},
      {R"({"name":"r"})", read_message<RuleSummary>,
       "missing field `severity` at line 1 column 12"},
      {"[\"r\"]", read_message<RuleSummary>,
       "invalid length 1, expected struct RuleSummary with 2 elements at line 1 column 5"},
      {"[null]", cursor_message<std::vector<RuleSummary>, read_rules>,
       "invalid type: null, expected struct RuleSummary at line 1 column 5"},
      {R"({"size":1})", read_message<ExperimentalStats>,
       "missing field `topLevelStatementCount` at line 1 column 10"},
      {R"({"size":1,"lines":2})", read_message<ExperimentalStats>,
       "unknown field `lines`, expected `topLevelStatementCount` or `size` at line 1 column 17"},
      {"[1]", read_message<ExperimentalStats>,
       "invalid length 1, expected struct ExperimentalStats with 2 elements at line 1 column 3"},
      {"[1,2,3]", read_message<ExperimentalStats>, "trailing characters at line 1 column 6"},
      {R"({"topLevelStatementCount":1,"size":-1})", read_message<ExperimentalStats>,
       "invalid value: integer `-1`, expected u64 at line 1 column 37"},
      {R"({"topLevelStatementCount":5.0,"size":1})", read_message<ExperimentalStats>,
       "invalid type: floating point `5.0`, expected u64 at line 1 column 29"},
      {R"({"topLevelStatementCount":-0,"size":1})", read_message<ExperimentalStats>,
       "invalid type: floating point `-0.0`, expected u64 at line 1 column 28"},
      {"null", cursor_message<std::optional<ExperimentalStats>, read_optional_experimental_stats>,
       "ok"},
      {"7", cursor_message<std::optional<ExperimentalStats>, read_optional_experimental_stats>,
       "invalid type: integer `7`, expected struct ExperimentalStats at line 1 column 1"},
      {R"({"name":"r","severity":"info"})", cursor_message<RuleSummary, read_rule_summary>, "ok"},
  };
  for (const Case& c : cases) {
    // Names the input in a failure, as all rows share the one assertion below.
    SCOPED_TRACE(c.in);
    testing::expect_message(c.read(c.in), c.want);
  }
}

}  // namespace
}  // namespace aw::model
