// What the cycles pass shares with the index's own searches: visited marks, the steps a search
// finds, the loop over modules on the pool and the one-dependency cycle search.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rules/graph/indexed.h"

namespace aw::rules::graph_internal {

// Visited marks that cost nothing to reset: a node is marked when its stamp equals the epoch.
class Marks {
 public:
  static Marks& for_thread(std::size_t size) {
    thread_local Marks marks;
    marks.start(size);
    return marks;
  }
  // Marks of their own, for the walks that keep to one component and mark its nodes by their
  // places in it.
  static Marks& for_component(std::size_t size) {
    thread_local Marks marks;
    marks.start(size);
    return marks;
  }
  bool test(std::uint32_t node) const { return stamp_[node] == epoch_; }
  // True when the node was not marked yet.
  bool mark(std::uint32_t node) {
    if (stamp_[node] == epoch_) {
      return false;
    }
    stamp_[node] = epoch_;
    return true;
  }
  // Clears every mark for a walk over the first `size` nodes or places.
  void start(std::size_t size) {
    if (stamp_.size() < size) {
      stamp_.resize(size, 0);
    }
    if (++epoch_ == 0) {
      std::fill(stamp_.begin(), stamp_.end(), 0);
      epoch_ = 1;
    }
  }

 private:
  std::vector<std::uint32_t> stamp_;
  std::uint32_t epoch_ = 0;
};

// One step of a cycle as the search finds it: the node and the types of the edge into it.
struct FoundStep {
  std::uint32_t node;
  const JsonValue* types;
};

template <class Body>
void parallel_over(std::size_t n, Body&& body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 256),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        body(i);
                      }
                    });
}

// getCycle from the node `initial` along its dependency at position `first`: the target, the
// shortest way from it back to `initial`, and `initial` last; empty when it closes no cycle.
std::vector<FoundStep> cycle_steps(const IndexedModuleGraph& index,
                                   std::uint32_t initial,
                                   std::size_t first);

}  // namespace aw::rules::graph_internal
