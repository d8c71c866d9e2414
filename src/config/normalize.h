// The dependency rule lists read into records and normalised into the one form the rule engine
// expects, and the scope checks that refuse a restriction that cannot mean anything where it
// stands.
//
// Normalisation: every pattern list becomes one pattern (its items joined with "|", no grouping
// added); `to.viaNot` moves into `viaOnly.pathNot` and `to.viaSomeNot` into `via.pathNot`; a
// forbidden or required rule gets the severity warn, the name "unnamed" and the module scope
// when it has none; every allowed rule is named "not-in-allowed". `allowedSeverity` gives the
// allowed rules their severity, and "ignore" drops them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/configuration.h"
#include "config/graph_filter.h"
#include "config/restrictions.h"
#include "config/rule.h"
#include "model/json_value.h"

namespace aw::config {

struct RuleLists {
  std::vector<Rule> forbidden;
  std::vector<Rule> allowed;
  std::vector<Rule> required;
  std::optional<model::Severity> allowed_severity;  // none without `allowed`, or for "ignore"
  std::vector<WrittenRule> written;  // as `Configuration::written_rules`
  // A warning for an `allowedSeverity` that names no severity (it counts as warn).
  std::vector<CompatFinding> findings;
};

// Reads, normalises and checks `forbidden`, `allowed` and `required`; the object is not
// changed. Reading comes first for all three lists, then normalisation, then the checks.
Result<RuleLists> read_rule_lists(const model::JsonObject& object);

// One list: missing or null gives none; anything but an array fails "`{key}` must be an array";
// an entry's fault reads "`{key}[{i}]`: {}".
Result<std::vector<Rule>> read_rule_list(const model::JsonObject& object, std::string_view key);

// The normalisations, each in place.
void join_patterns_in_place(std::optional<model::Patterns>& patterns);
void join_patterns_in_place(model::Box<model::Patterns>& patterns);
void join_scope_patterns(LanguageScope& scope);
void normalise_via_object(ViaObject& via);
void normalise_to_restriction(ToRestriction& to);
void normalise_graph_filter(GraphFilter& filter);

}  // namespace aw::config
