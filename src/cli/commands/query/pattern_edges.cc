// The edge listing of `count` and `query`.
#include "cli/commands/query/pattern_edges.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "cli/cache/warm_graph.h"
#include "cli/run/config_loading.h"
#include "cli/run/saved_result.h"
#include "cli/run/server_state.h"
#include "config/pattern.h"
#include "model/json_writer.h"

namespace aw::cli {

std::optional<std::string> refused_query_pattern(std::string_view from, std::string_view to) {
  for (std::string_view pattern : {from, to}) {
    if (pattern.empty()) {
      continue;
    }
    auto compiled = config::compile_pattern(pattern);
    if (!compiled.has_value()) {
      return compiled.error().text();
    }
  }
  return std::nullopt;
}

std::variant<std::vector<rules::SelectedEdge>, PatternEdgesFailure> list_pattern_edges(
    const RunContext& context,
    const GraphArgs& graph_args,
    const std::string& from,
    const std::string& to,
    bool& stale_build,
    std::string& warnings) {
  // Neither command reads a configuration: a fresh extraction runs with the defaults.
  const run::EffectiveConfiguration defaults;
  config::FromRestriction from_side;
  if (!from.empty()) {
    from_side.path = model::Patterns{from};
  }
  config::ToRestriction to_side;
  if (!to.empty()) {
    to_side.path = model::Patterns{to};
  }
  using Listed = std::variant<std::vector<rules::SelectedEdge>, PatternEdgesFailure>;
  auto select = [&](const model::GraphDocument& document) -> Listed {
    rules::EdgeSelection selection =
        rules::count_dependencies_by_kind(document, from_side, to_side);
    if (auto* refused = std::get_if<rules::RefusedEdgePattern>(&selection)) {
      return PatternEdgesFailure{refused->message()};
    }
    return std::get<std::vector<rules::SelectedEdge>>(std::move(selection));
  };
  // The edges of a kept graph are selected while its key is checked; they answer only when the
  // check confirms the graph.
  std::optional<Listed> ahead;
  // Only the edges are read, so a kept warm graph is read without its code layer.
  cache::QueryWarmGraph warm = cache::load_query_warm_graph(
      context, defaults, graph_args.graph, graph_args.paths, cache::WarmGraphParts::kEdges,
      [&](model::GraphDocument document) { ahead = select(document); });
  stale_build = warm.graph.stale_build;
  warnings = run::extraction_warning_lines(warm.graph.warnings);
  if (warm.worked_ahead && ahead) {
    return std::move(*ahead);
  }
  ahead.reset();
  run::SavedGraph& graph = warm.graph;
  if (!graph.document) {
    return PatternEdgesFailure{graph.error, warm.exit_code};
  }
  return select(*graph.document);
}

std::optional<std::string> unread_configuration_note(const RunContext& context,
                                                     const GraphArgs& graph_args) {
  if (graph_args.graph) {
    return std::nullopt;
  }
  if (graph_args.paths.empty()) {
    // A server's graph or the saved result answers then, each made with the configuration.
    if (served_graph(context) != nullptr) {
      return std::nullopt;
    }
    const std::filesystem::path saved =
        std::filesystem::path(context.cwd) / std::string(run::kDefaultSavedResult);
    std::error_code error;
    if (std::filesystem::is_regular_file(saved, error)) {
      return std::nullopt;
    }
  }
  const run::ConfigSource found = run::find_configuration_file(context, ConfigArgs{});
  const std::string* file = std::get_if<std::string>(&found);
  if (file == nullptr) {
    return std::nullopt;
  }
  return fmt::format("with the default configuration; the repository's is {}",
                     std::filesystem::path(*file).filename().string());
}

std::string render_text_or_json(bool json, std::string text, const model::JsonValue& value) {
  if (!json) {
    return text;
  }
  Result<std::string> written = model::write_json_value(value, model::JsonStyle::kPretty);
  return (written.has_value() ? *written : std::string("{}")) + "\n";
}

}  // namespace aw::cli
