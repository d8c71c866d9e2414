// Reporting a cruise: the ratchets counted into the evaluated document, the report rendered
// (the JSON fast path, a built-in reporter or a plugin), and the output put together with its
// standard error and the exit code a continuous-integration gate reads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/cruise_args.h"
#include "cli/progress.h"
#include "cli/read/cache_documents.h"
#include "cli/run/evaluation.h"
#include "cli/run/run_error.h"
#include "config/option_values.h"
#include "report/report_options.h"

namespace aw::cli::run {

// The evaluation as the cache keeps it.
struct Verdict {
  model::GraphDocument document;
  std::vector<model::ExpiredLine> expired;
  std::vector<model::VacuousRule> vacuous;
  model::RatchetsPart ratchets;
  std::vector<std::string> warnings;

  static constexpr std::string_view kName = "Verdict";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("document", self.document);
    v.field("expired", self.expired);
    v.field("vacuous", self.vacuous);
    v.field("ratchets", self.ratchets);
    v.field("warnings", self.warnings);
  }
};

// Writes the verdict as its record writer does, with the document's long arrays made in
// parallel blocks on the pool; fails as that writer does.
Status write_verdict_json(model::JsonTextWriter& w, const Verdict& verdict);

struct CruiseReport {
  std::string text;
  std::optional<std::uint64_t> plugin_exit;  // present only when a plugin rendered it
  // When set, the report is this document as pretty JSON and a line feed (`text` is then
  // empty): it is written to its target as it is made, never held whole.
  const model::GraphDocument* document = nullptr;
  // When set, the report is written to the sink by this as it is made (`text` is then empty),
  // a row at a time; it holds what it reads.
  std::function<void(const report::ReportSink&)> stream = nullptr;
};

// What the staged run hands to reporting.
struct ReportingInputs {
  const CruiseArgs* args = nullptr;
  std::string output_type;
  std::string output_target;
  LivenessMode liveness = LivenessMode::kOff;
  report::ReportOptions report_options;
  std::string warnings_text;  // W: the configuration warnings, the head of standard error
};

RunResult<CruiseReport> render_cruise_report(const std::string& working_directory,
                                             const Verdict& verdict,
                                             std::string_view output_type,
                                             const report::ReportOptions& options);

Tail tail_of_verdict(const Verdict& verdict);
// A process ends right after the command; freeing a large result piece by piece on one thread
// would only delay that, so the result stays reachable until the exit.
void keep_until_exit(Verdict verdict);
bool has_approximate_edges(const model::GraphDocument& document);
// Whether a compiled-mode part was read from a build that no longer matches its sources.
bool has_stale_build(const model::GraphDocument& document);
// The same for a result document's text, without reading it: whether a receipt counts stale
// sources (the key appears in receipts alone, and a text holding it is escaped).
bool graph_text_has_stale_build(std::string_view json);
Verdict fold_verdict(EvaluatedResult result, struct RatchetEvaluation ratchets);

// The document as the json report writes it: pretty JSON and a line feed, its long lists made in
// parallel. Fails when a text in it is not valid UTF-8.
Result<std::string> document_json_text(const model::GraphDocument& document);
// The same as compact JSON: the record writer's text byte for byte, its long lists made in
// parallel blocks on the pool.
Result<std::string> document_compact_json_text(const model::GraphDocument& document);

// Sends the report to its target, puts standard error together and decides the exit code (or
// the Stop-hook answer in hook mode). The report is taken, so that its text goes to standard
// output without a copy.
CommandOutput finish_cruise_output(const RunContext& context,
                                   const config::Configuration& configuration,
                                   const Tail& tail,
                                   CruiseReport report,
                                   const ReportingInputs& inputs,
                                   StageRecorder& log);

// A report of a run that cannot be trusted, with the line that would say the run passed (the
// err reports' tick line, Azure's succeeded task) replaced by one that gives `reason` instead.
std::string withhold_pass_line(std::string text,
                               std::string_view output_type,
                               std::string_view reason);

// The warning of a mermaid report whose edges are more than mermaid renders by default (its
// diagrams cannot raise the limit themselves); nullopt when they are not.
std::optional<std::string> mermaid_edge_limit_warning(const model::GraphDocument& document);

// One vacuous-rule line, without its line feed.
std::string format_vacuous_line(std::string_view name, std::string_view side, bool strict);

inline constexpr std::string_view kApproximateNotStrictText =
    "approximate-mode-not-strict: the .NET graph was read from source (--mode source), and "
    "--strict-schema removes the marks that say its edges are approximate, so fmt, diff or "
    "attest could later gate on it; write it without --strict-schema, run compiled mode, or "
    "pass --allow-approximate-gate in a local script (ADR-0011)";
inline constexpr std::string_view kApproximateNotAGateText =
    "approximate-mode-not-a-gate: the .NET graph was read from source (--mode source), whose "
    "edges are approximate, so the run neither passes nor fails a gate; run compiled mode for "
    "the exit code, or pass --allow-approximate-gate in a local script (ADR-0011)";
inline constexpr std::string_view kStaleBuildNotAGateText =
    "stale-build-not-a-gate: the .NET graph was read from a build that does not match its "
    "sources, so the run neither passes nor fails a gate; run dotnet build, or pass "
    "--allow-stale-build to judge the old build";

// The warning of a query answered from a graph read from a stale build.
inline constexpr std::string_view kStaleBuildQueryText =
    "stale-build: the .NET graph was read from a build that does not match its sources, so this "
    "answer is about the old build; run dotnet build first";

}  // namespace aw::cli::run
