// Rendering a cruise's report and turning its outcome into the command's output.
#include "cli/run/reporting.h"

#include <fmt/format.h>

#include <algorithm>

#include "cli/output_target.h"
#include "cli/run/plugin_bridge.h"
#include "cli/run/ratchets.h"
#include "model/json_writer.h"
#include "model/record_leaves.h"
#include "report/dispatch.h"
#include "report/render_error.h"

namespace aw::cli::run {

namespace {

bool is_plugin_type(std::string_view output_type) {
  return output_type.starts_with("plugin:") && output_type.size() > 7;
}

// A line feed ends every line; a carriage return before it is dropped as well.
std::string error_lines_of(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.starts_with("error:")) {
      out += line;
      out += '\n';
    }
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string format_vacuous_line(std::string_view name, std::string_view side, bool strict) {
  if (side.starts_with("graph.ignore[")) {
    return fmt::format(
        "{}: rule `{}`: its {} entry matches no import, so it removes nothing. Fix or delete the "
        "entry, or excuse it with allowEmpty (ADR-0038)",
        strict ? "error" : "warning", name, side);
  }
  if (strict) {
    return fmt::format(
        "error: rule `{}` is vacuous: its {} side matched no module, so it checks nothing. Fix "
        "the pattern, delete the rule, or excuse it with allowEmpty (ADR-0007, ADR-0032)",
        name, side);
  }
  return fmt::format(
      "warning: rule `{}` is vacuous: its {} side matched no module, so it checks nothing. "
      "voduvovuru-zarevad does not check this and the run goes on; --liveness strict fails it "
      "(ADR-0032)",
      name, side);
}

bool has_approximate_edges(const model::GraphDocument& document) {
  if (document.summary.inspected) {
    for (const auto& [language, receipt] : *document.summary.inspected) {
      if (receipt.mode == model::ExtractionMode::kSource) {
        return true;
      }
    }
  }
  for (const model::Module& m : document.modules) {
    for (const model::Dependency& d : m.dependencies) {
      if (d.approximate.value_or(false)) {
        return true;
      }
    }
  }
  return false;
}

Verdict fold_verdict(EvaluatedResult result, RatchetEvaluation ratchets) {
  Verdict out;
  out.document = std::move(result.document);
  for (const rules::ExpiredItem& e : result.expired) {
    out.expired.push_back(model::ExpiredLine{e.kind, e.name, model::calendar_date_text(e.expires)});
  }
  out.vacuous = std::move(result.vacuous);
  out.ratchets.results = std::move(ratchets.results);
  out.ratchets.vacuous = std::move(ratchets.vacuous);
  out.warnings = std::move(result.warnings);
  return out;
}

Tail tail_of_verdict(const Verdict& verdict) {
  Tail tail;
  tail.expired = verdict.expired;
  tail.vacuous = verdict.vacuous;
  tail.ratchets = verdict.ratchets;
  tail.warnings = verdict.warnings;
  tail.error = verdict.document.summary.error;
  tail.approximate = has_approximate_edges(verdict.document);
  return tail;
}

RunResult<CruiseReport> render_cruise_report(const std::string& working_directory,
                                             const Verdict& verdict,
                                             std::string_view output_type,
                                             const report::ReportOptions& options) {
  RunResult<CruiseReport> out;
  if (output_type == "json" && !options.strict_schema) {
    CruiseReport report;
    Status written = model::cli_write_graph_document_json_pretty(verdict.document, report.text);
    if (!written.has_value()) {
      out.error = RunError::invalid_document(written.error().text());
      return out;
    }
    report.text += '\n';
    out.value = std::move(report);
    return out;
  }
  bool plugin = is_plugin_type(output_type);
  model::IncludeCode include = plugin || report::output_type_needs_code_layer(output_type)
                                   ? model::IncludeCode::kYes
                                   : model::IncludeCode::kNo;
  model::JsonValue tree = model::graph_document_to_value_parallel(verdict.document, include);
  if (!plugin) {
    report::RenderResult rendered = report::render_report(output_type, tree, options);
    if (!rendered.has_value()) {
      const report::RenderError& e = rendered.error();
      if (e.kind == report::RenderError::Kind::kMessage) {
        out.error = RunError::message(report::format_render_error(e));
      } else {
        out.error = RunError::invalid_configuration(report::format_render_error(e));
      }
      return out;
    }
    out.value = CruiseReport{std::move(rendered.value().text), std::nullopt};
    return out;
  }
  std::string_view name = output_type.substr(7);
  PluginRender ran =
      render_with_plugin_reporter(working_directory, name, tree, options.strict_schema);
  if (auto* done = std::get_if<PluginOutput>(&ran)) {
    out.value = CruiseReport{std::move(done->output), done->exit_code};
  } else if (auto* bad = std::get_if<InvalidExitCode>(&ran)) {
    out.error = RunError::invalid_exit_code(bad->name, bad->exit_code);
  } else {
    out.error = RunError::plugin(report::display_plugin_error(std::get<report::PluginError>(ran)));
  }
  return out;
}

CommandOutput finish_cruise_output(const RunContext& context,
                                   const config::Configuration& configuration,
                                   const Tail& tail,
                                   const CruiseReport& report,
                                   const ReportingInputs& inputs,
                                   StageRecorder& log) {
  const CruiseArgs& args = *inputs.args;
  CommandOutput out;
  std::string err = inputs.warnings_text;
  for (const std::string& w : tail.warnings) {
    err += fmt::format("warning: {}\n", w);
  }
  bool plugin = is_plugin_type(inputs.output_type);
  if (tail.approximate && args.strict_schema && !args.allow_approximate_gate &&
      (inputs.output_type == "json" || plugin)) {
    err += fmt::format("archwarden cruise: {}\n", kApproximateNotStrictText);
    out.stderr_text = std::move(err);
    out.exit_code = 2;
    return out;
  }
  log.record_stage("report");
  if (inputs.output_target.empty() || inputs.output_target == "-") {
    out.stdout_text = report.text;
  } else {
    std::string ignored;
    if (std::optional<std::string> failed =
            write_to_output_target(context, inputs.output_target, report.text, ignored)) {
      err += fmt::format("archwarden cruise: {}\n", *failed);
      out.stderr_text = std::move(err);
      out.exit_code = 2;
      return out;
    }
  }
  err.insert(0, std::move(log).progress_text());
  for (const model::ExpiredLine& e : tail.expired) {
    err += fmt::format("error: {} `{}` expired on {}; it no longer applies and the run fails\n",
                       e.kind, e.name, e.expires);
  }
  bool strict = inputs.liveness == LivenessMode::kStrict;
  err += write_ratchet_lines(configuration, tail.ratchets.results, tail.ratchets.vacuous, strict);
  for (const model::VacuousRule& v : tail.vacuous) {
    err += format_vacuous_line(v.name, v.side, strict);
    err += '\n';
  }
  auto [exceeded, no_budget] = tally_ratchets(tail.ratchets.results);
  bool untrusted =
      (strict && (!tail.vacuous.empty() || !tail.ratchets.vacuous.empty())) || no_budget;
  bool gating = report::is_gating_output_type(inputs.output_type);
  std::uint64_t n = 0;
  if (gating) {
    n = tail.error + tail.expired.size() + exceeded;
  } else if (report.plugin_exit) {
    n = *report.plugin_exit;
  }
  if (args.from_hook) {
    if (untrusted || n == 0) {
      out.stdout_text.clear();
      out.stderr_text = std::move(err);
      return out;
    }
    std::string reason = fmt::format(
        "archwarden found {} error(s) against the architecture rules; fix them before ending "
        "the turn. Each rule's `fix` says how.\n{}{}",
        n, error_lines_of(err), out.stdout_text);
    model::JsonObject answer;
    answer.append_new("decision", model::JsonValue("block"));
    answer.append_new("reason", model::JsonValue(reason));
    Result<std::string> json =
        model::write_json_value(model::JsonValue(std::move(answer)), model::JsonStyle::kCompact);
    out.stdout_text = (json.has_value() ? *json : std::string("{}")) + "\n";
    out.stderr_text = std::move(err);
    return out;
  }
  if (untrusted) {
    out.stderr_text = std::move(err);
    out.exit_code = 2;
    return out;
  }
  if (tail.approximate && !args.allow_approximate_gate && (gating || report.plugin_exit)) {
    err += fmt::format("warning: {}\n", kApproximateNotAGateText);
    out.stderr_text = std::move(err);
    out.exit_code = 2;
    return out;
  }
  std::uint64_t code = 0;
  if (n != 0) {
    if (args.exit_code_mode == ExitCodeMode::kStrict) {
      code = n > 245 ? 255 : n + 10;
    } else {
      code = std::min<std::uint64_t>(n, 255);
    }
  }
  out.stderr_text = std::move(err);
  out.exit_code = static_cast<std::uint8_t>(code);
  return out;
}

CommandOutput report_cruise(const RunContext& context,
                            const EffectiveConfiguration& effective,
                            bool liveness,
                            EvaluatedResult outcome,
                            const ReportingInputs& inputs,
                            StageRecorder& log) {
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
  Verdict verdict = fold_verdict(std::move(outcome), std::move(ratchets));
  Tail tail = tail_of_verdict(verdict);
  RunResult<CruiseReport> rendered =
      render_cruise_report(context.cwd, verdict, inputs.output_type, inputs.report_options);
  if (!rendered.has_value()) {
    std::string prefix = inputs.warnings_text;
    for (const std::string& w : tail.warnings) {
      prefix += fmt::format("warning: {}\n", w);
    }
    return run_error_output(prefix, *rendered.error);
  }
  // Nothing of the run is kept yet: an affected run must never store a narrowed verdict, and
  // no other run writes the cache in this build.
  return finish_cruise_output(context, configuration, tail, *rendered.value, inputs, log);
}

}  // namespace aw::cli::run
