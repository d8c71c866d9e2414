// The report view: the evaluated document as the reporters get it, narrowed by the report
// filters and collapsed by the collapse pattern, with its summary rebuilt to match while each
// surviving violation keeps the id, fix and decision that evaluation gave it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "model/graph_document.h"
#include "rules/graph/view.h"
#include "rules/report_filters.h"

namespace aw::rules {

// Where the violations and severity counts of the viewed summary (which the exit code reads)
// come from; the list and its counts always come from the same place.
enum class ViewGate : std::uint8_t {
  kEvaluation,  // the unfiltered evaluation: display options never change the verdict
  kView,        // the view itself, rebuilt, for options whose point is narrowing (reaches,
                // --affected, fmt's filters)
};

struct ReportViewOptions {
  JsonObject option_overrides;
  std::optional<std::string> collapse_pattern;
  ReportFilters filters;
  ViewGate gate = ViewGate::kEvaluation;
};

// The most folder levels a numeric collapse value may ask for.
inline constexpr std::uint64_t kMaxCollapseLevels = 256;

// The collapse option as a pattern: a text as it is (a single digit counts as that number),
// an unsigned integer N as "node_modules/[^/]+|^" followed by N times "[^/]+/"; no pattern for
// any other value. N above kMaxCollapseLevels is refused as not a usable pattern.
Result<std::optional<std::string>> make_collapse_pattern(const JsonValue& value);

// The options of a run as a view: reaches and highlight from the options (reaches without its
// depth), the collapse pattern, no overrides. A reaches filter with a path makes the view's
// counts the gate.
Result<ReportViewOptions> build_report_view_options(const std::optional<PathDepthFilter>& reaches,
                                                    const std::optional<PathDepthFilter>& highlight,
                                                    const JsonValue* collapse);

// What the view needs of rule evaluation: the violations of module and folder values (their
// collection under the caller's rule set, or none), the optionsUsed summary, and, when the
// caller has a rule set, its ruleSetUsed summary.
struct ReportViewServices {
  std::function<JsonArray(const JsonArray& modules, const JsonArray& folders)> collect_violations;
  std::function<JsonObject(const JsonObject& options, const std::vector<std::string>& args)>
      summarize_options;
  std::function<JsonObject()> summarize_rule_set;
};

// The counts object of a violation list: error, warn, info and ignore, zeros included.
JsonObject count_severities(const JsonArray& violations);

// Applies the view to an evaluated document, which is read and left as it is. The view holds
// everything but the code layer: the view never changes it, so the caller moves, lends or copies
// the whole document's. Fails only when a record does not convert between its typed form and a
// value: "the annotated graph is not a valid document: {}".
Result<model::GraphDocument> prepare_report_view(const model::GraphDocument& whole,
                                                 const ReportViewOptions& view,
                                                 const ReportViewServices& services);

}  // namespace aw::rules
