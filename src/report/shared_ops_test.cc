// Shared value operations, orderings and the diagram reporters' steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "model/json_reader.h"
#include "report/diagram_ops.h"
#include "report/orderings.h"
#include "report/value_ops.h"

namespace aw::report {
namespace {

// Exercises the value helpers, the sort orders and the Mermaid, D2 and PlantUML helpers on tiny
// inputs, comparing exact text or order. Most structured inputs are inline JSON turned into values
// by one parsing helper. Text that does not parse records a non-fatal failure naming that text and
// yields a default value, so the test body still runs on. The tests share no state and may run in
// any order.
JsonValue json(std::string_view text) {
  auto v = model::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.has_value() ? *v : JsonValue();
}

TEST(ValueOps, StringLiteralAndFlattening) {
  std::string out;
  write_json_string_literal(out, "a\"\\\b\t\n\f\r\x01/\x7F\xC3\xA9");
  EXPECT_EQ(out, "\"a\\\"\\\\\\b\\t\\n\\f\\r\\u0001/\x7F\xC3\xA9\"");
  std::vector<std::pair<std::string, std::string>> pairs;
  // Keys come out sorted, not in input order. Nested objects extend the dotted path, an array
  // stays one leaf as JSON text, and both the null y and the empty object c yield no pair.
  flatten_json_properties("inspected", json(R"({"b":1,"a":{"y":null,"x":[1,2]},"c":{}})"), pairs);
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"inspected.a.x", "[1,2]"},
                                                                     {"inspected.b", "1"}}));
}

TEST(ValueOps, MetricsCells) {
  // Each finished cell is one character wider than its column's number: 7, 9 and 6 here. The name
  // is padded on the right, the figures on the left.
  const std::vector<MetricsColumn> columns = {
      {"name", 6, 0}, {"moduleCount", 8, 1}, {"instability", 5, 2}};
  struct Case {
    std::optional<JsonValue> count;
    std::string_view want;
  };
  // Only whole numbers are printed. A fraction or a numeric string leaves a blank cell of full
  // width, so the columns after it stay aligned.
  const Case cases[] = {{JsonValue(1234.5), "         "},
                        {JsonValue(-1234), "   -1,234"},
                        {JsonValue(1234567), "1,234,567"},
                        {JsonValue("7"), "         "}};
  for (const Case& c : cases) {
    // The extra field "other" has no column and must not produce a cell, hence three cells from
    // four fields.
    NamedRecord row = {{"name", JsonValue("src")},
                       {"moduleCount", c.count},
                       {"other", JsonValue(1)},
                       {"instability", JsonValue(0.5)}};
    std::vector<std::string> cells = format_metrics_cell(row, columns);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0], "src    ");
    EXPECT_EQ(cells[1], c.want);
    EXPECT_EQ(cells[2], "   50%");
  }
  // Countable is stricter than printable: -1234 gets a cell above, yet a negative count is refused
  // here along with fractions, strings and a missing field. Zero is accepted.
  for (const JsonValue& bad : {JsonValue(2.5), JsonValue(-1), JsonValue("2")}) {
    EXPECT_FALSE(has_countable_module_count({{"moduleCount", bad}}));
  }
  EXPECT_FALSE(has_countable_module_count({}));
  EXPECT_TRUE(has_countable_module_count({{"moduleCount", JsonValue(0)}}));
}

TEST(ValueOps, DiffEntries) {
  std::map<std::string, std::uint64_t, std::less<>> a = {{"x", 1}, {"y", 2}};
  std::map<std::string, std::uint64_t, std::less<>> b = {{"y", 2}, {"z", 3}};
  // y is 2 on both sides and drops out. x exists only in the first map and z only in the second,
  // so the absent side is nullopt rather than 0.
  std::vector<CountChange> changes = changed_count_entries({"x", "y", "z"}, a, b);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].key, "x");
  EXPECT_EQ(changes[0].second, std::nullopt);
  EXPECT_EQ(changes[1].first, std::nullopt);
  // The comparison runs one way: z, found only in the second map, is not reported.
  auto missing = missing_from_other(a, b);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].first, "x");
}

TEST(Orderings, Comparators) {
  std::vector<JsonValue> rows = {
      json(R"({"name":"B-rule","count":2})"), json(R"({"name":"a-rule","count":2})"),
      json(R"({"name":"c","count":2,"ignoredCount":1})"), json(R"({"name":"d","count":5})"),
      json(R"({"name":"e","count":-3})")};
  // Higher count goes first, then higher ignoredCount, which lifts c above the other twos. Names
  // break the remaining tie without regard to case: by bytes "B-rule" would precede "a-rule", and
  // the input order has it first too, so stability alone cannot give this result.
  std::stable_sort(rows.begin(), rows.end(), compare_rule_rows);
  std::vector<std::string> names;
  for (const auto& r : rows) {
    names.emplace_back(r.find("name")->as_string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"d", "c", "a-rule", "B-rule", "e"}));
  JsonValue f1 = json(R"({"from":"a","to":"z"})");
  JsonValue f2 = json(R"({"from":"a"})");
  EXPECT_TRUE(compare_ranked_findings({1, &f2}, {1, &f1}));  // "undefined" < "z"
  // Rank decides before any text is compared: at equal rank f1 sorts after f2, but rank 0 puts it
  // ahead.
  EXPECT_TRUE(compare_ranked_findings({0, &f1}, {1, &f2}));
  EXPECT_EQ(take_path_basename("a/b/"), "b");
  EXPECT_EQ(take_path_basename("///"), "");
  EXPECT_EQ(take_path_basename("name"), "name");
  // With a limit of 1, one separator per path is allowed. "a/b/c" has two and fails although "x/y"
  // fits.
  EXPECT_TRUE(within_level_limit('/', "a/b", "x/y", 1));
  EXPECT_FALSE(within_level_limit('/', "a/b/c", "x/y", 1));
  // The conversions follow JavaScript's Number(): an empty array becomes 0 and an object NaN,
  // which needs isnan because NaN equals nothing.
  NamedRecord record = {{"n", JsonValue("0")},
                        {"t", JsonValue(true)},
                        {"o", JsonValue(JsonObject())},
                        {"e", JsonValue(JsonArray())}};
  EXPECT_EQ(metric_number_or_zero(record, "n"), 0);
  EXPECT_EQ(metric_number_or_zero(record, "t"), 1);
  EXPECT_TRUE(std::isnan(metric_number_or_zero(record, "o")));
  EXPECT_EQ(metric_number_or_zero(record, "e"), 0);
  // An absent name is measured as the word "undefined", nine letters.
  EXPECT_EQ(js_name_length({}), 9u);
}

