// `explain`: one rule told in words (a dependency rule, or an element, slice or diagram rule):
// its sentence, why it exists, its fix, its sides, what it matched in the current graph and the
// first edges it flagged.
#include <fmt/format.h>

#include "base/background_release.h"
#include "base/message_text.h"
#include "base/utf8.h"
#include "cli/commands.h"
#include "cli/commands/query/rule_records.h"
#include "cli/commands/rule_sentences.h"
#include "cli/run/config_loading.h"
#include "model/json_writer.h"

namespace aw::cli {
namespace {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

// Finds one rule by name and tells it as text or as a JSON record. Dependency rules are searched
// first, architecture rules after them, and an unknown name ends with exit code 3 and the list of
// names. A plain request is answered from the configuration alone; otherwise a graph is loaded and
// evaluated, and its matches and first violating edges are added. The position of a dependency
// rule in the list also selects its statistics, so both must keep the same order.
constexpr std::size_t kFirstEdges = 10;

// Used for values set inside a text line, so it has to stay on one line; a value the writer
// refuses is shown as "null".
std::string compact(const JsonValue& value) {
  Result<std::string> text = model::write_json_value(value, model::JsonStyle::kCompact);
  return text.has_value() ? *text : std::string("null");
}

// The rule record with "sentence" and, when a graph was read, "firstEdges" added after it.
std::string explain_record_to_json(JsonObject record,
                                   const std::string& sentence,
                                   const std::vector<std::pair<std::string, std::string>>* edges) {
  // The record is taken by value, so callers can move theirs in or pass a temporary. The sentence
  // is appended after the members the record already has.
  record.append_new("sentence", JsonValue(sentence));
  // Null and empty differ: null means no graph was read and leaves "firstEdges" out, while an
  // empty list writes "firstEdges": [] to say that the graph had none.
  if (edges != nullptr) {
    JsonArray values;
    for (const auto& [from, to] : *edges) {
      JsonObject edge;
      edge.append_new("from", JsonValue(from));
      edge.append_new("to", JsonValue(to));
      values.emplace_back(std::move(edge));
    }
    record.append_new("firstEdges", JsonValue(std::move(values)));
  }
  return pretty_json_line(JsonValue(std::move(record)));
}

// An element, slice or diagram rule: its sentence, why and fix, what it selects, and the
// violations it gave in the current graph.
CommandOutput explain_architecture_rule(const RunContext& context,
                                        const run::EffectiveConfiguration& configuration,
                                        const ExplainArgs& args,
                                        const ArchitectureRuleEntry& entry) {
  // Returns before any graph is loaded, so a plain answer costs no extraction and carries no graph
  // warnings.
  if (args.plain) {
    if (args.json) {
      return CommandOutput{explain_record_to_json(architecture_rule_record_to_json(entry, {}),
                                                  entry.sentence, nullptr),
                           {},
                           0};
    }
    return CommandOutput{entry.sentence + "\n", {}, 0};
  }
  auto evaluated = load_evaluated_graph(context, configuration, args.graph_args);
  // A failed load is already a complete command output and is passed on unchanged.
  if (auto* output = std::get_if<CommandOutput>(&evaluated)) {
    return std::move(*output);
  }
  // The graph is done with once the answer is made: left to the process's end, not freed before
  // the answer goes out.
  base::AtScopeEnd handed_over([&] { base::dispose(std::move(evaluated)); });
  const EvaluatedGraph& graph = std::get<EvaluatedGraph>(evaluated);
  // These are pointers into the graph's document, valid only while the evaluated graph lives; the
  // pairs below copy the names out.
  const std::vector<const model::Violation*> violations =
      architecture_rule_violations(graph.document, entry);
  std::vector<std::pair<std::string, std::string>> edges;
  for (const model::Violation* v : violations) {
    // Only the list of edges is capped. With 37 violations the answer reports 37 and shows the
    // first 10, in the order they were found.
    if (edges.size() == kFirstEdges) {
      break;
    }
    edges.emplace_back(v->from, v->to);
  }
  // Built before the format is chosen, because the text answer also reads "select" from it.
  JsonObject record = architecture_rule_record_to_json(entry, violations.size());
  if (args.json) {
    return CommandOutput{explain_record_to_json(std::move(record), entry.sentence, &edges),
                         graph.warnings + stale_build_warning(graph), 0};
  }
  const config::RuleMetadata& metadata = entry.rule->metadata;
  // Names come from the repository and its configuration, and the answer is read in consoles and
  // CI logs: each is written as the console reports write names (base::escape_for_log_line).
  std::string text = fmt::format("{}  ({}, {})\n", base::escape_for_log_line(entry.rule->name),
                                 entry.family, model::word_of(metadata.severity));
  text += fmt::format("  {}\n", entry.sentence);
  if (metadata.comment) {
    text += fmt::format("  why: {}\n", *metadata.comment);
  }
  // A missing fix is shown as "-", whereas a missing comment drops its line altogether.
  text += fmt::format("  fix: {}\n", metadata.fix ? *metadata.fix : std::string("-"));
  // A record with no "select", or with a null one, gets no line for it.
  if (const JsonValue* select = record.find("select"); select != nullptr && !select->is_null()) {
    text += fmt::format("  select: {}\n", compact(*select));
  }
  text += fmt::format("  matches: {} violations\n", violations.size());
  if (!edges.empty()) {
    text += "  first violations:\n";
    for (const auto& [from, to] : edges) {
      text += fmt::format("    {} -> {}\n", base::escape_for_log_line(from),
                          base::escape_for_log_line(to));
    }
  }
  return CommandOutput{std::move(text), graph.warnings + stale_build_warning(graph), 0};
}

}  // namespace

// The configuration is required even with a graph at hand, since the rules, their sentences and
// their reasons come from it.
CommandOutput run_explain_command(const RunContext& context, const ExplainArgs& args) {
  auto loaded = run::require_command_configuration(context, args.config);
  if (auto* output = std::get_if<CommandOutput>(&loaded)) {
    return std::move(*output);
  }
  const run::EffectiveConfiguration& configuration = std::get<run::EffectiveConfiguration>(loaded);

  const std::vector<DependencyRuleEntry> entries = list_dependency_rules(configuration.config);
  // The list's size stands for "not found"; any smaller value is a valid index.
  std::size_t position = entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const DependencyRuleEntry& entry = entries[i];
    // An entry of the allowed list also answers to a name made from its position there, so it can
    // be asked for without a name of its own. The first match wins.
    if (rule_display_name(*entry.rule) == args.rule ||
        (entry.family == RuleFamily::kAllowed &&
         allowed_entry_name(entry.allowed_position) == args.rule)) {
      position = i;
      break;
    }
  }
  // Architecture rules are tried only when no dependency rule matched, so a dependency rule takes
  // precedence over an architecture rule of the same name.
  if (position == entries.size()) {
    const std::vector<ArchitectureRuleEntry> others = list_architecture_rules(configuration.config);
    for (const ArchitectureRuleEntry& other : others) {
      if (other.rule->name == args.rule) {
        return explain_architecture_rule(context, configuration, args, other);
      }
    }
    // The names are listed in the order they were searched, dependency rules before the others,
    // with a comma before each name but the first.
    std::string names;
    for (const DependencyRuleEntry& entry : entries) {
      names += (names.empty() ? "" : ", ") + rule_display_name(*entry.rule);
    }
    for (const ArchitectureRuleEntry& other : others) {
      names += (names.empty() ? "" : ", ") + other.rule->name;
    }
    return CommandOutput{{},
                         fmt::format("archwarden explain: no rule `{}`; the rules are {}\n",
                                     base::echoed_input(args.rule), names),
                         3};
  }
  // The index is in range from here on, because every path without a match has returned.
  const DependencyRuleEntry& entry = entries[position];
  const config::Rule& rule = *entry.rule;
  const std::string sentence = render_rule_sentence(entry.family, rule);

