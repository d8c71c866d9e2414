// The architecture drawn as a PlantUML component diagram in the C4-PlantUML style: slices (or
// the reporter's own groups) as components wrapped in packages or C4 boundaries that follow the
// dotted namespace, with one arrow per dependency between them; or the code layer's types as
// classes and interfaces. The reporter collects the input, has one `write_` step turn it into
// diagram elements, and renders them with `render_export_text`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "rules/code_index.h"
#include "rules/slices.h"

namespace aw::rules {

// The member names view texts the caller holds until the export is written (the document's, or
// the slice model's).
struct ExportComponent {
  std::optional<std::size_t> depth_limit;
  std::string name;
  std::vector<std::pair<std::string_view, std::string_view>> edges;  // (from member, to member)
  std::optional<std::string> namespace_prefix;                       // ends with its separator
  std::set<std::string_view> members;
  bool as_namespace = false;
};

// The names view the document's texts.
struct ExportType {
  std::string_view name;
  std::vector<std::string_view> targets;
  bool is_interface = false;
};

enum class ArrowKind : std::uint8_t {
  kComponentToComponent = 0,
  kComponentToGroup = 2,
  kGroupToComponent = 3,
  kGroupToGroup = 4,
  kNamespaceLevel = 5,
  kSiblingGroups = 6,
  kSameDepth = 7,
  kBothWays = 8,
};

struct ExportNamespace {
  std::string name;
};
struct ExportBox {
  std::string name;
  std::optional<std::string> namespace_prefix;
  bool c4 = false;
};
struct ExportClass {
  std::string name;
};
struct ExportInterface {
  std::string name;
};
struct ExportDependency {
  std::string from;
  std::string to;
  ArrowKind kind = ArrowKind::kComponentToComponent;
  // Set by the type form: its ends are classes and interfaces, named in double quotes, since
  // PlantUML refuses the component brackets between classes.
  bool between_types = false;
};

// In the order the rendering sorts them.
using ExportElement =
    std::variant<ExportNamespace, ExportBox, ExportClass, ExportInterface, ExportDependency>;

struct ExportBuilder {
  std::vector<ExportElement> elements;
  std::vector<ExportDependency> dependencies;
};

struct ExportSettings {
  // Whether an edge (from member, to member) counts; every edge counts without one.
  std::function<bool(std::string_view, std::string_view)> edge_filter;
  bool include_dependencies_to_other = false;
  bool limit_dependencies = false;
  bool c4_style = false;
};

enum class ExportErrorClass : std::uint8_t {
  kIllegalComponentName,
  kArgumentOutOfRange,
  kNullReference,
};

struct ExportError {
  std::string message;
  ExportErrorClass cls = ExportErrorClass::kIllegalComponentName;
  // "{class name}: {message}".
  std::string text() const;
  friend bool operator==(const ExportError&, const ExportError&) = default;
};

template <class T>
using ExportOr = std::variant<T, ExportError>;

// One component per slice in slice-name order, viewing the model's texts; one record per type
// not referenced-only.
std::vector<ExportComponent> collect_export_components(const SliceModel& model);
std::vector<ExportType> collect_export_types(const CodeLayerIndex& index);

ExportOr<ExportBuilder> write_plantuml_export(ExportBuilder builder,
                                              const std::vector<ExportComponent>& components,
                                              const ExportSettings& settings);
ExportOr<ExportBuilder> write_plantuml_type_export(ExportBuilder builder,
                                                   const std::vector<ExportType>& types,
                                                   const ExportSettings& settings);
ExportOr<std::string> render_export_text(ExportBuilder builder);

ExportOr<std::string> write_export_element(const ExportElement& element);
ExportOr<std::string> format_export_arrow(const ExportDependency& dependency);
ExportOr<ExportBox> new_export_component(std::string_view name,
                                         const std::optional<std::string>& namespace_prefix);
ExportOr<ExportDependency> new_export_dependency(std::string_view from,
                                                 std::string_view to,
                                                 ArrowKind kind);
std::optional<ExportError> check_component_names(
    const std::vector<std::optional<std::string_view>>& names, std::size_t count);

ExportOr<std::string> parent_namespace(std::string_view name);
std::string last_name_segment(std::string_view name);
ExportOr<bool> same_parent_namespace(std::string_view a, std::string_view b);

bool keeps_dependency_to_parents(std::string_view from, std::string_view to);
bool keeps_dependency_to_children(std::string_view from, std::string_view to);
bool keeps_dependency_to_children_and_parents(std::string_view from, std::string_view to);

// The address the export's `!include` names.
inline constexpr std::string_view kC4ContainerInclude =
    "https://raw.githubusercontent.com/plantuml-stdlib/C4-PlantUML/master/C4_Container.puml";

}  // namespace aw::rules
