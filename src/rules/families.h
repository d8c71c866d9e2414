// The rule families: element rules, diagram rules and slice rules evaluated against one result
// document after the dependency rules, their findings turned into violations (type "element" or
// "slice") and vacuous-rule entries, and the record of the families' rules for `ruleSetUsed`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/configuration.h"
#include "config/elements_rules.h"
#include "model/graph_document.h"
#include "model/json_value.h"
#include "model/summary.h"
#include "rules/code_index.h"

namespace aw::rules {

struct FamiliesResult {
  // Violation objects (from, to, type, rule, id, comment, fix, decision, via), ordered by rule
  // name, then from, then to, bytewise and stable.
  model::JsonArray violations;
  std::vector<model::VacuousRule> vacuous;  // production order
  std::vector<std::string> warnings;        // why the rules were not evaluated, once each
};

// At least one element, slice or diagram rule: the pass has something to do.
bool has_rule_families(const config::Configuration& configuration);

// The run's warning when its .NET part is read in source mode, which builds no code layer: the
// element, diagram and slice rules are then not evaluated (each would check nothing).
inline constexpr std::string_view kElementRulesNeedCompiledMode =
    "element rules need compiled mode (build the solution first)";

// Evaluates every element, diagram and slice rule whose severity is not "ignore". Diagram files
// are resolved against the folder of the configuration's first source file and must lie inside
// `repository_root` (when empty: the repository that folder, or the working folder, is in). The
// first rule error ends the pass.
Result<FamiliesResult> evaluate_rule_families(const model::GraphDocument& document,
                                              const config::Configuration& configuration,
                                              const std::string& repository_root = {});

// {"elements": [...], "slices": [...], "diagrams": [...]}, each key only for a non-empty list.
Result<model::JsonValue> rule_families_to_value(const config::Configuration& configuration);

// ---- The steps, for the commands that evaluate one rule.

// The element rule a diagram rule stands for: its select, `should` the one predicate
// `adhereToPlantUmlDiagram` with its `adhereTo`, its metadata, no `because`.
config::ElementRule diagram_rule_as_element_rule(const config::DiagramRule& rule);

// "{comment} (because {because})", "because {because}", the comment, or nothing.
std::optional<std::string> element_rule_comment(const config::ElementRule& rule);

// The condition text of a `should` expression for the violation id.
std::string should_text(const config::ElementExpression& expression);

// One violation object with the keys from "from" to "decision".
model::JsonValue make_family_violation(std::string_view rule,
                                       model::Severity severity,
                                       const std::optional<std::string>& comment,
                                       const std::optional<std::string>& fix,
                                       std::string_view type,
                                       std::string_view from,
                                       std::string_view to,
                                       std::string_view condition);

Status collect_element_rule_violations(const CodeLayerIndex& index,
                                       const config::ElementRule& rule,
                                       model::JsonArray& violations,
                                       std::vector<model::VacuousRule>& vacuous);

Status collect_slice_rule_violations(const CodeLayerIndex& index,
                                     const config::SliceRule& rule,
                                     model::JsonArray& violations,
                                     std::vector<model::VacuousRule>& vacuous);

// The diagram files the configuration refers to, sorted bytewise, each once.
Result<std::vector<std::string>> list_diagram_files(const config::Configuration& configuration);

}  // namespace aw::rules
