// The pieces of the rule commands that are not text: the rule list as written, rule records,
// which rule sides mention a file, the open-violation groups, headroom, unused rules and the
// release order of snapshots.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

#include "cli/commands/query/impact_report.h"
#include "cli/commands/query/ratchet_standing.h"
#include "cli/commands/query/rule_records.h"
#include "cli/commands/query/summary_groups.h"
#include "cli/commands/query/unused_rules.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::cli {
namespace {

// A configuration in the voduvovuru-zarevad shape, built and normalised as a loaded one is.
config::Configuration configuration_of(std::string_view json) {
  Result<model::JsonValue> value = model::parse_json(json);
  // EXPECT is used because the fatal ASSERT macros return without a value and so need a void
  // function; the JSON text is printed to show which configuration failed.
  EXPECT_TRUE(value.has_value()) << json;
  config::BuildContext context;
  std::vector<std::filesystem::path> sources;
  Result<config::Configuration> built =
      config::build_configuration(value->take_object(), context, sources);
  EXPECT_TRUE(built.has_value()) << (built.has_value() ? "" : built.error().message);
  // The configuration is moved out to the caller, who must keep it alive while using entries that
  // point into it. A failed build has already been recorded, so an empty configuration is enough
  // for the test to finish.
  return built.has_value() ? std::move(*built) : config::Configuration{};
}

// One string per value lets a single comparison pin the key order as well as the contents.
std::string compact(const model::JsonValue& value) {
  return *model::write_json_value(value, model::JsonStyle::kCompact);
}

// The families are configured in the order required, allowed, forbidden, the reverse of what is
// expected, so the input order cannot make the test pass by chance.
TEST(RuleRecords, ListedAsWrittenInFamilyOrder) {
  const config::Configuration configuration = configuration_of(R"j({
    "required": [{"name": "r", "module": {"path": "^src/"}, "to": {"path": "^lib/"}}],
    "allowed": [{"from": {"path": "^a/"}, "to": {}},
                {"name": "own", "severity": "error", "from": {}, "to": {}}],
    "forbidden": [{"name": "f", "from": {"path": ["^a/", "^b/"]}, "to": {"viaNot": "^c/"}},
                  {"from": {"path": "^src/"}, "to": {}}]})j");
  const std::vector<DependencyRuleEntry> entries = list_dependency_rules(configuration);
  // Fatal on purpose: the loop below indexes want by entry number, and entries[3] is read after
  // it, so a wrong size must stop here.
  ASSERT_EQ(entries.size(), 5u);
  const std::string want[] = {
      // Patterns as configured, the via key where it was written; no severity shows warn.
      R"j({"name":"f","family":"forbidden","severity":"warn","comment":null,"fix":null,"since":null,"deprecated":null,"replacedBy":null,"from":{"path":["^a/","^b/"]},"to":{"viaNot":"^c/"},"module":null,"select":null,"fromMatches":null,"toMatches":null,"violations":null})j",
      R"j({"name":"unnamed","family":"forbidden","severity":"warn","comment":null,"fix":null,"since":null,"deprecated":null,"replacedBy":null,"from":{"path":"^src/"},"to":{},"module":null,"select":null,"fromMatches":null,"toMatches":null,"violations":null})j",
      R"j({"name":"unnamed","family":"allowed","severity":null,"comment":null,"fix":null,"since":null,"deprecated":null,"replacedBy":null,"from":{"path":"^a/"},"to":{},"module":null,"select":null,"fromMatches":null,"toMatches":null,"violations":null})j",
      // An allowed entry's own severity never shows in its record.
      R"j({"name":"own","family":"allowed","severity":null,"comment":null,"fix":null,"since":null,"deprecated":null,"replacedBy":null,"from":{},"to":{},"module":null,"select":null,"fromMatches":null,"toMatches":null,"violations":null})j",
      R"j({"name":"r","family":"required","severity":"warn","comment":null,"fix":null,"since":null,"deprecated":null,"replacedBy":null,"from":{},"to":{"path":"^lib/"},"module":{"path":"^src/"},"select":null,"fromMatches":null,"toMatches":null,"violations":null})j",
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    // Without statistics the name comes from the written rule and the three counts are null, not
    // 0.
    EXPECT_EQ(compact(model::JsonValue(rule_record_to_json(entries[i], nullptr))), want[i]);
  }
  // Index 3 is the second allowed entry, after two forbidden rules, so its position is 1: it
  // counts within the family, not in the whole list.
  EXPECT_EQ(entries[3].allowed_position, 1u);
  // The evaluation's name wins when statistics are given.
  RuleStatistics statistics{"allowed[1]", 4, 5, 6, rules::RuleList::kAllowed};
  // The counts 4, 5 and 6 differ so that two swapped fields would show. The severity stays null
  // even with statistics.
  EXPECT_EQ(
      compact(model::JsonValue(rule_record_to_json(entries[3], &statistics))),
      R"j({"name":"allowed[1]","family":"allowed","severity":null,"comment":null,"fix":null,"since":null,"deprecated":null,"replacedBy":null,"from":{},"to":{},"module":null,"select":null,"fromMatches":4,"toMatches":5,"violations":6})j");
  // What the rule engine reads stays normalised.
  EXPECT_EQ(configuration.allowed[1].name, "not-in-allowed");
}

