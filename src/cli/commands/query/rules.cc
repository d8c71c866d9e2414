// `rules`: every rule (dependency, element, slice and diagram) with its family, severity and what
// it matched in the current graph; with --unused, the rules that matched nothing in each of the
// latest release snapshots.
#include <fmt/format.h>

#include <algorithm>

#include "base/background_release.h"
#include "base/utf8.h"
#include "cli/commands.h"
#include "cli/commands/query/rule_records.h"
#include "cli/commands/query/unused_rules.h"
#include "cli/run/config_loading.h"

namespace aw::cli {
namespace {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

// Relative to the working directory; the insufficient-history message also shows it in this short
// form.
constexpr std::string_view kSnapshotsFolder = ".graph/snapshots";

// Pads by characters (Unicode scalars), never cuts.
std::string pad(std::string_view text, std::size_t width, bool left_aligned) {
  std::size_t characters = 0;
  for (char c : text) {
    // UTF-8 continuation bytes have the top bits 10 and are not counted. "é" is the bytes C3 A9:
    // C3 counts, A9 does not, so its width is one.
    characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  }
  // The comparison comes first because the sizes are unsigned: a 45-character name in a 40-wide
  // column would otherwise wrap to an enormous fill.
  const std::string fill(characters < width ? width - characters : 0, ' ');
  return left_aligned ? std::string(text) + fill : fill + std::string(text);
}

// The header and the rows share these widths, which keeps the columns aligned. A name longer than
// 40 characters is kept whole and pushes the rest of its own line to the right.
std::string table_line(std::string_view rule,
                       std::string_view family,
                       std::string_view severity,
                       std::string_view from,
                       std::string_view to,
                       std::string_view violations) {
  return fmt::format("{} {} {} {} {} {}\n", pad(rule, 40, true), pad(family, 10, true),
                     pad(severity, 9, true), pad(from, 5, false), pad(to, 5, false),
                     pad(violations, 10, false));
}

// A missing key and a null both show as "-", while a count of 0 shows as "0", so the table keeps
// "not counted" apart from "matched nothing".
std::string text_of(const JsonValue* value) {
  if (value == nullptr || value->is_null()) {
    return "-";
  }
  if (value->is_string()) {
    return std::string(value->as_string());
  }
  if (value->is_unsigned()) {
    return fmt::format("{}", value->as_unsigned());
  }
  return "-";
}

CommandOutput run_unused_road(const RunContext& context,
                              const config::Configuration& configuration,
                              const RulesArgs& args) {
  // Rejected before any snapshot is read, with exit code 3, since a graph or paths would have no
  // effect on this road.
  if (args.graph_args.graph || !args.graph_args.paths.empty()) {
    return CommandOutput{{},
                         "archwarden rules: --unused reads the snapshots under .graph/snapshots, "
                         "not a graph; drop --graph and the paths\n",
                         3};
  }
  // With no working directory in the context, the folder is left relative to that of the process.
  const std::string folder = context.cwd.empty()
                                 ? std::string(kSnapshotsFolder)
                                 : context.cwd + "/" + std::string(kSnapshotsFolder);
  auto listed = read_release_rule_counts(folder);
  if (auto* error = std::get_if<std::string>(&listed)) {
    return CommandOutput{{}, fmt::format("archwarden rules: {}\n", *error), 2};
  }
  std::vector<ReleaseRuleCounts>& snapshots = std::get<std::vector<ReleaseRuleCounts>>(listed);
  // Taken before the trimming below, because both the history check and its message need the full
  // number of snapshots.
  const std::size_t available = snapshots.size();
  const std::size_t wanted = args.releases;
  if (available > wanted) {
    // Drops from the front, so the list must run from oldest to newest. With five snapshots and
    // three wanted, the first two go. The enclosing test keeps the unsigned subtraction from
    // wrapping.
    snapshots.erase(snapshots.begin(),
                    snapshots.begin() + static_cast<std::ptrdiff_t>(available - wanted));
  }
  JsonArray versions;
  std::string joined;
  for (const ReleaseRuleCounts& snapshot : snapshots) {
    versions.emplace_back(snapshot.version);
    joined += (joined.empty() ? "" : ", ") + snapshot.version;
  }
  // Two snapshots when three are wanted is too short a history: no rule is judged and the unused
  // list stays empty. The JSON flag tells that apart from a history in which every rule was used.
  const bool insufficient = available < wanted;
  std::vector<DependencyRuleEntry> unused;
  if (!insufficient) {
    unused = find_unused_rules(configuration, snapshots);
  }
  if (args.json) {
    JsonObject answer;
    answer.append_new("releases", JsonValue(std::move(versions)));
    answer.append_new("insufficientHistory", JsonValue(insufficient));
    JsonArray records;
    for (const DependencyRuleEntry& entry : unused) {
      // No graph is evaluated on this road, so the records carry null counts and the names as
      // written.
      records.emplace_back(rule_record_to_json(entry, nullptr));
    }
    answer.append_new("unused", JsonValue(std::move(records)));
    return CommandOutput{pretty_json_line(JsonValue(std::move(answer))), {}, 0};
  }
  if (insufficient) {
    return CommandOutput{fmt::format("insufficient history: {} snapshot(s) under {}, and "
                                     "--releases asks for {}; write one per release with "
                                     "`archwarden snapshot`\n",
                                     available, kSnapshotsFolder, wanted),
                         {},
                         0};
  }
  if (unused.empty()) {
    return CommandOutput{fmt::format("no rule was unused in each of {}\n", joined), {}, 0};
  }
  std::string text = fmt::format("unused in each of {}:\n", joined);
  for (const DependencyRuleEntry& entry : unused) {
    text += "  " + base::escape_for_log_line(rule_display_name(*entry.rule));
    // Both notes are optional and follow the name, as in "old (deprecated 2.0) (replaced by new)".
    if (entry.rule->deprecated) {
      text += fmt::format(" (deprecated {})", *entry.rule->deprecated);
    }
    if (entry.rule->replaced_by) {
      text += fmt::format(" (replaced by {})", *entry.rule->replaced_by);
    }
    text += "\n";
  }
  text += fmt::format(
      "{} rule(s); each still fails cruise as vacuous unless it has allowEmpty: "
      "delete it, or mark it deprecated with replacedBy\n",
      unused.size());
  return CommandOutput{std::move(text), {}, 0};
}

}  // namespace

// Loads the configuration, then either answers from the snapshots or evaluates the graph and
// builds one record per rule. Each step that can fail hands back finished output, which is
// returned unchanged.
CommandOutput run_rules_command(const RunContext& context, const RulesArgs& args) {
  auto loaded = run::require_command_configuration(context, args.config);
  if (auto* output = std::get_if<CommandOutput>(&loaded)) {
    return std::move(*output);
  }
  const run::EffectiveConfiguration& configuration = std::get<run::EffectiveConfiguration>(loaded);
  // Branches off before the graph is loaded, so --unused works without one.
  if (args.unused) {
    return run_unused_road(context, configuration.config, args);
  }
  auto evaluated = load_evaluated_graph(context, configuration, args.graph_args);
  if (auto* output = std::get_if<CommandOutput>(&evaluated)) {
    return std::move(*output);
  }
  // The graph is done with once the answer is made: left to the process's end, not freed before
  // the answer goes out.
  base::AtScopeEnd handed_over([&] { base::dispose(std::move(evaluated)); });
  // Refers into the variant that the guard above gives away. The guard runs after the return value
  // has been built, so the answer may still read the graph, but nothing may keep a reference to
  // it.
  const EvaluatedGraph& graph = std::get<EvaluatedGraph>(evaluated);
  const std::vector<DependencyRuleEntry> entries = list_dependency_rules(configuration.config);
  // Entries and statistics are paired by index and must be in the same order; the smaller size
  // keeps the loop within both vectors.
  const std::size_t shown = std::min(entries.size(), graph.statistics.size());
  JsonArray records;
  for (std::size_t i = 0; i < shown; ++i) {
    records.emplace_back(rule_record_to_json(entries[i], &graph.statistics[i]));
  }
  for (const ArchitectureRuleEntry& entry : list_architecture_rules(configuration.config)) {
    // The count is passed even when it is 0, so the record shows 0 and not null. The match counts
    // of these rules stay null and appear as "-" in the table.
    records.emplace_back(architecture_rule_record_to_json(
        entry, architecture_rule_violations(graph.document, entry).size()));
  }
  if (args.json) {
    JsonObject answer;
    answer.append_new("rules", JsonValue(std::move(records)));
    // The warnings travel apart from the answer, so the JSON text stays parseable.
    return CommandOutput{pretty_json_line(JsonValue(std::move(answer))),
                         graph.warnings + stale_build_warning(graph), 0};
  }
  std::string text = table_line("rule", "family", "severity", "from", "to", "violations");
  // The table is read back from the same records that the JSON answer would hold, so the two forms
  // show the same values.
  for (const JsonValue& value : records) {
    const JsonObject& record = value.as_object();
    // A rule's name is written as the console reports write names, before it is padded.
    text += table_line(base::escape_for_log_line(text_of(record.find("name"))),
                       text_of(record.find("family")), text_of(record.find("severity")),
                       text_of(record.find("fromMatches")), text_of(record.find("toMatches")),
                       text_of(record.find("violations")));
  }
  return CommandOutput{std::move(text), graph.warnings + stale_build_warning(graph), 0};
}

}  // namespace aw::cli
