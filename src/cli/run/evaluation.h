// The evaluation stage: one graph document judged against the configuration's rules, narrowed
// for an affected run, and prepared as the view the reporters read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "cli/run/affected.h"
#include "cli/run/config_loading.h"
#include "cli/run/extraction.h"
#include "cli/run/run_error.h"
#include "cli/run_context.h"
#include "model/graph_document.h"
#include "rules/evaluate.h"

namespace aw::cli::run {

// Where the code layer of the whole evaluation is held when a report view is made (the view
// never changes it). kShared: in the view's document alone, for a caller that reads the unfiltered
// document's modules and summary but never its code layer; this saves a copy of the largest part
// of the graph.
enum class UnfilteredCode : std::uint8_t { kCopied, kShared };

// What the stages hand to extraction and evaluation.
struct RunOptions {
  model::JsonObject options_used;
  std::vector<std::string> paths;
  std::optional<AffectedRun> affected;
  bool liveness = false;
  UnfilteredCode unfiltered_code = UnfilteredCode::kCopied;
  // Nothing after the evaluation reads a dependency's cycle: see rules::EvaluationContext.
  bool cycles_unread = false;
  // Nor the rules' match counts (`EvaluatedResult::rule_statistics`, then left empty).
  bool rule_counts_unread = false;
  // Nothing reads the code layer: no element, slice or diagram rule, ratchet, cross-language
  // scope, kept extraction or report of it. The TypeScript and Python extractions then make none.
  bool code_unread = false;
  // Whether the TypeScript code layer may be merged beside the evaluation: only when nothing
  // before the report reads it (see CodeMerge). Taken by extract_and_evaluate alone.
  CodeMerge code_merge = CodeMerge::kBeforeEvaluation;
};

struct EvaluatedResult {
  model::GraphDocument document;  // what the reporters read
  // The whole evaluation, when a view was made. With UnfilteredCode::kShared its code layer is
  // `document`'s, which it leaves empty.
  std::optional<model::GraphDocument> unfiltered;
  std::vector<rules::ExpiredItem> expired;
  std::vector<model::VacuousRule> vacuous;
  std::vector<std::string> warnings;
  // Positions in `options.knownViolations` of the entries that matched no violation.
  std::vector<std::size_t> unmatched_known;
  // For each forbidden, allowed and required rule: its display name, how often its sides
  // matched and how many violations it produced.
  std::vector<rules::RuleLiveness> rule_statistics;
};

// A value or a run error.
template <class T>
struct RunResult {
  std::optional<T> value;
  std::optional<RunError> error;
  bool has_value() const { return value.has_value(); }
};

RunResult<EvaluatedResult> run_evaluation(const RunContext& context,
                                          const EffectiveConfiguration& configuration,
                                          model::GraphDocument document,
                                          const RunOptions& options,
                                          StageRecorder& log);

RunResult<EvaluatedResult> evaluate_assembled_graph(const RunContext& context,
                                                    const EffectiveConfiguration& configuration,
                                                    AssembledGraph graph,
                                                    const RunOptions& options,
                                                    StageRecorder& log);

RunResult<EvaluatedResult> extract_and_evaluate(const RunContext& context,
                                                const EffectiveConfiguration& configuration,
                                                const RunOptions& options,
                                                StageRecorder& log);

// The summary's receipts, plus a counted receipt for every language with modules but none.
model::ReceiptMap complete_inspected_receipts(const model::GraphDocument& document);

// The collapse pattern the configuration's `collapse` option makes.
std::optional<std::string> collapse_pattern_of(const config::Configuration& configuration);

// A deep copy, its modules and code layer copied on the data-parallel pool.
model::GraphDocument copy_document_parallel(const model::GraphDocument& document);

// A copy of the code layer, its four lists copied side by side on the pool.
model::CodeLayer copy_code_layer_parallel(const model::CodeLayer& code);

// The modules and the code layer copied side by side, each list on the pool.
void copy_modules_and_code(const std::vector<model::Module>& modules,
                           const std::optional<model::CodeLayer>& code,
                           std::vector<model::Module>& modules_out,
                           std::optional<model::CodeLayer>& code_out);

// An extraction warning as a text: "{path}: {message}", or the message alone.
std::string warning_text(const model::Warning& warning);

}  // namespace aw::cli::run
