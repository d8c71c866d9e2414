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
  if (type) {
    k.extra["type"] = JsonValue(*type);
  }
  k.expires = expires;
  return k;
}

TEST(KnownViolations, CoverByShownIdByFieldsAndExpire) {
  const std::string shown_dependency_id = model::compute_violation_id("dep", "a", "b", "call");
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
    JsonValue list = json(kTwo);
    for (JsonValue& m : list.as_array()) {
      auto typed = rules_module_from_value(std::move(m));
      ASSERT_TRUE(typed.has_value()) << typed.error().message;
      doc.modules.push_back(std::move(*typed));
    }
    EvaluationContext context;
    context.today = {2026, 12, 17};
    auto outcome = evaluate_graph(std::move(doc), conf, context);
    ASSERT_TRUE(outcome.has_value()) << c.label;
    std::map<std::string, std::string> by_rule;
    for (const model::Violation& v : outcome->document.summary.violations) {
      by_rule[v.rule.name] += std::string(model::word_of(v.rule.severity)) + " ";
    }
    std::string severities = by_rule["dep"] + by_rule["orph"];
    EXPECT_EQ(severities, c.severities) << c.label;
    EXPECT_EQ(outcome->unmatched_known.size(), c.unmatched) << c.label;
    EXPECT_EQ(outcome->expired.size(), c.expired) << c.label;
  }
}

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

}  // namespace
}  // namespace aw::rules
