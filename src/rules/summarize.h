// Violation records: the verdicts left on module, dependency, folder and project values turned
// into the summary's violations, in their fixed order and without duplicates; their identity
// (id, fix, decision) and the severity counts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/rule.h"
#include "model/rule_set_used.h"
#include "rules/graph/view.h"
#include "rules/restricted_cycles.h"

namespace aw::rules {

// The configured rule set the violation passes look rules up in. Without one (a saved result's
// report view) no configured rule is found.
struct ConfiguredRules {
  std::span<const config::Rule> forbidden;
  std::span<const config::Rule> allowed;
  std::span<const config::Rule> required;
};

// Finds configured rules by name in constant time: the first forbidden, else required, rule
// whose name ("unnamed" without one) equals the name. Holds views into the rules, which must
// outlive it; built once per pass and read from any thread.
class ConfiguredRuleNames {
 public:
  explicit ConfiguredRuleNames(const ConfiguredRules* rules);
  const config::Rule* find(std::string_view name) const;

 private:
  std::unordered_map<std::string_view, const config::Rule*> by_name_;
};

// Whether two violation values stand for the same violation.
bool is_same_violation(const JsonValue& a, const JsonValue& b);
// The `name` texts of the object elements of a list value; empty for anything else.
std::vector<std::string> list_entry_names(const JsonValue& value);

// What the identity lookup keys a violation value by: the text rule name, the endpoints (both
// sides' texts, or one marker when a side is present but no text) and, for a truthy `cycle`, the
// sorted names of its entries (none when a name repeats).
struct ViolationIdentityKey {
  std::optional<std::string> rule_name;
  std::string endpoints;
  bool cyclic = false;
  // A digest of the cycle's sorted names when none repeats.
  std::optional<std::string> cycle_names;
};
ViolationIdentityKey violation_identity_key(const JsonValue& value);

// The duplicate removal asks without the values whose cycle names repeat; the known violations
// ask for every value that can be the same.
enum class IdentityMode : std::uint8_t { kDuplicates = 0, kKnownViolations = 1 };

// Narrows the values that can be the same violation as a given one; the decision stays
// is_same_violation's. Positions are the owner's numbering; lists keep insertion order. Values
// of different rules never share a list, so thousands of rules on one edge stay cheap.
class ViolationIdentityIndex {
 public:
  void insert(std::size_t position, const ViolationIdentityKey& key);
  // The positions that may hold the same violation, possibly with repeats.
  std::vector<std::size_t> candidates(const ViolationIdentityKey& key, IdentityMode mode) const;

 private:
  using RuleKey = std::optional<std::string>;
  std::map<std::pair<RuleKey, std::string>, std::vector<std::size_t>> by_rule_and_endpoints_;
  std::map<std::pair<RuleKey, std::string>, std::vector<std::size_t>> by_rule_and_cycle_;
  std::map<RuleKey, std::vector<std::size_t>> cyclic_by_rule_;
  std::map<RuleKey, std::vector<std::size_t>> repeated_cycle_by_rule_;
};

// Dependency violations, then module violations, sorted and without duplicates.
// With `rule_cycles`, a cycle violation of a rule that searched a cycle of its own names that
// cycle in place of the dependency's recorded one.
JsonArray collect_violations(const JsonArray& modules,
                             const ConfiguredRules* rules,
                             const RuleCycles* rule_cycles = nullptr);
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

// The violations each module's verdicts gave in an earlier evaluation, kept for the next
// evaluation of the same graph: a module whose judged value is the same gives the same
// violations with the same identity. Each entry holds a copy of the module's value.
struct ViolationMemo {
  struct Module {
    JsonValue judged;            // the value the violations were collected from
    JsonArray dependency_share;  // its dependencies' violations, identity set
    JsonArray module_share;      // its own violations, identity set
    std::size_t position = 0;    // in the last evaluation's module list
  };
  // A violation by its place: the share (0 of a module's dependencies, 1 of the module
  // itself), the module's position and the place in the share.
  struct Place {
    std::uint8_t section = 0;
    std::size_t module = 0;
    std::size_t index = 0;
  };
  std::string rules_key;  // what of the configured rules the kept violations read
  std::unordered_map<std::string, Module> modules;  // by source
  // The last evaluation's violations in their order, duplicates not yet removed, and the
  // number of modules it had.
  std::optional<std::vector<Place>> order;
  std::size_t module_count = 0;
};

// collect_violations followed by assign_violation_identity, each module's share taken from the
// memo where its value is the one the memo holds; the memo then holds this evaluation's. When
// two modules have one source, the memo is emptied and nothing is kept.
JsonArray collect_identified_violations(const JsonArray& modules,
                                        const ConfiguredRules& rules,
                                        ViolationMemo& memo,
                                        const RuleCycles* rule_cycles = nullptr);

// The `optionsUsed` object: the shareable option keys in their fixed order, then `args`.
JsonObject summarize_options(const JsonObject& options, const std::vector<std::string>& args);
// The `ruleSetUsed` object; empty for an empty rule set.
JsonObject summarize_rule_set(const std::vector<config::Rule>& forbidden,
                              const std::vector<config::Rule>& allowed,
                              const std::vector<config::Rule>& required,
                              std::optional<model::Severity> allowed_severity);
// The same object held as its compact text (see model::RuleSetUsed), or as values when some rule
// would not read back from its text as it is; none for an empty rule set.
std::optional<model::RuleSetUsed> summarize_rule_set_used(
    const std::vector<config::Rule>& forbidden,
    const std::vector<config::Rule>& allowed,
    const std::vector<config::Rule>& required,
    std::optional<model::Severity> allowed_severity);

// The severity counts are rules/report_view.h's count_severities.

}  // namespace aw::rules
