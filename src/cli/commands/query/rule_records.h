// What the commands that talk about rules share: the dependency rule list in its fixed order,
// the names a rule is shown and found under, the evaluated graph with every rule's statistics,
// and the JSON record of one rule.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/commands/rule_sentences.h"
#include "cli/option_groups.h"
#include "cli/run/config_loading.h"
#include "cli/run_context.h"
#include "config/configuration.h"
#include "model/graph_document.h"
#include "model/json_value.h"
#include "rules/liveness.h"

namespace aw::cli {

// One entry of the dependency rule list: the rule as written (its normalised form where the
// configuration kept no written one), and its position among the allowed entries.
struct DependencyRuleEntry {
  RuleFamily family = RuleFamily::kForbidden;
  const config::Rule* rule = nullptr;  // borrowed from the configuration
  std::size_t allowed_position = 0;    // allowed entries only
};

// The forbidden rules, then the allowed entries, then the required rules, each in configured
// order; the entries borrow from `configuration`.
std::vector<DependencyRuleEntry> list_dependency_rules(const config::Configuration& configuration);

// The rule's name, or "unnamed".
std::string rule_display_name(const config::Rule& rule);
// "allowed[{}]" with the position among the allowed entries.
std::string allowed_entry_name(std::size_t position);

// What the evaluation counted for one rule; named "allowed[n]" for allowed entries.
using RuleStatistics = rules::RuleLiveness;

struct EvaluatedGraph {
  model::GraphDocument document;
  std::vector<RuleStatistics> statistics;  // one per entry of the rule list, in its order
  bool stale_build = false;  // the graph was read from a .NET build older than its sources
  // The warning lines of the extraction the graph was made by, for the head of standard error.
  std::string warnings{};
};

// The warning line of an answer about a graph read from a stale build, else nothing.
std::string stale_build_warning(const EvaluatedGraph& graph);

// The query graph (--graph, else .graph/cruise.json, else a fresh extraction of the paths)
// evaluated against the configuration; or the finished output "archwarden: {}\n", exit 2.
std::variant<EvaluatedGraph, CommandOutput> load_evaluated_graph(
    const RunContext& context,
    const run::EffectiveConfiguration& configuration,
    const GraphArgs& graph_args);

// The rule record: name, family, severity, comment, fix, since, deprecated, replacedBy, from,
// to, module, select, fromMatches, toMatches, violations; the counts null without statistics.
model::JsonObject rule_record_to_json(const DependencyRuleEntry& entry,
                                      const RuleStatistics* statistics);

// One element, slice or diagram rule, in the order the catalogue lists them (elements, then
// slices, then diagrams, each in configured order); borrows from the configuration.
struct ArchitectureRuleEntry {
  std::string_view family;  // "elements", "slices" or "diagrams"
  const config::ArchitectureRule* rule = nullptr;
  std::string sentence;
};

std::vector<ArchitectureRuleEntry> list_architecture_rules(
    const config::Configuration& configuration);

// The violations the evaluated result names for the rule, in the summary's order.
std::vector<const model::Violation*> architecture_rule_violations(
    const model::GraphDocument& document,
    const ArchitectureRuleEntry& entry);

// The record of such a rule, keyed as the dependency rule record is: `select` is the rule's
// own, `from` and `to` null, the match counts null, and `violations` the count when a graph was
// read.
model::JsonObject architecture_rule_record_to_json(const ArchitectureRuleEntry& entry,
                                                   std::optional<std::uint64_t> violations);

// The severity word a rule is shown with: its own, "warn" when it sets none.
std::string_view shown_severity(const config::Rule& rule);

// The value as pretty JSON with a line feed.
std::string pretty_json_line(const model::JsonValue& value);

}  // namespace aw::cli
