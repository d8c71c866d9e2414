// The plantuml output: strict options, four views (slices, types, namespaces, folders), the
// component-diagram writer with its stereotype patterns, and the architecture export for the
// package, C4 and type drawings. Texts are ordered by their UTF-8 bytes throughout.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "report/js_value.h"
#include "report/render_error.h"
#include "report/report_options.h"
#include "rules/code_index.h"
#include "rules/plantuml_export.h"
#include "rules/slices.h"

namespace aw::report {

enum class PlantumlView : std::uint8_t { kSlices, kTypes, kNamespaces, kFolders };

struct PlantumlOptions {
  std::vector<std::string> dependency_filters;
  std::optional<std::string> matching;
  std::optional<std::string> matching_with_packages;
  std::optional<std::string> focus_on;
  bool limit_dependencies = false;
  bool c4_style = false;
  bool include_dependencies_to_other = false;
  std::optional<PlantumlView> from;
};

template <class T>
using PlantumlOr = std::variant<T, PlantUmlReportError>;

// Reads and checks `reporterOptions.plantuml`; `override` is the command line's --from.
PlantumlOr<PlantumlOptions> read_plantuml_options(const std::optional<JsonValue>& options,
                                                  const std::optional<std::string>& override);
// Whether the dependency between the two names stays in the diagram.
bool passes_dependency_filters(const PlantumlOptions& options,
                               std::string_view from,
                               std::string_view to);
PlantUmlReportError slices_pattern_missing_error();
// Appends one character escaped so that a pattern matches it literally.
void escape_regex_char(std::string& out, char32_t c, bool strict);

// A component of the diagram writer. The members and dependencies view texts the caller holds
// until the diagram is written.
struct PlantumlComponent {
  std::optional<std::size_t> capture_limit;
  std::string name;
  std::vector<std::pair<std::string_view, std::string_view>> dependencies;
  std::optional<std::string> package;
  std::set<std::string_view> members;
  bool boundary = false;
  std::set<std::string> keys;
};

PlantumlComponent new_plantuml_component(std::string name, std::string key);
// A component's display name: "[" and "]" replaced by "(" and ")", and control characters written
// as the console shows them ("\x0a").
std::string escape_component_brackets(std::string_view text);
// The stereotype pattern of a component's keys.
std::string build_stereotype_pattern(const std::set<std::string>& keys,
                                     const std::set<std::string>& prefix_set,
                                     char separator,
                                     const std::vector<char32_t>& characters);

// The diagram text of the components; key mode 0 namespaces, 1 folders, 2 slash slices.
std::variant<std::string, rules::ExportError> write_plantuml_diagram(
    const rules::CodeLayerIndex& index,
    std::vector<PlantumlComponent> components,
    const rules::ExportSettings& settings,
    std::uint8_t key_mode,
    const PlantumlOptions& options);

// The slice components of a model and the writer's key mode for them.
std::pair<std::vector<PlantumlComponent>, std::uint8_t> collect_plantuml_components(
    const rules::SliceModel& model);

// The reporter options of a result (its summary alone is read) or the override, checked.
PlantumlOr<PlantumlOptions> plantuml_options_of(const JsonValue& result,
                                                const ReportOptions& options,
                                                const JsonValue* override_options);

// The diagram of a result tree, read back into a document first.
PlantumlOr<std::string> render_plantuml_report(const JsonValue& tree,
                                               const PlantumlOptions& options);
// The diagram of a document.
PlantumlOr<std::string> render_plantuml_report(const model::GraphDocument& document,
                                               const PlantumlOptions& options);

}  // namespace aw::report
