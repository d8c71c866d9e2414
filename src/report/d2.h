// The d2 output: one node per module nested in containers by its folders, one edge per
// dependency, with the styles of consolidated, selected, invalid, circular and dynamic items.
// Texts inside D2 strings have their backslashes, double quotes, dollar signs and line feeds
// escaped, and other control characters written as the console shows them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/js_value.h"
#include "report/report_options.h"

namespace aw::report {

RenderedReport render_d2_report(const JsonValue& tree);
// The dotted identifier of a path: quoted folder pieces, then the quoted base name.
std::string d2_node_id(std::string_view path);
// The severity of the strongest rule: error over warn over info over the rest; later wins ties.
std::optional<std::string> strongest_rule_severity(const std::vector<const JsonValue*>& rules);
// The rules' names, each escaped, joined with backslash and "n".
std::string join_rule_names(const std::vector<const JsonValue*>& rules);
// A D2 double-quoted string body: \ " $ and line feed escaped, and any other control character
// written "\\x1b", which D2 shows as "\x1b".
std::string escape_d2_string(std::string_view text);

}  // namespace aw::report
