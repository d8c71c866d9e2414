// The rule catalogue: every rule of every family of a configuration as one flat, ordered list of
// entries with a readable subject, a name, one sentence stating what the rule demands, its fix,
// its comment, its family word and its severity. The decision and documentation commands read
// the rules through it; it reads no file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/commands/rule_sentences.h"
#include "config/configuration.h"
#include "config/elements.h"
#include "config/rule.h"
#include "model/vocab.h"

namespace aw::cli {

// What a rule is about, for grouping. The variants in their order: a path pattern (its text),
// none, an element kind (its word), slices, diagrams. Subjects compare by variant, then by text.
struct RuleSubject {
  enum class Kind : std::uint8_t { kPathPattern, kNone, kElementKind, kSlices, kDiagrams };
  Kind kind = Kind::kNone;
  std::string text;  // the pattern text or the kind word; empty for the other variants
  friend bool operator==(const RuleSubject&, const RuleSubject&) = default;
  friend auto operator<=>(const RuleSubject& a, const RuleSubject& b) {
    if (a.kind != b.kind) {
      return a.kind <=> b.kind;
    }
    return a.text.compare(b.text) <=> 0;
  }
};

struct CatalogueEntry {
  RuleSubject subject;
  std::string name;
  std::string sentence;
  std::optional<std::string> fix;
  std::optional<std::string> comment;
  std::string_view family;  // "forbidden", "allowed", "required", "ratchets", "elements", ...
  std::optional<model::Severity> severity;  // none for ratchets
};

// The seven family words, in catalogue order.
inline constexpr std::string_view kCatalogueFamilies[] = {
    "forbidden", "allowed", "required", "ratchets", "elements", "slices", "diagrams"};

// The catalogue: families in the order above, rules of a family in configuration order. The
// style says how the subjects and sentences show path patterns.
std::vector<CatalogueEntry> group_rules_by_family(const config::Configuration& configuration,
                                                  PatternStyle style = PatternStyle::kDescribed);

// The decision tokens ("adr:0007", "plan:layers") of one comment, in order of first appearance,
// each once. A token counts at the start or after a byte that is no ASCII letter or digit.
std::vector<std::string> read_decision_citations(std::string_view comment);

// One group per distinct subject, groups in subject order, entries in catalogue order.
std::vector<std::pair<RuleSubject, std::vector<const CatalogueEntry*>>> group_entries_by_subject(
    const std::vector<CatalogueEntry>& entries);

// A joined pattern as a subject: its readable form without the enclosing backticks; no pattern
// (or an empty one) is the subject none.
// As written, the subject is the pattern itself.
RuleSubject describe_rule_subject(const std::optional<std::string>& joined_pattern,
                                  PatternStyle style = PatternStyle::kDescribed);

// The sentence of one dependency rule of the given family ("forbidden", "allowed", "required"),
// as `explain` reads it.
std::string catalogue_rule_sentence(std::string_view family,
                                    const config::Rule& rule,
                                    PatternStyle style = PatternStyle::kDescribed);

// One side's path patterns for a sentence: "any file" when absent or empty, else the joined
// pattern's readable form (capture groups shown as <x>).
std::string describe_rule_side_patterns(const std::optional<model::Patterns>& patterns,
                                        PatternStyle style = PatternStyle::kDescribed);

// The plain selection text: "class", "typescript or javascript class", "type where ...".
std::string describe_element_selector(const config::ElementSelect& select);
// The selection text in backticks: "`type` where `...`" or "`class`".
std::string describe_element_selection(const config::ElementSelect& select);
// "Every {selection} must satisfy `{should}`."
std::string element_rule_sentence(const config::ElementSelect& select,
                                  const config::ElementExpression& should);

// Whether a condition stands at the top of a `should` (its keys read in the should form) or
// inside a selection (the selector form).
enum class ConditionPlace : std::uint8_t { kInsideSelection, kTopLevel };
std::string render_element_condition(const config::ElementExpression& condition,
                                     ConditionPlace place);

// The texts each in double quotation marks, joined with ", ".
std::string quote_string_list(const std::vector<std::string>& texts);

}  // namespace aw::cli
