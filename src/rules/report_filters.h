// Report filters: exclude, includeOnly, focus, reaches and highlight narrow or mark a list of
// module values. Each takes the list over and keeps the order of what it keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/option_values.h"
#include "rules/graph/view.h"

namespace aw::rules {

// One filter as the options hold it: a pattern and, for focus and reaches, a depth.
using config::PathDepthFilter;

// The five slots in the order they apply; an absent slot is skipped.
struct ReportFilters {
  std::optional<PathDepthFilter> exclude;
  std::optional<PathDepthFilter> include_only;
  std::optional<PathDepthFilter> focus;
  std::optional<PathDepthFilter> reaches;
  std::optional<PathDepthFilter> highlight;
};

JsonArray apply_report_filters(JsonArray modules, const ReportFilters& filters);
JsonArray apply_exclude_filter(JsonArray modules, const PathDepthFilter& filter);
JsonArray apply_include_only_filter(JsonArray modules, const PathDepthFilter& filter);
// Keeps the matching modules and what the transitive walks (depth 1 when unset, 0 = no limit)
// reach along dependencies and along dependents; marks `matchesFocus`.
JsonArray apply_focus_filter(JsonArray modules, const PathDepthFilter& filter);
// Keeps the matching modules and the modules that reach them; marks `matchesReaches`.
JsonArray apply_reaches_filter(JsonArray modules, const PathDepthFilter& filter);
// Marks `matchesHighlight` on every module; drops nothing.
JsonArray apply_highlight_filter(JsonArray modules, const PathDepthFilter& filter);
std::vector<std::string> matching_sources(const JsonArray& modules, std::string_view pattern);

}  // namespace aw::rules
