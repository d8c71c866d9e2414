// The restricted cycle search. A cycle through a dependency that keeps to the admitted edges
// exists exactly when the dependency is admitted and its ends share a strongly connected
// component of those edges, so the verdict waits for no search; which cycle is named is the
// cycles pass's choice over the graph of the admitted edges alone, made once every verdict is
// in, for the dependencies flagged, in time in proportion to the edges.
// A test filled from a module's own captures is not shared: each such dependency searches
// breadth first from its target, with marks that cost nothing to reset.
#include "rules/restricted_cycles.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "rules/graph/internal/cycle_search.h"

namespace aw::rules {

RestrictedCycleSearch::RestrictedCycleSearch(const JsonArray& modules) {
  names_.reserve(modules.size());
  std::unordered_map<std::string_view, std::uint32_t> place;
  for (const JsonValue& m : modules) {
    names_.push_back(get_json_property_text(m, "source"));
  }
  // The first module of a name wins, as the index of the cycle pass takes it.
  for (std::uint32_t i = 0; i < names_.size(); ++i) {
    place.emplace(names_[i], i);
  }
  edges_.resize(modules.size());
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const JsonValue* dependencies = modules[i].find("dependencies");
    if (dependencies == nullptr || !dependencies->is_array() ||
        dependencies->as_path() != nullptr) {
      continue;
    }
    for (const JsonValue& d : dependencies->as_array()) {
      Edge edge{kNone, 0};
      auto target = place.find(get_json_property_text(d, "resolved"));
      if (target != place.end()) {
        edge.target = target->second;
      }
      const JsonValue* types = d.find("dependencyTypes");
      JsonValue value = types != nullptr ? *types : JsonValue(JsonArray());
      std::uint32_t at = 0;
      while (at < types_.size() && !(types_[at] == value)) {
        ++at;
      }
      if (at == types_.size()) {
        types_.push_back(std::move(value));
      }
      edge.types = at;
      edges_[i].push_back(edge);
    }
  }
}

const IndexedModuleGraph& RestrictedCycleSearch::restricted(const void* restriction,
                                                            const StepTest& test) const {
  std::lock_guard<std::mutex> lock(restricted_mutex_);
  std::unique_ptr<IndexedModuleGraph>& kept = restricted_[restriction];
  if (kept) {
    return *kept;
  }
  auto index = std::make_unique<IndexedModuleGraph>();
  // The names and types are views of this search's own copies.
  const std::size_t n = names_.size();
  index->names.assign(names_.begin(), names_.end());
  index->nodes.resize(n);
  index->edges.resize(n);
  index->flat_begin.assign(n + 1, 0);
  for (std::size_t v = 0; v < n; ++v) {
    std::vector<IndexedDependency>& deps = index->nodes[v].dependencies;
    std::vector<std::uint32_t>& to = index->edges[v];
    deps.reserve(edges_[v].size());
    to.reserve(edges_[v].size());
    for (const Edge& e : edges_[v]) {
      const bool admitted = e.target != kNone && test(names_[e.target], types_[e.types]);
      deps.push_back(
          {admitted ? std::string_view(names_[e.target]) : std::string_view(), &types_[e.types]});
      to.push_back(admitted ? e.target : kNoNode);
    }
    index->flat_begin[v + 1] = index->flat_begin[v] + static_cast<std::uint32_t>(to.size());
  }
  index->flat_edges.reserve(index->flat_begin[n]);
  for (const std::vector<std::uint32_t>& to : index->edges) {
    index->flat_edges.insert(index->flat_edges.end(), to.begin(), to.end());
  }
  index->component_of = find_strongly_connected_components(index->edges);
  index->component_size.assign(n, 0);
  index->component_position.resize(n);
  for (std::size_t v = 0; v < n; ++v) {
    index->component_position[v] = index->component_size[index->component_of[v]]++;
  }
  kept = std::move(index);
  return *kept;
}

