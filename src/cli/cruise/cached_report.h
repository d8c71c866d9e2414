// The report stage of a cruise with the cache: a fresh evaluation, a kept evaluation or a kept
// report turned into the command's output, with what may be kept handed to the writer chain.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/cache/early_git.h"
#include "cli/cache/writer_chain.h"
#include "cli/run/reporting.h"

namespace aw::cli::run {

// What a run keeps in the cache: its setting and folder, the report key (none for an affected
// run, which keeps no evaluation or report) and the report identity (none for the output types
// whose report is never kept).
struct CachePlan {
  // Git's answers begun before the configuration was loaded, for the folder the cache likely
  // uses; none when none were begun.
  std::shared_ptr<cache::EarlyGit> early_git;
  std::optional<config::CacheOptions> settings;
  std::string folder;
  std::optional<std::string> report_key;
  std::optional<std::string> report_identity;
  // Nothing that a kept evaluation goes to reads its code layer's types and members: the report
  // reads no code layer and no server takes the document.
  bool kept_code_unread = false;
  // Nor does anything else of the run: the cache keeps its extraction without a code layer.
  bool code_unread = false;
};

// Counts the ratchets, renders and finishes the output of a fresh evaluation; with a report key
// the evaluation is kept by a writer on top of `writer`, whose chain is joined before returning.
CommandOutput report_cruise(const RunContext& context,
                            const EffectiveConfiguration& configuration,
                            bool liveness,
                            EvaluatedResult outcome,
                            const ReportingInputs& inputs,
                            StageRecorder& log,
                            const CachePlan& plan = {},
                            cache::PendingCacheWrite writer = {});

// The output of a kept evaluation, rendered again; its report is kept when it may be.
CommandOutput report_kept_verdict(const RunContext& context,
                                  const EffectiveConfiguration& configuration,
                                  Verdict verdict,
                                  const std::string& evaluation_key,
                                  const ReportingInputs& inputs,
                                  StageRecorder& log,
                                  const CachePlan& plan,
                                  cache::PendingCacheWrite writer);

// The output of a kept report: its text and tail, nothing rendered.
CommandOutput report_kept_report(const RunContext& context,
                                 const EffectiveConfiguration& configuration,
                                 std::string text,
                                 const Tail& tail,
                                 const ReportingInputs& inputs,
                                 StageRecorder& log,
                                 cache::PendingCacheWrite writer);

}  // namespace aw::cli::run
