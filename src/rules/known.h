// Known violations: accepted findings that lower the rule entries they cover to "ignore", the
// expired ones listed instead, and the ones that cover nothing handed back by position.
//
// A known violation that holds an `id` covers exactly the violations that show that id in a
// report: the ids of module, reachability and dependency entries are computed here the same
// way the violation records compute them (rules/summarize.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "config/configuration.h"
#include "config/known_violation.h"
#include "model/graph_document.h"
#include "model/record_leaves.h"
#include "rules/evaluate.h"
#include "rules/graph/view.h"
#include "rules/summarize.h"

namespace aw::rules {

struct KnownViolationEntry {
  std::optional<std::string> id;
  JsonValue value;  // the entry as an object, its keys in the documented order
  bool active = true;
};

// The element and slice lookup key: type, rule name, and each side's text or absent.
using ElementKey =
    std::tuple<std::string, std::string, std::optional<std::string>, std::optional<std::string>>;

struct KnownViolationIndex {
  std::vector<KnownViolationEntry> entries;
  std::vector<bool> matched;
  std::map<std::string, std::vector<std::size_t>, std::less<>> by_id;
  std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> by_source_rule;
  std::map<ElementKey, std::vector<std::size_t>> by_element;
  ViolationIdentityIndex identity;  // entries of type cycle, dependency or instability
  // Entries of those types that name a cycle, under each step of it (its last name back to its
  // first included) and under their own dependency: a digest of rule name, from and to.
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_cycle_step;
};

// The entry as the matching reads it.
JsonValue known_violation_value(const config::KnownViolation& known);

// Indexes the known violations; each expired one (its date before today) appends an item.
KnownViolationIndex build_known_violation_index(const std::vector<config::KnownViolation>& known,
                                                const model::CalendarDate& today,
                                                std::vector<ExpiredItem>& expired);

// Whether the entry's value covers the current violation value (without looking at ids).
bool known_violation_matches(const JsonValue& known, const JsonValue& current);

const std::vector<std::size_t>& known_positions_by_id(const KnownViolationIndex& index,
                                                      std::string_view id);
const std::vector<std::size_t>& known_positions_by_source_rule(const KnownViolationIndex& index,
                                                               std::string_view from,
                                                               std::string_view rule_name);

// Lowers every covered rule entry of the modules and their dependencies to "ignore". With the
// configured rules, a module entry of a reachability rule shows one id per reached module;
// without them (a saved result) an entry is covered by either form of id.
void apply_known_violations(KnownViolationIndex& index,
                            JsonArray& modules,
                            const ConfiguredRules* rules);

// Lowers the `rule` of every covered violation value to "ignore".
void apply_known_violations_to_violations(KnownViolationIndex& index, JsonArray& violations);

// Positions of the entries that covered no violation, ascending.
std::vector<std::size_t> unmatched_known_violations(const KnownViolationIndex& index);

// The expired forbidden, allowed and required rules ("unnamed" without a name), then the
// expired element, slice and diagram rules, in configuration order; the date must lie before
// today.
std::vector<ExpiredItem> collect_expired_rules(const config::Configuration& configuration,
                                               const model::CalendarDate& today);
model::ExpiredEntry expired_item_to_entry(const ExpiredItem& item);

// ---- A saved result re-judged without evaluating it again.

struct SavedResultKnown {
  std::vector<ExpiredItem> expired;
  std::vector<std::size_t> unmatched;
};

// Lowers what the known violations cover in the document's modules and summary, recounts the
// summary and lists the newly expired entries once. Fails only when a record does not convert;
// the parts replaced before the failure stay replaced.
Result<SavedResultKnown> apply_known_violations_to_saved_result(
    model::GraphDocument& document,
    const std::vector<config::KnownViolation>& known,
    const model::CalendarDate& today);

// Gives every finding at "ignore" back the severity that the summary's `ruleSetUsed` records for
// its rule, recounts, and drops the expired known-violation entries.
Status restore_rule_severities(model::GraphDocument& document);

using SeverityMap = std::map<std::string, std::string, std::less<>>;
void restore_entry_severity(JsonValue& rule, const SeverityMap& severities);

// `error`, `warn`, `info` and `ignore` (also when 0) from the violation values.
void recount_summary_severities(model::Summary& summary, const JsonArray& violations);

}  // namespace aw::rules
