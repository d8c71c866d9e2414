// The seam between the driver and the code layer: the builder's inputs borrow from the loaded
// assemblies, and the referenced types come from the assemblies read only for reference.
#include "extract-dotnet/compiled/code_layer_stage.h"

#include <set>
#include <string_view>

#include "extract-dotnet/codelayer/identity.h"

namespace aw::dotnet {

CodeLayerStage build_loaded_code_layer(const TypeIndex& index,
                                       const std::vector<LoadedAssembly>& loaded,
                                       const std::optional<std::vector<std::string>>& namespaces) {
  std::vector<AssemblyCodeInput> inputs;
  inputs.reserve(loaded.size());
  for (const LoadedAssembly& a : loaded) {
    inputs.push_back(make_assembly_code_input(a, namespaces));
  }
  CodeLayerBuild build = build_code_layer(index, inputs);
  return CodeLayerStage{std::move(build.layer), std::move(build.edges)};
}

std::vector<std::string> referenced_type_names(const model::CodeLayer& layer) {
  std::set<std::string_view> defined;
  for (const model::TypeElement& t : layer.types) {
    defined.insert(t.full_name);
  }
  std::set<std::string> names;
  ReferencedTypeNames walk(layer, defined);
  while (std::optional<std::string> name = walk.next()) {
    names.insert(std::move(*name));
  }
  return std::vector<std::string>(names.begin(), names.end());
}

model::TypeElement referenced_type(const TypeIndex& combined,
                                   std::uint64_t start,
                                   const std::string& name) {
  return referenced_type_element(combined, start, name);
}

}  // namespace aw::dotnet
