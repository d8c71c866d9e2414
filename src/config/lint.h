// `config lint`: a configuration judged the way a reviewer would, as a list of findings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/elements_rules.h"
#include "config/ratchet.h"
#include "config/rule.h"
#include "model/graph_document.h"

namespace aw::config {

// The finding codes, in the order one rule's findings are produced, then the lifecycle ones.
enum class LintCode : std::uint8_t {
  kNoFix,
  kFixRestatesName,
  kMissingDecisionToken,
  kTypeOnlyOnDotnet,
  kAllowedAdmitsEverything,
  kOverlappingAllowed,
  kShadowed,
  kNeverMatches,
  kSeverityBelowError,
  kReplacedByUnknown,
  kReplacedBySelf,
  kSinceAfterDeprecated,
};
std::string_view lint_code_word(LintCode code);  // "no-fix", "fix-restates-name", ...

struct LintFinding {
  std::string rule;  // the display name of the rule or item
  std::string message;
  LintCode code = LintCode::kNoFix;
  friend bool operator==(const LintFinding&, const LintFinding&) = default;
};

// A layers shorthand as the lint sees it: its lifecycle texts and the names of the rules it
// expands into ("{name}:{a}-to-{b}").
struct LintLayers {
  std::string name;
  std::optional<std::string> since;
  std::optional<std::string> deprecated;
  std::optional<std::string> replaced_by;
  std::vector<std::string> expanded_rule_names;
};

// What the lint reads of a normalised configuration. The rule lists already hold the rules the
// shorthands expand into.
struct LintConfiguration {
  std::span<const Rule> forbidden;
  std::span<const Rule> allowed;
  std::span<const Rule> required;
  std::span<const LintLayers> layers;
  std::span<const std::string> independence_names;
  std::span<const ElementRule> element_rules;
  std::span<const SliceRule> slice_rules;
  std::span<const DiagramRule> diagram_rules;
  std::span<const Ratchet> ratchets;
};

enum class DecisionTokens : std::uint8_t { kOptional, kRequired };

std::vector<LintFinding> lint_configuration(const LintConfiguration& configuration,
                                            const model::GraphDocument* graph,
                                            DecisionTokens decision_tokens);

// "config lint: no findings\n", or one line per finding and "config lint: {n} finding(s)\n".
std::string format_lint_report(const std::vector<LintFinding>& findings);

// The steps, each usable alone.
bool fix_restates_name(std::string_view name, std::string_view fix);
std::vector<std::string> fix_words(std::string_view text);  // sorted, without duplicates
bool same_restrictions(const Rule& a, const Rule& b);
enum class PatternAnswer : std::uint8_t { kYes, kNo, kUndecided };
PatternAnswer pattern_matches_any(const std::optional<model::Patterns>& patterns,
                                  std::span<const std::string_view> texts);

}  // namespace aw::config
