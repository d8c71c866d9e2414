// The x-dot-webpage output: the modules-mode dot document laid out as SVG by Graphviz `dot` and
// wrapped in a self-contained page whose script highlights a node's or an edge's neighbourhood.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "report/js_value.h"
#include "report/render_error.h"
#include "report/report_options.h"

namespace aw::report {

// The page's style sheet and script.
extern const std::string_view kDotPageStyle;
extern const std::string_view kDotPageScript;

// Probes `dot -V`, lays the document out with `dot -Tsvg` and wraps the SVG; a failure is a
// message RenderError.
std::variant<RenderedReport, RenderError> render_x_dot_webpage_report(
    const JsonValue& tree, const std::optional<JsonValue>& type_options, GraphvizRunner& runner);

// The page's fixed text before the drawing (with the style sheet) and after it (with the
// script); `render_dot_page` and the wrap-html command both write these.
std::string_view dot_page_head();
std::string_view dot_page_tail();

// The page around an SVG text.
std::string render_dot_page(std::string_view svg);

}  // namespace aw::report
