// The seam between the driver and the code layer: the builder's inputs borrow from the loaded
// assemblies, and the referenced types come from the assemblies read only for reference.
#include "extract-dotnet/compiled/code_layer_stage.h"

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

std::vector<std::string> referenced_type_names(const model::CodeLayer&) {
  return {};
}

model::TypeElement referenced_type(const TypeIndex&, std::uint64_t, const std::string& name) {
  model::TypeElement e;
  e.full_name = name;
  return e;
}

}  // namespace aw::dotnet