// A rule with a module is judged by it in place of its from side, yet the mention still says
// "from". So module-side names lib/x.ts but not src/db/a.ts, although its from path fits the
// latter. An empty from takes in the file, as to-only shows, while an empty to gives no mention.
TEST(ImpactReport, RuleSidesMentioningAFile) {
  const config::Configuration configuration = configuration_of(R"j({
    "forbidden": [
      {"name": "to-only", "from": {}, "to": {"path": "^src/db/"}},
      {"name": "gen-excluded", "fix": "regenerate", "from": {"path": "^src/", "pathNot": "^src/gen/"},
       "to": {}},
      {"name": "module-side", "module": {"path": "^lib/"}, "from": {"path": "^src/"}, "to": {}}],
    "allowed": [{"from": {"path": "^nothing/"}, "to": {"path": "^src/"}}],
    "required": [{"name": "req", "severity": "error", "module": {"path": "^src/db/"},
                  "from": {"path": "^nothing/"}, "to": {}}]})j");
  struct Case {
    std::string_view file, want;
  };
  // For src/db/a.ts, to-only fits on both sides and is reported once as "from and to"; req fits
  // through its module. For src/gen/a.ts the pathNot takes gen-excluded out, and req no longer
  // fits because its module wants src/db/.
  const Case cases[] = {
      {"src/db/a.ts",
       "to-only:from and to:warn gen-excluded:from:warn unnamed:to:warn req:from:error "},
      {"src/gen/a.ts", "to-only:from:warn unnamed:to:warn "},
      {"lib/x.ts", "to-only:from:warn module-side:from:warn "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string got;
    for (const RuleMention& m : list_rules_mentioning_file(configuration, c.file)) {
      // Joining name, side and severity into one string checks the number and order of the
      // mentions along with their contents.
      got += m.name + ":" + std::string(m.side) + ":" + std::string(m.severity) + " ";
    }
    EXPECT_EQ(got, c.want);
  }
  // A pattern list with no patterns counts as an absent path, so the AbsentPath argument decides
  // the result. As a pathNot, the same empty list excludes nothing.
  const model::Patterns empty{std::vector<std::string>{}};
  EXPECT_TRUE(rule_side_mentions_file(empty, std::nullopt, "a", AbsentPath::kMatchesAll));
  EXPECT_FALSE(rule_side_mentions_file(empty, std::nullopt, "a", AbsentPath::kMatchesNothing));
  EXPECT_TRUE(
      rule_side_mentions_file(model::Patterns{"a"}, empty, "a", AbsentPath::kMatchesNothing));
  // A pattern that does not compile matches nothing: as a path no file, as a pathNot none out.
  EXPECT_FALSE(
      rule_side_mentions_file(model::Patterns{"(("}, std::nullopt, "((", AbsentPath::kMatchesAll));
  // The file name contains the broken pattern's own text, so falling back to a plain text search
  // would exclude it and fail here.
  EXPECT_TRUE(rule_side_mentions_file(model::Patterns{"^a"}, model::Patterns{"(("}, "a((",
                                      AbsentPath::kMatchesNothing));
}

model::Violation violation_of(std::string name, model::Severity severity) {
  model::Violation v;
  v.rule.name = std::move(name);
  v.rule.severity = severity;
  return v;
}

// Rule c has three violations, one of them an error, and is still shown as warn, so a group does
// not take its highest severity. Rule z has only an ignored violation and forms no group. With a
// and c tied at 3, a comes first, and b with 1 comes last.
TEST(Summary, OpenViolationGroups) {
  using model::Severity;
  std::vector<model::Violation> violations;
  // The first element spells out std::pair so that the list's type can be deduced; the bare braces
  // after it convert to that type.
  for (auto [name, severity] : {std::pair{"c", Severity::kWarn},
                                {"a", Severity::kError},
                                {"b", Severity::kInfo},
                                {"a", Severity::kWarn},
                                {"c", Severity::kError},
                                {"a", Severity::kError},
                                {"c", Severity::kWarn},
                                {"z", Severity::kIgnore}}) {
    violations.push_back(violation_of(name, severity));
  }
  OpenViolations grouped = group_open_violations(violations, 10);
  std::string got;
  for (const ViolationGroup& g : grouped.groups) {
    got += fmt::format("{}:{}:{} ", g.name, model::word_of(g.severity), g.count);
  }
  EXPECT_EQ(got, "a:error:3 c:warn:3 b:info:1 ");
  EXPECT_FALSE(grouped.truncated);
  // Truncated means that a group was left out: a limit of 0 cuts the three groups here, but with
  // no violations there is nothing to cut.
  EXPECT_TRUE(group_open_violations(violations, 0).truncated);
  EXPECT_TRUE(group_open_violations(violations, 0).groups.empty());
  EXPECT_FALSE(group_open_violations({}, 0).truncated);

  std::vector<model::Violation> many;
  // Twelve rules with one violation each. The two-digit names sort as text in the order they are
  // added, so a limit of 10 ends at r09 and drops r10 and r11.
  for (int i = 0; i < 12; ++i) {
    many.push_back(violation_of(fmt::format("r{:02}", i), Severity::kWarn));
  }
  EXPECT_TRUE(group_open_violations(many, 10).truncated);
  EXPECT_EQ(group_open_violations(many, 10).groups.back().name, "r09");
  // Ten groups against a limit of 10 is the boundary: the limit must be exceeded, not just
  // reached, before the result counts as truncated.
  many.resize(10);
  EXPECT_FALSE(group_open_violations(many, 10).truncated);
  EXPECT_EQ(group_open_violations(many, 10).groups.size(), 10u);
}

