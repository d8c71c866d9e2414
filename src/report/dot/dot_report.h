// The dot family: one Graphviz DOT document of the modules in nested folder clusters (mode 0,
// `dot`), of folders (1, `ddot`), collapsed by a pattern (2, `cdot` and `archi`) or without
// clusters (3, `flat` and `fdot`). Names are escaped where they are written: DOT strings get
// their backslashes and double quotes escaped, HTML-like labels their &, < and >.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "report/js_value.h"
#include "report/report_options.h"
#include "rules/report_filters.h"

namespace aw::report {

// The document. `type_options` are the reporter options of the requested output type.
RenderedReport render_dot_report(const JsonValue& tree,
                                 std::uint8_t mode,
                                 const std::optional<JsonValue>& type_options);

// The node statement of one prepared module, without indentation.
std::string render_dot_node(const JsonValue& module);

// One report filter from the filters value under a key.
std::optional<rules::PathDepthFilter> read_report_filter(const JsonValue* filters,
                                                         std::string_view key);

}  // namespace aw::report
