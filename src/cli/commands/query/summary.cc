// `summary`: the brief an agent starts a session with: the rule count, the error count, the
// rules with open violations (most first), every ratchet's standing, the rules that match
// nothing and what each language's extraction covered.
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "base/background_release.h"
#include "base/utf8.h"
#include "cli/commands.h"
#include "cli/commands/query/ratchet_standing.h"
#include "cli/commands/query/rule_records.h"
#include "cli/commands/query/summary_groups.h"
#include "cli/run/config_loading.h"
#include "cli/run/evaluation.h"
#include "model/json_writer.h"

namespace aw::cli {
namespace {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

// Builds the brief in two forms from one evaluated graph: a JSON object for the agent format, or
// indented text lines. run_summary_command loads the configuration, evaluates the graph, has
// group_open_violations fold the violations into counted groups, then gives each group the fix
// text of its rule. The JSON object is built for both formats, since the text form reads the
// ratchets back out of it. json_text serves those ratchet lines: a missing value, or one that
// cannot be written, prints as null.
std::string json_text(const JsonValue* value) {
  if (value == nullptr) {
    return "null";
  }
  Result<std::string> text = model::write_json_value(*value, model::JsonStyle::kCompact);
  return text.has_value() ? *text : std::string("null");
}

}  // namespace

// The cut to max_groups comes after the sort, so the smallest groups are the ones lost. With
// counts a:1, b:3, c:3 and a maximum of 2, the map yields a, b, c, the sort gives b, c, a, and a
// is dropped with truncated set.
OpenViolations group_open_violations(const std::vector<model::Violation>& violations,
                                     std::uint64_t max_groups) {
  // Grouped by name in byte order, then ordered by count, largest first (stable).
  std::map<std::string, ViolationGroup, std::less<>> by_name;
  for (const model::Violation& violation : violations) {
    // Skipped before grouping, so a rule with only ignored violations takes up no group, and a
    // group's severity comes from its first violation that counts.
    if (violation.rule.severity == model::Severity::kIgnore) {
      continue;
    }
    // try_emplace leaves an existing group alone; only a new one gets its name, its severity and a
    // count of 0, which the increment below turns into 1.
    auto [group, added] = by_name.try_emplace(violation.rule.name);
    if (added) {
      group->second = ViolationGroup{violation.rule.name, violation.rule.severity, 0};
    }
    ++group->second.count;
  }
  OpenViolations out;
  out.groups.reserve(by_name.size());
  for (auto& [name, group] : by_name) {
    out.groups.push_back(std::move(group));
  }
  std::stable_sort(
      out.groups.begin(), out.groups.end(),
      [](const ViolationGroup& a, const ViolationGroup& b) { return a.count > b.count; });
  // Must be read before the resize, after which the size no longer exceeds the maximum. Exactly
  // max_groups groups is not truncated; one group with a maximum of 0 is.
  out.truncated = out.groups.size() > max_groups;
  if (out.truncated) {
    out.groups.resize(static_cast<std::size_t>(max_groups));
  }
  return out;
}

CommandOutput run_summary_command(const RunContext& context, const SummaryArgs& args) {
  auto loaded = run::require_command_configuration(context, args.config);
  if (auto* output = std::get_if<CommandOutput>(&loaded)) {
    return std::move(*output);
  }
  const run::EffectiveConfiguration& configuration = std::get<run::EffectiveConfiguration>(loaded);
  auto evaluated = load_evaluated_graph(context, configuration, args.graph_args);
  if (auto* output = std::get_if<CommandOutput>(&evaluated)) {
    return std::move(*output);
  }
  // The graph is done with once the answer is made: left to the process's end, not freed before
  // the answer goes out.
  base::AtScopeEnd handed_over([&] { base::dispose(std::move(evaluated)); });
  // graph and summary refer into evaluated, which handed_over gives away on leaving the function.
  // The returned strings are built before that happens, so the output must not keep a reference
  // into the graph.
  const EvaluatedGraph& graph = std::get<EvaluatedGraph>(evaluated);
  const model::Summary& summary = graph.document.summary;

  OpenViolations grouped = group_open_violations(summary.violations, args.max_rules);
  const std::vector<ViolationGroup>& groups = grouped.groups;
  const bool truncated = grouped.truncated;

  const std::vector<DependencyRuleEntry> entries = list_dependency_rules(configuration.config);
  JsonArray open;
  for (const ViolationGroup& group : groups) {
    JsonValue fix(nullptr);
    for (const DependencyRuleEntry& entry : entries) {
      // The first entry with this name decides: the loop stops there even when it has no fix, and
      // the member then stays null, as it does for a group that no entry matches.
      if (rule_display_name(*entry.rule) == group.name) {
        if (entry.rule->fix) {
          fix = JsonValue(*entry.rule->fix);
        }
        break;
      }
    }
    JsonObject value;
    value.append_new("name", JsonValue(group.name));
    value.append_new("severity", JsonValue(model::word_of(group.severity)));
    value.append_new("count", JsonValue(group.count));
    value.append_new("fix", std::move(fix));
    open.emplace_back(std::move(value));
  }
  JsonArray ratchets;
  for (const config::Ratchet& ratchet : configuration.config.ratchets) {
    ratchets.push_back(ratchet_standing_to_value(context, ratchet, graph.document));
  }

  JsonObject brief;
  brief.append_new("inspected", model::cli_receipt_map_to_value(
                                    run::complete_inspected_receipts(graph.document)));
  brief.append_new("rules", JsonValue(static_cast<std::uint64_t>(entries.size())));
  brief.append_new("errors", JsonValue(summary.error));
  brief.append_new("openViolations", JsonValue(std::move(open)));
  brief.append_new("truncated", JsonValue(truncated));
  brief.append_new("ratchets", JsonValue(std::move(ratchets)));
  brief.append_new("vacuousRules",
                   model::cli_vacuous_rule_list_to_value(
                       summary.vacuous_rules.value_or(std::vector<model::VacuousRule>{})));

  if (args.format == SummaryFormat::kAgent) {
    return CommandOutput{pretty_json_line(JsonValue(std::move(brief))),
                         graph.warnings + stale_build_warning(graph), 0};
  }
  // The error count comes from the summary and not from the groups, so cutting the groups to
  // max_rules does not lower it.
  std::string text = fmt::format("{} rules, {} error violations\n", entries.size(), summary.error);
  for (const ViolationGroup& group : groups) {
    // Names are written as the console reports write names; the brief is read in CI logs too.
    text += fmt::format("  {} {} x{}\n", model::word_of(group.severity),
                        base::escape_for_log_line(group.name), group.count);
  }
  for (const JsonValue& standing : brief.find("ratchets")->as_array()) {
    text += fmt::format("  ratchet {}: {} of {}\n",
                        base::escape_for_log_line(standing.find("name")->as_string()),
                        json_text(standing.find("count")), json_text(standing.find("ceiling")));
  }
  return CommandOutput{std::move(text), graph.warnings + stale_build_warning(graph), 0};
}

}  // namespace aw::cli
