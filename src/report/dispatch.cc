// Output-type dispatch.
#include "report/dispatch.h"

#include <algorithm>

#include "report/anon.h"
#include "report/graph_reports.h"
#include "report/html.h"
#include "report/plantuml.h"
#include "report/reporter_options.h"
#include "report/reporters.h"
#include "report/test_results.h"

namespace aw::report {

// Maps an output type's name to its reporter and answers, by name, what that reporter needs. The
// table lists the built-in names, each with a wave number that is used when a listed name finds no
// reporter. The predicates and the two document_parts functions tell a caller which parts of a
// document to put in the JSON tree; the result then goes to render_report,
// render_report_of_document or stream_report. These lists of names are kept apart from the
// branches that render, so a new or changed reporter has to be entered in both.
const std::array<OutputTypeRow, 29> kOutputTypeTable = {{
    {"err", 1},
    {"err-long", 1},
    {"err-html", 2},
    {"json", 1},
    {"text", 1},
    {"csv", 1},
    {"teamcity", 1},
    {"azure-devops", 1},
    {"github-annotations", 1},
    {"agent", 1},
    {"null", 1},
    {"dot", 2},
    {"ddot", 2},
    {"archi", 2},
    {"cdot", 2},
    {"flat", 2},
    {"fdot", 2},
    {"mermaid", 2},
    {"d2", 2},
    {"baseline", 2},
    {"metrics", 2},
    {"sarif", 2},
    {"junit", 2},
    {"trx", 2},
    {"x-dot-webpage", 3},
    {"html", 3},
    {"markdown", 3},
    {"anon", 3},
    {"plantuml", 3},
}};

// Becomes the error message when "x-dot-webpage" is asked for and options.graphviz is not set.
const std::string_view kGraphvizMissingText =
    "GraphViz dot, which is required for the 'x-dot-webpage' reporter doesn't seem to be "
    "available on this system. See the GraphViz download page for instruction on how to get it "
    "on your system: https://www.graphviz.org/download/";

namespace {

// Compares whole names by their bytes, so "JSON" does not match "json", and an unknown name gives
// false in the predicates built on it.
bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (n == name) {
      return true;
    }
  }
  return false;
}

Color color_of(const ReportOptions& options) {
  return options.color ? Color::kOn : Color::kOff;
}

// Shared by render_report and stream_report, so both forms of the err report read the same
// settings. A name other than "err-long" gives the short form.
ErrReportOptions err_options_of(std::string_view name,
                                const std::optional<JsonValue>& o,
                                const ReportOptions& options) {
  ErrReportOptions err;
  err.long_form = name == "err-long";
  err.show_external_unresolved = option_is_true(o, "showExternalModulesUnresolved");
  err.show_aliased_unresolved = option_is_true(o, "showAliasedModulesUnresolved");
  err.color = color_of(options);
  return err;
}

}  // namespace

bool is_gating_output_type(std::string_view name) {
  return one_of(
      name, {"err", "err-long", "null", "agent", "teamcity", "azure-devops", "github-annotations"});
}

// These are the names for which render_report passes options.timestamp as an argument of its own;
// a reporter that begins to take it belongs in this list too.
bool is_timestamped_output_type(std::string_view name) {
  return one_of(name, {"trx", "junit", "err-html", "markdown", "teamcity"});
}

bool output_type_needs_code_layer(std::string_view name) {
  return one_of(name, {"trx", "json", "anon", "sarif", "junit", "plantuml"});
}

// The table lookup comes first so that a name outside it gives false: "dot" gives true, "json"
// gives false because it needs the code layer, and an unlisted name gives false whatever it reads.
bool output_type_reads_no_code(std::string_view name) {
  // A plugin reads the whole result; a reporter is given the code layer only when it needs it.
  return std::any_of(kOutputTypeTable.begin(), kOutputTypeTable.end(),
                     [name](const OutputTypeRow& row) { return row.name == name; }) &&
         !output_type_needs_code_layer(name);
}

bool output_type_shows_no_cycles(std::string_view name) {
  // These read the violations, the summary and the modules' own keys; a cycle reaches them only
  // as a cycle violation's `cycle`, which a rule that reads cycles makes.
  return one_of(name, {"err", "err-long", "err-html", "text", "csv", "html", "teamcity",
                       "azure-devops", "github-annotations", "null", "metrics", "sarif", "junit",
                       "trx", "baseline", "markdown"});
}

