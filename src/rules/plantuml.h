// PlantUML component diagrams read as rules: the reader of the accepted subset (components in
// square brackets with stereotypes and an optional alias, arrows between them), the lookups of a
// class's component through the stereotypes, the per-rule cache of read diagrams, and the check
// that a type depends only on what its component's arrows allow.
//
// The accepted grammar, one line at a time (white space is Unicode White_Space):
//   line        = comment | include | declaration | arrow-line | anything else (passed over)
//   comment     = ws* "'" ...
//   include     = ws* "!include" ...                      (refused)
//   declaration = ws* "[" name "]" ws* (stereotype ws*)* [ "as " ["\""] alias ["\"" ws*] ]
//   stereotype  = "<<" (not "<" or ">")+ ">>"
//   arrow-line  = end ws "-"+ [direction] "-"* ">" ws end [":" description]
//               | end ws "<" "-"* [direction] "-"+ ws end [":" description]
//   direction   = "left" | "right" | "up" | "down" | "[" (not "]")+ "]"
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "rules/code_index.h"

namespace aw::rules {

enum class PlantUmlErrorKind : std::uint8_t {
  kIllegalDiagram,
  kComponentIntersection,
  kParse,
  kInvalidOperation,
  kArgument,
  kArgumentOutOfRange,
};

// The word that prefixes the kind's messages ("IllegalDiagramException", ...).
std::string_view plantuml_error_kind_word(PlantUmlErrorKind kind);

struct PlantUmlError {
  std::string message;
  PlantUmlErrorKind kind = PlantUmlErrorKind::kIllegalDiagram;
  // "{kind word}: {message}".
  std::string text() const;
  friend bool operator==(const PlantUmlError&, const PlantUmlError&) = default;
};

template <class T>
using PlantUmlOr = std::variant<T, PlantUmlError>;

struct PlantUmlComponent {
  std::string name;
  std::vector<std::string> stereotypes;  // patterns of the rule dialect, no repeats
  std::optional<std::string> alias;
  friend bool operator==(const PlantUmlComponent&, const PlantUmlComponent&) = default;
};

struct PlantUmlDiagram {
  std::vector<PlantUmlComponent> components;
  // Origin position to the positions it has arrows to, in resolution order.
  std::map<std::size_t, std::vector<std::size_t>> dependencies;
  friend bool operator==(const PlantUmlDiagram&, const PlantUmlDiagram&) = default;
};

struct ComponentIdentifier {
  std::string name;
  std::optional<std::string> alias;
  friend bool operator==(const ComponentIdentifier&, const ComponentIdentifier&) = default;
};

// The reader's lookups: name to its first position, alias to its position.
struct ComponentLookups {
  std::map<std::string, std::size_t, std::less<>> names;
  std::map<std::string, std::size_t, std::less<>> aliases;
};

// Reads a diagram text; the first offending line decides the error.
PlantUmlOr<PlantUmlDiagram> parse_plantuml_diagram(std::string_view text);

// Resolves an arrow end ("[Billing]", " Billing ", an alias) to its component.
PlantUmlOr<ComponentIdentifier> find_component(const std::vector<PlantUmlComponent>& components,
                                               const ComponentLookups& lookups,
                                               std::string_view reference);

// The diagram refused when a stereotype text occurs twice anywhere in it.
std::optional<PlantUmlError> check_unique_stereotypes(const PlantUmlDiagram& diagram);

// The positions of the components one of whose stereotypes matches `subject`.
PlantUmlOr<std::vector<std::size_t>> components_containing(
    const std::vector<PlantUmlComponent>& components, std::string_view subject);
// The one component containing `subject`; `display` names the class in messages.
PlantUmlOr<std::size_t> component_of(const PlantUmlDiagram& diagram,
                                     std::string_view display,
                                     std::string_view subject);
// The stereotypes of that component, and those of the components its arrows reach.
PlantUmlOr<std::vector<std::string_view>> component_stereotypes(const PlantUmlDiagram& diagram,
                                                                std::string_view display,
                                                                std::string_view subject);
PlantUmlOr<std::vector<std::string_view>> allowed_target_stereotypes(const PlantUmlDiagram& diagram,
                                                                     std::string_view display,
                                                                     std::string_view subject);

// The diagrams read for one element rule, under the path text as the rule wrote it.
using DiagramCache = std::map<std::string, std::shared_ptr<const PlantUmlDiagram>, std::less<>>;

// The free-text rule error "rule `{rule}`: {kind word}: {message}".
Failure plantuml_error_to_rule_error(std::string_view rule, const PlantUmlError& error);

// Reads, checks and caches the diagram at `path`, resolved against the index's diagram base
// directory and confined to its repository root: a path that leaves the root is refused without
// reading it. A failure is not cached.
Result<std::shared_ptr<const PlantUmlDiagram>> load_plantuml_diagram(const CodeLayerIndex& index,
                                                                     std::string_view rule_name,
                                                                     DiagramCache& cache,
                                                                     std::string_view path);

// The namespace of a type by its full name: the index's type, else the text before the last
// "." of the name's part before its first "+".
std::string type_namespace(const CodeLayerIndex& index, std::string_view full_name);

// Whether the element adheres to the diagram at `path` (negation is the caller's).
Result<bool> adheres_to_diagram(const CodeLayerIndex& index,
                                std::string_view rule_name,
                                DiagramCache& cache,
                                const ElementRef& element,
                                std::string_view path);

}  // namespace aw::rules
