// The graph and diagram output types behind one entry for the dispatch: the dot family,
// x-dot-webpage, d2, mermaid, html, metrics and plantuml.
#pragma once

#include <optional>
#include <string_view>

#include "report/dispatch.h"

namespace aw::report {

// The report of a graph or diagram output type; nothing for any other name.
std::optional<RenderResult> render_graph_report(std::string_view name,
                                                const JsonValue& result,
                                                const ReportOptions& options,
                                                const JsonValue* override_options);

}  // namespace aw::report
