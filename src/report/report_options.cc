// The identity text of ReportOptions.
#include "report/report_options.h"

namespace aw::report {
namespace {

// Presence is what counts, so an empty string gives Some("") and only a missing value gives None.
std::string optional_text(const std::optional<std::string>& v) {
  return v ? "Some(\"" + *v + "\")" : std::string("None");
}

}  // namespace

// A report's identity includes this text, so changing a label, the field order or the spacing
// changes the identity of reports whose options are equal.
std::string report_options_debug_text(const ReportOptions& o) {
  std::string out = "ReportOptions { color: ";
  out += o.color ? "true" : "false";
  out += ", strict_schema: ";
  out += o.strict_schema ? "true" : "false";
  out += ", max_findings: ";
  // A limit of zero is written as Some(0), distinct from None.
  out += o.max_findings ? "Some(" + std::to_string(*o.max_findings) + ")" : "None";
  out += ", timestamp: \"" + o.timestamp + "\"";
  out += ", path_prefix: \"" + o.path_prefix + "\"";
  out += ", baseline: Lifecycle { expires: " + optional_text(o.baseline.expires) +
         ", owner: " + optional_text(o.baseline.owner) +
         ", reason: " + optional_text(o.baseline.reason) + " }";
  out += ", collapse_pattern: " + optional_text(o.collapse_pattern);
  out += ", plantuml_from: " + optional_text(o.plantuml_from);
  out += ", graphviz: ";
  // Only the presence of a runner is recorded, so different runners give the same text.
  out += o.graphviz ? "Some(GraphvizRunner)" : "None";
  out += " }";
  return out;
}

}  // namespace aw::report
