// The seam between the driver and the code layer: the builder's inputs borrow from the loaded
// assemblies, and the referenced types come from the assemblies read only for reference.
#include "extract-dotnet/compiled/code_layer_stage.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_set>

#include "extract-dotnet/codelayer/identity.h"
namespace aw::dotnet {

CodeLayerStage build_loaded_code_layer(const TypeIndex& index,
                                       std::vector<LoadedAssembly>& loaded,
                                       const std::optional<std::vector<std::string>>& namespaces,
                                       std::pair<std::size_t, std::size_t> unbuilt) {
  std::vector<AssemblyCodeInput> inputs;
  inputs.reserve(loaded.size());
  // No namespace selects none of an assembly's types.
  const std::optional<std::vector<std::string>> none = std::vector<std::string>();
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    const bool built = i < unbuilt.first || i >= unbuilt.second;
    inputs.push_back(make_assembly_code_input(loaded[i], built ? namespaces : none));
  }
  // The module graph reads the edges only through their summaries.
  // The other assemblies' types read an assembly's declarations (names, members, signatures),
  // never its bodies: those go as soon as its own types are built, while the rest is still
  // being built.
  auto release_bodies = [&](std::uint64_t position) {
    if (position >= loaded.size()) {
      return;
    }
    LoadedAssembly& a = loaded[position];
    for (TypeDefinition& t : a.model.types) {
      for (MethodDefinition& m : t.methods) {
        m.body.reset();
      }
    }
    SequencePointMap().swap(a.sequence_points);
  };
  CodeLayerBuild build = build_code_layer(index, inputs, ModuleEdges::kSummarised, release_bodies);
  return CodeLayerStage{std::move(build.layer), std::move(build.edges)};
}

std::vector<std::string> referenced_type_names(const model::CodeLayer& layer) {
  // The names the layer defines, in byte order: the builder gives its types in that order
  // already, so they are sorted only when they come otherwise.
  std::vector<std::string_view> defined(layer.types.size());
  for (std::size_t i = 0; i < layer.types.size(); ++i) {
    defined[i] = layer.types[i].full_name;
  }
  if (!std::is_sorted(defined.begin(), defined.end())) {
    tbb::parallel_sort(defined.begin(), defined.end());
  }
  auto is_defined = [&](std::string_view name) {
    return std::binary_search(defined.begin(), defined.end(), name);
  };
  // A large layer names the same few targets millions of times: on the pool, each thread takes
  // each distinct target once, by hash, and keeps those the layer does not define; only those
  // go through the walk (whose result is a set, so the order in which targets are met does not
  // matter, and the walk leaves out the defined names again).
  struct Met {
    std::unordered_set<std::string_view> seen;
    std::vector<std::string_view> undefined;
  };
  tbb::enumerable_thread_specific<Met> met_by_thread;
  // Each type's dependencies hold every target of its members' (the builder makes them from the
  // members' edges too), so the members' lists, three times as long, name nothing new.
  // An element's dependencies are in canonical order, target first, so the entries of one
  // target stand together and each run is looked at once.
  auto take = [&](const model::ElementDependencies& deps) {
    Met& met = met_by_thread.local();
    const model::SharedString* last = nullptr;
    for (const model::ElementDependency& d : deps) {
      if (last != nullptr && d.target == *last) {
        continue;
      }
      last = &d.target;
      if (met.seen.insert(d.target).second && !is_defined(d.target)) {
        met.undefined.push_back(d.target);
      }
    }
  };
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, layer.types.size(), 256),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        take(layer.types[i].dependencies);
                      }
                    });
  std::set<std::string_view> met;
  for (const Met& part : met_by_thread) {
    met.insert(part.undefined.begin(), part.undefined.end());
  }
  model::CodeLayer distinct;
  distinct.types.resize(1);
  model::ElementDependencies& targets = distinct.types.front().dependencies;
  targets.reserve(met.size());
  for (std::string_view target : met) {
    targets.emplace_back().target = std::string(target);
  }
  // Every target left is undefined already: the walk has nothing more to leave out.
  const std::set<std::string_view> none;
  std::set<std::string> names;
  ReferencedTypeNames walk(distinct, none);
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
