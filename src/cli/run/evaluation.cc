// Evaluating a graph document and preparing the report view.
#include "cli/run/evaluation.h"

#include <tbb/parallel_invoke.h>
#include <tbb/task_group.h>

#include <algorithm>

#include "base/memory_return.h"
#include "base/pool_copy.h"
#include "base/sha256.h"
#include "base/utf8.h"
#include "model/record_leaves.h"
#include "rules/family_passes.h"
#include "rules/pattern_cache.h"
#include "rules/report_view.h"
#include "rules/summarize.h"

namespace aw::cli::run {

namespace {

using model::JsonObject;
using model::JsonValue;

// A `reaches` or `highlight` option as the report filter: its path, without a depth limit.
std::optional<rules::PathDepthFilter> display_filter(
    const std::optional<config::PathDepthFilter>& option) {
  // An option without a path filters nothing, so it gives the same nullopt as an absent one;
  // run_evaluation then sees no filter and can hand the evaluated document on without building a
  // view.
  if (!option || !option->path) {
    return std::nullopt;
  }
  return rules::PathDepthFilter{*option->path, std::nullopt};
}

// The callbacks handed to prepare_report_view, each forwarding to the rules library. Two of them
// capture the configuration by reference, so the services must not outlive it; run_evaluation uses
// them only within its own call, while the configuration it was given still stands.
rules::ReportViewServices view_services(const config::Configuration& configuration) {
  rules::ReportViewServices services;
  services.collect_violations = [&configuration](const rules::JsonArray& modules,
                                                 const rules::JsonArray& folders) {
    const rules::ConfiguredRules configured{configuration.forbidden, configuration.allowed,
                                            configuration.required};
    rules::JsonArray out = rules::collect_violations(modules, &configured);
    for (JsonValue& v : rules::collect_folder_violations(folders, &configured, "folder")) {
      out.push_back(std::move(v));
    }
    return out;
  };
  services.summarize_options = [](const JsonObject& options, const std::vector<std::string>& args) {
    return rules::summarize_options(options, args);
  };
  services.summarize_rule_set = [&configuration] {
    return rules::summarize_rule_set(configuration.forbidden, configuration.allowed,
                                     configuration.required, configuration.allowed_severity);
  };
  return services;
}

}  // namespace

// The path and the message are joined before escaping, so the one call covers control characters
// in either. For src/a.ts and the message "unreadable" the text is "src/a.ts: unreadable".
std::string warning_text(const model::Warning& warning) {
  // Shown on the terminal: a file name's control characters are made visible.
  if (warning.path) {
    return base::escape_control_characters(std::string(*warning.path) + ": " + warning.message);
  }
  return base::escape_control_characters(warning.message);
}

// Each module of a language without a receipt counts as one file and one module: three Python
// modules give files 3 and modules 3. A receipt the document already carries keeps its numbers,
// however many modules there are.
model::ReceiptMap complete_inspected_receipts(const model::GraphDocument& document) {
  model::ReceiptMap out = document.summary.inspected.value_or(model::ReceiptMap{});
  // The test below looks at the document's own receipts, not at `out`. The first module of an
  // uncounted language puts an entry into `out`, so a test against `out` would skip the second
  // module and leave the count at 1.
  const model::ReceiptMap* own =
      document.summary.inspected ? &*document.summary.inspected : nullptr;
  for (const model::Module& m : document.modules) {
    if (!m.language) {
      continue;
    }
    if (own != nullptr && own->contains(*m.language)) {
      continue;
    }
    model::Receipt& r = out[*m.language];
    r.files += 1;
    r.modules += 1;
  }
  return out;
}

std::optional<std::string> collapse_pattern_of(const config::Configuration& configuration) {
  const std::optional<JsonValue>& collapse = configuration.options.collapse;
  if (!collapse) {
    return std::nullopt;
  }
  Result<std::optional<std::string>> pattern = rules::make_collapse_pattern(*collapse);
  if (!pattern.has_value()) {
    return std::nullopt;
  }
  return *pattern;
}

// Each task writes a different list of `out`, so no lock is needed, and parallel_invoke returns
// only when all four have finished. The layer is copied list by list: a list added to CodeLayer
// must be added here too, or the copies come out without it.
model::CodeLayer copy_code_layer_parallel(const model::CodeLayer& code) {
  model::CodeLayer out;
  tbb::parallel_invoke([&] { out.types = base::copied_on_pool(code.types); },
                       [&] { out.members = base::copied_on_pool(code.members); },
                       [&] { out.attributes = base::copied_on_pool(code.attributes); },
                       [&] { out.calls = base::copied_on_pool(code.calls); });
  return out;
}

void copy_modules_and_code(const std::vector<model::Module>& modules,
                           const std::optional<model::CodeLayer>& code,
                           std::vector<model::Module>& modules_out,
                           std::optional<model::CodeLayer>& code_out) {
  // The two outputs are separate objects, so the tasks share nothing they write. When `code` is
  // empty, `code_out` is left as the caller passed it rather than reset; copy_document_parallel
  // passes one that starts empty.
  tbb::parallel_invoke([&] { modules_out = base::copied_on_pool(modules); },
                       [&] {
                         if (code) {
                           code_out = copy_code_layer_parallel(*code);
                         }
                       });
}

model::GraphDocument copy_document_parallel(const model::GraphDocument& document) {
  // Copied member by member, the two large parts first on the pool and the rest in this thread. A
  // member added to GraphDocument stays at its default here until a line for it is added.
  model::GraphDocument out;
  copy_modules_and_code(document.modules, document.code, out.modules, out.code);
  out.folders = document.folders;
  out.projects = document.projects;
  out.summary = document.summary;
  out.revision_data = document.revision_data;
  return out;
}

RunResult<EvaluatedResult> run_evaluation(const RunContext& context,
                                          const EffectiveConfiguration& effective,
                                          model::GraphDocument document,
                                          const RunOptions& run_options,
                                          StageRecorder& log) {
  const config::Configuration& configuration = effective.config;
  RunResult<EvaluatedResult> out;
  log.begin_stage("evaluate");
  // Receipts and sidecar are taken now because the document is moved into evaluate_graph below.
  // They are written into the view's summary at the very end, over whatever the evaluation and the
  // view left there.
  model::ReceiptMap receipts = complete_inspected_receipts(document);
  std::optional<model::SidecarReceipt> sidecar = document.summary.sidecar;

  rules::ReportFilters filters;
  filters.reaches = display_filter(configuration.options.reaches);
  filters.highlight = display_filter(configuration.options.highlight);
  JsonObject options = run_options.options_used;
  std::optional<std::string> affected_pattern;
  const AffectedRun* affected = run_options.affected ? &*run_options.affected : nullptr;
  // An affected run takes one of two ways. Without archwarden_layout, the changed paths become a
  // pattern that replaces the configured `reaches` filter, with the run's own depth. With it, the
  // pattern stays unset and narrow_to_affected cuts the document after the evaluation.
  if (affected != nullptr && !affected->archwarden_layout) {
    affected_pattern =
        build_affected_pattern(changed_script_paths(affected->changes),
                               changed_python_and_dotnet_paths(document, affected->changes));
    JsonObject reaches;
    reaches.append_new("path", JsonValue(*affected_pattern));
    options.insert("reaches", JsonValue(std::move(reaches)));
    filters.reaches = rules::PathDepthFilter{*affected_pattern, affected->depth};
  }

  rules::EvaluationContext evaluation;
  evaluation.args = run_options.paths;
  evaluation.options = options;
  evaluation.today = model::calendar_date_of(context.date);
  evaluation.liveness = run_options.liveness;
  evaluation.validate = true;
  evaluation.metrics = configuration.options.metrics.value_or(false);
  evaluation.cycles_unread = run_options.cycles_unread;
  evaluation.rule_counts_unread = run_options.rule_counts_unread;
  evaluation.violation_memo = context.violation_memo;
  // The context holds only a pointer to these passes, so they live in a local that outlasts the
  // evaluate_graph call.
  const rules::ArchitectureRulePasses families(context.cwd);
  evaluation.families = &families;

  Result<rules::EvaluationOutcome> evaluated =
      rules::evaluate_graph(std::move(document), configuration, evaluation);
  if (!evaluated.has_value()) {
    const Error& e = evaluated.error();
    // The message's opening words choose the kind of error: a graph refused as an invalid document
    // is an evaluation error, and everything else is reported as a rule error. The test depends on
    // the exact text, so rewording that message where it is made changes the kind reported here.
    out.error = e.message.starts_with("the annotated graph is not a valid document: ")
                    ? RunError{RunError::Kind::kEvaluation, e.message, true}
                    : RunError::rule(e.message);
    return out;
  }
  log.record_stage("evaluate");
  // The extraction and the evaluation free what they will not want again, and the heap hands it
  // back at once; the reports write through buffers that they free and take again, so the heap
  // keeps freed memory a while for them.
  base::return_freed_memory(base::FreedMemory::kKeptAWhile);

  const std::optional<JsonValue>& collapse = configuration.options.collapse;
  Result<rules::ReportViewOptions> built = rules::build_report_view_options(
      filters.reaches, filters.highlight, collapse ? &*collapse : nullptr);
  if (!built.has_value()) {
    out.error = RunError::invalid_configuration(built.error().message);
    return out;
  }
  rules::ReportViewOptions view = std::move(*built);
  // The affected run's reaches keeps its depth, and narrows the view even when nothing changed.
  view.filters.reaches = filters.reaches;
  if (affected_pattern) {
    view.gate = rules::ViewGate::kView;
  }
  rules::ReportViewServices services = view_services(configuration);

  EvaluatedResult result;
  result.expired = std::move(evaluated->expired);
  result.vacuous = std::move(evaluated->vacuous);
  result.rule_statistics = std::move(evaluated->rule_liveness);
  result.unmatched_known = std::move(evaluated->unmatched_known);
  // What the evaluation could not check (a pattern that left paths unchecked) is told, never
  // dropped: a rule that silently checks less would pass without a word.
  result.warnings = std::move(evaluated->warnings);
  std::optional<model::Affected> affected_record;
  bool viewed = false;
  if (affected != nullptr && affected->archwarden_layout) {
    // The evaluated document is passed without a move, because the whole of it becomes
    // `unfiltered` once the view has been prepared from the narrowed one.
    NarrowedDocument narrowed = narrow_to_affected(evaluated->document, *affected);
    affected_record = std::move(narrowed.affected);
    view.gate = rules::ViewGate::kView;
    Result<model::GraphDocument> prepared =
        rules::prepare_report_view(narrowed.document, view, services);
    if (!prepared.has_value()) {
      out.error = RunError{RunError::Kind::kEvaluation, prepared.error().message, true};
      return out;
    }
    result.document = std::move(*prepared);
    result.unfiltered = std::move(evaluated->document);
    viewed = true;
  }
  if (!viewed) {
    // Without a filter or a collapse pattern the evaluated document is itself the view, and
    // `unfiltered` stays empty: its presence tells the code below that two documents exist. A run
    // with an affected pattern has `filters.reaches` set, so it takes the other branch.
    bool no_filter = !filters.exclude && !filters.include_only && !filters.focus &&
                     !filters.reaches && !filters.highlight && !view.collapse_pattern;
    if (no_filter) {
      result.document = std::move(evaluated->document);
    } else {
      // The view is built from the evaluated document as it stands, which is kept whole beside
      // it: no copy of the whole graph is made for it.
      Result<model::GraphDocument> prepared =
          rules::prepare_report_view(evaluated->document, view, services);
      if (!prepared.has_value()) {
        out.error = RunError{RunError::Kind::kEvaluation, prepared.error().message, true};
        return out;
      }
      result.document = std::move(*prepared);
      result.unfiltered = std::move(evaluated->document);
    }
  }
  // The view never changes the code layer, the largest part of the graph: the view holds the
  // whole evaluation's, moved unless the caller reads the unfiltered document's too.
  if (result.unfiltered) {
    std::optional<model::CodeLayer>& whole_code = result.unfiltered->code;
    if (run_options.unfiltered_code == UnfilteredCode::kShared) {
      result.document.code = std::move(whole_code);
      // A moved-from optional still counts as holding a value. Without the reset, the unfiltered
      // document would seem to have a code layer instead of none.
      whole_code.reset();
    } else {
      result.document.code = whole_code;
    }
  }

  model::Summary& summary = result.document.summary;
  if (result.unfiltered) {
    // The view's summary takes the vacuous rules found on the whole graph, since a rule that
    // matched nothing says something about all the modules and not only about those the view kept.
    summary.vacuous_rules = result.unfiltered->summary.vacuous_rules;
  }
  if (affected_record) {
    summary.affected = std::move(affected_record);
  } else if (affected_pattern) {
    // Seeds and closure are worked out on the whole graph, so the record does not depend on what
    // the view left out. A seed is a module whose source matches the pattern made from the changed
    // paths.
    const model::GraphDocument& whole = result.unfiltered ? *result.unfiltered : result.document;
    std::vector<std::string> seeds;
    for (const model::Module& m : whole.modules) {
      if (rules::test_cached_pattern(*affected_pattern, m.source)) {
        seeds.push_back(m.source);
      }
    }
    model::Affected record;
    record.revision = affected->revision;
    record.changed = changed_names(*affected);
    record.closure = affected_closure(whole, seeds, affected->depth);
    record.depth = affected->depth;
    summary.affected = std::move(record);
  }
  summary.sidecar = std::move(sidecar);
  summary.inspected = std::move(receipts);
  out.value = std::move(result);
  return out;
}

namespace {

// The code layer merged beside the evaluation, put where the evaluation would have left it: in
// the view's document, and in the unfiltered one too when the caller reads it there.
void place_code_layer(EvaluatedResult& result, model::CodeLayer code, UnfilteredCode unfiltered) {
  // The copy must be made before the move that follows, which gives `code` away. When the layer is
  // shared, the unfiltered document is left without one, as run_evaluation leaves it for a layer
  // merged earlier.
  if (result.unfiltered && unfiltered == UnfilteredCode::kCopied) {
    result.unfiltered->code = copy_code_layer_parallel(code);
  }
  result.document.code = std::move(code);
}

}  // namespace

RunResult<EvaluatedResult> evaluate_assembled_graph(const RunContext& context,
                                                    const EffectiveConfiguration& configuration,
                                                    AssembledGraph graph,
                                                    const RunOptions& options,
                                                    StageRecorder& log) {
  // The handle is taken out first, as the evaluation receives only the document. The graph's
  // warnings stay in `graph` and are read after the evaluation.
  std::shared_ptr<ts::PendingCodeMerge> beside = std::move(graph.code_beside);
  RunResult<EvaluatedResult> out =
      run_evaluation(context, configuration, std::move(graph.document), options, log);
  if (beside && beside->pending()) {
    // A pending merge is waited for when there is a result to hold its layer, and dropped when the
    // evaluation failed. Waiting only now is what lets the two overlap.
    if (out.has_value()) {
      place_code_layer(*out.value, beside->wait(), options.unfiltered_code);
    } else {
      beside->drop();
    }
  }
  if (out.has_value()) {
    // The extraction's warnings come first, in the order the run met them.
    std::vector<std::string> warnings;
    warnings.reserve(graph.warnings.size() + out.value->warnings.size());
    for (const model::Warning& w : graph.warnings) {
      warnings.push_back(warning_text(w));
    }
    for (std::string& w : out.value->warnings) {
      warnings.push_back(std::move(w));
    }
    out.value->warnings = std::move(warnings);
  }
  return out;
}

RunResult<EvaluatedResult> extract_and_evaluate(const RunContext& context,
                                                const EffectiveConfiguration& configuration,
                                                const RunOptions& options,
                                                StageRecorder& log) {
  // The violations' ids are digests. The digest is fetched while the sources are read, off the
  // evaluation's path: its threads would all wait for the first of them to fetch it.
  tbb::task_group digest;
  digest.run([] { base::fetch_sha256(); });
  // A task_group must be waited for before it is destroyed. This guard is declared after `digest`
  // and so destroyed before it, which covers every return below, the early error ones included.
  struct Joined {
    tbb::task_group& group;
    ~Joined() { group.wait(); }
  } joined{digest};
  RunResult<EvaluatedResult> out;
  log.begin_stage("extract");
  PriorParts prior;
  prior.code_unread = options.code_unread;
  prior.code_merge = options.code_merge;
  ExtractResult<Parts> parts =
      run_language_extractors(context, configuration, options.paths, std::move(prior));
  if (!parts.has_value()) {
    out.error = RunError::extraction(*parts.error);
    return out;
  }
  ExtractResult<AssembledGraph> graph =
      assemble_graph_document(configuration.config, std::move(*parts.value));
  if (!graph.has_value()) {
    out.error = RunError::extraction(*graph.error);
    // A failed assembly has no graph to carry the warnings, so they travel with the error, as
    // text.
    for (const model::Warning& w : graph.warnings) {
      out.error->warnings.push_back(warning_text(w));
    }
    return out;
  }
  log.record_stage("extract");
  return evaluate_assembled_graph(context, configuration, std::move(*graph.value), options, log);
}

}  // namespace aw::cli::run
