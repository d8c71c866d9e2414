// The metrics output: a plain-text table of module count, afferent and efferent couplings,
// instability and, where measured, size and top-level statement count of folders, projects and
// modules.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "report/js_value.h"
#include "report/orderings.h"
#include "report/report_options.h"

namespace aw::report {

RenderedReport render_metrics_report(const JsonValue& tree,
                                     const std::optional<JsonValue>& options,
                                     bool color);

// The record of a folder or project object, with type "folder".
NamedRecord folder_metrics_record(const JsonValue& value);
// The record with `size` and `topLevelStatementCount` when the source's experimentalStats is
// truthy.
NamedRecord add_experimental_stats(NamedRecord record, const JsonValue& source);

// The sort the metrics table uses: a leading run (reversed when descending), then binary
// insertion of each later record. Stable for a strict weak order; followed literally otherwise.
void metrics_insertion_sort(std::vector<NamedRecord>& records,
                            const std::function<bool(const NamedRecord&, const NamedRecord&)>& before);

extern const std::string_view kMissingMetricsText;

}  // namespace aw::report
