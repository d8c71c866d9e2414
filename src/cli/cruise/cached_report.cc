// The report stage of a cruise with the cache.
#include "cli/cruise/cached_report.h"

#include <fmt/format.h>

#include <memory>
#include <string_view>

#include "cli/cache/report_cache.h"
#include "cli/run/ratchets.h"
#include "cli/run/run_error.h"

namespace aw::cli::run {

namespace {

// Joins the last link of the run's writer chain; its failure is one warning line, and neither
// standard output nor the exit code changes.
CommandOutput join_writer_chain(CommandOutput out, cache::PendingCacheWrite writer) {
  cache::WriterOutcome joined = cache::join_cache_writer(std::move(writer));
  if (joined.error) {
    out.stderr_text += fmt::format("warning: the cache was not written: {}\n", *joined.error);
  }
  return out;
}

Tail tail_for_output(const Verdict& verdict, std::string_view output_type) {
  Tail tail = tail_of_verdict(verdict);
  if (output_type == "mermaid") {
    if (std::optional<std::string> w = mermaid_edge_limit_warning(verdict.document)) {
      tail.warnings.push_back(std::move(*w));
    }
  }
  return tail;
}

// The text of a report as it is rendered, before the run withholds any line of it: what a kept
// report holds. `whole` once all of it was made.
struct KeptRenderText {
  std::string text;
  bool whole = false;
};

// The report's text as it is made, for keeping beside the verdict: a streamed report hands each
// piece to the text on its way out, so nothing is rendered twice. A report written as the
// document's JSON is not held: the next run renders that one from the kept verdict.
std::shared_ptr<KeptRenderText> keep_render_text(CruiseReport& report) {
  if (report.document != nullptr) {
    return nullptr;
  }
  auto kept = std::make_shared<KeptRenderText>();
  if (!report.stream) {
    kept->text = report.text;
    kept->whole = true;
    return kept;
  }
  report.stream = [kept, stream = std::move(report.stream)](const report::ReportSink& put) {
    kept->text.clear();
    kept->whole = false;
    stream([&](std::string_view piece) {
      kept->text.append(piece);
      put(piece);
    });
    kept->whole = true;
  };
  return kept;
}

CommandOutput render_error_output(const ReportingInputs& inputs,
                                  const Tail& tail,
                                  const RunError& error) {
  std::string prefix = inputs.warnings_text;
  for (const std::string& w : tail.warnings) {
    prefix += fmt::format("warning: {}\n", w);
  }
  return run_error_output(prefix, error);
}

}  // namespace

CommandOutput report_cruise(const RunContext& context,
                            const EffectiveConfiguration& effective,
                            bool liveness,
                            EvaluatedResult outcome,
                            const ReportingInputs& inputs,
                            StageRecorder& log,
                            const CachePlan& plan,
                            cache::PendingCacheWrite writer) {
  log.begin_stage("report");
  const config::Configuration& configuration = effective.config;
  const model::GraphDocument& counted = outcome.unfiltered ? *outcome.unfiltered : outcome.document;
  RatchetEvaluation ratchets = evaluate_ratchets(context, configuration, counted, liveness);
  model::Summary& summary = outcome.document.summary;
  if (!ratchets.results.empty()) {
    summary.ratchets = ratchets.results;
  }
  if (!ratchets.vacuous.empty()) {
    if (!summary.vacuous_rules) {
      summary.vacuous_rules.emplace();
    }
    for (const model::VacuousRule& v : ratchets.vacuous) {
      summary.vacuous_rules->push_back(v);
    }
  }
  if (inputs.liveness == LivenessMode::kWarn && summary.vacuous_rules) {
    for (model::VacuousRule& v : *summary.vacuous_rules) {
      v.severity = "warn";
    }
  }
  auto verdict =
      std::make_shared<const Verdict>(fold_verdict(std::move(outcome), std::move(ratchets)));
  if (context.evaluated_sink) {
    context.evaluated_sink(verdict->document);
  }
  Tail tail = tail_for_output(*verdict, inputs.output_type);
  // The evaluation is kept even when rendering fails, and is written while the report is
  // rendered and written from the same verdict, which both only read. An affected run has no
  // report key: its verdict is narrowed to what changed and must never serve a full run.
  const bool keeps_verdict = plan.settings && plan.report_key;
  if (keeps_verdict) {
    writer = cache::spawn_cache_writer(
        std::move(writer), plan.folder, *plan.report_key, verdict,
        plan.settings->compress.value_or(false),
        context.owns_process ? cache::AfterWrite::kKeepUntilExit : cache::AfterWrite::kFree);
  } else if (context.owns_process) {
    cache::keep_until_process_exit(verdict);
  }
  RunResult<CruiseReport> rendered =
      render_cruise_report(context.cwd, *verdict, inputs.output_type, inputs.report_options);
  std::shared_ptr<KeptRenderText> kept_text;
  if (keeps_verdict && plan.report_identity && rendered.has_value()) {
    kept_text = keep_render_text(*rendered.value);
  }
  CommandOutput out = rendered.has_value()
                          ? finish_cruise_output(context, configuration, tail,
                                                 std::move(*rendered.value), inputs, log)
                          : render_error_output(inputs, tail, *rendered.error);
  if (kept_text && kept_text->whole) {
    writer = cache::spawn_rendered_report_writer(
        std::move(writer), plan.folder, *plan.report_key,
        cache::RenderedReport{*plan.report_identity, std::move(kept_text->text), std::move(tail)});
  }
  return join_writer_chain(std::move(out), std::move(writer));
}

CommandOutput report_kept_verdict(const RunContext& context,
                                  const EffectiveConfiguration& effective,
                                  Verdict verdict,
                                  const std::string& evaluation_key,
                                  const ReportingInputs& inputs,
                                  StageRecorder& log,
                                  const CachePlan& plan,
                                  cache::PendingCacheWrite writer) {
  log.begin_stage("report");
  if (context.evaluated_sink) {
    context.evaluated_sink(verdict.document);
  }
  Tail tail = tail_for_output(verdict, inputs.output_type);
  RunResult<CruiseReport> rendered =
      render_cruise_report(context.cwd, verdict, inputs.output_type, inputs.report_options);
  if (!rendered.has_value()) {
    return join_writer_chain(render_error_output(inputs, tail, *rendered.error), std::move(writer));
  }
  std::optional<std::string> kept_text;
  std::shared_ptr<KeptRenderText> made;
  // The verdict's own document, which outlives the answer: its text is made for keeping only
  // once the answer is out.
  const model::GraphDocument* document = nullptr;
  if (plan.settings && plan.report_identity) {
    document = rendered.value->document;
    if (document == nullptr) {
      made = keep_render_text(*rendered.value);
    }
  }
  CommandOutput out = finish_cruise_output(context, effective.config, tail,
                                           std::move(*rendered.value), inputs, log);
  if (made && made->whole) {
    kept_text = std::move(made->text);
  } else if (document != nullptr) {
    std::string text;
    if (model::cli_write_graph_document_json_pretty(*document, text)) {
      text += '\n';
      kept_text = std::move(text);
    }
  }
  if (kept_text) {
    writer = cache::spawn_render_cache_writer(
        std::move(writer), plan.folder, cache::chained_key(evaluation_key, *plan.report_identity),
        std::move(*kept_text), std::move(tail));
  }
  if (context.owns_process) {
    keep_until_exit(std::move(verdict));
  }
  return join_writer_chain(std::move(out), std::move(writer));
}

CommandOutput report_kept_report(const RunContext& context,
                                 const EffectiveConfiguration& effective,
                                 std::string text,
                                 const Tail& tail,
                                 const ReportingInputs& inputs,
                                 StageRecorder& log,
                                 cache::PendingCacheWrite writer) {
  log.begin_stage("report");
  CruiseReport report{std::move(text), std::nullopt};
  CommandOutput out =
      finish_cruise_output(context, effective.config, tail, std::move(report), inputs, log);
  return join_writer_chain(std::move(out), std::move(writer));
}

}  // namespace aw::cli::run
