// An affected run: only the modules touched by the changes since a revision, and the modules
// that depend on them. A voduvovuru-zarevad configuration narrows through the `reaches` option;
// a native one evaluates the whole graph and narrows the evaluated document afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/run/changed_files.h"
#include "config/configuration.h"
#include "model/graph_document.h"

namespace aw::cli::run {

struct AffectedRun {
  std::string revision;
  std::vector<ChangedFile> changes;
  std::vector<std::string> gone_dependents;  // sorted, unique
  std::vector<std::string> old_targets;      // sorted, unique
  std::optional<std::uint32_t> depth;
  bool archwarden_layout = false;
};

struct PreparedAffected {
  std::optional<AffectedRun> run;
  std::optional<AffectedError> error;
};

// Lists the changes and, for a native configuration, reads what the saved result says about
// gone and changed files; for a voduvovuru-zarevad one replaces `reaches` in the options.
PreparedAffected prepare_affected_run(
    const std::string& working_directory,
    const std::string& saved_result_path,
    const AffectedRequest& request,
    config::Configuration& configuration,
    const base::ProcessRunner& runner = base::system_process_runner());

struct SavedEdges {
  std::vector<std::string> gone_dependents;
  std::vector<std::string> old_targets;
  std::optional<AffectedError> error;
};
SavedEdges read_saved_result_edges(const std::string& path,
                                   const std::vector<std::string>& gone,
                                   const std::vector<std::string>& changed_in_place);

// The extension of the last segment, dot included, when a non-dot stands before the dot.
std::string path_extension(std::string_view path);
std::vector<std::string> changed_script_paths(const std::vector<ChangedFile>& changes);
// "^(?:a|b)$" over the paths, each escaped so that it matches only itself.
std::string build_exact_paths_pattern(const std::vector<std::string>& paths);
std::string build_affected_pattern(const std::vector<std::string>& script_paths,
                                   const std::vector<std::string>& other_paths);
std::vector<std::string> collect_changed_dotnet_paths(const model::GraphDocument& graph,
                                                      const std::vector<std::string>& names);
std::vector<std::string> changed_python_and_dotnet_paths(const model::GraphDocument& graph,
                                                         const std::vector<ChangedFile>& changes);
std::vector<std::string> seed_changed_modules(const AffectedRun& run,
                                              const model::GraphDocument& graph);

// The closure of `seeds` over their dependents, breadth first, up to `depth` steps.
std::vector<std::string> affected_closure(const model::GraphDocument& graph,
                                          const std::vector<std::string>& seeds,
                                          std::optional<std::uint32_t> depth);

bool violation_in_affected_scope(const model::Violation& violation,
                                 const std::set<std::string>& closure,
                                 const std::map<std::string, bool>& elements);

// The native narrowing of an evaluated document; gives the `Affected` record beside it. The
// narrowed document holds no code layer: the narrowing leaves it as it is, so the caller moves,
// lends or copies the evaluated document's.
struct NarrowedDocument {
  model::GraphDocument document;
  model::Affected affected;
};
NarrowedDocument narrow_to_affected(const model::GraphDocument& evaluated, const AffectedRun& run);

// The names of all changes, sorted and unique.
std::vector<std::string> changed_names(const AffectedRun& run);

}  // namespace aw::cli::run
