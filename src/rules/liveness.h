// The liveness check: for every forbidden, allowed and required rule, how many modules its sides
// match and how many violations it produced, and the rules that check nothing (a `from` side that
// matches no module, `graph.ignore` entries that match no edge).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/rule.h"
#include "model/summary.h"
#include "rules/graph/view.h"
#include "rules/validate.h"

namespace aw::rules {

enum class RuleList : std::uint8_t { kForbidden, kAllowed, kRequired };

// One rule's sides as the counting tests them: pattern texts joined, empty texts absent, a `to`
// text with a capture reference ("$" and a digit) left out.
struct LivenessProbe {
  JoinedPattern from_path, from_path_not, to_path, to_path_not;
  // The compiled forms of the four texts, taken from the pattern cache once (null when a text
  // is absent or refused).
  PatternHandle from_path_pattern, from_path_not_pattern, to_path_pattern, to_path_not_pattern;
  const config::Rule* rule = nullptr;
  SideScope from_scope;
  bool project_scoped = false;
  // The to side counts modules (a `reachable` rule or a required rule), not dependency targets.
  bool probe_to_side = false;
  RuleList list = RuleList::kForbidden;
  std::size_t position = 0;  // in its list
};

struct RuleLiveness {
  std::string name;  // the display name: "allowed[i]" for an allowed rule
  std::uint64_t from_matches = 0;
  std::uint64_t to_matches = 0;
  std::uint64_t violations = 0;
  RuleList list = RuleList::kForbidden;
  friend bool operator==(const RuleLiveness&, const RuleLiveness&) = default;
};

// The probes of the forbidden, allowed and required rules, in that order.
std::vector<LivenessProbe> liveness_probes(std::span<const config::Rule> forbidden,
                                           std::span<const config::Rule> allowed,
                                           std::span<const config::Rule> required);

using SourceProjects = std::map<std::string, std::string, std::less<>>;

enum class ProbeSides : std::uint8_t { kBoth, kFromOnly };

// (from matches, to matches) per probe, in probe order, counted on the shared pool; the totals do
// not depend on how the list is split. With kFromOnly every to count is 0.
std::vector<std::pair<std::uint64_t, std::uint64_t>> count_probe_matches_parallel(
    const JsonArray& modules,
    const std::vector<LivenessProbe>& probes,
    const LanguageGroups& lang,
    const SourceProjects& projects,
    ProbeSides sides = ProbeSides::kBoth);

// Every edge (source text, resolved text) in module and dependency order; a source or target
// that is no string reads as the empty text.
std::vector<std::pair<std::string, std::string>> list_graph_edges(const JsonArray& modules);

struct LivenessOutcome {
  std::vector<RuleLiveness> rules;
  std::vector<model::VacuousRule> vacuous;  // empty unless asked for
};

// What the caller reads of the outcome: nothing, the counts, the vacuous rules and the counts, or
// the vacuous rules alone. Unread counts come back empty, and only the sides the vacuous rules
// need are tested; all are when one of the patterns could reach its backreference cap, since
// that test leaves a warning behind.
enum class LivenessReport : std::uint8_t { kUnread, kCountsOnly, kVacuousRules, kVacuousRulesOnly };

// The check over the evaluated module values and the ordered violation values.
LivenessOutcome check_rule_liveness(std::span<const config::Rule> forbidden,
                                    std::span<const config::Rule> allowed,
                                    std::span<const config::Rule> required,
                                    const JsonArray& modules,
                                    const LanguageGroups& lang,
                                    const JsonArray& violations,
                                    LivenessReport report);

}  // namespace aw::rules
