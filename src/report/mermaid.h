// The mermaid output: a left-to-right flowchart with one nested subgraph per folder, one node per
// module, one edge per dependency and a highlight style for the modules the filters marked.
// Labels are written with Mermaid's entity codes for " < > & and #, and control characters as
// the console shows them ("\x1b"); readable ids (minify off) keep only letters, digits and "_"
// of ASCII and never equal a Mermaid keyword.
#pragma once

#include <string>
#include <string_view>

#include "report/js_value.h"
#include "report/report_options.h"

namespace aw::report {

RenderedReport render_mermaid_report(const JsonValue& tree, const std::optional<JsonValue>& options);

// The readable id of a path prefix.
std::string mermaid_readable_id(std::string_view prefix);
// A label for a node: " < > & # as #quot; #lt; #gt; #amp; #35;, a control character as "\x1b",
// the empty label as one blank.
std::string escape_mermaid_label(std::string_view label);
// Base 36 with upper-case letters.
std::string to_base36(std::uint64_t n);

}  // namespace aw::report