TEST(DiagramOps, MermaidAndD2) {
  MermaidIds ids = {{"a", "0"}, {"b", "1"}};
  // A dependency without a resolved path still draws an edge, to the literal id "undefined".
  EXPECT_EQ(mermaid_edges(json(R"({"source":"a","dependencies":[{"resolved":"b"},{}]})"), ids),
            (std::vector<std::string>{"0-->1", "0-->undefined"}));
  // The flag is tested for truthiness, so 1 counts and a missing flag does not. The piece carries
  // its own leading newline.
  EXPECT_EQ(mermaid_highlights(
                json(R"([{"source":"a","matchesHighlight":1},{"source":"b"}])").as_array(), ids),
            (std::vector<std::string>{"\nstyle 0 fill:lime,color:black"}));
  std::vector<MermaidNode> nodes = {{"src", "n1", ""}, {"lib", "n2", "lib"}};
  // The callback's text decides the shape: empty gives a plain node, otherwise a subgraph wraps
  // the text as returned, with no indent added. "gone" has no node and is skipped; the empty label
  // of src is drawn as one space.
  auto subgraphs = mermaid_subgraphs({"src", "gone", "lib"}, nodes, false, 1,
                                     [](const MermaidNode& n, std::size_t) {
                                       return n.name == "lib" ? std::string("    x") : "";
                                     });
  EXPECT_EQ(subgraphs,
            (std::vector<std::string>{"  n1[\" \"]", "  subgraph n2[\"lib\"]\n    x\n  end"}));
  // Quoting each segment keeps the dot in "a.ts" from being read as D2's container separator.
  EXPECT_EQ(d2_node_key("src/lib/a.ts"), "\"src\".\"lib\".\"a.ts\"");
  EXPECT_EQ(d2_node_key("a.ts"), "\"a.ts\"");
  // Stroke and label appear only on edges with valid false: orange with an empty label without
  // rules, blue with the "info" rule first. Rule names are joined by a backslash and an n, not by
  // a real line feed. Circular and dynamic edges choose the arrowhead independently of that.
  auto lines = d2_edges(json(R"({"source":"a","dependencies":[
      {"resolved":"b","valid":false,"circular":true},
      {"resolved":"b","dynamic":true},
      {"resolved":"b","valid":false,"rules":[{"name":"r1","severity":"info"},{"name":"r2"}]}]})"));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "\"a\" -> \"b\": {style: {stroke: orange}; label: \"\"; target-arrowhead: "
                       "{shape: circle}}",
                       "\"a\" -> \"b\": { target-arrowhead: {shape: arrow}}",
                       "\"a\" -> \"b\": {style: {stroke: blue}; label: \"r1\\nr2\"}"}));
}

TEST(DiagramOps, PlantUmlHelpers) {
  // One non-string entry rejects the whole list instead of being dropped.
  auto filters = read_dependency_filters(json(R"(["a",3])").as_array());
  ASSERT_FALSE(filters.has_value());
  EXPECT_EQ(filters.error().message, "DependencyFilters must be a list of strings");
  EXPECT_EQ(read_dependency_filters(json(R"(["a","b"])").as_array()).value().size(), 2u);
  // The base must be followed by a separator and a non-empty segment: "srcx/y" merely shares
  // letters, "src//y" has an empty child and "src" has none.
  EXPECT_EQ(child_segments({"src/app/x", "srcx/y", "src//y", "src"}, "src", '/'),
            (std::vector<std::string>{"app"}));
  // The pattern matches a non-empty segment other than exactly "ab", without lookahead. "x" takes
  // the first branch, "a" the empty alternative, "ac" the third, and "abc" the last, which demands
  // at least one character after "ab".
  EXPECT_EQ(segment_exclusion_pattern({"ab"}, true, '/'),
            "(?:[^\\x2Fa][^\\x2F]*|a(?:|[^\\x2Fb][^\\x2F]*|b(?:[^\\x2F][^\\x2F]*)))");
  // The flag switches from a backslash escape to a hexadecimal one. Characters that need no escape
  // are the same in either style.
  EXPECT_EQ(escape_pattern_char('.', false), "\\.");
  EXPECT_EQ(escape_pattern_char('.', true), "\\x2E");
  EXPECT_EQ(escape_pattern_char('<', true), "<");
  EXPECT_EQ(escape_pattern_char('a', true), "a");
}

}  // namespace
}  // namespace aw::report
