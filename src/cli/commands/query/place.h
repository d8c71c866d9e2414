// The pieces of `place` that stand alone: the new module's language, its names and edges, the
// folders it may go to and how violations are compared between evaluations.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/run_context.h"
#include "config/configuration.h"
#include "model/dependency.h"
#include "model/graph_document.h"
#include "model/violation.h"
#include "model/vocab.h"

namespace aw::cli {

// The language of --language: lower-cased, short forms (ts, cs, c#, py...) or the four words.
std::optional<model::Language> parse_new_module_language(std::string_view text);

// Trimmed, backslashes as slashes, leading "./" pairs removed.
std::string normalize_module_path(std::string_view text);

// An import edge of the new module (or to it) written in `language`; "local" without types.
model::Dependency new_module_dependency(model::Language language,
                                        const std::string& target,
                                        std::vector<model::DependencyType> types);

// Every folder (and the root, the empty text) above a module of the language, byte-ordered.
std::set<std::string> candidate_folders(const model::GraphDocument& graph,
                                        model::Language language);

// The violation's id, or the compact JSON of its rule name, type, ends, cycle and via; fails when
// that JSON cannot be written, rather than give a key that another violation might share.
Result<std::string> violation_key(const model::Violation& violation);

// The new module and what `place` judges it against; every pointer is set by the caller and
// outlives the judging.
struct PlaceRequest {
  const model::GraphDocument* graph = nullptr;
  const config::Configuration* configuration = nullptr;
  const RunContext* context = nullptr;
  std::vector<model::Dependency> edges;  // the new module's own
  std::vector<std::string> importers;    // sources of graph modules that import it
  std::string name;
  model::Language language = model::Language::kTypeScript;
};

// The legal folders in the order tried, shown as "{}/" ("./" for the root), and the others
// with the rules that rule each out (sorted, distinct).
struct PlaceVerdicts {
  std::vector<std::string> legal;
  std::vector<std::pair<std::string, std::vector<std::string>>> illegal;
};

// kEveryFolder evaluates the graph with the new module once per candidate folder; kByKind
// evaluates once per kind of path, where the rules cannot tell the folders apart otherwise.
// Both give the same verdicts.
enum class FolderSearch : std::uint8_t { kEveryFolder, kByKind };

// The baseline evaluation, then a verdict for each candidate folder where no graph module has
// the new module's path. Fails with the rule engine's error (the baseline's, or the first
// failing folder's).
Result<PlaceVerdicts> judge_folders(const PlaceRequest& request, FolderSearch search);

}  // namespace aw::cli
