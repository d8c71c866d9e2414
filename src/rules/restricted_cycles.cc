// The restricted cycle search: a breadth-first walk from a dependency's target back to its
// module over the edges whose steps pass, which finds a cycle wherever one exists, however
// long, where the recorded cycle is only the shortest of all.
#include "rules/restricted_cycles.h"

#include <algorithm>
#include <deque>
#include <string_view>
#include <unordered_map>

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

const std::vector<std::uint32_t>& RestrictedCycleSearch::components_of(
    const void* restriction,
    const StepTest& test) const {
  std::lock_guard<std::mutex> lock(components_mutex_);
  std::unique_ptr<std::vector<std::uint32_t>>& kept = components_[restriction];
  if (kept) {
    return *kept;
  }
  // Tarjan's algorithm with an explicit stack of (node, next edge) frames.
  const std::size_t n = names_.size();
  auto admitted = [&](const Edge& e) {
    return e.target != kNone && test(names_[e.target], types_[e.types]);
  };
  std::vector<std::uint32_t> component(n, kNone);
  std::vector<std::uint32_t> order(n, kNone);
  std::vector<std::uint32_t> low(n, 0);
  std::vector<std::uint32_t> open;
  std::vector<bool> on_open(n, false);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> frames;
  std::uint32_t counter = 0;
  std::uint32_t components = 0;
  for (std::uint32_t root = 0; root < n; ++root) {
    if (order[root] != kNone) {
      continue;
    }
    frames.emplace_back(root, 0);
    order[root] = low[root] = counter++;
    open.push_back(root);
    on_open[root] = true;
    while (!frames.empty()) {
      auto& [at, next] = frames.back();
      if (next < edges_[at].size()) {
        const Edge& e = edges_[at][next++];
        if (!admitted(e)) {
          continue;
        }
        if (order[e.target] == kNone) {
          order[e.target] = low[e.target] = counter++;
          open.push_back(e.target);
          on_open[e.target] = true;
          frames.emplace_back(e.target, 0);
        } else if (on_open[e.target]) {
          low[at] = std::min(low[at], order[e.target]);
        }
        continue;
      }
      const std::uint32_t done = at;
      frames.pop_back();
      if (!frames.empty()) {
        low[frames.back().first] = std::min(low[frames.back().first], low[done]);
      }
      if (low[done] == order[done]) {
        std::uint32_t member = kNone;
        while (member != done) {
          member = open.back();
          open.pop_back();
          on_open[member] = false;
          component[member] = components;
        }
        ++components;
      }
    }
  }
  kept = std::make_unique<std::vector<std::uint32_t>>(std::move(component));
  return *kept;
}

JsonArray RestrictedCycleSearch::find(std::size_t module,
                                      std::size_t dependency,
                                      const StepTest& test,
                                      const void* restriction) const {
  if (module >= edges_.size() || dependency >= edges_[module].size()) {
    return {};
  }
  const Edge first = edges_[module][dependency];
  if (first.target == kNone || !test(names_[first.target], types_[first.types])) {
    return {};
  }
  const std::vector<std::uint32_t>* component =
      restriction != nullptr ? &components_of(restriction, test) : nullptr;
  if (component != nullptr && (*component)[first.target] != (*component)[module]) {
    return {};
  }
  const auto source = static_cast<std::uint32_t>(module);
  // The edge each node was first reached along: its tail and its position there.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> reached_by(names_.size(), {kNone, 0});
  std::vector<bool> seen(names_.size(), false);
  std::deque<std::uint32_t> queue;
  seen[first.target] = true;
  queue.push_back(first.target);
  bool closed = first.target == source;
  while (!queue.empty() && !closed) {
    const std::uint32_t at = queue.front();
    queue.pop_front();
    for (std::uint32_t k = 0; k < edges_[at].size(); ++k) {
      const Edge& e = edges_[at][k];
      if (e.target == kNone || seen[e.target] ||
          (component != nullptr && (*component)[e.target] != (*component)[module]) ||
          !test(names_[e.target], types_[e.types])) {
        continue;
      }
      seen[e.target] = true;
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
  auto step = [this](std::uint32_t node, std::uint32_t types) {
    JsonObject o;
    o.append_new("name", JsonValue(names_[node]));
    o.append_new("dependencyTypes", types_[types]);
    return JsonValue(std::move(o));
  };
  // Back from the module to the target, then turned round.
  JsonArray cycle;
  std::uint32_t node = source;
  while (node != first.target) {
    const auto [tail, k] = reached_by[node];
    cycle.push_back(step(node, edges_[tail][k].types));
    node = tail;
  }
  cycle.push_back(step(first.target, first.types));
  std::reverse(cycle.begin(), cycle.end());
  return cycle;
}

}  // namespace aw::rules
