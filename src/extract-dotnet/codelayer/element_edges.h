// Element edges before they become element dependencies: how one is added (compiler-generated
// targets left out, generic arguments as edges of their own), where a method body's use stands in
// the source, and the records the code layer keeps.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extract-dotnet/assembly/read.h"
#include "extract-dotnet/codelayer/type_reference.h"
#include "model/element_dependency.h"
#include "model/vocab.h"

namespace aw::dotnet {

struct PendingEdge {
  TypeUse target;
  std::optional<std::string> member;
  std::optional<std::string> file;
  // The callee's display text on the edges of calls.
  std::optional<std::string> call;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;
  // How a method body uses the target ("body-type", "cast", "type-check", "call"); static words.
  std::optional<std::string_view> form;
  bool dynamic = false;
  model::DependencyKind kind = model::DependencyKind::kImport;
  friend bool operator==(const PendingEdge&, const PendingEdge&) = default;
};

// The portable-PDB data of one loaded assembly, borrowed; a null pointer reads as empty.
struct AssemblyDebugData {
  // Document paths in document-table order; document number d is entry d-1.
  const std::vector<std::string>* documents = nullptr;
  // Visible sequence points of each method body by MethodDef row, ascending by IL offset.
  const std::map<std::uint32_t, std::vector<SequencePoint>>* sequence_points = nullptr;
};

// The PDB data of each assembly, by position, borrowed from `assemblies`.
std::vector<AssemblyDebugData> debug_data_of(std::span<const LoadedAssembly> assemblies);

// Appends `edge` unless its target is compiler-generated, then (whether or not it was appended)
// one generic-argument edge per argument that is not a placeholder, each before its own arguments.
void add_element_edge(const TypeIndex& index, std::vector<PendingEdge>& edges, PendingEdge edge);

// One record per edge whose target has a name, in order; duplicates stay.
std::vector<model::ElementDependency> edges_to_element_dependencies(
    const TypeIndex& index, const std::vector<PendingEdge>& edges);

// The sequence point of `il_offset` in the method (the last point at or before it, else the
// first; the first without an offset), or null where `locate_il_offset` gives no position.
const SequencePoint* il_offset_point(std::span<const AssemblyDebugData> debug,
                                     std::uint64_t position,
                                     std::uint32_t method_row,
                                     std::optional<std::uint32_t> il_offset);

// The path of the point's document, or null for a document the PDB does not list.
const std::string* point_document(std::span<const AssemblyDebugData> debug,
                                  std::uint64_t position,
                                  const SequencePoint& point);

// An edge placed at the sequence point of `il_offset` in the method (the last point at or before
// it, else the first; the first without an offset). `debug` holds the PDB data by assembly
// position; a position past it, or a method without points, gives no position.
PendingEdge locate_il_offset(std::span<const AssemblyDebugData> debug,
                             std::uint64_t position,
                             std::uint32_t method_row,
                             TypeUse target,
                             model::DependencyKind kind,
                             std::optional<std::string> member,
                             std::optional<std::uint32_t> il_offset);

}  // namespace aw::dotnet
