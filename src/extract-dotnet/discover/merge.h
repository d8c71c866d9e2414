// The merge of two partial edge maps of the parallel source resolution. The result does not
// depend on how the sources were split or the order the halves are joined in: for every edge the
// smallest position and the smallest text are kept, each chosen on its own.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace aw::dotnet {

struct EdgeValue {
  std::pair<std::uint32_t, std::uint32_t> position;
  std::string text;
  friend bool operator==(const EdgeValue&, const EdgeValue&) = default;
};
using EdgeKey = std::pair<std::uint64_t, std::uint8_t>;  // (target, kind)
using InnerEdgeMap = std::map<EdgeKey, EdgeValue>;
using EdgeMap = std::map<std::uint64_t, InnerEdgeMap>;

// Merges `right` into `left` and returns it; both are consumed.
EdgeMap merge_partial_edge_maps(EdgeMap left, EdgeMap right);

}  // namespace aw::dotnet
