// `can-import`: whether an import not yet written would be allowed, answered from the graph.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "base/background_release.h"
#include "base/file_io.h"
#include "base/message_text.h"
#include "base/utf8.h"
#include "cli/cache/warm_graph.h"
#include "cli/commands.h"
#include "cli/commands/query/hypothetical_import.h"
#include "cli/commands/relative_path.h"
#include "cli/read/result_readers.h"
#include "cli/run/config_loading.h"
#include "cli/run/reporting.h"
#include "cli/run/saved_result.h"
#include "cli/run/server_state.h"
#include "model/json_writer.h"

namespace aw::cli {
namespace {

// Answers yes or no for one import that need not exist yet. The configuration is loaded first,
// since both the warm graph and the verdict need it; then the graph comes from a named file, from
// the server or from the warm cache, in that order of preference. Both names are made relative to
// the working directory and judged as a single edge, and the deciding rules become text or JSON.
// Exit code 0 means yes, 1 means no, and 2 or 3 means no verdict was reached.
constexpr std::string_view kWorktreeLabel = "the graph of this worktree";

// Standard output stays empty and the default code is 2, so a script can tell a failed query from
// the answer "no", which is 1.
CommandOutput failure(std::string message, std::uint8_t exit_code = 2) {
  return CommandOutput{{}, "archwarden can-import: " + message + "\n", exit_code};
}

std::string text_answer(bool allowed, const std::vector<DecidingRule>& rules) {
  std::string out = allowed ? "yes\n" : "no\n";
  for (const DecidingRule& rule : rules) {
    // A rule's name is written as the console reports write names; it is read in CI logs too.
    const std::string name = base::escape_for_log_line(rule.name);
    if (!allowed) {
      // A "no" lists just the rules that caused it: with one error and one warn rule broken, the
      // warn rule is skipped here, though the JSON answer still carries it under "warnings".
      if (rule.severity != "error") {
        continue;
      }
      out += fmt::format("  rule: {}\n", name);
      if (rule.comment) {
        out += fmt::format("  why: {}\n", *rule.comment);
      }
      if (rule.fix) {
        out += fmt::format("  fix: {}\n", *rule.fix);
      }
    } else if (rule.known) {
      // A known violation arrives with severity "ignore", not "error", which is how a baselined
      // edge reaches the "yes" side.
      out += fmt::format("  (known violation: {} {}, baselined)\n", rule.id, name);
    } else {
      out += fmt::format("  (warns: {} {})\n", rule.severity, name);
    }
  }
  return out;
}

std::string json_answer(bool allowed,
                        const std::string& importer,
                        const std::string& target,
                        const std::vector<DecidingRule>& rules) {
  model::JsonArray violations;
  model::JsonArray warnings;
  // Everything that is not an error goes under "warnings", known violations included, so
  // "violations" is empty exactly when the verdict is "yes".
  for (const DecidingRule& rule : rules) {
    (rule.severity == "error" ? violations : warnings).push_back(can_import_rule_value(rule));
  }
  model::JsonObject answer;
  answer.append_new("verdict", model::JsonValue(allowed ? "yes" : "no"));
  answer.append_new("from", model::JsonValue(importer));
  answer.append_new("to", model::JsonValue(target));
  answer.append_new("violations", model::JsonValue(std::move(violations)));
  answer.append_new("warnings", model::JsonValue(std::move(warnings)));
  // Every text came from valid UTF-8 input, so the writer cannot refuse it.
  Result<std::string> text =
      model::write_json_value(model::JsonValue(std::move(answer)), model::JsonStyle::kPretty);
  return (text.has_value() ? *text : std::string("{}")) + "\n";
}

}  // namespace

CommandOutput run_can_import_command(const RunContext& context, const CanImportArgs& args) {
  // The configuration.
  auto loaded = run::require_command_configuration(context, args.config);
  if (auto* output = std::get_if<CommandOutput>(&loaded)) {
    return std::move(*output);
  }
  const run::EffectiveConfiguration& configuration = std::get<run::EffectiveConfiguration>(loaded);

  // The graph, in its light form.
  std::string label;
  bool stale = false;
  std::vector<std::string> extraction_warnings;  // of the graph extracted for the answer
  // Starts as a failure and is filled by the file and warm-cache paths. The served path leaves it
  // so and sets the pointer below instead.
  Result<LightGraph> graph = fail("no graph");
  const LightGraph* shared = nullptr;  // the server's, when it has one
  if (args.graph) {
    label = *args.graph;
    // A relative name is resolved against the run's working directory: with cwd "/w", "g.json" is
    // read as "/w/g.json".
    const std::string file = args.graph->starts_with('/')
                                 ? *args.graph
                                 : (std::filesystem::path(context.cwd) / *args.graph).string();
    Result<std::string> text = base::read_file(file);
    // Bad encoding is turned into a read error here, so one message below covers both cases and
    // the parser sees valid UTF-8.
    if (text.has_value() && !base::is_valid_utf8(*text)) {
      text = fail(ErrorKind::kIo, "the file is not valid UTF-8");
    }
    if (!text.has_value()) {
      return failure(fmt::format("cannot read {}: {}; run `archwarden cruise -T json -f {}` first",
                                 base::echoed_input(*args.graph), text.error().message,
                                 ".graph/cruise.json"));
    }
    stale = run::graph_text_has_stale_build(*text);
    graph = cli_read_light_graph_from_str(*text);
    if (!graph.has_value()) {
      return failure(fmt::format("{} is not a cruise result: {}", base::echoed_input(*args.graph),
                                 graph.error().message));
    }
  } else if (Result<const LightGraph*> served = served_light_graph(context);
             !served || *served != nullptr) {
    // A served command answers from the server's graph, read into its light view once.
    label = std::string(kWorktreeLabel);
    // This branch is also entered when the lookup itself failed, so the error is reported instead
    // of falling through to a fresh extraction. A successful null is what leads to the warm cache.
    if (!served) {
      return failure(served.error().message);
    }
    // From here on the pointer decides: the verdict dereferences the local graph only when this is
    // null, because on this path the local one still holds its initial failure.
    shared = *served;
    stale = run::has_stale_build(served_graph(context)->document);
  } else {
    label = std::string(kWorktreeLabel);
    cache::WarmGraphRequest request;
    request.no_cache = args.no_cache;
    bool stale_light = false;
    // The request keeps pointers to these locals, which the call below may fill in, so they must
    // outlive it.
    request.stale_build = &stale_light;
    request.warnings = &extraction_warnings;
    std::optional<LightGraph> kept;
    cache::WarmGraphSource source =
        cache::obtain_warm_light_graph(context, configuration, request, kept);
    // A refusal exits with 3, any other failure with 2.
    if (auto* failed = std::get_if<cache::WarmGraphFailed>(&source)) {
      return failure(failed->message, failed->refusal ? 3 : 2);
    }
    // The reference points into the source, which must stay alive while the text is used. The
    // branch without a json member lets the visitor compile for the failure alternative, which has
    // already returned above.
    const std::string& text = std::visit(
        [](const auto& s) -> const std::string& {
          if constexpr (requires { s.json; }) {
            return s.json;
          } else {
            return s.message;
          }
        },
        source);
    // Either sign is enough: the flag set through the request or the mark found in the text.
    stale = stale_light || run::graph_text_has_stale_build(text);
    // A light graph handed over ready-made saves parsing the text again.
    if (kept) {
      graph = std::move(*kept);
    } else {
      graph = cli_read_light_graph_from_str(text);
    }
    if (!graph.has_value()) {
      return failure(graph.error().message);
    }
  }

  // The graph is done with once the verdict is made: left to the process's end, not freed before
  // the answer goes out.
  base::AtScopeEnd handed_over([&] { base::dispose(std::move(graph)); });

  // The two names as the graph writes them.
  const std::string importer = relative_to_working_directory(context.cwd, args.from);
  const std::string target = relative_to_working_directory(context.cwd, args.to);

  // The verdict on the one hypothetical edge.
  HypotheticalVerdict verdict = evaluate_hypothetical_import(
      shared != nullptr ? *shared : *graph, configuration.config, context, importer, target);
  if (std::holds_alternative<UnknownTarget>(verdict)) {
    return failure(fmt::format(
        "{} is not in {} and is not a file here, so its kind of dependency is unknown; add it "
        "(or install it) first, or pass --graph with a graph that has it",
        base::echoed_input(target), label));
  }
  const auto& rules = std::get<std::vector<DecidingRule>>(verdict);
  // With no broken rule this is true, so an empty list means "yes". Warnings and known violations
  // do not block either.
  const bool allowed = std::none_of(rules.begin(), rules.end(), [](const DecidingRule& rule) {
    return rule.severity == "error";
  });
  // Warnings go to standard error, which keeps the JSON on standard output parseable.
  return CommandOutput{
      args.json ? json_answer(allowed, importer, target, rules) : text_answer(allowed, rules),
      run::extraction_warning_lines(extraction_warnings) +
          (stale ? fmt::format("warning: {}\n", run::kStaleBuildQueryText) : std::string()),
      static_cast<std::uint8_t>(allowed ? 0 : 1)};
}

}  // namespace aw::cli