  // Without a graph there are no statistics and no edges, hence the two null pointers in the JSON
  // record.
  if (args.plain) {
    if (args.json) {
      return CommandOutput{
          explain_record_to_json(rule_record_to_json(entry, nullptr), sentence, nullptr), {}, 0};
    }
    return CommandOutput{sentence + "\n", {}, 0};
  }

  auto evaluated = load_evaluated_graph(context, configuration, args.graph_args);
  if (auto* output = std::get_if<CommandOutput>(&evaluated)) {
    return std::move(*output);
  }
  // The graph is done with once the answer is made: left to the process's end, not freed before
  // the answer goes out.
  base::AtScopeEnd handed_over([&] { base::dispose(std::move(evaluated)); });
  const EvaluatedGraph& graph = std::get<EvaluatedGraph>(evaluated);
  // Statistics are matched to rules by index, not by name. When there is none at this position the
  // pointer stays null, and the text answer leaves out its "matches" line.
  const RuleStatistics* statistics =
      position < graph.statistics.size() ? &graph.statistics[position] : nullptr;
  const std::string name = rule_display_name(rule);
  std::vector<std::pair<std::string, std::string>> edges;
  // Violations carry the rule's name, so edges are picked by comparing it, in document order,
  // until ten are found.
  for (const model::Violation& violation : graph.document.summary.violations) {
    if (edges.size() == kFirstEdges) {
      break;
    }
    if (violation.rule.name == name) {
      edges.emplace_back(violation.from, violation.to);
    }
  }
  // Needed by both formats: JSON writes it whole, and the text below takes the rule's sides from
  // it. The statistics pointer may be null here.
  JsonObject record = rule_record_to_json(entry, statistics);
  if (args.json) {
    return CommandOutput{explain_record_to_json(std::move(record), sentence, &edges),
                         graph.warnings + stale_build_warning(graph), 0};
  }

  std::string text = fmt::format("{}  ({}, {})\n", base::escape_for_log_line(name),
                                 rule_family_word(entry.family), shown_severity(rule));
  text += fmt::format("  {}\n", sentence);
  if (rule.comment) {
    text += fmt::format("  why: {}\n", *rule.comment);
  }
  text += fmt::format("  fix: {}\n", rule.fix ? *rule.fix : std::string("-"));
  // A rule does not need all four sides; those absent or null are skipped, and the rest appear in
  // this fixed order.
  for (std::string_view key : {"from", "to", "module", "select"}) {
    const JsonValue* value = record.find(key);
    if (value != nullptr && !value->is_null()) {
      text += fmt::format("  {}: {}\n", key, compact(*value));
    }
  }
  // The violation total comes from the statistics and can exceed the number of edges listed below
  // it.
  if (statistics != nullptr) {
    text += fmt::format("  matches: from {} modules, to {}; {} violations\n",
                        statistics->from_matches, statistics->to_matches, statistics->violations);
  }
  if (!edges.empty()) {
    text += "  first edges:\n";
    for (const auto& [from, to] : edges) {
      text += fmt::format("    {} -> {}\n", base::escape_for_log_line(from),
                          base::escape_for_log_line(to));
    }
  }
  // Finding violations does not change the exit code: explaining a rule succeeds whether or not
  // the graph breaks it.
  return CommandOutput{std::move(text), graph.warnings + stale_build_warning(graph), 0};
}

}  // namespace aw::cli