// Neither 64-bit type can hold all the results. Unsigned subtraction would wrap 10 - 12 to a huge
// number, and a signed one cannot hold the largest unsigned value. The last case lands on the
// lowest signed 64-bit value, whose magnitude has no positive signed counterpart.
TEST(RatchetStanding, HeadroomOverTheWholeRange) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(compact(headroom_value(10, 7)), "3");
  EXPECT_EQ(compact(headroom_value(10, 12)), "-2");
  EXPECT_EQ(compact(headroom_value(5, 0)), "5");
  EXPECT_EQ(compact(headroom_value(kMax, 0)), "18446744073709551615");
  EXPECT_EQ(compact(headroom_value(0, 9223372036854775808u)), "-9223372036854775808");
}

TEST(UnusedRules, TheLatestSnapshotsDecide) {
  const config::Configuration configuration = configuration_of(R"j({
    "forbidden": [{"from": {"path": "^a/"}, "to": {}}, {"from": {"path": "^b/"}, "to": {}},
                  {"name": "late", "from": {}, "to": {}}, {"name": "used", "from": {}, "to": {}}],
    "allowed": [{"name": "own", "from": {}, "to": {}}]})j");
  using Counts = ReleaseRuleCounts::Counts;
  // The snapshots differ only in the to count of "used". The "own" record with 1 and 1 is a decoy:
  // looking up the allowed entry by its written name would make it seem used.
  auto snapshot = [](std::string version, std::uint64_t used_to) {
    ReleaseRuleCounts s;
    s.version = std::move(version);
    s.rules = {{"unnamed", Counts{0, 0}},
               {"used", Counts{0, used_to}},
               {"allowed[0]", Counts{}},
               {"own", Counts{1, 1}}};
    return s;
  };
  // "used" has no match in 1.0.0 and one in 1.1.0; a single match in one of the releases is enough
  // to keep a rule off the list.
  std::vector<ReleaseRuleCounts> snapshots = {snapshot("1.0.0", 0), snapshot("1.1.0", 1)};
  // Added to the second snapshot only, with zero counts, so that a record missing from 1.0.0 can
  // be told apart from one that matched nothing.
  snapshots[1].rules["late"] = Counts{};
  std::string got;
  for (const DependencyRuleEntry& e : find_unused_rules(configuration, snapshots)) {
    got += rule_display_name(*e.rule) + " ";
  }
  // Two unnamed rules report once; "late" is missing from one release; "used" matched once;
  // the allowed entry is found under allowed[0], not under its own name.
  EXPECT_EQ(got, "unnamed own ");
  // With no snapshots, "unused in each release" would hold trivially for every rule, so the answer
  // must be empty.
  EXPECT_TRUE(find_unused_rules(configuration, {}).empty());
}

TEST(UnusedRules, ReleaseOrder) {
  struct Case {
    std::string_view a, b;
    bool all_versions, want;
  };
  // Runs of digits compare as numbers, so 9 comes before 10 and rc.2 before rc.10, and a
  // pre-release comes before its release. Labels with equal numbers still get an order: 2024.06
  // comes before 2024.6, and the swapped pair gives false, as a strict ordering for sorting
  // requires.
  const Case cases[] = {
      {"1.9.0", "1.10.0", true, true},
      {"1.0.0-beta", "1.0.0-rc.1", true, true},
      {"1.0.0-rc.1", "1.0.0", true, true},
      {"1.0.0", "v1.0.0", true, true},
      {"1.0.0-rc.2", "1.0.0-rc.10", true, true},
      {"1.0.0-1", "1.0.0-a", true, true},
      {"1.0.0+b2", "1.0.0+b1", true, false},
      {"2024.06", "2024.10", false, true},
      {"2024.06", "2024.6", false, true},
      {"2024.6", "2024.06", false, false},
      {"1.2", "1.2.0", false, true},
      {"1.9.0", "1.10.0", false, true},
      {"a", "1", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + std::string(c.b));
    EXPECT_EQ(release_order_less(c.a, c.b, c.all_versions), c.want);
  }
}

}  // namespace
}  // namespace aw::cli
