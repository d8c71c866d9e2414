// One element rule from its predicate checks to its findings, and the definitions a rule names
// outside itself: diagram files and the meaning of its predicates for kinds and languages.
#include <algorithm>
#include <utility>

#include "rules/elements/evaluator.h"
#include "rules/family_errors.h"

namespace aw::rules {
namespace {

using config::ElementExpression;
using config::PredicateTerm;

// The entry number by which a term is recognised as `exist`, the one predicate that is about the
// selection being non-empty. It must stay in step with the numbering used for
// `PredicateTerm::entry`.
constexpr std::size_t kExistEntry = 1;

// Returns the nested selector, or null when the target has another form, such as a list of written
// names. The pointer refers into the rule and is valid only as long as the rule is.
const config::ElementSelect* selector_of(const config::PredicateTarget& target) {
  if (const auto* boxed = std::get_if<config::Box<config::ElementSelect>>(&target.form)) {
    return &**boxed;
  }
  return nullptr;
}

}  // namespace

// Walks the tree depth first. Negated leaves are collected as well, since their diagram is needed
// to evaluate them, and a path used twice is listed twice.
void collect_diagram_paths(const ElementExpression& expression, std::vector<std::string>& out) {
  if (const auto* all = std::get_if<ElementExpression::All>(&expression.node)) {
    for (const ElementExpression& item : all->items) {
      collect_diagram_paths(item, out);
    }
  } else if (const auto* any = std::get_if<ElementExpression::Any>(&expression.node)) {
    for (const ElementExpression& item : any->items) {
      collect_diagram_paths(item, out);
    }
  } else if (const auto* negation = std::get_if<ElementExpression::Not>(&expression.node)) {
    collect_diagram_paths(*negation->item, out);
  } else if (const auto* d = std::get_if<config::DiagramArgument>(
                 &std::get<PredicateTerm>(expression.node).argument)) {
    out.push_back(d->path);
  }
}

// Looks for `exist` at any depth and ignores negation, so `not exist` counts as a mention too.
bool mentions_exist(const ElementExpression& expression) {
  if (const auto* all = std::get_if<ElementExpression::All>(&expression.node)) {
    return std::any_of(all->items.begin(), all->items.end(),
                       [](const auto& i) { return mentions_exist(i); });
  }
  if (const auto* any = std::get_if<ElementExpression::Any>(&expression.node)) {
    return std::any_of(any->items.begin(), any->items.end(),
                       [](const auto& i) { return mentions_exist(i); });
  }
  if (const auto* negation = std::get_if<ElementExpression::Not>(&expression.node)) {
    return mentions_exist(*negation->item);
  }
  return std::get<PredicateTerm>(expression.node).entry == kExistEntry;
}

// Evaluates the expression as if there were no elements: `exist` is false and other leaves count
// as true. So `all` of `exist` and `beAbstract` gives false, while `any` of the two gives true.
bool holds_on_empty_selection(const ElementExpression& expression) {
  if (const auto* all = std::get_if<ElementExpression::All>(&expression.node)) {
    return std::all_of(all->items.begin(), all->items.end(),
                       [](const auto& i) { return holds_on_empty_selection(i); });
  }
  if (const auto* any = std::get_if<ElementExpression::Any>(&expression.node)) {
    return std::any_of(any->items.begin(), any->items.end(),
                       [](const auto& i) { return holds_on_empty_selection(i); });
  }
  if (const auto* negation = std::get_if<ElementExpression::Not>(&expression.node)) {
    return !holds_on_empty_selection(*negation->item);
  }
  const PredicateTerm& term = std::get<PredicateTerm>(expression.node);
  // Negation matters for `exist` alone: negated, it holds on an empty selection. Other leaves hold
  // either way, as there is no element to break them.
  return term.entry == kExistEntry ? term.negated : true;
}

// The selector's `where` is not applied, so the result can include a language that none of the
// finally selected elements has.
std::vector<model::Language> selected_languages(const CodeLayerIndex& index,
                                                const config::ElementSelect& select) {
  std::set<model::Language> found;
  for (const ElementRef& e : elements_of_kind(index, select.kind)) {
    std::optional<model::Language> l = element_language(e);
    if (!l) {
      continue;
    }
    // An empty language list means no limit.
    if (!select.language.empty() &&
        std::find(select.language.begin(), select.language.end(), *l) == select.language.end()) {
      continue;
    }
    found.insert(*l);
  }
  return {found.begin(), found.end()};  // the enumeration is in vocabulary order
}

// Recurses through the groups and returns the first problem in expression order, without looking
// at any element's names or dependencies.
Status check_expression_predicates(const CodeLayerIndex& index,
                                   std::string_view rule_name,
                                   const ElementExpression& expression,
                                   config::SelectKind kind,
                                   const std::vector<model::Language>& languages) {
  auto items = [&](const std::vector<ElementExpression>& list) -> Status {
    for (const ElementExpression& item : list) {
      AW_TRY(check_expression_predicates(index, rule_name, item, kind, languages));
    }
    return ok();
  };
  if (const auto* all = std::get_if<ElementExpression::All>(&expression.node)) {
    return items(all->items);
  }
  if (const auto* any = std::get_if<ElementExpression::Any>(&expression.node)) {
    return items(any->items);
  }
  if (const auto* negation = std::get_if<ElementExpression::Not>(&expression.node)) {
    return check_expression_predicates(index, rule_name, *negation->item, kind, languages);
  }
  const PredicateTerm& term = std::get<PredicateTerm>(expression.node);
  // The kind is tested before the languages, so a key that fits neither is reported for its kind.
  if (auto reason = config::explain_predicate_for_kind(term.entry, kind)) {
    return kind_error(rule_name, term.key, model::word_of(kind), *reason);
  }
  for (model::Language l : languages) {
    auto note = config::explain_predicate_for_language(term.entry, l);
    // Notes of other classes do not stop the rule and are passed over here.
    if (note && note->note_class == 2) {
      return language_error(rule_name, term.key, model::word_of(l), note->text);
    }
  }
  const config::ElementSelect* inner = nullptr;
  if (const auto* target = std::get_if<config::PredicateTarget>(&term.argument)) {
    inner = selector_of(*target);
  } else if (const auto* attr = std::get_if<config::AttributeArgument>(&term.argument)) {
    if (attr->attribute) {
      inner = selector_of(*attr->attribute);
    }
  }
  // A nested `where` is judged by the nested selector's own kind and languages. For a class rule
  // with `dependOnAny` over modules, `areSealed` inside that selector is checked against `module`,
  // not `class`.
  if (inner != nullptr && inner->where) {
    return check_expression_predicates(index, rule_name, *inner->where, inner->kind,
                                       selected_languages(index, *inner));
  }
  return ok();
}

Status check_element_rule_predicates(const CodeLayerIndex& index, const config::ElementRule& rule) {
  std::vector<model::Language> languages = selected_languages(index, rule.select);
  if (rule.select.where) {
    AW_TRY(check_expression_predicates(index, rule.name, *rule.select.where, rule.select.kind,
                                       languages));
  }
  return check_expression_predicates(index, rule.name, rule.should, rule.select.kind, languages);
}

Result<ElementRuleOutcome> evaluate_element_rule(const CodeLayerIndex& index,
                                                 const config::ElementRule& rule) {
  // Runs before the selection, so a key without meaning is an error even if the rule would select
  // nothing.
  AW_TRY(check_element_rule_predicates(index, rule));
  ElementEvaluationContext context{index, rule.name, {}, {}, {}};
  std::vector<std::string> diagrams;
  collect_diagram_paths(rule.should, diagrams);
  for (const std::string& path : diagrams) {
    // Diagrams are loaded before any element is evaluated, and a load error ends the rule.
    AW_TRY(load_plantuml_diagram(index, rule.name, context.diagrams, path));
  }
  AW_TRY(std::vector<ElementRef> selected,
         select_elements(
             context, rule.select,
             rule.select.include_referenced ? IncludeReferenced::kYes : IncludeReferenced::kNo));
  ElementRuleOutcome out;
  for (const ElementRef& e : selected) {
    // `should` has the same expression form as `where`, so the same evaluator serves both. An
    // error on one element discards the findings gathered so far.
    AW_TRY(bool passed, evaluate_where(context, e, rule.should));
    ElementFinding f;
    f.display_name = std::string(element_full_name(e));
    // Elements of other classes, such as modules, leave `file` unset.
    if (e.cls == ElementClass::kType) {
      f.file = e.type().location.file.to_optional();
    } else if (e.cls == ElementClass::kMember) {
      f.file = e.member().location.file.to_optional();
    }
    f.passed = passed;
    out.findings.push_back(std::move(f));
  }
  // Brings equal names next to each other for the merge below. The sort is stable, so among equals
  // the first selected stays first and its file is the one kept.
  std::stable_sort(out.findings.begin(), out.findings.end(),
                   [](const ElementFinding& a, const ElementFinding& b) {
                     return a.display_name < b.display_name;
                   });
  std::vector<ElementFinding> merged;
  for (ElementFinding& f : out.findings) {
    if (!merged.empty() && merged.back().display_name == f.display_name) {
      // Elements sharing a display name pass only together: pass, fail, pass becomes one failed
      // finding.
      merged.back().passed = merged.back().passed && f.passed;
      continue;
    }
    merged.push_back(std::move(f));
  }
  out.findings = std::move(merged);
  if (selected.empty()) {
    const bool has_exist = mentions_exist(rule.should);
    // `allow_empty` silences the vacuous flag but has no effect on a rule that mentions `exist`;
    // there the expression itself decides. The two flags are never both set.
    out.vacuous = !has_exist && !rule.metadata.allow_empty;
    out.empty_selection_failed = has_exist && !holds_on_empty_selection(rule.should);
  }
  return out;
}

}  // namespace aw::rules
