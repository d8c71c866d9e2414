// Element rules: the selection of types, members and modules by a selector, the `where` and
// `should` expressions, the shared name sets that predicates compare against, the meaning of
// every predicate for one element, and the evaluation of one rule into findings.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/elements.h"
#include "config/elements_rules.h"
#include "rules/code_index.h"
#include "rules/plantuml.h"

namespace aw::rules {

using NameSet = std::set<std::string, std::less<>>;
using SharedNameSet = std::shared_ptr<const NameSet>;

// What every operation of one rule's evaluation receives; belongs to one thread.
struct ElementEvaluationContext {
  const CodeLayerIndex& index;
  std::string rule_name;
  // Keyed by the selector record itself: two selectors written alike are cached apart.
  std::map<const config::ElementSelect*, SharedNameSet> selection_cache;
  std::map<std::vector<std::string>, SharedNameSet> name_list_cache;
  DiagramCache diagrams;
};

enum class IncludeReferenced : std::uint8_t { kNo, kYes };

// The candidates of the selector's kind that pass its language list and `where`.
Result<std::vector<ElementRef>> select_elements(ElementEvaluationContext& context,
                                                const config::ElementSelect& select,
                                                IncludeReferenced referenced);

Result<bool> evaluate_where(ElementEvaluationContext& context,
                            const ElementRef& element,
                            const config::ElementExpression& expression);

// The names a nested selection selects, or the written names checked against the index.
Result<SharedNameSet> selected_name_set(ElementEvaluationContext& context,
                                        const config::PredicateTarget& source);

// Whether the element satisfies one predicate leaf, its negation applied.
Result<bool> evaluate_predicate(ElementEvaluationContext& context,
                                const ElementRef& element,
                                const config::PredicateTerm& term);

// ---- The exact tests the predicates are built from.
bool type_has_no_mutable_state(const ElementEvaluationContext& context,
                               const model::TypeElement& type);
bool member_is_read_only(const model::MemberElement& member);
bool name_set_contains(const NameSet& set, std::string_view text);
bool name_set_contains_generic_base(const NameSet& set, std::string_view text);
bool has_body_type_reference_into(const NameSet& set,
                                  const model::ElementDependencies& dependencies);
bool optional_name_set_contains(const NameSet* set, std::string_view text);
bool any_name_in_set(const NameSet& set, const std::vector<std::string_view>& texts);
bool is_value_type_kind(std::string_view kind);

// ---- One rule.

struct ElementFinding {
  std::string display_name;
  std::optional<std::string> file;
  bool passed = true;
  friend bool operator==(const ElementFinding&, const ElementFinding&) = default;
};

struct ElementRuleOutcome {
  std::vector<ElementFinding> findings;  // one per display name, in byte order
  bool vacuous = false;
  bool empty_selection_failed = false;
};

// Checks the predicates, loads the diagrams, selects and evaluates `should` for every element.
Result<ElementRuleOutcome> evaluate_element_rule(const CodeLayerIndex& index,
                                                 const config::ElementRule& rule);

bool mentions_exist(const config::ElementExpression& expression);
bool holds_on_empty_selection(const config::ElementExpression& expression);

// ---- Definitions outside the rule.

// The diagram paths of the expression's `adhereToPlantUmlDiagram` leaves, in expression order.
void collect_diagram_paths(const config::ElementExpression& expression,
                           std::vector<std::string>& out);
// The languages of the elements the selector's kind takes, limited to its list, vocabulary order.
std::vector<model::Language> selected_languages(const CodeLayerIndex& index,
                                                const config::ElementSelect& select);
Status check_expression_predicates(const CodeLayerIndex& index,
                                   std::string_view rule_name,
                                   const config::ElementExpression& expression,
                                   config::SelectKind kind,
                                   const std::vector<model::Language>& languages);
Status check_element_rule_predicates(const CodeLayerIndex& index, const config::ElementRule& rule);

}  // namespace aw::rules
