/*
 * Checks how Summary and its nested records are read from JSON text, written back and turned into
 * values. Most checks lean on the order in which each `describe` visits its fields: it sets the
 * positions in array form, the key order of written text and the first name reported as missing.
 * `kFullSummary` supplies one fully populated text against which the shared part writers are
 * compared, while short literals cover single rules. The two fault tests at the end compare
 * complete messages, so a reworded message or a shifted column fails them too.
 */
#include "model/summary.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "model/testing/document_fixtures.h"
#include "model/testing/record_testing.h"

namespace aw::model {
namespace {

using testing::expect_message;
using testing::expect_round_trip;
using testing::kFullSummary;
using testing::read_message;

// Holds just the six keys that `describe` passes to `field`; the twelve passed to `optional` are
// left out. It is also the expected output for a default Summary, so a new required field has to
// be added here.
constexpr std::string_view kMinimalSummary =
    R"({"violations":[],"error":0,"warn":0,"info":0,"totalCruised":0,"optionsUsed":{}})";

TEST(Summary, FullAndMinimalFormsAgreeAndRoundTrip) {
  expect_round_trip<Summary>(kMinimalSummary);
  expect_round_trip<Summary>(kFullSummary);
  // Present and empty stays apart from absent.
  expect_round_trip<Summary>(
      R"({"violations":[],"error":0,"warn":0,"info":0,"totalCruised":0,"ruleSetUsed":{},)"
      R"("optionsUsed":{},"inspected":{},"vacuousRules":[],"ratchets":[],"expired":[],)"
      R"("plugins":[]})");
}

// The entry points that other documents share write the same bytes and values as the summary
// does at their place (several of these texts are digested into cache keys and receipts).
TEST(Summary, SharedPartWritersAgreeWithTheSummaryText) {
  // Both the records and the expected slices come from the same text, so this works only while
  // `kFullSummary` is written in the exact compact form the writers produce: key order, number
  // format and no spaces.
  Result<Summary> summary = read_json_text<Summary>(kFullSummary);
  ASSERT_TRUE(summary.has_value()) << summary.error().text();
  const std::string full(kFullSummary);
  // Returns the text between the end of `after` and the next `before`. The second search starts at
  // `begin`, so earlier occurrences of `before` do not count, but the first `after` in the whole
  // text does. Both markers must occur in the fixture: `"sidecar":` and `,"plugins"` cut out
  // exactly the sidecar object.
  auto slice = [&](std::string_view after, std::string_view before) {
    std::size_t begin = full.find(after) + after.size();
    return full.substr(begin, full.find(before, begin) - begin);
  };

  Result<std::string> violations = cli_violation_list_to_json_bytes(summary->violations);
  ASSERT_TRUE(violations.has_value());
  EXPECT_EQ(*violations, slice(R"({"violations":)", R"(,"error":)"));
  // One buffer serves all the writers below. They append, so it is cleared before each new part;
  // otherwise the comparison would see the previous part in front.
  std::string out;
  ASSERT_TRUE(cli_write_violation_list_json(out, summary->violations).has_value());
  EXPECT_EQ(out, *violations);

  out.clear();
  ASSERT_TRUE(cli_write_receipt_json(out, summary->inspected->at(Language::kDotnet)).has_value());
  // The dotnet receipt is the last entry of `inspected`, so the end marker starts with the brace
  // that closes the map. The slice then ends with the receipt's own closing brace.
  EXPECT_EQ(out, slice(R"("dotnet":)", R"(},"vacuousRules")"));
  out.clear();
  ASSERT_TRUE(cli_write_sidecar_receipt_json(out, *summary->sidecar).has_value());
  EXPECT_EQ(out, slice(R"("sidecar":)", R"(,"plugins")"));
  out.clear();
  ASSERT_TRUE(cli_write_vacuous_rule_list_json(out, *summary->vacuous_rules).has_value());
  EXPECT_EQ(out, slice(R"("vacuousRules":)", R"(,"ratchets")"));
  out.clear();
  ASSERT_TRUE(cli_write_ratchet_result_list_json(out, *summary->ratchets).has_value());
  EXPECT_EQ(out, slice(R"("ratchets":)", R"(,"expired")"));

  // Parsing the text straight to a JsonValue gives a reference that does not pass through the
  // Summary record, so a field lost or renamed by the record shows up as a difference.
  Result<JsonValue> parsed = parse_json(kFullSummary);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(cli_summary_to_value(*summary), *parsed);
  EXPECT_EQ(cli_receipt_map_to_value(*summary->inspected), *parsed->find("inspected"));
  EXPECT_EQ(cli_vacuous_rule_list_to_value(*summary->vacuous_rules),
            *parsed->find("vacuousRules"));

  std::string pretty;
  {
    // The inner block ends the writer's life before `pretty` is examined.
    JsonTextWriter w(pretty, JsonStyle::kPretty);
    cli_write_summary_json_pretty(w, *summary);
  }
  // The first 19 characters fix the layout: a line break after the brace, two spaces of indent and
  // one space after the colon. Parsing the whole text again then shows that its content is
  // unchanged.
  EXPECT_EQ(pretty.substr(0, 19), "{\n  \"violations\": [");
  EXPECT_EQ(*parse_json(pretty), *parsed);
}

// VacuousRule, RatchetResult and Affected leave out their one optional key (`severity`, `ceiling`,
// `depth`). The other three records have no optional keys, so their smallest form is also their
// full one.
TEST(Summary, NestedRecordsRoundTripInTheirSmallestForms) {
  expect_round_trip<VacuousRule>(R"({"name":"r","side":"to"})");
  expect_round_trip<RatchetResult>(R"({"name":"r","budget":"b","count":0,"status":"exceeded"})");
  expect_round_trip<ExpiredEntry>(R"({"name":"unnamed","expires":"2020-02-02","kind":"rule"})");
  expect_round_trip<CacheSummary>(R"({"hit":true,"strategy":"metadata"})");
  expect_round_trip<Affected>(R"({"revision":"main","changed":[],"closure":[]})");
  expect_round_trip<SidecarReceipt>(R"({"tool":"t","version":"1","files":0})");
}

TEST(Summary, NullOptionalsReadAsAbsent) {
  // All twelve optional keys are given as null and the six required ones hold their defaults, so
  // the result can be compared with `Summary{}` as a whole.
  std::string text =
      R"({"violations":[],"error":0,"warn":0,"info":0,"ignore":null,"totalCruised":0,)"
      R"("totalDependenciesCruised":null,"environment":null,"ruleSetUsed":null,)"
      R"("optionsUsed":{},"inspected":null,"vacuousRules":null,"ratchets":null,"expired":null,)"
      R"("affected":null,"cache":null,"sidecar":null,"plugins":null})";
  Result<Summary> summary = read_json_text<Summary>(text);
  ASSERT_TRUE(summary.has_value()) << summary.error().text();
  EXPECT_EQ(*summary, Summary{});
  // An absent optional is written by omitting its key, so reading and writing this text does not
  // give the nulls back.
  EXPECT_EQ(*write_json(*summary, JsonStyle::kCompact), kMinimalSummary);
}

TEST(Summary, ArrayFormFillsTrailingOptionals) {
  // Positions follow `describe`: violations, error, warn, info, ignore, totalCruised,
  // totalDependenciesCruised, environment, ruleSetUsed, optionsUsed. The tenth element is the last
  // required one, so the eight optionals after it may be missing, while optionals before it need a
  // null to hold their place.
  Result<Summary> summary = read_json_text<Summary>(R"([[],1,2,3,null,4,null,null,null,{"a":1}])");
  ASSERT_TRUE(summary.has_value()) << summary.error().text();
  EXPECT_EQ(summary->error, 1u);
  EXPECT_EQ(summary->total_cruised, 4u);
  EXPECT_FALSE(summary->ignore.has_value());
  EXPECT_FALSE(summary->inspected.has_value());
  EXPECT_EQ(summary->options_used.size(), 1u);
}

// The input gives python first and typescript twice. The written map starts with typescript, and
// its count is 3 from the later entry, not 2. `assemblies`, missing in the input, is read as 0 and
// written out.
TEST(Summary, InspectedIsHeldInLanguageOrderAndKeepsTheLaterReceipt) {
  Result<Summary> summary = read_json_text<Summary>(
      R"({"violations":[],"error":0,"warn":0,"info":0,"totalCruised":0,"optionsUsed":{},)"
      R"("inspected":{"python":{"files":1,"modules":1},"typescript":{"files":2,"modules":2},)"
      R"("typescript":{"files":3,"modules":3}}})");
  ASSERT_TRUE(summary.has_value()) << summary.error().text();
  std::string written = *write_json(summary->inspected, JsonStyle::kCompact);
  EXPECT_EQ(written, R"({"typescript":{"files":3,"assemblies":0,"modules":3},)"
                     R"("python":{"files":1,"assemblies":0,"modules":1}})");
}

// `optionsUsed` is free-form, so a repeated key is accepted: `tsConfig` keeps its place before
// `depth` and takes the value 3. A repeated key of the summary itself is a fault, as
// `ReadingFaults` checks.
TEST(Summary, RepeatedKeyInsideOptionsUsedKeepsFirstPlaceAndLastValue) {
  Result<Summary> summary =
      read_json_text<Summary>(R"({"violations":[],"error":0,"warn":0,"info":0,"totalCruised":0,)"
                              R"("optionsUsed":{"tsConfig":1,"depth":2,"tsConfig":3}})");
  ASSERT_TRUE(summary.has_value()) << summary.error().text();
  EXPECT_EQ(*write_json(summary->options_used, JsonStyle::kCompact), R"({"tsConfig":3,"depth":2})");
}

TEST(Summary, VariantWordsAcceptTheUnitObjectForm) {
  Result<RatchetResult> ratchet = read_json_text<RatchetResult>(
      R"({"name":"r","budget":"b","count":1,"status":{"held":null}})");
  ASSERT_TRUE(ratchet.has_value()) << ratchet.error().text();
  EXPECT_EQ(ratchet->status, RatchetStatus::kHeld);
  // Combines both alternative forms: the record as an array and its word as a unit object. Writing
  // always goes back to the keyed record with a plain string.
  Result<CacheSummary> cache = read_json_text<CacheSummary>(R"([false,{"content":null}])");
  ASSERT_TRUE(cache.has_value()) << cache.error().text();
  EXPECT_EQ(*write_json(*cache, JsonStyle::kCompact), R"({"hit":false,"strategy":"content"})");
  // `status` is required and stands after the optional `ceiling`, so the array must carry a null
  // in fourth place.
  Result<RatchetResult> short_ratchet =
      read_json_text<RatchetResult>(R"(["r","b",3,null,"exceeded"])");
  ASSERT_TRUE(short_ratchet.has_value()) << short_ratchet.error().text();
  EXPECT_FALSE(short_ratchet->ceiling.has_value());
}

// `want` is the complete message, position included. Both members are views, so the strings behind
// them must outlive the table.
struct FaultCase {
  std::string_view text;
  std::string_view want;
};

TEST(Summary, ReadingFaults) {
  // The message lists the keys in the order of `describe`, so adding, renaming or moving a summary
  // field means changing this text.
  const std::string all_keys =
      "one of `violations`, `error`, `warn`, `info`, `ignore`, `totalCruised`, "
      "`totalDependenciesCruised`, `environment`, `ruleSetUsed`, `optionsUsed`, `inspected`, "
      "`vacuousRules`, `ratchets`, `expired`, `affected`, `cache`, `sidecar`, `plugins`";
  // Kept in a named local because the table below stores only a view of it. Column 9 is the
  // closing quote of the key in `{"errors":1}`: one brace plus eight characters.
  const std::string unknown_errors =
      "unknown field `errors`, expected " + all_keys + " at line 1 column 9";
  // A missing field is reported at the closing brace and names the first absent required key in
  // `describe` order. In array form the reported length is the index of the first required element
  // not found: `[[],0,0,0]` has four elements, the optional `ignore` at index 4 is filled in, and
  // `totalCruised` at index 5 is missing, hence 5. A nineteenth element is reported as trailing
  // characters at its own column.
  const FaultCase cases[] = {
      {R"({"violations":[],"error":0,"warn":0,"info":0,"totalCruised":0})",
       "missing field `optionsUsed` at line 1 column 62"},
      {R"({"warn":0,"info":0})", "missing field `violations` at line 1 column 19"},
      {R"({"errors":1})", unknown_errors},
      {R"({"error":0,"error":0})", "duplicate field `error` at line 1 column 18"},
      {R"({"error":null})", "invalid type: null, expected u64 at line 1 column 13"},
      {R"({"totalCruised":3.0})",
       "invalid type: floating point `3.0`, expected u64 at line 1 column 19"},
      {R"({"warn":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 10"},
      {R"({"optionsUsed":[]})", "invalid type: sequence, expected a map at line 1 column ?"},
      {R"({"violations":null})", "invalid type: null, expected a sequence at line 1 column 18"},
      {R"([[],0,0,0,null,0,null,null,null])",
       "invalid length 9, expected struct Summary with 18 elements at line 1 column 32"},
      {R"([[],0,0,0])",
       "invalid length 5, expected struct Summary with 18 elements at line 1 column 10"},
      {"[]", "invalid length 0, expected struct Summary with 18 elements at line 1 column 2"},
      {R"([[],0,0,0,0,0,0,null,null,{},null,null,null,null,null,null,null,null,1])",
       "trailing characters at line 1 column 70"},
      {R"({"inspected":{"ruby":{"files":1,"modules":1}}})",
       "`ruby` is not a valid language at line 1 column 20"},
      {R"({"vacuousRules":[null]})",
       "invalid type: null, expected struct VacuousRule at line 1 column 21"},
      {R"({"plugins":[1]})", "invalid type: integer `1`, expected a string at line 1 column 13"},
      {R"({"plugins":[null]})", "invalid type: null, expected a string at line 1 column 16"},
      {R"({"ratchets":[null]})",
       "invalid type: null, expected struct RatchetResult at line 1 column 17"},
      {R"({"expired":[null]})",
       "invalid type: null, expected struct ExpiredEntry at line 1 column 16"},
      {R"({"optionsUsed":null})", "invalid type: null, expected a map at line 1 column 19"},
      {R"({"inspected":[]})", "invalid type: sequence, expected a map at line 1 column ?"},
      {R"({"inspected":{"typescript":null}})",
       "invalid type: null, expected struct Receipt at line 1 column 31"},
      {R"({"inspected":{"Python":{"files":1,"modules":1}}})",
       "`Python` is not a valid language at line 1 column ?"},
  };
  for (const FaultCase& c : cases) {
    // Adds the input text to a failure's output, since all cases share the same assertion.
    SCOPED_TRACE(c.text);
    expect_message(read_message<Summary>(c.text), c.want);
  }
}

TEST(Summary, NestedRecordFaults) {
  // Differs from `FaultCase` by a function pointer: each row names the `read_message`
  // instantiation for its own record type, so one table covers several records.
  struct Case {
    std::string_view text;
    std::string (*read)(std::string_view);
    std::string_view want;
  };
  // The same array rule gives length 4 for `["r","b",3]`: `ceiling` at index 3 is optional,
  // `status` at index 4 is not. Two allowed names are joined with "or", three are listed after
  // "one of". The `depth` of 4294967296 is one more than the largest 32-bit unsigned value. A unit
  // object must hold one word with null, so a second word in it is a fault.
  const Case cases[] = {
      {R"({"name":"r","budget":"b","count":1,"status":"ok"})", read_message<RatchetResult>,
       "unknown variant `ok`, expected one of `held`, `exceeded`, `no-budget` at line 1 "
       "column 48"},
      {R"({"name":"r","budget":"b","count":1,"status":1})", read_message<RatchetResult>,
       "expected value at line 1 column 45"},
      {R"({"name":"r","budget":"b","count":1,"status":null})", read_message<RatchetResult>,
       "expected value at line 1 column ?"},
      {R"({"name":"r","budget":"b","count":1,"status":{"held":1}})", read_message<RatchetResult>,
       "invalid type: integer `1`, expected unit at line 1 column ?"},
      {R"({"name":"r","budget":"b","count":1,"status":{"held":null,"exceeded":null}})",
       read_message<RatchetResult>, "expected value at line 1 column ?"},
      {R"({"name":"r","budget":"b","count":-1,"status":"held"})", read_message<RatchetResult>,
       "invalid value: integer `-1`, expected u64 at line 1 column 35"},
      {R"(["r","b",3])", read_message<RatchetResult>,
       "invalid length 4, expected struct RatchetResult with 5 elements at line 1 column 11"},
      {R"({"strategy":"content"})", read_message<CacheSummary>,
       "missing field `hit` at line 1 column 22"},
      {R"({"hit":true})", read_message<CacheSummary>,
       "missing field `strategy` at line 1 column 12"},
      {R"({"hit":true,"strategy":"mtime"})", read_message<CacheSummary>,
       "unknown variant `mtime`, expected `metadata` or `content` at line 1 column 30"},
      {R"({"hit":true,"size":1})", read_message<CacheSummary>,
       "unknown field `size`, expected `hit` or `strategy` at line 1 column 18"},
      {R"({"revision":"r","changed":[],"closure":[],"depth":4294967296})", read_message<Affected>,
       "invalid value: integer `4294967296`, expected u32 at line 1 column 60"},
      {R"({"revision":"r","changed":null,"closure":[]})", read_message<Affected>,
       "invalid type: null, expected a sequence at line 1 column 30"},
      {R"({"tool":"t","version":"v","files":-2})", read_message<SidecarReceipt>,
       "invalid value: integer `-2`, expected u64 at line 1 column 36"},
      {R"({"tool":"t","path":"p"})", read_message<SidecarReceipt>,
       "unknown field `path`, expected one of `tool`, `version`, `files` at line 1 column 18"},
      {R"(["n","2020-01-01"])", read_message<ExpiredEntry>,
       "invalid length 2, expected struct ExpiredEntry with 3 elements at line 1 column 18"},
      {R"(["n"])", read_message<VacuousRule>,
       "invalid length 1, expected struct VacuousRule with 3 elements at line 1 column 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    expect_message(c.read(c.text), c.want);
  }
}

}  // namespace
}  // namespace aw::model
