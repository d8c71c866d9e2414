// Merging partial edge maps.
#include "extract-dotnet/discover/merge.h"

namespace aw::dotnet {

// Folds `right` into `left` edge by edge. `try_emplace` moves the value only when the key is new,
// so on a clash `value` is still whole for the two comparisons.
EdgeMap merge_partial_edge_maps(EdgeMap left, EdgeMap right) {
  for (auto& [source, inner] : right) {
    InnerEdgeMap& into = left[source];
    for (auto& [key, value] : inner) {
      auto [at, inserted] = into.try_emplace(key, std::move(value));
      if (inserted) {
        continue;
      }
      EdgeValue& kept = at->second;
      if (value.position < kept.position) {
        kept.position = value.position;
      }
      if (value.text < kept.text) {
        kept.text = std::move(value.text);
      }
    }
  }
  return left;
}

}  // namespace aw::dotnet
