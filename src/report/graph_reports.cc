// Dispatch of the graph and diagram output types.
#include "report/graph_reports.h"

#include "report/d2.h"
#include "report/dot/dot_modules.h"
#include "report/dot/dot_report.h"
#include "report/dot/dot_webpage.h"
#include "report/html.h"
#include "report/mermaid.h"
#include "report/metrics.h"
#include "report/plantuml.h"
#include "report/reporter_options.h"

namespace aw::report {
namespace {

// Maps an output type's name to its renderer and wraps what comes back, report or error, in one
// result type. The dot family is tried first: dot_mode turns six names into four modes, and cdot
// with archi, like flat with fdot, share one. The other names are compared one after another, and
// each looks up its reporter options only when its branch is taken. A name that matches none gives
// an empty optional.
std::optional<std::uint8_t> dot_mode(std::string_view name) {
  if (name == "dot") {
    return 0;
  }
  if (name == "ddot") {
    return 1;
  }
  if (name == "cdot" || name == "archi") {
    return 2;
  }
  if (name == "flat" || name == "fdot") {
    return 3;
  }
  return std::nullopt;
}

RenderResult render_plantuml(const JsonValue& result,
                             const ReportOptions& options,
                             const JsonValue* override_options) {
  PlantumlOr<PlantumlOptions> read = plantuml_options_of(result, options, override_options);
  // Reading the options can fail before anything is rendered, and that error is returned as it is.
  if (auto* e = std::get_if<PlantUmlReportError>(&read)) {
    return RenderError::from_plantuml(std::move(*e));
  }
  PlantumlOr<std::string> text = render_plantuml_report(result, std::get<PlantumlOptions>(read));
  if (auto* e = std::get_if<PlantUmlReportError>(&text)) {
    return RenderError::from_plantuml(std::move(*e));
  }
  return RenderedReport{std::get<std::string>(std::move(text)), 0};
}

}  // namespace

std::optional<RenderResult> render_graph_report(std::string_view name,
                                                const JsonValue& result,
                                                const ReportOptions& options,
                                                const JsonValue* override_options) {
  auto reporter_options = [&](std::string_view type) {
    return find_reporter_options(type, override_options, result, options);
  };
  // The options are looked up under the requested name, so cdot and archi can differ in options
  // though they share mode 2.
  if (std::optional<std::uint8_t> mode = dot_mode(name)) {
    return RenderResult(render_dot_report(result, *mode, reporter_options(name)));
  }
  if (name == "x-dot-webpage") {
    // The pointer is dereferenced in the call below, so this check has to come first.
    if (!options.graphviz) {
      return RenderResult(RenderError::message(std::string(kGraphvizMissingText)));
    }
    // The page takes its settings from the "dot" options; there is no lookup under its own name.
    auto page = render_x_dot_webpage_report(result, reporter_options("dot"), *options.graphviz);
    if (auto* e = std::get_if<RenderError>(&page)) {
      return RenderResult(std::move(*e));
    }
    return RenderResult(std::get<RenderedReport>(std::move(page)));
  }
  if (name == "d2") {
    return RenderResult(render_d2_report(result));
  }
  if (name == "mermaid") {
    return RenderResult(render_mermaid_report(result, reporter_options("mermaid")));
  }
  if (name == "html") {
    return RenderResult(render_html_report(result));
  }
  if (name == "metrics") {
    return RenderResult(render_metrics_report(result, reporter_options("metrics"), options.color));
  }
  if (name == "plantuml") {
    return render_plantuml(result, options, override_options);
  }
  // Empty means "not a graph type", which the caller can tell apart from a result that holds an
  // error.
  return std::nullopt;
}

}  // namespace aw::report
