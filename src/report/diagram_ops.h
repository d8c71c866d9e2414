// Per-element steps of the diagram reporters: mermaid edges, highlights and subgraphs, d2 edges
// with their styles, and the PlantUML option and pattern helpers.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "report/js_value.h"

namespace aw::report {

using MermaidIds = std::map<std::string, std::string, std::less<>>;
// The id of a source text, or "undefined".
std::string lookup_mermaid_id(const MermaidIds& ids, std::string_view text);
// "{from}-->{to}" per dependency of one module.
std::vector<std::string> mermaid_edges(const JsonValue& module, const MermaidIds& ids);
// "\nstyle {id} fill:lime,color:black" per focused, reached or highlighted module.
std::vector<std::string> mermaid_highlights(const JsonArray& modules, const MermaidIds& ids);

// A node of the mermaid folder tree.
struct MermaidNode {
  std::string name;
  std::string id;
  std::string label;
};
// The text of each child; `children_text` renders a node's own children one level deeper.
std::vector<std::string> mermaid_subgraphs(
    const std::vector<std::string>& child_names,
    const std::vector<MermaidNode>& nodes,
    bool flat,
    std::size_t depth,
    const std::function<std::string(const MermaidNode&, std::size_t)>& children_text);

// The d2 key of a path: its quoted folders joined with ".", then its quoted last name.
std::string d2_node_key(std::string_view path);
// The rules' names joined with the two characters backslash and n.
std::string d2_edge_label(const std::vector<const JsonValue*>& rules);
// The most severe severity text (error > warn > info > others; the last of equals wins).
std::optional<std::string> most_severe_rule_severity(const std::vector<const JsonValue*>& rules);
// One line per dependency of one module, with the style of invalid, circular and dynamic edges.
std::vector<std::string> d2_edges(const JsonValue& module);

// The texts of a DependencyFilters list; "DependencyFilters must be a list of strings" at the
// first element that is not one.
Result<std::vector<std::string>> read_dependency_filters(const JsonArray& elements);
// The first segment below the prefix of each name.
std::vector<std::string> child_segments(const std::vector<std::string>& names,
                                        std::string_view prefix,
                                        char separator);
// A character as pattern text, inside a character class or outside it.
std::string escape_pattern_char(char32_t c, bool inside_class);
// A pattern matching one non-empty path segment that is none of the names.
std::string segment_exclusion_pattern(const std::vector<std::string>& names,
                                      bool top_level,
                                      char separator);

}  // namespace aw::report
