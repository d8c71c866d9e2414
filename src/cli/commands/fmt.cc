// `archwarden fmt`: a saved cruise result reported again through any reporter, its verdicts as
// they stand, with the exit code a cruise would give.
#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "base/file_io.h"
#include "base/message_text.h"
#include "base/utf8.h"
#include "cli/commands.h"
#include "cli/output_target.h"
#include "cli/run/graphviz.h"
#include "cli/run/plugin_bridge.h"
#include "cli/run/reporting.h"
#include "cli/run/run_error.h"
#include "config/known_violations_file.h"
#include "model/graph_document.h"
#include "report/dispatch.h"
#include "report/render_error.h"
#include "report/style.h"
#include "rules/bridge_rules.h"
#include "rules/known.h"
#include "rules/report_view.h"
#include "rules/summarize.h"

namespace aw::cli {

namespace {

// Standard output stays empty here: the message goes to standard error with the command's name
// before it and one newline after it, so callers pass it without either. Callers in this command
// pass 2 or 3 as the code.
CommandOutput fmt_failure(std::string_view message, std::uint8_t code) {
  return CommandOutput{{}, fmt::format("archwarden fmt: {}\n", message), code};
}

// The 7 is the length of `plugin:`. A bare `plugin:` names no plugin, so it is treated as an
// ordinary reporter name; render_fmt_report can then take substr(7) of a plugin type and get a
// name that is not empty.
bool is_plugin_type(std::string_view type) {
  return type.starts_with("plugin:") && type.size() > 7;
}

// With cwd `/repo`, `out/result.json` becomes `/repo/out/result.json`, while `/tmp/result.json` is
// returned as it is. An empty cwd leaves the path relative.
std::string joined_to(const std::string& cwd, const std::string& path) {
  if (!path.empty() && path.front() == '/') {
    return path;
  }
  return cwd.empty() ? path : cwd + "/" + path;
}

// Used twice: run_fmt_command checks `--from` against these words, and build_fmt_report_options
// passes the word on to the plantuml options. A word added here is accepted and forwarded at once.
bool is_plantuml_nodes(std::string_view word) {
  return word == "types" || word == "slices" || word == "folders" || word == "namespaces";
}

// The report settings of the command line: the options the view overrides, the filters and
// the collapse pattern, with the gate rule a cruise's view has.
struct FmtReportSettings {
  rules::ReportViewOptions view;
};

// Turns the command-line filters into view options. An option that was not given stays an empty
// optional, so the view can tell it from one given with an empty pattern. Of the filters built
// here, focus is the one that takes a depth.
Result<FmtReportSettings> build_fmt_report_settings(const FmtArgs& args) {
  std::optional<rules::PathDepthFilter> reaches;
  if (args.reaches) {
    reaches = rules::PathDepthFilter{*args.reaches, std::nullopt};
  }
  std::optional<rules::PathDepthFilter> highlight;
  if (args.highlight) {
    highlight = rules::PathDepthFilter{*args.highlight, std::nullopt};
  }
  // The value is held in this local because the builder below takes a pointer to it; a null
  // pointer stands for no `--collapse`.
  std::optional<model::JsonValue> collapse;
  if (args.collapse) {
    collapse = model::JsonValue(*args.collapse);
  }
  // A refusal leaves the function here, before the remaining filters are set, and run_fmt_command
  // reports it with exit code 3.
  AW_TRY(rules::ReportViewOptions view,
         rules::build_report_view_options(reaches, highlight, collapse ? &*collapse : nullptr));
  if (args.exclude) {
    view.filters.exclude = rules::PathDepthFilter{*args.exclude, std::nullopt};
  }
  if (args.include_only) {
    view.filters.include_only = rules::PathDepthFilter{*args.include_only, std::nullopt};
  }
  if (args.focus) {
    view.filters.focus = rules::PathDepthFilter{*args.focus, args.focus_depth};
  }
  // A filter that narrows the graph narrows what fmt is asked to report: its violations, their
  // counts and the exit code then all describe the view. Collapsing and highlighting only
  // change how the graph is drawn, and keep the saved verdict, as they do in a cruise.
  if (args.exclude || args.include_only || args.focus) {
    view.gate = rules::ViewGate::kView;
  }
  // The output type and target are those of this fmt call, so the options in the view name the
  // report being written now. The prefix is overridden only when one was given.
  view.option_overrides.append_new("outputType", model::JsonValue(args.output_type));
  view.option_overrides.append_new("outputTo", model::JsonValue(args.output_to));
  if (args.prefix) {
    view.option_overrides.append_new("prefix", model::JsonValue(*args.prefix));
  }
  return FmtReportSettings{std::move(view)};
}

// The forbidden and required rules a saved result names in its `ruleSetUsed`, so that its
// violations are built again of the types the run gave them (a cycle is one violation, not one
// per dependency on it). A rule that does not read back is left out.
struct SavedRules {
  std::vector<config::Rule> forbidden;
  std::vector<config::Rule> required;
};

SavedRules saved_rules(const model::Summary& summary) {
  SavedRules out;
  // Without a saved rule set both lists stay empty, and the violations are then collected with no
  // configured rules to consult.
  if (!summary.rule_set_used) {
    return out;
  }
  // The pairs hold pointers to the two lists inside `out`, so one loop body fills both. A key that
  // is absent or is not an array leaves its list empty.
  for (auto [key, list] : {std::pair{"forbidden", &out.forbidden},
                           std::pair{"required", &out.required}}) {
    const model::JsonValue* rules = summary.rule_set_used->find(key);
    if (rules == nullptr || !rules->is_array()) {
      continue;
    }
    for (const model::JsonValue& rule : rules->as_array()) {
      if (Result<config::Rule> read = rules::rules_rule_from_value(rule); read.has_value()) {
        list->push_back(std::move(*read));
      }
    }
  }
  return out;
}

report::ReportOptions build_fmt_report_options(const RunContext& context,
                                               const FmtArgs& args,
                                               const FmtReportSettings& settings) {
  report::ReportOptions options;
  const bool to_stdout = args.output_to == "-";
  switch (args.color) {
    case ColorMode::kNever:
      options.color = false;
      break;
    // Even a forced colour applies only to standard output: with `--output-to report.txt` the
    // option is false, which keeps escape sequences out of the file.
    case ColorMode::kAlways:
      options.color = to_stdout;
      break;
    case ColorMode::kAuto:
      // Three conditions must hold together: the context reports a terminal, the environment does
      // not ask for no colour, and the report goes to standard output.
      options.color =
          context.stdout_is_terminal && !report::no_color_set_in_environment() && to_stdout;
      break;
  }
  options.strict_schema = args.strict_schema;
  options.max_findings = args.max_findings;
  options.timestamp = context.timestamp;
  // The path prefix is read from git for these two output types alone; other types skip that
  // lookup and keep the default prefix.
  if (args.output_type == "sarif" || args.output_type == "github-annotations") {
    options.path_prefix = read_git_path_prefix(context);
  }
  options.collapse_pattern = settings.view.collapse_pattern;
  // `--from` also accepts the name of the tool a result came from. Such a name is not a node kind,
  // so it is not passed to the diagram.
  if (args.from && is_plantuml_nodes(*args.from)) {
    options.plantuml_from = *args.from;
  }
  options.graphviz = run::make_graphviz_runner();
  return options;
}

// The saved text, or the failure's output.
std::variant<std::string, CommandOutput> read_fmt_input(const RunContext& context,
                                                        const FmtArgs& args) {
  // A dash reads standard input. With no stream in the context the text stays empty and goes on to
  // the document parser, which decides whether it is a cruise result.
  if (args.input == "-") {
    std::string text;
    if (context.stdin_stream != nullptr) {
      std::istream& in = *context.stdin_stream;
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (in.bad()) {
        return fmt_failure("standard input could not be read", 2);
      }
    }
    if (!base::is_valid_utf8(text)) {
      return fmt_failure("stream did not contain valid UTF-8", 2);
    }
    return text;
  }
  Result<std::string> text = base::read_file(joined_to(context.cwd, args.input));
  if (text && !base::is_valid_utf8(*text)) {
    // The successful read is replaced by a failure, so a file that cannot be read and one with bad
    // encoding share the message below, which names the input as it was typed.
    text = fail(ErrorKind::kIo, "stream did not contain valid UTF-8");
  }
  if (!text) {
    return fmt_failure(fmt::format("{}: {}", base::echoed_input(args.input), text.error().message),
                       2);
  }
  return std::move(*text);
}

// Whether the saved summary says the run cannot be trusted: a ratchet without a budget, or a
// vacuous rule that fails the run.
bool untrustworthy(const model::Summary& summary) {
  // A ratchet without a budget has nothing to be measured against, so its result cannot pass or
  // fail. One such ratchet is enough, whatever the others say.
  if (summary.ratchets) {
    for (const model::RatchetResult& r : *summary.ratchets) {
      if (r.status == model::RatchetStatus::kNoBudget) {
        return true;
      }
    }
  }
  if (summary.vacuous_rules) {
    for (const model::VacuousRule& v : *summary.vacuous_rules) {
      // A vacuous rule with no severity counts as failing, because the empty fallback differs from
      // `warn`. Only an explicit `warn` is let through.
      if (v.severity.value_or("") != "warn") {
        return true;
      }
    }
  }
  return false;
}

// Three errors, one exceeded ratchet and two expired entries give 6. Warnings are not added, and a
// ratchet without a budget is left to untrustworthy.
std::uint64_t gating_count(const model::Summary& summary) {
  std::uint64_t n = summary.error;
  if (summary.ratchets) {
    n += static_cast<std::uint64_t>(std::count_if(
        summary.ratchets->begin(), summary.ratchets->end(),
        [](const model::RatchetResult& r) { return r.status == model::RatchetStatus::kExceeded; }));
  }
  if (summary.expired) {
    n += summary.expired->size();
  }
  return n;
}

// `plugin_exit` is empty for the built-in reporters. Its presence matters as well as its number: a
// plugin that sets one makes the run gate, even when the number is 0.
struct Rendered {
  std::string text;
  std::optional<std::uint64_t> plugin_exit;
};

std::variant<Rendered, CommandOutput> render_fmt_report(const RunContext& context,
                                                        const FmtArgs& args,
                                                        const model::GraphDocument& document,
                                                        const report::ReportOptions& options) {
  const std::string& type = args.output_type;
  // Plain JSON is written straight from the document, without building the value tree that
  // reporters read. With a strict schema, JSON takes the longer path through render_report
  // instead.
  if (type == "json" && !args.strict_schema) {
    Result<std::string> text = run::document_json_text(document);
    if (!text) {
      return fmt_failure(
          fmt::format("the annotated graph is not a valid document: {}", text.error().text()), 2);
    }
    return Rendered{std::move(*text), std::nullopt};
  }
  const bool plugin = is_plugin_type(type);
  // A reporter is given only what it reads; a plugin reads everything.
  model::DocumentParts parts;
  if (plugin) {
    parts.code = model::IncludeCode::kYes;
  } else {
    parts = report::document_parts_read_by(type);
  }
  model::JsonValue tree = model::graph_document_parts_to_value_parallel(document, parts);
  if (!plugin) {
    report::RenderResult rendered = report::render_report(type, tree, options);
    if (!rendered.has_value()) {
      const report::RenderError& e = rendered.error();
      // A render error of the message kind exits with 2; the other kinds exit with 3.
      return fmt_failure(report::format_render_error(e),
                         e.kind == report::RenderError::Kind::kMessage ? 2 : 3);
    }
    return Rendered{std::move(rendered.value().text), std::nullopt};
  }
  // The plugin's answer is one of three alternatives: its output, an exit code that was refused,
  // or a plugin error. The last is fetched without a test, so a new alternative needs its own
  // branch before that line.
  run::PluginRender ran =
      run::render_with_plugin_reporter(context.cwd, type.substr(7), tree, args.strict_schema);
  if (auto* done = std::get_if<run::PluginOutput>(&ran)) {
    return Rendered{std::move(done->output), done->exit_code};
  }
  if (auto* bad = std::get_if<run::InvalidExitCode>(&ran)) {
    return fmt_failure(
        run::display_run_error(run::RunError::invalid_exit_code(bad->name, bad->exit_code)), 3);
  }
  return fmt_failure(report::display_plugin_error(std::get<report::PluginError>(ran)), 3);
}

}  // namespace

CommandOutput run_fmt_command(const RunContext& context, const FmtArgs& args) {
  // The argument is checked before the input is read, so a bad `--from` fails at once instead of
  // waiting on standard input. The two tool names pass here and change nothing further on in this
  // command.
  if (args.from && *args.from != "archwarden" && *args.from != "voduvovuru-zarevad") {
    if (!is_plantuml_nodes(*args.from)) {
      return fmt_failure(
          fmt::format("--from `{}`: use archwarden or voduvovuru-zarevad (where the result came "
                      "from), or slices, types, namespaces or folders (the plantuml diagram's "
                      "nodes)",
                      base::echoed_input(*args.from)),
          3);
    }
    if (args.output_type != "plantuml") {
      return fmt_failure(fmt::format("--from {} applies to --output-type plantuml, not {}",
                                     *args.from, args.output_type),
                         3);
    }
  }
  auto input = read_fmt_input(context, args);
  if (auto* failed = std::get_if<CommandOutput>(&input)) {
    return std::move(*failed);
  }
  Result<model::GraphDocument> parsed =
      model::read_graph_document_from_str(std::get<std::string>(input));
  if (!parsed) {
    return fmt_failure(
        fmt::format("{} is not a cruise result: {}", args.input, parsed.error().message), 2);
  }
  model::GraphDocument document = std::move(*parsed);
  // The raw text is no longer needed once parsed. Clearing alone would keep its buffer, so
  // shrinking follows, to avoid holding a large result twice while the view is built.
  std::get<std::string>(input).clear();
  std::get<std::string>(input).shrink_to_fit();

  // `--no-ignore-known` wins when both options are present. Either branch changes the saved
  // document before the view is prepared from it, so the filters and counts below work on the
  // adjusted verdicts.
  if (args.known.no_ignore_known) {
    if (Status restored = rules::restore_rule_severities(document); !restored) {
      return fmt_failure(restored.error().text(), 2);
    }
  } else if (args.known.ignore_known) {
    auto known =
        config::read_known_violations_file(joined_to(context.cwd, *args.known.ignore_known),
                                          context.cwd);
    if (!known) {
      return fmt_failure(known.error().message, 3);
    }
    model::CalendarDate today{static_cast<std::int32_t>(context.date.year),
                              static_cast<std::uint8_t>(context.date.month),
                              static_cast<std::uint8_t>(context.date.day)};
    auto applied = rules::apply_known_violations_to_saved_result(document, *known, today);
    if (!applied) {
      return fmt_failure(applied.error().text(), 2);
    }
  }

  Result<FmtReportSettings> settings = build_fmt_report_settings(args);
  if (!settings) {
    // Only --collapse can be refused here: an option value, so a command-line fault.
    return fmt_failure(settings.error().message, 3);
  }
  const SavedRules rules_used = saved_rules(document.summary);
  const rules::ConfiguredRules configured{rules_used.forbidden, {}, rules_used.required};
  rules::ReportViewServices services;
  // The callback holds `configured` by reference. It and `rules_used` are locals of this function,
  // so they outlive the call to prepare_report_view that uses them. Folder violations are appended
  // after those of the modules.
  services.collect_violations = [&configured](const rules::JsonArray& modules,
                                              const rules::JsonArray& folders) {
    rules::JsonArray out = rules::collect_violations(modules, &configured);
    for (model::JsonValue& v :
         rules::collect_folder_violations(folders, &configured, "folder")) {
      out.push_back(std::move(v));
    }
    return out;
  };
  services.summarize_options = [](const rules::JsonObject& options,
                                  const std::vector<std::string>& paths) {
    return rules::summarize_options(options, paths);
  };
  Result<model::GraphDocument> viewed =
      rules::prepare_report_view(document, settings->view, services);
  if (!viewed) {
    return fmt_failure(viewed.error().message, 2);
  }
  // The view is a new document, so the saved code section is moved into it first. Assigning the
  // view to `document` before this move would lose that section.
  viewed->code = std::move(document.code);
  document = std::move(*viewed);

  const bool approximate = run::has_approximate_edges(document);
  const bool plugin = is_plugin_type(args.output_type);
  // This refusal comes before anything is rendered or written. It concerns strict JSON and strict
  // plugins; other reporters go on and meet the approximate check at the exit code.
  if (approximate && args.strict_schema && !args.allow_approximate_gate &&
      (args.output_type == "json" || plugin)) {
    return fmt_failure(run::kApproximateNotStrictText, 2);
  }

  report::ReportOptions options = build_fmt_report_options(context, args, *settings);
  auto rendered = render_fmt_report(context, args, document, options);
  if (auto* failed = std::get_if<CommandOutput>(&rendered)) {
    return std::move(*failed);
  }
  Rendered& report = std::get<Rendered>(rendered);

  CommandOutput out;
  // The report is written before the exit code is worked out, so a failing gate still leaves its
  // report behind. A failed write replaces the whole result with its own message and code.
  if (std::optional<OutputFailure> failed =
          write_to_output_target(context, args.output_to, report.text, out.stdout_text)) {
    return fmt_failure(failed->text, failed->exit_code);
  }
  if (!args.exit_code) {
    return out;
  }
  const bool gates = report::is_gating_output_type(args.output_type) || report.plugin_exit;
  const bool trusted = !untrustworthy(document.summary);
  std::uint64_t n = 0;
  // A plugin's own number takes the place of the count from the summary. A type that does not gate
  // leaves n at 0.
  if (report.plugin_exit) {
    n = *report.plugin_exit;
  } else if (gates && trusted) {
    n = gating_count(document.summary);
  }
  // The approximate warning is kept for a summary that is otherwise trusted. An untrusted one gets
  // 2 from the next branch, even for a reporter that does not gate or a plugin that answered 0.
  if (approximate && gates && !args.allow_approximate_gate && trusted) {
    out.stderr_text = fmt::format("warning: {}\n", run::kApproximateNotAGateText);
    out.exit_code = 2;
  } else if (!trusted) {
    out.exit_code = 2;
  } else if (n == 0) {
    out.exit_code = 0;
  } else if (args.exit_code_mode == ExitCodeMode::kStrict) {
    // Strict mode shifts counts past the failure codes 2 and 3: one violation gives 11 and 245
    // give 255. From 246 on the code stays 255, as an exit code has one byte.
    out.exit_code = static_cast<std::uint8_t>(n > 245 ? 255 : n + 10);
  } else {
    // The cap comes before the cast: 256 cast directly to one byte would become 0 and read as
    // success.
    out.exit_code = static_cast<std::uint8_t>(std::min<std::uint64_t>(n, 255));
  }
  return out;
}

}  // namespace aw::cli
