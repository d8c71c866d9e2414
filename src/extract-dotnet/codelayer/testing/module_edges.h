// The module edges of a list reduced the way the builder reduces them when it summarises: each
// run of edges from one type of one assembly on its own.
#pragma once

#include <utility>
#include <vector>

#include "extract-dotnet/codelayer/builder.h"

namespace aw::dotnet::testing {

inline std::vector<ModuleEdge> summarised_by_type(const std::vector<ModuleEdge>& edges) {
  std::vector<ModuleEdge> out;
  std::vector<ModuleEdge> run;
  auto flush = [&] {
    summarise_module_edges(run);
    for (ModuleEdge& e : run) {
      out.push_back(std::move(e));
    }
    run.clear();
  };
  for (const ModuleEdge& e : edges) {
    if (!run.empty() &&
        (e.from_type != run.back().from_type || e.from_assembly != run.back().from_assembly)) {
      flush();
    }
    run.push_back(e);
  }
  flush();
  return out;
}

}  // namespace aw::dotnet::testing
