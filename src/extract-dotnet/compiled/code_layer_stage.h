// The code layer of the loaded assemblies and the types it refers to in other assemblies, as the
// driver asks for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "extract-dotnet/assembly/read.h"
#include "extract-dotnet/codelayer/builder.h"
#include "model/code_layer.h"

namespace aw::dotnet {

struct CodeLayerStage {
  model::CodeLayer layer;
  std::vector<ModuleEdge> edges;
};

// The elements of the loaded assemblies' declared types, and their type-to-type references as
// the module graph reads them (summarised per type, see `summarise_module_edges`). The method
// bodies and sequence points of each assembly are released once its last type is built; the
// index's models are those of `loaded`. The assemblies from `unbuilt.first` up to
// `unbuilt.second` give no elements of their own: their types are only the targets of others'.
CodeLayerStage build_loaded_code_layer(const TypeIndex& index,
                                       std::vector<LoadedAssembly>& loaded,
                                       const std::optional<std::vector<std::string>>& namespaces,
                                       std::pair<std::size_t, std::size_t> unbuilt = {0, 0});

// The names that the layer's dependencies target and that it does not define itself, sorted
// byte-wise without duplicates. The layer is one the builder made, whose type elements name
// every target of their members.
std::vector<std::string> referenced_type_names(const model::CodeLayer& layer);

// The element of a referenced type, searched in the assemblies from `start` on.
model::TypeElement referenced_type(const TypeIndex& combined,
                                   std::uint64_t start,
                                   const std::string& name);

}  // namespace aw::dotnet
