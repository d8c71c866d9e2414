// The impact report: built from the warm graph evaluated afresh against the configuration.
#include "cli/commands/query/impact_report.h"

#include <fmt/format.h>

#include <deque>
#include <set>

#include "base/background_release.h"
#include "base/confined_write.h"
#include "cli/cache/warm_graph.h"
#include "cli/commands/query/ratchet_standing.h"
#include "cli/commands/query/rule_records.h"
#include "cli/progress.h"
#include "cli/run/config_loading.h"
#include "cli/run/evaluation.h"
#include "cli/run/saved_result.h"
#include "model/path_text.h"
#include "rules/pattern_cache.h"

namespace aw::cli {
namespace {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

// Exit code 2 covers failures in general; the caller below passes 3 when the confinement check
// refused a path.
CommandOutput failure(const std::string& message, std::uint8_t exit_code = 2) {
  return CommandOutput{{}, fmt::format("archwarden impact: {}\n", message), exit_code};
}

// Absent patterns match nothing. The check for an empty joined text matters because an empty
// regular expression would match any file.
bool pattern_matches(const std::optional<model::Patterns>& patterns, std::string_view file) {
  if (!patterns) {
    return false;
  }
  const std::string joined = model::join_patterns(*patterns);
  return !joined.empty() && rules::test_cached_pattern(joined, file);
}

// The modules that reach `file` within `depth` steps, breadth first, in byte order.
std::set<std::string> find_dependents(const model::GraphDocument& document,
                                      const std::string& file,
                                      std::uint64_t depth) {
  // Holds the answer and also marks modules already seen; as an ordered set it gives the byte
  // order without a separate sort.
  std::set<std::string> found;
  std::deque<std::pair<std::string, std::uint64_t>> queue;
  // The file starts the search but is not put into `found`, so on a cycle it can turn up among its
  // own dependents. With a importing b and b importing a, depth 2 from a finds both.
  queue.emplace_back(file, 0);
  while (!queue.empty()) {
    auto [path, distance] = std::move(queue.front());
    queue.pop_front();
    // Depth 0 finds nothing, and depth 1 stops after the direct importers.
    if (distance >= depth) {
      continue;
    }
    for (const model::Module& module : document.modules) {
      bool imports = false;
      for (const model::Dependency& dependency : module.dependencies) {
        if (dependency.resolved == path) {
          imports = true;
          break;
        }
      }
      // insert() reports true only the first time, so a module is queued at most once and cycles
      // come to an end. Since the search is breadth first, that first time is also at the shortest
      // distance.
      if (imports && found.insert(module.source).second) {
        queue.emplace_back(module.source, distance + 1);
      }
    }
  }
  return found;
}

}  // namespace

// A given path must match, and path_not can then still exclude the file. With path "^src/" and
// path_not "^src/gen/", src/a.ts is mentioned and src/gen/a.ts is not. A missing path, or one that
// joins to an empty text, is settled by `absent`; under kMatchesAll path_not still applies.
bool rule_side_mentions_file(const std::optional<model::Patterns>& path,
                             const std::optional<model::Patterns>& path_not,
                             std::string_view file,
                             AbsentPath absent) {
  const std::string joined = path ? model::join_patterns(*path) : std::string();
  if (!joined.empty()) {
    if (!rules::test_cached_pattern(joined, file)) {
      return false;
    }
  } else if (absent == AbsentPath::kMatchesNothing) {
    return false;
  }
  return !pattern_matches(path_not, file);
}

// The two sides treat a missing path differently. A rule without a `from` path applies to any
// importer, so it mentions the file; if a missing `to` path counted too, rules that restrict
// targets by other facts would seem to name every file.
std::vector<RuleMention> list_rules_mentioning_file(const config::Configuration& configuration,
                                                    std::string_view file) {
  std::vector<RuleMention> mentions;
  for (const DependencyRuleEntry& entry : list_dependency_rules(configuration)) {
    const config::Rule& rule = *entry.rule;
    // A rule written with `module` has its subject there, so that part stands in for `from` and is
    // reported under the same side word.
    const bool from =
        rule.module ? rule_side_mentions_file(rule.module->path, rule.module->path_not, file,
                                              AbsentPath::kMatchesAll)
                    : rule_side_mentions_file(rule.from.path, rule.from.path_not.to_optional(),
                                              file, AbsentPath::kMatchesAll);
    const bool to = rule_side_mentions_file(rule.to.path, rule.to.path_not.to_optional(), file,
                                            AbsentPath::kMatchesNothing);
    if (!from && !to) {
      continue;
    }
    mentions.push_back(RuleMention{rule_display_name(rule),
                                   from && to ? "from and to" : (from ? "from" : "to"),
                                   shown_severity(rule), rule.fix.to_optional()});
  }
  return mentions;
}

namespace {

// The impact report of `file` in the warm graph `graph`, evaluated afresh against the
// configuration.
std::variant<model::JsonValue, CommandOutput> impact_report_of(
    const RunContext& context,
    const run::EffectiveConfiguration& configuration,
    const ImpactArgs& args,
    const std::string& file,
    model::GraphDocument graph) {
  StageRecorder log(ProgressMode::kNone);
  run::RunResult<run::EvaluatedResult> evaluated =
      run::run_evaluation(context, configuration, std::move(graph), run::RunOptions{}, log);
  if (!evaluated.has_value()) {
    return failure(run::display_run_error(*evaluated.error));
  }
  // Moves the document out of the evaluated result, so `evaluated` must not be read for its value
  // after this line.
  model::GraphDocument document = run::take_graph_document(std::move(*evaluated.value)).document;
  // Done with once the report is made: left to the process's end, not freed before the answer.
  base::AtScopeEnd handed_over([&] { base::dispose(std::move(document), std::move(evaluated)); });

  const std::set<std::string> dependents = find_dependents(document, file, args.depth);
  // Points into document.modules, so the document must stay in place until the report is built. It
  // stays null for a file the graph does not know, which gives `known` false and `onCycle` false.
  const model::Module* own = nullptr;
  for (const model::Module& module : document.modules) {
    if (module.source == file) {
      own = &module;
      break;
    }
  }
  bool on_cycle = false;
  if (own != nullptr) {
    for (const model::Dependency& dependency : own->dependencies) {
      // The circular flags are read from the file's own outgoing edges as they stand after the
      // evaluation above, so this cannot move ahead of it.
      on_cycle = on_cycle || dependency.circular;
    }
  }

  JsonArray mentions;
  for (const RuleMention& mention : list_rules_mentioning_file(configuration.config, file)) {
    JsonObject value;
    value.append_new("name", JsonValue(mention.name));
    value.append_new("side", JsonValue(mention.side));
    value.append_new("severity", JsonValue(mention.severity));
    // The key is written even without a fix, as null; the text form prints a fix only when it is a
    // string.
    value.append_new("fix", mention.fix ? JsonValue(*mention.fix) : JsonValue(nullptr));
    mentions.emplace_back(std::move(value));
  }
  JsonArray dependent_values;
  for (const std::string& dependent : dependents) {
    dependent_values.emplace_back(dependent);
  }
  JsonArray ratchets;
  for (const config::Ratchet& ratchet : configuration.config.ratchets) {
    // A match on either side is enough. A ratchet with no path on either side is left out, because
    // absent patterns match nothing.
    if (pattern_matches(ratchet.from.path, file) || pattern_matches(ratchet.to.path, file)) {
      ratchets.push_back(ratchet_standing_to_value(context, ratchet, document));
    }
  }

  JsonObject report;
  report.append_new("file", JsonValue(file));
  report.append_new("known", JsonValue(own != nullptr));
  report.append_new("rules", JsonValue(std::move(mentions)));
  report.append_new("dependents", JsonValue(std::move(dependent_values)));
  report.append_new("depth", JsonValue(args.depth));
  report.append_new("onCycle", JsonValue(on_cycle));
  report.append_new("ratchets", JsonValue(std::move(ratchets)));
  return JsonValue(std::move(report));
}

}  // namespace

// Loads the configuration, then the graph, then evaluates. A failure at any of these steps comes
// back as a finished CommandOutput in place of the report. Both out pointers may be null and are
// set only once the graph has loaded.
std::variant<model::JsonValue, CommandOutput> build_impact_report(const RunContext& context,
                                                                  const ImpactArgs& args,
                                                                  const std::string& file,
                                                                  bool* stale_build,
                                                                  std::string* warnings) {
  auto loaded = run::require_command_configuration(context, args.config);
  if (auto* output = std::get_if<CommandOutput>(&loaded)) {
    return std::move(*output);
  }
  const run::EffectiveConfiguration& configuration = std::get<run::EffectiveConfiguration>(loaded);
  cache::WarmGraphRequest request;
  request.graph = args.graph;
  request.no_cache = args.no_cache;
  request.parts = cache::evaluation_parts(configuration.config);
  // The report is worked out on a kept graph while its key is checked; it answers only when
  // the check confirms that graph.
  std::optional<std::variant<model::JsonValue, CommandOutput>> ahead;
  bool worked_ahead = false;
  // The loader reports through pointers to these locals, so they are copied to the caller only
  // after it has returned.
  bool stale = false;
  request.stale_build = &stale;
  std::vector<std::string> extraction_warnings;
  request.warnings = &extraction_warnings;
  Result<model::GraphDocument> graph = cache::load_warm_graph_document(
      context, configuration, request,
      [&](model::GraphDocument document) {
        // Stores the report instead of returning it, since at this point the graph it rests on is
        // not yet confirmed. A failed evaluation is stored in the same way.
        ahead = impact_report_of(context, configuration, args, file, std::move(document));
      },
      &worked_ahead);
  if (!graph.has_value()) {
    // A report worked out ahead is dropped here, because a failed load means its graph was not
    // confirmed.
    return failure(graph.error().message, base::is_confinement_refusal(graph.error()) ? 3 : 2);
  }
  if (warnings != nullptr) {
    *warnings = run::extraction_warning_lines(extraction_warnings);
  }
  // Needs both: the flag says that the kept graph was confirmed, and `ahead` that the callback
  // left something to return.
  if (worked_ahead && ahead) {
    if (stale_build != nullptr) {
      *stale_build = stale;
    }
    return std::move(*ahead);
  }
  // The early report belongs to a graph that was not confirmed, so it is cleared before the second
  // evaluation on the graph the loader returned.
  ahead.reset();
  if (stale_build != nullptr) {
    *stale_build = stale;
  }
  return impact_report_of(context, configuration, args, file, std::move(*graph));
}

}  // namespace aw::cli
