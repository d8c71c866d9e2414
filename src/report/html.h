// The html output: a standalone page with the square dependency matrix of the modules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/js_sort.h"
#include "report/js_value.h"
#include "report/report_options.h"

namespace aw::report {

RenderedReport render_html_report(const JsonValue& tree);
// The page written to `put` piece by piece, a table row at a time; the same text
// render_html_report makes.
void stream_html_report(const JsonValue& tree, const ReportSink& put);
// ' class="..."' of a module's name cell, or "".
std::string html_class_attribute(const JsonValue* module, std::optional<std::string_view> leading);
// One table row, beginning with a line feed and ending with "</tr>", appended to `out`.
void append_html_matrix_row(std::string& out,
                            const JsonValue* module,
                            const std::vector<HtmlMatrixCell>& cells);

extern const std::string_view kHtmlMatrixStyle;

}  // namespace aw::report
