// The seam between the driver and the code layer: the builder's inputs borrow from the loaded
// assemblies, and the referenced types come from the assemblies read only for reference.
#include "extract-dotnet/compiled/code_layer_stage.h"

#include <set>
#include <string_view>
#include <unordered_set>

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
  // A large layer names the same few targets millions of times: each distinct target is taken
  // once, by hash, and only those go through the walk (whose result is a set, so the order in
  // which targets are met does not matter).
  std::unordered_set<std::string_view> met;
  model::CodeLayer distinct;
  distinct.types.resize(1);
  std::vector<model::ElementDependency>& targets = distinct.types.front().dependencies;
  auto take = [&](const std::vector<model::ElementDependency>& deps) {
    for (const model::ElementDependency& d : deps) {
      if (met.insert(d.target).second) {
        targets.emplace_back().target = d.target;
      }
    }
  };
  for (const model::TypeElement& t : layer.types) {
    take(t.dependencies);
  }
  for (const model::MemberElement& m : layer.members) {
    take(m.dependencies);
  }
  std::set<std::string> names;
  ReferencedTypeNames walk(distinct, defined);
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
