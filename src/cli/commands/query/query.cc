// `query`: the edges from modules matching --from to targets matching --to.
#include <fmt/format.h>

#include "base/utf8.h"
#include "cli/commands.h"
#include "cli/commands/query/pattern_edges.h"
#include "cli/run/reporting.h"

namespace aw::cli {

CommandOutput run_query_command(const RunContext& context, const QueryArgs& args) {
  // A pattern that does not compile would match nothing and look like an empty answer.
  if (std::optional<std::string> refused = refused_query_pattern(args.from, args.to)) {
    return CommandOutput{{}, "archwarden query: " + *refused + "\n", 3};
  }
  bool stale = false;
  std::string warned;  // the extraction's warnings, first on standard error as cruise writes them
  auto listed = list_pattern_edges(context, args.graph_args, args.from, args.to, stale, warned);
  if (auto* error = std::get_if<PatternEdgesFailure>(&listed)) {
    return CommandOutput{{}, "archwarden query: " + error->message + "\n", error->exit_code};
  }
  const auto& edges = std::get<std::vector<rules::SelectedEdge>>(listed);
  std::string text;
  model::JsonArray values;
  for (const auto& [source, target] : edges) {
    // The text form is read in consoles and CI logs; --json keeps the names whole.
    text += fmt::format("{} -> {}\n", base::escape_for_log_line(source),
                        base::escape_for_log_line(target));
    if (args.json) {
      model::JsonObject edge;
      edge.append_new("from", model::JsonValue(source));
      edge.append_new("to", model::JsonValue(target));
      values.emplace_back(std::move(edge));
    }
  }
  // Edges that a configured resolution would find can be missing from an extraction with the
  // defaults: the answer says which configuration it used.
  std::optional<std::string> note = unread_configuration_note(context, args.graph_args);
  model::JsonObject answer;
  answer.append_new("from", model::JsonValue(args.from));
  answer.append_new("to", model::JsonValue(args.to));
  answer.append_new("count", model::JsonValue(static_cast<std::uint64_t>(edges.size())));
  answer.append_new("edges", model::JsonValue(std::move(values)));
  if (note) {
    answer.append_new("note", model::JsonValue(*note));
  }
  std::string notice =
      warned + (note && !args.json ? "archwarden query: " + *note + "\n" : std::string());
  if (stale) {
    notice += fmt::format("warning: {}\n", run::kStaleBuildQueryText);
  }
  return CommandOutput{
      render_text_or_json(args.json, std::move(text), model::JsonValue(std::move(answer))),
      std::move(notice), 0};
}

}  // namespace aw::cli
