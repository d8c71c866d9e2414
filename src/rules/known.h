// Known violations: accepted findings that lower the rule entries they cover to "ignore", the
// expired ones listed instead, and the ones that cover nothing handed back by position.
//
// A known violation that holds an `id` covers exactly the violations that show that id in a
// report: the ids of module, reachability and dependency entries are computed here the same
// way the violation records compute them (rules/summarize.h).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/known_violation.h"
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

struct KnownViolationIndex {
  std::vector<KnownViolationEntry> entries;
  std::vector<bool> matched;
  std::map<std::string, std::vector<std::size_t>, std::less<>> by_id;
  std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> by_source_rule;
  std::vector<std::size_t> edge_entries;  // entries of type cycle, dependency or instability
};

// The entry as the matching reads it.
JsonValue known_violation_value(const config::KnownViolation& known);

// Indexes the known violations; each expired one (its date before today) appends an item.
KnownViolationIndex build_known_violation_index(const std::vector<config::KnownViolation>& known,
                                                const model::CalendarDate& today,
                                                std::vector<ExpiredItem>& expired);

// Whether the entry's value covers the current violation value (without looking at ids).
bool known_violation_matches(const JsonValue& known, const JsonValue& current);

// Lowers every covered rule entry of the modules and their dependencies to "ignore".
void apply_known_violations(KnownViolationIndex& index,
                            JsonArray& modules,
                            const ConfiguredRules* rules);

// Positions of the entries that covered no violation, ascending.
std::vector<std::size_t> unmatched_known_violations(const KnownViolationIndex& index);

}  // namespace aw::rules
