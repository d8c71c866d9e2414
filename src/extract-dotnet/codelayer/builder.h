// The code layer of compiled mode: the declared types of the loaded assemblies as type elements
// with their members, attributes and calls, and every type-to-type reference met on the way as a
// module edge for the module graph.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/pool_room.h"
#include "extract-dotnet/assembly/attribution.h"
#include "extract-dotnet/assembly/loader.h"
#include "extract-dotnet/assembly/pdb.h"
#include "extract-dotnet/assembly/read.h"
#include "extract-dotnet/codelayer/type_reference.h"
#include "model/code_layer.h"
#include "model/vocab.h"

namespace aw::dotnet {

using SequencePointMap = std::map<std::uint32_t, std::vector<SequencePoint>>;

// What the builder reads of one loaded assembly. Everything is borrowed from the loaded
// assembly, which must outlive the build; a null pointer reads as an empty list or map.
struct AssemblyCodeInput {
  // PDB document paths in document-table order; document number d is entry d-1.
  const std::vector<std::string>* documents = nullptr;
  const TypeModel* model = nullptr;
  // One entry per TypeDef row, entry r-1 for row r (the reader's type location table).
  const std::vector<TypeDocument>* type_locations = nullptr;
  // Visible sequence points of each method body by MethodDef row, ascending by IL offset.
  const SequencePointMap* sequence_points = nullptr;
  // The configured namespace prefixes; absent selects every namespace, empty selects none.
  std::optional<std::vector<std::string>> namespaces;
};

// The input of `assembly` with the configured `namespaces`, borrowing from `assembly`.
AssemblyCodeInput make_assembly_code_input(
    const LoadedAssembly& assembly, const std::optional<std::vector<std::string>>& namespaces);

// One reference from the code of a declared type to another type, for the module graph.
struct ModuleEdge {
  std::string from_type;            // full name of the referring type
  std::optional<std::string> from;  // the edge's file, else the referring type's file
  ResolvedType target;              // loaded or unloaded, never a placeholder
  std::optional<std::string> member;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;
  std::uint64_t from_assembly = 0;  // assembly position of the referring type
  bool dynamic = false;
  model::DependencyKind kind = model::DependencyKind::kImport;
  friend bool operator==(const ModuleEdge&, const ModuleEdge&) = default;
};

// The growing result of one build: the layer and the module edges in production order.
struct CodeLayerBuild {
  model::CodeLayer layer;
  std::vector<ModuleEdge> edges;
};

// Which module edges a build keeps.
enum class ModuleEdges {
  kEvery,  // every edge, with every repetition
  // Per type, as `summarise_module_edges` leaves them: what the module graph makes of them is
  // what it makes of every edge, at a fraction of the memory.
  kSummarised,
};

// Builds the layer of every declared type of every assembly of `inputs` (one per position of
// `index`, in position order): the layer in canonical order, the edges in production order
// (assembly position, TypeDef row, then each type's own edge order). Never fails. The output does
// not depend on the number of threads the work is spread over.
//
// `position_built`, when given, is called once for each position with a selected type, on the
// worker that built its last one: from then on the build reads none of that position's method
// bodies and sequence points, so the caller may release them while other positions are built.
CodeLayerBuild build_code_layer(const TypeIndex& index,
                                std::span<const AssemblyCodeInput> inputs,
                                ModuleEdges kept = ModuleEdges::kEvery,
                                const std::function<void(std::uint64_t)>& position_built = {});

// Reduces the edges of one type to those the module graph reads, keeping its result: edges
// without a file are dropped (the graph skips them), and the edges that share file, target and
// kind become their first edge, with the smallest member of the group and `dynamic` when any
// edge of the group is. The groups keep the order of their first edges.
void summarise_module_edges(std::vector<ModuleEdge>& edges);

// Whether the type at `row` of assembly `position` is one the projects' own code declares (not
// a compiler artefact, a test-SDK stub, outside the namespaces or the module type).
bool is_selected_type(const TypeIndex& index,
                      std::span<const AssemblyCodeInput> inputs,
                      std::uint64_t position,
                      const TypeDefinition& type);

// Appends the element, members, attributes, calls and module edges of one selected type to
// `build`, in their production order.
void add_type_to_code_layer(const TypeIndex& index,
                            std::span<const AssemblyCodeInput> inputs,
                            std::uint64_t position,
                            const TypeDefinition& type,
                            CodeLayerBuild& build);

}  // namespace aw::dotnet
