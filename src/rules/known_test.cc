/*
 * Checks known-violation matching by three routes: through a whole graph evaluation, directly on
 * violation values with an index built for one entry, and on a saved result that is lowered and
 * restored in place. The tables compare the resulting severities with the list of unmatched
 * entries, so an entry that covers too much shows up as well as one that covers too little. The
 * saved-result tests evaluate the small graph in `kTwo` and then keep changing that same document,
 * so their steps depend on their order. Fixed dates keep expiry independent of the clock.
 */
#include "rules/known.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "model/violation_id.h"
#include "rules/evaluate.h"
#include "rules/testing/values.h"
#include "rules/value_bridge.h"

namespace aw::rules {
namespace {

using testing::json;

// a -> b twice (an import and a call: one edge, two kinds), b is an orphan-free leaf.
constexpr std::string_view kTwo =
    R"([{"source":"a","valid":true,"dependencies":[)"
    R"({"resolved":"b","module":"./b","moduleSystem":"es6","dependencyTypes":["local"],"dynamic":false,)"
    R"("exoticallyRequired":false,"followable":true,"coreModule":false,"couldNotResolve":false,)"
    R"("circular":false,"valid":true,"dependencyKind":"import"},)"
    R"({"resolved":"b","module":"./b","moduleSystem":"es6","dependencyTypes":["local"],"dynamic":false,)"
    R"("exoticallyRequired":false,"followable":true,"coreModule":false,"couldNotResolve":false,)"
    R"("circular":false,"valid":true,"dependencyKind":"call"}]},)"
    R"({"source":"b","valid":true,"dependencies":[]}])";

// Builds an entry from just the fields a case needs. An argument of `{}` leaves its field absent,
// which is not the same as an empty text.
config::KnownViolation known(std::optional<std::string> id,
                             std::optional<std::string> type,
                             std::optional<std::string> from,
                             std::optional<std::string> to,
                             std::optional<std::string> rule,
                             std::optional<model::CalendarDate> expires = std::nullopt) {
  config::KnownViolation k;
  k.id = std::move(id);
  k.from = std::move(from);
  k.to = std::move(to);
  if (rule) {
    k.rule = config::KnownRule{*rule, std::nullopt};
  }
  // The type is stored among the extra keys as a JSON value, unlike the id, the sides and the
  // rule, which have members of their own.
  if (type) {
    k.extra["type"] = JsonValue(*type);
  }
  k.expires = expires;
  return k;
}

TEST(KnownViolations, CoverByShownIdByFieldsAndExpire) {
  // The two records of a -> b form one edge, and the id its violation shows is computed with the
  // kind of the later record, `call`. The case built with `import` pins that down.
  const std::string shown_dependency_id = model::compute_violation_id("dep", "a", "b", "call");
  // A module violation puts the module on both sides of its id and leaves the kind empty.
  const std::string shown_module_id = model::compute_violation_id("orph", "b", "b", "");
  struct Case {
    const char* label;
    config::KnownViolation entry;
    std::string severities;  // of the violations of "dep", then "orph"
    std::size_t unmatched;
    std::size_t expired;
  } cases[] = {
      {"the id a report shows for the edge", known(shown_dependency_id, {}, {}, {}, {}),
       "ignore warn ", 0, 0},
      {"an id computed from the earlier kind covers nothing",
       known(model::compute_violation_id("dep", "a", "b", "import"), {}, {}, {}, {}), "warn warn ",
       1, 0},
      {"dependency by its fields", known({}, "dependency", "a", "b", "dep"), "ignore warn ", 0, 0},
      {"module by its source and rule", known({}, "module", "b", {}, "orph"), "warn ignore ", 0, 0},
      {"module by the id it shows", known(shown_module_id, {}, {}, {}, {}), "warn ignore ", 0, 0},
      {"an expired entry lowers nothing but still matches",
       known({}, "dependency", "a", "b", "dep", model::CalendarDate{2026, 1, 1}), "warn warn ", 0,
       1},
      {"an entry that expires today is in force",
       known({}, "dependency", "a", "b", "dep", model::CalendarDate{2026, 12, 17}), "ignore warn ",
       0, 0},
      {"another rule covers nothing", known({}, "dependency", "a", "b", "other"), "warn warn ", 1,
       0},
  };
  for (Case& c : cases) {
    config::Configuration conf;
    auto rules = config::rule_list_from_key(
        json(
            R"({"forbidden":[{"name":"dep","from":{"path":"^a"}},{"name":"orph","from":{"orphan":false,"path":"^b"}}]})")
            .as_object(),
        "forbidden");
    ASSERT_TRUE(rules.has_value());
    conf.forbidden = std::move(*rules);
    conf.allowed_severity = model::Severity::kWarn;
    conf.known_violations.push_back(c.entry);
    model::GraphDocument doc;
    // Parsed again for each case, because the conversion below moves every module out of the list.
    JsonValue list = json(kTwo);
    for (JsonValue& m : list.as_array()) {
      auto typed = rules_module_from_value(std::move(m));
      ASSERT_TRUE(typed.has_value()) << typed.error().message;
      doc.modules.push_back(std::move(*typed));
    }
    EvaluationContext context;
    // An entry expires when its date lies before this day: 2026-01-01 has expired, while
    // 2026-12-17 is the day itself and still in force.
    context.today = {2026, 12, 17};
    auto outcome = evaluate_graph(std::move(doc), conf, context);
    ASSERT_TRUE(outcome.has_value()) << c.label;
    std::map<std::string, std::string> by_rule;
    for (const model::Violation& v : outcome->document.summary.violations) {
      // Appending rather than assigning exposes duplicates: if the doubled edge gave two
      // violations, `dep` would read "warn warn " by itself and the comparison would fail.
      by_rule[v.rule.name] += std::string(model::word_of(v.rule.severity)) + " ";
    }
    // A rule without a violation adds an empty text, so a finding that disappears altogether fails
    // the case too, instead of passing as lowered.
    std::string severities = by_rule["dep"] + by_rule["orph"];
    EXPECT_EQ(severities, c.severities) << c.label;
    // Unmatched and expired are separate counts. An expired entry that still fits a violation
    // gives 0 unmatched and 1 expired.
    EXPECT_EQ(outcome->unmatched_known.size(), c.unmatched) << c.label;
    EXPECT_EQ(outcome->expired.size(), c.expired) << c.label;
  }
}

// An expired item is named by its id when it has one, otherwise by its two sides, with `?`
// standing for a missing side.
TEST(KnownViolations, ExpiredItemNames) {
  std::vector<ExpiredItem> expired;
  build_known_violation_index({known("AW-1", {}, {}, {}, {}, model::CalendarDate{2000, 1, 1}),
                               known({}, {}, "a", {}, {}, model::CalendarDate{2000, 1, 1})},
                              model::CalendarDate{2026, 1, 1}, expired);
  ASSERT_EQ(expired.size(), 2U);
  EXPECT_EQ(expired[0].name, "AW-1");
  EXPECT_EQ(expired[1].name, "a -> ?");
  EXPECT_EQ(expired[1].kind, "knownViolation");
}

TEST(KnownViolations, ViolationValuesByIdentityIdTypeAndSides) {
  struct Case {
    const char* label;
    config::KnownViolation entry;
    const char* violation;
    bool lowered;
  } cases[] = {
      {"a cycle in another rotation, whatever the ends",
       [] {
         config::KnownViolation k = known({}, "cycle", "x", "y", "c");
         // The entry lists b, a and the violation a, b: the same cycle started at another step.
         // The sides x and y differ from a and b on purpose, since they must not matter here.
         k.cycle = std::vector<JsonValue>{json(R"({"name":"b"})"), json(R"({"name":"a"})")};
         return k;
       }(),
       R"({"type":"cycle","from":"a","to":"b","rule":{"name":"c","severity":"error"},)"
       R"("cycle":[{"name":"a"},{"name":"b"}]})",
       true},
      {"a cycle whose names repeat is still found",
       [] {
         config::KnownViolation k = known({}, "cycle", {}, {}, "c");
         // With both names equal, the step from first to last and the step back are the same a ->
         // a, so the lookup by step has to cope with repeated keys.
         k.cycle = std::vector<JsonValue>{json(R"({"name":"a"})"), json(R"({"name":"a"})")};
         return k;
       }(),
       R"({"type":"cycle","from":"q","to":"r","rule":{"name":"c","severity":"error"},)"
       R"("cycle":[{"name":"a"},{"name":"a"}]})",
       true},
      {"the id alone, without a type", known("AW-00000001", {}, {}, {}, {}),
       R"({"type":"folder","from":"f","to":"g","id":"AW-00000001","rule":{"name":"x","severity":"warn"}})",
       true},
      {"a folder violation is not covered by its fields", known({}, "folder", "f", "g", "x"),
       R"({"type":"folder","from":"f","to":"g","rule":{"name":"x","severity":"warn"}})", false},
      {"an element violation by type, rule and one side", known({}, "element", "f", {}, "e"),
       R"({"type":"element","from":"f","to":"g","rule":{"name":"e","severity":"warn"}})", true},
      {"an element entry of another type", known({}, "slice", "f", {}, "e"),
       R"({"type":"element","from":"f","to":"g","rule":{"name":"e","severity":"warn"}})", false},
      {"a module entry covers a reachability violation of its rule",
       known({}, "module", "a", {}, "r"),
       R"({"type":"reachability","from":"a","to":"z","rule":{"name":"r","severity":"warn"}})",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<ExpiredItem> expired;
    // The index is rebuilt for each case because applying it records which entries have matched; a
    // shared one would carry matches over into the next case.
    KnownViolationIndex index = build_known_violation_index({c.entry}, {2026, 1, 1}, expired);
    JsonArray violations{json(c.violation)};
    apply_known_violations_to_violations(index, violations);
    EXPECT_EQ(get_json_property_text(*violations[0].find("rule"), "severity") == "ignore",
              c.lowered);
    // With a single entry, lowering the violation and marking the entry as matched must go
    // together, so one expected flag serves both checks.
    EXPECT_EQ(unmatched_known_violations(index).empty(), c.lowered);
  }
}

// A saved result: evaluated once, then re-judged without evaluating again.
model::GraphDocument evaluated(const config::Configuration& conf) {
  model::GraphDocument doc;
  JsonValue list = json(kTwo);
  for (JsonValue& m : list.as_array()) {
    auto typed = rules_module_from_value(std::move(m));
    EXPECT_TRUE(typed.has_value());
    doc.modules.push_back(std::move(*typed));
  }
  EvaluationContext context;
  context.today = {2026, 12, 17};
  auto outcome = evaluate_graph(std::move(doc), conf, context);
  // GoogleTest's ASSERT macros return without a value and cannot be used in a function that
  // returns one. A failed evaluation is therefore recorded here and an empty document handed back,
  // so the outcome is not read when it holds no value.
  EXPECT_TRUE(outcome.has_value());
  return outcome.has_value() ? std::move(outcome->document) : model::GraphDocument{};
}

// Flattens what the re-judging may change into one text: summary violations, then rule entries on
// dependencies, then counts, then expired entries. For `kTwo` with one forbidden rule, the first
// "dep:error" is the summary's violation and the next two are the edge's two records, yet the
// count is e1 because the summary counts violations.
std::string verdict(const model::GraphDocument& doc) {
  std::string out;
  for (const model::Violation& v : doc.summary.violations) {
    out += v.rule.name + ":" + std::string(model::word_of(v.rule.severity)) + " ";
  }
  for (const model::Module& m : doc.modules) {
    for (const model::Dependency& d : m.dependencies) {
      for (const model::RuleSummary& r : d.rules.value_or(std::vector<model::RuleSummary>{})) {
        // The label is fixed, so this part shows the severity of a dependency's rule entry but not
        // its name.
        out += "dep:" + std::string(model::word_of(r.severity)) + " ";
      }
    }
  }
  // An absent ignore count prints as i99, which keeps it apart from a recorded 0.
  out += "e" + std::to_string(doc.summary.error) + " w" + std::to_string(doc.summary.warn) + " i" +
         std::to_string(doc.summary.ignore.value_or(99));
  for (const model::ExpiredEntry& e :
       doc.summary.expired.value_or(std::vector<model::ExpiredEntry>{})) {
    out += " x:" + e.name + "/" + e.kind;
  }
  return out;
}

config::Configuration saved_config(std::string_view rules) {
  config::Configuration conf;
  JsonValue v = json(rules);
  for (auto [key, into] :
       {std::pair{"forbidden", &conf.forbidden}, std::pair{"allowed", &conf.allowed}}) {
    auto list = config::rule_list_from_key(v.as_object(), key);
    // Each caller configures one of the two lists, so a key that is missing has to give an empty
    // list here and not an error.
    EXPECT_TRUE(list.has_value());
    *into = std::move(*list);
  }
  return conf;
}

TEST(KnownViolationsOnASavedResult, LowerRestoreAndRecount) {
  config::Configuration conf = saved_config(
      R"({"forbidden":[{"name":"dep","severity":"error","from":{"path":"^a"},"to":{"path":"^b"}}]})");
  model::GraphDocument doc = evaluated(conf);
  ASSERT_EQ(verdict(doc), "dep:error dep:error dep:error e1 w0 i0");

  std::vector<config::KnownViolation> file{
      known({}, "dependency", "a", "b", "dep"),
      known("AW-gone", {}, {}, {}, {}, model::CalendarDate{2020, 1, 1})};
  auto first = apply_known_violations_to_saved_result(doc, file, {2026, 12, 17});
  ASSERT_TRUE(first.has_value());
  // Position 1 is the expired entry: its id fits nothing in the document, so it is reported both
  // as unmatched and as expired.
  EXPECT_EQ(first->unmatched, (std::vector<std::size_t>{1}));
  EXPECT_EQ(verdict(doc), "dep:ignore dep:ignore dep:ignore e0 w0 i1 x:AW-gone/knownViolation");
  // Applying again lists the expired entry once.
  ASSERT_TRUE(apply_known_violations_to_saved_result(doc, file, {2026, 12, 17}).has_value());
  EXPECT_EQ(verdict(doc), "dep:ignore dep:ignore dep:ignore e0 w0 i1 x:AW-gone/knownViolation");

  ASSERT_TRUE(restore_rule_severities(doc).has_value());
  EXPECT_EQ(verdict(doc), "dep:error dep:error dep:error e1 w0 i0");
  EXPECT_FALSE(doc.summary.expired.has_value());

  // Without a recorded rule set the ignores stay, but the counts are recomputed.
  ASSERT_TRUE(apply_known_violations_to_saved_result(doc, file, {2026, 12, 17}).has_value());
  doc.summary.rule_set_used.reset();
  // A deliberately wrong count: i1 afterwards can come only from a recount, not from a value left
  // standing.
  doc.summary.ignore = 7;
  ASSERT_TRUE(restore_rule_severities(doc).has_value());
  EXPECT_EQ(verdict(doc), "dep:ignore dep:ignore dep:ignore e0 w0 i1");
}

TEST(KnownViolationsOnASavedResult, AllowedEntriesTakeTheRecordedSeverity) {
  struct Case {
    std::optional<model::Severity> allowed_severity;
    const char* want;
  } cases[] = {
      {model::Severity::kInfo, "not-in-allowed:info"},
      {std::nullopt, "not-in-allowed:warn"},
  };
  for (const Case& c : cases) {
    config::Configuration conf = saved_config(R"({"allowed":[{"from":{"path":"^b"}}]})");
    // Without a severity in the case, the evaluation runs with `error`, so the expected `warn`
    // cannot be a leftover of it and must be the fallback used when restoring.
    conf.allowed_severity = c.allowed_severity.value_or(model::Severity::kError);
    model::GraphDocument doc = evaluated(conf);
    ASSERT_TRUE(apply_known_violations_to_saved_result(
                    doc, {known({}, "dependency", "a", "b", "not-in-allowed")}, {2026, 12, 17})
                    .has_value());
    ASSERT_EQ(doc.summary.violations.size(), 1u);
    EXPECT_EQ(doc.summary.violations[0].rule.severity, model::Severity::kIgnore);
    if (!c.allowed_severity) {
      // Removes the key from the recorded rule set after the evaluation, so the restoring step
      // finds the record but no severity for the allowed list.
      doc.summary.rule_set_used->remove("allowedSeverity");
    }
    ASSERT_TRUE(restore_rule_severities(doc).has_value());
    const model::Violation& v = doc.summary.violations[0];
    EXPECT_EQ(v.rule.name + ":" + std::string(model::word_of(v.rule.severity)), c.want);
  }
}

// An entry changes when it is at `ignore` and its name is in the map. Another severity, an unknown
// name, a missing name and a bare text all come back as they were.
TEST(RestoreEntrySeverity, OnlyIgnoredNamedEntriesChange) {
  SeverityMap map{{"r", "error"}};
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {R"({"name":"r","severity":"ignore"})", R"({"name":"r","severity":"error"})"},
      {R"({"name":"r","severity":"warn"})", R"({"name":"r","severity":"warn"})"},
      {R"({"name":"q","severity":"ignore"})", R"({"name":"q","severity":"ignore"})"},
      {R"({"severity":"ignore"})", R"({"severity":"ignore"})"},
      {R"("r")", R"("r")"},
  };
  for (const Case& c : cases) {
    JsonValue v = json(c.in);
    restore_entry_severity(v, map);
    EXPECT_EQ(testing::text(v), c.want) << c.in;
  }
}

}  // namespace
}  // namespace aw::rules