JsonValue RestrictedCycleSearch::find(std::size_t module,
                                      std::size_t dependency,
                                      const StepTest& test) const {
  if (module >= edges_.size() || dependency >= edges_[module].size()) {
    return {};
  }
  const Edge first = edges_[module][dependency];
  if (first.target == kNone || !test(names_[first.target], types_[first.types])) {
    return {};
  }
  const auto source = static_cast<std::uint32_t>(module);
  // The edge each node was first reached along: its tail and its position there. Read only for
  // the nodes marked in this search, so it is never cleared.
  thread_local std::vector<std::pair<std::uint32_t, std::uint32_t>> reached_by;
  thread_local std::vector<std::uint32_t> queue;
  if (reached_by.size() < names_.size()) {
    reached_by.resize(names_.size());
  }
  graph_internal::Marks& seen = graph_internal::Marks::for_thread(names_.size());
  seen.mark(first.target);
  queue.assign(1, first.target);
  bool closed = first.target == source;
  for (std::size_t head = 0; head < queue.size() && !closed; ++head) {
    const std::uint32_t at = queue[head];
    for (std::uint32_t k = 0; k < edges_[at].size(); ++k) {
      const Edge& e = edges_[at][k];
      if (e.target == kNone || seen.test(e.target) || !test(names_[e.target], types_[e.types])) {
        continue;
      }
      seen.mark(e.target);
      reached_by[e.target] = {at, k};
      if (e.target == source) {
        closed = true;
        break;
      }
      queue.push_back(e.target);
    }
  }
  if (!closed) {
    return {};
  }
  // Back from the module to the target, then turned round.
  JsonArray cycle;
  std::uint32_t node = source;
  while (node != first.target) {
    const auto [tail, k] = reached_by[node];
    cycle.push_back(cycle_entry(names_[node], &types_[edges_[tail][k].types]));
    node = tail;
  }
  cycle.push_back(cycle_entry(names_[first.target], &types_[first.types]));
  std::reverse(cycle.begin(), cycle.end());
  return JsonValue(std::move(cycle));
}

bool RestrictedCycleSearch::closes(std::size_t module,
                                   std::size_t dependency,
                                   const StepTest& test,
                                   const void* restriction) const {
  if (module >= edges_.size() || dependency >= edges_[module].size()) {
    return false;
  }
  const IndexedModuleGraph& index = restricted(restriction, test);
  const std::uint32_t target = index.edges[module][dependency];
  return target != kNoNode && index.component_of[target] == index.component_of[module];
}

std::vector<std::vector<JsonValue>> RestrictedCycleSearch::cycles(
    const void* restriction, const std::vector<std::vector<std::uint32_t>>& asked) const {
  const IndexedModuleGraph& index = *restricted_.at(restriction);
  const std::vector<std::vector<model::StepPath>> found = all_node_cycles(index, asked);
  std::vector<std::vector<JsonValue>> out(asked.size());
  graph_internal::parallel_over(asked.size(), [&](std::size_t m) {
    for (const std::uint32_t d : asked[m]) {
      AW_CHECK(m < found.size() && d < found[m].size() && !found[m][d].empty());
      const model::StepPath& path = found[m][d];
      // The pass gives a cycle the types of the module's first admitted dependency on the
      // target; this one begins with the dependency's own.
      const Edge first = edges_[m][d];
      const std::vector<std::uint32_t>& to = index.edges[m];
      const auto earliest =
          static_cast<std::size_t>(std::find(to.begin(), to.end(), first.target) - to.begin());
      if (edges_[m][earliest].types == first.types) {
        out[m].emplace_back(path);
        continue;
      }
      JsonArray cycle = path.to_array();
      cycle.front() = cycle_entry(names_[first.target], &types_[first.types]);
      out[m].emplace_back(std::move(cycle));
    }
  });
  return out;
}

}  // namespace aw::rules
