// The one entry through which every report is rendered: an output-type name, the result tree,
// the run's ReportOptions and optional reporter options of the caller's own give the report text
// or a RenderError. Output types whose reporters are not in this build answer with their wave.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>

#include "model/graph_document.h"
#include "report/js_value.h"
#include "report/render_error.h"
#include "report/report_options.h"

namespace aw::report {

struct OutputTypeRow {
  std::string_view name;
  std::uint8_t wave;
};
extern const std::array<OutputTypeRow, 29> kOutputTypeTable;

// The message when x-dot-webpage is asked for without a Graphviz runner.
extern const std::string_view kGraphvizMissingText;

// A rendered report or the render error, shaped like Result.
class [[nodiscard]] RenderResult {
 public:
  RenderResult(RenderedReport report) : state_(std::move(report)) {}  // NOLINT(implicit)
  RenderResult(RenderError error) : state_(std::move(error)) {}       // NOLINT(implicit)
  bool has_value() const { return state_.index() == 0; }
  const RenderedReport& value() const { return std::get<0>(state_); }
  RenderedReport& value() { return std::get<0>(state_); }
  const RenderError& error() const { return std::get<1>(state_); }

 private:
  std::variant<RenderedReport, RenderError> state_;
};

// Renders one report. Reads its inputs only; safe to call from several threads on different
// results. A name is matched exactly, byte for byte.
RenderResult render_report(std::string_view output_type,
                           const JsonValue& result,
                           const ReportOptions& options,
                           const JsonValue* override_options = nullptr);

// Whether the exit code carries the error count: err, err-long, null, agent, teamcity,
// azure-devops, github-annotations.
bool is_gating_output_type(std::string_view name);
// Whether the report prints the run's timestamp: trx, junit, err-html, markdown, teamcity.
bool is_timestamped_output_type(std::string_view name);
// Whether the reporter reads the code layer: trx, json, anon, sarif, junit, plantuml.
bool output_type_needs_code_layer(std::string_view name);
// Whether the type is one of the table's and its reporter never reads the code layer.
bool output_type_reads_no_code(std::string_view name);
// Whether the report never shows a dependency's `circular` or `cycle` (only a cycle violation's).
bool output_type_shows_no_cycles(std::string_view name);
// The parts of a result the type's reporter reads: the tree it is given need hold no more.
// Types not narrowed read the whole result (the code layer as output_type_needs_code_layer
// says).
model::DocumentParts document_parts_read_by(std::string_view name);
// Whether the type's reporter reads the typed document beside a tree of a few of its parts
// (anon, plantuml): the document is not converted to values and read back, nor copied whole.
bool reads_typed_document(std::string_view name);
// The parts of the tree such a reporter is given beside the document.
model::DocumentParts document_parts_beside_typed(std::string_view name);
// Renders such a type from the document and a tree of the parts document_parts_beside_typed
// gives, which the reporter may rewrite. The text is the one render_report makes from the whole
// tree.
RenderResult render_report_of_document(std::string_view output_type,
                                       const model::GraphDocument& document,
                                       JsonValue tree,
                                       const ReportOptions& options);
// Whether the report can be written as it is made (csv, html, err, err-long, sarif): a matrix
// grows with the square of the modules, err and sarif with the violations and cycles' lengths.
bool is_streamed_output_type(std::string_view name);
// Writes a streamed type's report to `put` as it is made: the same text render_report makes.
void stream_report(std::string_view output_type,
                   const JsonValue& result,
                   const ReportOptions& options,
                   const ReportSink& put);

}  // namespace aw::report
