// One cruise from the parsed arguments to the hand-over to reporting: the configuration and the
// command-line options, the liveness mode, an affected run, the output type and target, the
// reporter settings, then the stages (a saved graph or a fresh extraction, then evaluation).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "cli/cruise/cached_report.h"
#include "cli/cruise_args.h"
#include "cli/run/evaluation.h"
#include "cli/run/extraction.h"
#include "cli/run/reporting.h"
#include "cli/run_context.h"

namespace aw::cli::run {

// The listing of `--info`: the extensions this build reads and how.
std::string render_supported_extensions();

// The whole cruise; `given` is a graph the caller assembled itself (the guard's), else none.
// The refusal of an --output-type that names no reporter, as the parser words one; none for a
// known type, a plugin or no option.
std::optional<CommandOutput> refuse_unknown_output_type(const CruiseArgs& args);

CommandOutput run_cruise(const RunContext& context,
                         const CruiseArgs& args,
                         std::optional<AssembledGraph> given = std::nullopt);

// The stages without a given graph: a saved graph read and evaluated again, or a fresh
// extraction and evaluation. A plain error message (exit code 2) or a run error.
// With the cache on, the stages may end on a kept evaluation or a kept report instead, and
// carry the writer chain the cached extraction started.
struct StagedOutcome {
  std::optional<EvaluatedResult> fresh;
  std::optional<Verdict> kept_verdict;
  std::string evaluation_key;  // with kept_verdict
  std::optional<std::pair<std::string, Tail>> kept_report;
  cache::PendingCacheWrite writer;
  std::optional<std::string> message;
  std::optional<RunError> error;
};
StagedOutcome run_cruise_stages(const RunContext& context,
                                const EffectiveConfiguration& configuration,
                                const CruiseArgs& args,
                                const RunOptions& options,
                                StageRecorder& log,
                                const CachePlan& plan = {});

// The cache plan of a run: none with a saved graph or the cache off; the report key only for a
// run that is not narrowed by --affected.
CachePlan plan_cruise_cache(const RunContext& context,
                            const EffectiveConfiguration& configuration,
                            const CruiseArgs& args,
                            const RunOptions& options,
                            LivenessMode liveness,
                            std::string_view output_type,
                            std::string_view output_target,
                            const report::ReportOptions& report_options);

// The command-line error of an output type that names no reporter (and is no plugin), with
// the nearest type suggested; nullopt when the type is known or not given.
std::optional<CommandOutput> refuse_unknown_output_type(const CruiseArgs& args);

// The warning line of a cruise that found no configuration file in `folder`.
std::string no_configuration_line(std::string_view folder);

// With --from-hook: agent to standard output; else the option, the configuration, or err / "-".
std::pair<std::string, std::string> choose_output_type_and_target(
    const CruiseArgs& args, const config::Configuration& configuration);

// `--from` belongs to the plantuml output alone.
std::optional<RunError> check_plantuml_from(const CruiseArgs& args, std::string_view output_type);

report::ReportOptions build_report_options(const RunContext& context,
                                           const config::Configuration& configuration,
                                           const CruiseArgs& args,
                                           std::string_view output_type,
                                           std::string_view output_target);

// "{type}\n{target}\n{options}", the timestamp emptied for output types that print none.
std::string report_identity_text(std::string_view output_type,
                                 std::string_view output_target,
                                 const report::ReportOptions& options);
bool is_report_cacheable(std::string_view output_type);

// The liveness mode of a run: Off without a configuration or with --no-liveness, else the
// option, else Strict for a native configuration and Warn for a voduvovuru-zarevad one.
LivenessMode liveness_mode_of(const CruiseArgs& args, bool configuration_found, bool native);

}  // namespace aw::cli::run
