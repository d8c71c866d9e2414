// `config lint`: a configuration judged the way a reviewer would, as a list of findings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration.h"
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

enum class DecisionTokens : std::uint8_t { kOptional, kRequired };

// The normalised configuration's rule lists already hold the rules the shorthands expand into.
std::vector<LintFinding> lint_configuration(const Configuration& configuration,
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
