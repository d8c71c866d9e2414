// The guard engine: everything a fresh cruise would rebuild, kept between checks (the
// configuration, each language's extraction, the last answer) and the watch state the change
// scan compares against. `read_guard_engine` builds one from nothing: the full read.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cruise_args.h"
#include "cli/guard/folder_events.h"
#include "cli/guard/platform.h"
#include "cli/guard/watch_state.h"
#include "cli/run/config_loading.h"
#include "cli/run/extraction.h"
#include "cli/run_context.h"
#include "extract-ts/incremental.h"
#include "model/graph_document.h"
#include "rules/summarize.h"

namespace aw::cli::guard {

// The last answer, kept so that a check whose assembled graph did not change answers at once.
struct KeptAnswer {
  bool error_line = false;  // the answer is the cruise's error line
  std::string text;
  std::vector<model::Warning> warnings;
  std::shared_ptr<const model::GraphDocument> graph;
};

struct GuardEngine {
  run::Parts parts;
  std::optional<KeptAnswer> kept;
  run::EffectiveConfiguration configuration;  // the guard's options folded in
  WatchState watch;
  std::string config_hash;
  bool extraction_failed = false;
  // Folder events of a watching guard (none: every pass stats every watched path).
  std::optional<EventWatch> events;
  // The decoded code records of the TypeScript files the last re-check kept, for the next one.
  std::shared_ptr<ts::PackedCodeMemo> packed_codes = std::make_shared<ts::PackedCodeMemo>();
  // Each module's violations of the last evaluation, for the next re-check's.
  std::shared_ptr<rules::ViolationMemo> violations = std::make_shared<rules::ViolationMemo>();
};

enum class GuardReadClass : std::uint8_t { kConfiguration, kExtraction };

struct GuardReadError {
  GuardReadClass kind = GuardReadClass::kConfiguration;
  std::string message;
  // The exit code the watch loop ends with: 3 for the configuration, 2 for the extraction.
  int exit_code() const { return kind == GuardReadClass::kConfiguration ? 3 : 2; }
};

// The run context the guard hands to the cruise pipeline: the caller's, with standard output
// counted as a pipe and no progress, so the answer is what the hook's own cruise prints.
RunContext guard_run_context(const RunContext& context);

// Loads the configuration, folds the options in, extracts every language afresh and stamps
// every file and folder the answer depends on. Runs on the caller's thread.
struct GuardReadOutcome {
  std::unique_ptr<GuardEngine> engine;
  std::optional<GuardReadError> error;
};
GuardReadOutcome read_guard_engine(const RunContext& context,
                                   const CruiseArgs& options,
                                   const GuardPlatform& platform);

// The watch state's files other than extracted ones, stamped; the walked source folders,
// listed (both part of the full read, after the extraction).
void stamp_other_inputs(GuardEngine& engine,
                        const std::string& cwd,
                        std::uint64_t read_start_ns,
                        const GuardPlatform& platform);

}  // namespace aw::cli::guard