// Starts from the default parts and narrows them for the reporters known to read less. A key left
// out here is missing from the tree the reporter gets, so a reporter that starts reading another
// key needs it added. Names in none of the lists, such as "markdown" or "err-html", keep the
// defaults.
model::DocumentParts document_parts_read_by(std::string_view name) {
  model::DocumentParts parts;
  if (output_type_needs_code_layer(name)) {
    parts.code = model::IncludeCode::kYes;
  }
  // The graph and matrix reports read the modules, folders and options, never the rule set.
  if (one_of(name, {"text", "csv", "html", "dot", "ddot", "archi", "cdot", "flat", "fdot",
                    "x-dot-webpage", "mermaid", "d2", "metrics"})) {
    parts.summary_left_out = {"ruleSetUsed", "vacuousRules"};
    // The list and the matrices read a few keys of each module and of its dependencies.
    if (name == "text") {
      parts.module_keys = {"source", "dependencies", "matchesFocus", "matchesReaches"};
      parts.dependency_keys = {"resolved"};
    } else if (name == "csv" || name == "html") {
      parts.module_keys = {"source", "dependencies", "coreModule", "couldNotResolve"};
      parts.dependency_keys = {"resolved", "valid", "rules"};
    }
    // Only "text", "csv" and "html" have set module_keys by now. For "dot", "mermaid", "metrics"
    // and the rest it is empty, so their folders and revision data stay at the defaults.
    if (!parts.module_keys.empty()) {
      parts.folders = false;
      parts.revision_data = false;
    }
    return parts;
  }
  // The console and CI reports read the summary alone; the ones that place a violation at its
  // line read each module's source and its dependencies' targets and places.
  const bool summary_only =
      one_of(name, {"err", "err-long", "null", "azure-devops", "teamcity", "baseline"});
  const bool placing = one_of(name, {"sarif", "junit", "trx", "github-annotations", "agent"});
  // "json", "anon" and "plantuml" leave here with the code layer asked for and nothing else
  // changed.
  if (!summary_only && !placing) {
    return parts;
  }
  parts.folders = false;
  parts.revision_data = false;
  if (summary_only) {
    parts.modules = false;
  } else {
    parts.module_keys = {"source", "dependencies"};
    parts.dependency_keys = {"resolved", "line", "column"};
    // The agent report needs two more keys of each dependency than the other placing reports.
    if (name == "agent") {
      parts.dependency_keys.insert(parts.dependency_keys.end(), {"dependencyKind", "approximate"});
    }
    // An element violation is placed at its type's line.
    parts.type_keys = {"fullName", "line", "column"};
  }
  // "err-long" and "teamcity" read the summary alone as well but are not in this list, so they
  // keep the rule set.
  if (one_of(name, {"err", "null", "azure-devops", "baseline"})) {
    parts.summary_left_out.push_back("ruleSetUsed");
  }
  if (one_of(name, {"err", "err-long", "null", "azure-devops", "teamcity", "baseline",
                    "github-annotations"})) {
    parts.summary_left_out.push_back("vacuousRules");
  }
  // The null report takes nothing but the summary's error count, so "null" ends up without
  // modules, folders, revision data, rule set, vacuous rules and violations.
  if (name == "null") {
    parts.summary_left_out.push_back("violations");
  }
  // These look a rule up only by the name a violation gives.
  parts.rule_set_of_violations = one_of(name, {"err-long", "github-annotations"});
  return parts;
}

// Holds the names that have a branch of their own in render_report_of_document; the two must
// change together.
bool reads_typed_document(std::string_view name) {
  return one_of(name, {"anon", "plantuml"});
}

// Chooses the tree that goes along with the typed document. Other names get the default parts,
// since render_report_of_document renders them from the tree alone.
model::DocumentParts document_parts_beside_typed(std::string_view name) {
  model::DocumentParts parts;
  if (name == "anon") {
    // The report leaves the code layer and these out; the identifiers come from the document.
    parts.summary_left_out = {"inspected", "vacuousRules", "ratchets", "expired",
                              "affected",  "cache",        "sidecar",  "plugins"};
  } else if (name == "plantuml") {
    // The tree gives the reporter options alone.
    parts.modules = false;
    parts.folders = false;
    parts.revision_data = false;
    parts.summary_left_out = {"ruleSetUsed", "vacuousRules", "violations"};
  }
  return parts;
}

