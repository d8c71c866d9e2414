// Graphs that an earlier run produced: a saved cruise result read from a file, the graph a
// query command answers from, and the graph taken back out of an evaluation result.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/run/evaluation.h"
#include "cli/run_context.h"
#include "model/graph_document.h"

namespace aw::cli::run {

inline constexpr std::string_view kDefaultSavedResult = ".graph/cruise.json";

struct SavedGraph {
  std::optional<model::GraphDocument> document;
  std::string error;  // set when `document` is not
  // Whether the document was read from a .NET build that does not match its sources; the
  // summary that said so is cleared with the evaluation results.
  bool stale_build = false;
  // The warnings of the extraction the graph was made by, as cruise words them ("warning: " left
  // out); none for a graph read from a file.
  std::vector<std::string> warnings;
};

// The lines cruise writes on standard error for an extraction's warnings: "warning: {}" each.
std::string extraction_warning_lines(const std::vector<std::string>& warnings);

// Reads the document at `path` (taken from the working directory unless it begins with "/"),
// evaluation results included.
SavedGraph read_saved_result(const RunContext& context, const std::string& path);

// The graph of a query: `--graph`, else a fresh extraction of the paths, else the server's
// warm graph, else the saved result, else a fresh extraction of "."; evaluation results
// cleared.
SavedGraph load_query_graph(const RunContext& context,
                            const EffectiveConfiguration& configuration,
                            const std::optional<std::string>& graph,
                            const std::vector<std::string>& paths,
                            const model::GraphDocument* warm_graph = nullptr);

struct TakenGraph {
  model::GraphDocument document;
  std::vector<rules::ExpiredItem> expired;
  std::vector<model::VacuousRule> vacuous;
  std::vector<rules::RuleLiveness> rule_statistics;
};
// The whole evaluated graph (the unfiltered one when a view was made) with the engine's lists.
TakenGraph take_graph_document(EvaluatedResult result);

}  // namespace aw::cli::run
