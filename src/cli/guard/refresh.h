// The guard's checks: its cruise options, the split of a pass's changed files into work for
// each language, the re-check of the answer from the kept extraction, and the refresh that
// brings the engine up to date before re-checking.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/command_args.h"
#include "cli/cruise_args.h"
#include "cli/guard/engine.h"
#include "cli/guard/findings.h"
#include "cli/guard/scan.h"

namespace aw::cli::guard {

// The cruise options of every check of one guard run: the guard's paths, configuration and
// cruise options copied, .NET in source mode unless --mode says otherwise, the hook's answer,
// automatic colour (which the guard's context resolves as for a pipe), nothing else.
CruiseArgs clone_guard_args(const GuardArgs& args);

// The stop test of a guard without --watch: exactly one check.
bool stop_after_one_check();

// One language's share of a pass's changed files.
struct LanguageUntouched {
  std::optional<model::Extraction> kept;
};
struct LanguageRecheck {
  model::Extraction kept;              // empty when none was kept
  std::vector<std::string> changed;    // recorded names, sorted, without repeats
  std::vector<std::string> unchanged;  // the kept state's other recorded names, in map order
  bool typescript = false;
  // Sources came or went: the file set is walked again rather than taken from the kept walk.
  bool walk_moved = false;
};
using GuardLanguageWork = std::variant<LanguageUntouched, LanguageRecheck>;

// Takes the language's kept extraction out of `slot` (leaving none) and pairs it with the
// recorded names of that language's changed files; matching is by recorded name. A changed name
// the kept state does not hold came anew; the names of `went` leave the unchanged ones. Either
// moves the walk.
// With `folders_moved` the TypeScript part is walked again even when none of its files changed.
GuardLanguageWork split_guard_batch(const std::vector<ChangedFile>& batch,
                                    GuardLanguage language,
                                    std::optional<model::Extraction>& slot,
                                    const std::vector<ChangedFile>& went = {},
                                    bool folders_moved = false);

// The extractors' input for one language's work.
run::PriorExtraction prior_extraction_of(GuardLanguageWork work);

// The extractors' request for a pass's changed files and the sources that came or went: for each
// language in turn its kept extraction (taken out of `parts`) with its changed names, both
// switches on.
run::PriorParts split_changed_files(const RecheckFiles& scan, run::Parts& parts);

// A copy of the parts as the assembly reads them: without the per-file states and the walk.
// The graph assembled from it equals the one assembled from the parts themselves.
run::Parts graph_share_of(const run::Parts& parts);

struct RecheckOutcome {
  bool error = false;
  std::string text;
  std::shared_ptr<const model::GraphDocument> graph;
};

// Assembles the engine's parts; answers from the kept answer when the graph and its warnings
// did not change (never with --affected or ratchets), else runs the cruise on the graph.
RecheckOutcome recheck_guard_answer(const RunContext& context,
                                    const CruiseArgs& options,
                                    GuardEngine& engine,
                                    bool keep_graph);

// Extracts the changed files of `prior` again into the engine: the kept code records of the
// files it keeps go in with it, the parts that come out replace the engine's, and the files read
// are stamped as of `read_start_ns`. The extractor's outcome, its parts moved into the engine
// (so `value` is set, and empty, exactly when it succeeded).
run::ExtractResult<run::Parts> extract_changed_into_engine(const RunContext& context,
                                                           const std::vector<std::string>& paths,
                                                           GuardEngine& engine,
                                                           run::PriorParts prior,
                                                           std::uint64_t read_start_ns,
                                                           const GuardPlatform& platform);

struct FullReadRequest {};
using RefreshRequest = std::variant<FullReadRequest, run::PriorParts>;

// Brings the engine up to date (a full read, or the changed files extracted again) and
// re-checks. A full read that fails keeps the old engine; an extraction that fails marks it.
RefreshOutcome refresh_guard_engine(const RunContext& context,
                                    const CruiseArgs& options,
                                    std::unique_ptr<GuardEngine>& engine,
                                    RefreshRequest request,
                                    ChangeRecord change,
                                    std::uint64_t seen_up_to_ms,
                                    const GuardPlatform& platform);

}  // namespace aw::cli::guard
