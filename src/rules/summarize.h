// Violation records: the verdicts left on module, dependency, folder and project values turned
// into the summary's violations, in their fixed order and without duplicates; their identity
// (id, fix, decision) and the severity counts.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/rule.h"
#include "rules/graph/view.h"

namespace aw::rules {

// The configured rule set the violation passes look rules up in. Without one (a saved result's
// report view) no configured rule is found.
struct ConfiguredRules {
  std::span<const config::Rule> forbidden;
  std::span<const config::Rule> allowed;
  std::span<const config::Rule> required;
};

// The first forbidden, else required, rule whose name ("unnamed" without one) equals name.
const config::Rule* find_configured_rule(const ConfiguredRules* rules, std::string_view name);

// Whether two violation values stand for the same violation.
bool is_same_violation(const JsonValue& a, const JsonValue& b);
// The `name` texts of the object elements of a list value; empty for anything else.
std::vector<std::string> list_entry_names(const JsonValue& value);

// Dependency violations, then module violations, sorted and without duplicates.
JsonArray collect_violations(const JsonArray& modules, const ConfiguredRules* rules);
// The violations of folder (scope "folder") or project (scope "project") values, in list order.
JsonArray collect_folder_violations(const JsonArray& groups,
                                    const ConfiguredRules* rules,
                                    std::string_view scope);

// The id a violation shows: the rule name, from, to and, for an edge violation, the dependency
// kind of that edge (the last dependency of the edge that has one) in the module values. The
// known-violation match uses the same text, so a stored id always covers what a report shows.
struct EdgeKinds;
class ViolationIds {
 public:
  ViolationIds(const JsonArray& modules, const JsonArray& violations);
  ~ViolationIds();
  ViolationIds(const ViolationIds&) = delete;
  ViolationIds& operator=(const ViolationIds&) = delete;
  std::string id_of(const JsonValue& violation) const;

 private:
  std::unique_ptr<EdgeKinds> kinds_;
};

// Sets `id` on every violation, and `fix` and `decision` from the configured rule (an entry
// named "not-in-allowed" stands for the first allowed rule).
void assign_violation_identity(JsonArray& violations,
                               const JsonArray& modules,
                               const ConfiguredRules& rules);

// The `optionsUsed` object: the shareable option keys in their fixed order, then `args`.
JsonObject summarize_options(const JsonObject& options, const std::vector<std::string>& args);
// The `ruleSetUsed` object; empty for an empty rule set.
JsonObject summarize_rule_set(const std::vector<config::Rule>& forbidden,
                              const std::vector<config::Rule>& allowed,
                              const std::vector<config::Rule>& required,
                              std::optional<model::Severity> allowed_severity);

// The severity counts are rules/report_view.h's count_severities.

}  // namespace aw::rules