RenderResult render_report_of_document(std::string_view output_type,
                                       const model::GraphDocument& document,
                                       JsonValue tree,
                                       const ReportOptions& options) {
  if (output_type == "anon") {
    // The options must be read before the next line moves the tree away.
    std::optional<JsonValue> o = find_reporter_options(output_type, nullptr, tree, options);
    return render_anon_report_of_document(document, std::move(tree), o);
  }
  if (output_type == "plantuml") {
    // Reading the options can fail by itself, and that error is returned before anything is
    // rendered.
    PlantumlOr<PlantumlOptions> read = plantuml_options_of(tree, options, nullptr);
    if (auto* e = std::get_if<PlantUmlReportError>(&read)) {
      return RenderError::from_plantuml(std::move(*e));
    }
    PlantumlOr<std::string> text =
        render_plantuml_report(document, std::get<PlantumlOptions>(read));
    if (auto* e = std::get_if<PlantUmlReportError>(&text)) {
      return RenderError::from_plantuml(std::move(*e));
    }
    return RenderedReport{std::get<std::string>(std::move(text)), 0};
  }
  // Here the typed document goes unused and the tree has to hold all that the reporter reads.
  return render_report(output_type, tree, options);
}

// Must name exactly the types that stream_report has a branch for.
bool is_streamed_output_type(std::string_view name) {
  return one_of(name, {"csv", "html", "err", "err-long", "sarif"});
}

// Has no way to report an unknown type: for a name without a branch it returns without calling
// put, so callers have to ask is_streamed_output_type first.
void stream_report(std::string_view output_type,
                   const JsonValue& result,
                   const ReportOptions& options,
                   const ReportSink& put) {
  if (output_type == "err" || output_type == "err-long") {
    std::optional<JsonValue> o = find_reporter_options(output_type, nullptr, result, options);
    stream_err_report(result, err_options_of(output_type, o, options), put);
  } else if (output_type == "csv") {
    stream_csv_report(result, put);
  } else if (output_type == "html") {
    stream_html_report(result, put);
  } else if (output_type == "sarif") {
    stream_sarif_report(result, options.path_prefix, put);
  }
}

RenderResult render_report(std::string_view output_type,
                           const JsonValue& result,
                           const ReportOptions& options,
                           const JsonValue* override_options) {
  // The lookup runs only in the branches that call it, so types such as "json" and "csv" never
  // search for reporter options.
  auto reporter_options = [&] {
    return find_reporter_options(output_type, override_options, result, options);
  };
  const std::string_view name = output_type;
  if (name == "err" || name == "err-long") {
    return render_err_report(result, err_options_of(name, reporter_options(), options));
  }
  if (name == "err-html") {
    return render_err_html_report(result, reporter_options(), options.timestamp);
  }
  if (name == "json") {
    return render_json_report(result, options.strict_schema);
  }
  if (name == "text") {
    std::optional<JsonValue> highlight = read_highlight_focused(reporter_options());
    // Only a JSON true turns highlighting on; a missing value, a number or the string "true"
    // leaves it off.
    bool on = highlight && highlight->is_bool() && highlight->as_bool();
    return render_text_report(result, on, color_of(options));
  }
  if (name == "csv") {
    return render_csv_report(result);
  }
  if (name == "teamcity") {
    return render_teamcity_report(result, options.timestamp);
  }
  if (name == "azure-devops") {
    return render_azure_devops_report(result);
  }
  if (name == "github-annotations") {
    return render_github_annotations_report(result, options.path_prefix);
  }
  if (name == "agent") {
    // Without a limit in the options, 5 is passed.
    return render_agent_report(result, options.max_findings.value_or(5));
  }
  if (name == "baseline") {
    return render_baseline_report(result, options.baseline);
  }
  if (name == "markdown") {
    return render_markdown_report(result, reporter_options(), options.timestamp);
  }
  if (name == "anon") {
    return render_anon_report(result, reporter_options());
  }
  if (name == "null") {
    // The text is empty, yet the error count is still handed back beside it, where the junit, trx
    // and sarif branches give 0.
    return RenderedReport{"", count_or_zero(member(member(&result, "summary"), "error"))};
  }
  if (name == "junit") {
    return RenderedReport{render_junit_report(result, options.timestamp), 0};
  }
  if (name == "trx") {
    return RenderedReport{render_trx_report(result, options.timestamp), 0};
  }
  if (name == "sarif") {
    return RenderedReport{render_sarif_report(result, options.path_prefix), 0};
  }
  // Has to come before the graph reporters are tried, so that a missing GraphViz gives the fixed
  // message.
  if (name == "x-dot-webpage" && !options.graphviz) {
    return RenderError::message(std::string(kGraphvizMissingText));
  }
  // An empty optional means the name is not a graph report and the search goes on; otherwise the
  // result is returned as it stands.
  if (std::optional<RenderResult> graph =
          render_graph_report(name, result, options, override_options)) {
    return std::move(*graph);
  }
  // The graph, diagram, test-result and SARIF reporters are not part of this build yet.
  for (const OutputTypeRow& row : kOutputTypeTable) {
    if (row.name == name) {
      return RenderError::not_yet_served(std::string(name), row.wave);
    }
  }
  return RenderError::invalid_output_type(std::string(name));
}

}  // namespace aw::report
