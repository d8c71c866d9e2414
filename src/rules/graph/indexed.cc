// Building the module-graph index and the walks over it.
#include "rules/graph/indexed.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <span>
#include <utility>

#include "base/pool_room.h"
#include "model/step_path.h"
#include "rules/graph/internal/cycle_search.h"
#include "rules/value_bridge.h"

namespace aw::rules {
namespace {

using graph_internal::FoundStep;
using graph_internal::Marks;
using graph_internal::parallel_over;

// The name's text inside the dependency value when it is a string there, else a copy the node
// holds.
std::string_view dependency_name(const JsonValue& dependency, IndexedNode& node) {
  const std::string_view key = is_truthy(dependency.find("name")) ? "name" : "resolved";
  if (const JsonValue* v = dependency.find(key); v != nullptr && v->is_string()) {
    return v->as_string();
  }
  return node.own(get_json_property_text(dependency, key));
}

struct BuiltModule {
  std::string_view name;  // in the module's value, or in `copy`
  std::string copy;
  bool copied = false;
  IndexedNode node;
};

IndexedModuleGraph index_of_built(std::vector<BuiltModule>& built,
                                  const std::vector<std::string_view>& built_names,
                                  bool any_copied);

IndexedModuleGraph build_index(const JsonArray& modules,
                               std::string_view attribute,
                               const GraphIndexFilter* filter,
                               IndexDependents with_dependents,
                               IndexNames hold) {
  std::vector<BuiltModule> built(modules.size());
  // Each module's name where the numbering reads it: in its value, or in its copy in `built`.
  std::vector<std::string_view> built_names(modules.size());
  std::atomic<bool> any_copied = false;
  parallel_over(modules.size(), [&](std::size_t i) {
    const JsonValue& module = modules[i];
    BuiltModule& out = built[i];
    const JsonValue* named = hold == IndexNames::kViewed ? module.find(attribute) : nullptr;
    if (named != nullptr && named->is_string()) {
      out.name = named->as_string();
    } else {
      out.copy = get_json_property_text(module, attribute);
      out.copied = true;
      out.name = out.copy;
      any_copied.store(true, std::memory_order_relaxed);
    }
    built_names[i] = out.name;
    if (const JsonArray* deps = json_array_property(module, "dependencies")) {
      out.node.dependencies.reserve(deps->size());
      for (const JsonValue& dep : *deps) {
        if (filter != nullptr && filter->is_edge_ignored &&
            filter->is_edge_ignored(out.name, dep)) {
          continue;
        }
        IndexedDependency d;
        d.name = dependency_name(dep, out.node);
        if (filter != nullptr && filter->redirect) {
          std::string redirected = filter->redirect(d.name);
          if (redirected != d.name) {
            d.name = out.node.own(std::move(redirected));
          }
        }
        d.dependency_types = dep.find("dependencyTypes");
        out.node.dependencies.push_back(std::move(d));
      }
    }
    const JsonArray* dependents = with_dependents == IndexDependents::kYes
                                      ? json_array_property(module, "dependents")
                                      : nullptr;
    if (dependents != nullptr) {
      for (std::string_view text : collect_json_string_items(*dependents)) {
        out.node.dependents.emplace_back(text);
      }
    }
  });

  return index_of_built(built, built_names, any_copied.load());
}

// The index of the modules read into `built`, each named where `built_names` says; the rest of
// building reads no module.
IndexedModuleGraph index_of_built(std::vector<BuiltModule>& built,
                                  const std::vector<std::string_view>& built_names,
                                  bool any_copied) {
  // The names were read on the pool; the numbering hashes them there too.
  TextNumbering numbering(built_names);
  IndexedModuleGraph index;
  if (!any_copied && numbering.count() == built.size()) {
    // Every name is viewed in its value and none repeats: each module is the node of its own
    // position, moved there on the pool.
    index.names.resize(built.size());
    index.nodes.resize(built.size());
    parallel_over(built.size(), [&](std::size_t i) {
      index.names[i] = built[i].name;
      index.nodes[i] = std::move(built[i].node);
    });
  } else {
    index.names.reserve(numbering.count());
    index.nodes.reserve(numbering.count());
    for (std::size_t i = 0; i < built.size(); ++i) {
      BuiltModule& b = built[i];
      if (numbering.first_at(i)) {
        // A copy never moves once in the index's list of copies, so the views stay valid.
        index.names.push_back(
            b.copied ? std::string_view(index.name_copies.emplace_back(std::move(b.copy)))
                     : b.name);
        index.nodes.push_back(std::move(b.node));
      } else {
        index.nodes[numbering.number_at(i)] = std::move(b.node);
      }
    }
  }
  // The copies have moved: the numbering reads the names where they now are.
  numbering.rebind(index.names);
  numbering.release_positions();
  index.by_name = std::move(numbering);
  base::release_room(built);

  std::size_t n = index.nodes.size();
  index.edges.resize(n);
  index.dependent_nodes.resize(n);
  parallel_over(n, [&](std::size_t i) {
    const IndexedNode& node = index.nodes[i];
    auto& edges = index.edges[i];
    edges.reserve(node.dependencies.size());
    for (const IndexedDependency& d : node.dependencies) {
      edges.push_back(index.node_of(d.name));
    }
    auto& dependents = index.dependent_nodes[i];
    for (const std::string& d : node.dependents) {
      std::uint32_t v = index.node_of(d);
      if (v != kNoNode) {
        dependents.push_back(v);
      }
    }
  });
  index.flat_begin.resize(n + 1);
  std::size_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    index.flat_begin[i] = static_cast<std::uint32_t>(total);
    total += index.edges[i].size();
  }
  index.flat_begin[n] = static_cast<std::uint32_t>(total);
  index.flat_edges.resize(total);
  parallel_over(n, [&](std::size_t i) {
    std::copy(index.edges[i].begin(), index.edges[i].end(),
              index.flat_edges.begin() + index.flat_begin[i]);
  });
  index.component_of = find_strongly_connected_components(index.edges);
  index.component_size.assign(n, 0);
  index.component_position.resize(n);
  for (std::size_t v = 0; v < n; ++v) {
    index.component_position[v] = index.component_size[index.component_of[v]]++;
  }
  return index;
}

}  // namespace

IndexedModuleGraph build_graph_index(const JsonArray& modules,
                                     std::string_view attribute,
                                     IndexDependents dependents,
                                     IndexNames names) {
  return build_index(modules, attribute, nullptr, dependents, names);
}

IndexedModuleGraph build_record_graph_index(const std::vector<model::Module>& modules) {
  std::vector<BuiltModule> built(modules.size());
  std::vector<std::string_view> built_names(modules.size());
  parallel_over(modules.size(), [&](std::size_t i) {
    const model::Module& module = modules[i];
    BuiltModule& out = built[i];
    out.name = module.source;
    built_names[i] = out.name;
    out.node.dependencies.reserve(module.dependencies.size());
    for (const model::Dependency& dep : module.dependencies) {
      out.node.dependencies.push_back({dep.resolved, nullptr});
    }
  });
  IndexedModuleGraph index = index_of_built(built, built_names, false);
  // Only a step of a cycle shows a dependency's types, and each step of a cycle stays in one
  // component: the dependencies within a component alone are given their types. The module
  // whose dependencies a node holds is the last one of its name.
  const std::size_t n = index.nodes.size();
  std::vector<std::size_t> owner(n);
  if (n == modules.size()) {
    for (std::size_t v = 0; v < n; ++v) {
      owner[v] = v;
    }
  } else {
    for (std::size_t i = 0; i < modules.size(); ++i) {
      owner[index.node_of(modules[i].source)] = i;
    }
  }
  std::vector<std::size_t> first(n + 1, 0);
  for (std::size_t v = 0; v < n; ++v) {
    first[v + 1] = first[v] + index.nodes[v].dependencies.size();
  }
  // A tree holds few different lists of types: each is made a value once, and the dependencies
  // that have it share that value.
  std::vector<std::uint32_t> list_of(first.back(), kNoNode);  // per dependency: its value
  std::map<std::vector<model::DependencyType>, std::uint32_t> lists;
  for (std::size_t v = 0; v < n; ++v) {
    for (std::size_t k = 0; k < index.nodes[v].dependencies.size(); ++k) {
      const std::uint32_t w = index.edges[v][k];
      if (w == kNoNode || index.component_of[w] != index.component_of[v]) {
        continue;
      }
      const auto& types = modules[owner[v]].dependencies[k].dependency_types;
      list_of[first[v] + k] =
          lists.try_emplace(types, static_cast<std::uint32_t>(lists.size())).first->second;
    }
  }
  index.record_types.resize(lists.size());
  for (const auto& [types, at] : lists) {
    index.record_types[at] = rules_dependency_types_to_value(types);
  }
  parallel_over(n, [&](std::size_t v) {
    std::vector<IndexedDependency>& deps = index.nodes[v].dependencies;
    for (std::size_t k = 0; k < deps.size(); ++k) {
      if (list_of[first[v] + k] != kNoNode) {
        deps[k].dependency_types = &index.record_types[list_of[first[v] + k]];
      }
    }
  });
  return index;
}

IndexedModuleGraph build_filtered_graph_index(const JsonArray& modules,
                                              const GraphIndexFilter& filter,
                                              IndexDependents dependents) {
  IndexedModuleGraph index =
      build_index(modules, "source", &filter, dependents, IndexNames::kCopied);
  using CT = GraphIndexFilter::ChainsThrough;
  std::size_t n = index.names.size();
  switch (filter.chains_through_state) {
    case CT::kUnset:
      index.follow_stop.assign(n, 0);
      break;
    case CT::kRefused:
      index.follow_stop.assign(n, 1);
      break;
    case CT::kPattern:
      index.follow_stop.assign(n, 0);
      parallel_over(n, [&](std::size_t i) {
        bool through =
            filter.chains_through != nullptr && filter.chains_through->is_match(index.names[i]);
        index.follow_stop[i] = through ? 0 : 1;
      });
      break;
  }
  return index;
}

void release_graph_index(IndexedModuleGraph& index) {
  const std::size_t n = std::max({index.nodes.size(), index.edges.size(),
                                  index.dependent_nodes.size(), index.record_types.size()});
  parallel_over(n, [&](std::size_t i) {
    if (i < index.record_types.size()) {
      JsonValue released = std::move(index.record_types[i]);
    }
    if (i < index.nodes.size()) {
      IndexedNode released = std::move(index.nodes[i]);
    }
    if (i < index.edges.size()) {
      std::vector<std::uint32_t> released = std::move(index.edges[i]);
    }
    if (i < index.dependent_nodes.size()) {
      std::vector<std::uint32_t> released = std::move(index.dependent_nodes[i]);
    }
  });
  index = IndexedModuleGraph{};
}

void detach_graph_index(IndexedModuleGraph& index) {
  std::size_t total = 0;
  for (const IndexedNode& node : index.nodes) {
    total += node.dependencies.size();
  }
  std::vector<JsonValue> owned;
  owned.reserve(total + index.owned_types.size());
  for (IndexedNode& node : index.nodes) {
    // Every name copied, those copied before too: the old copies go once all are made.
    std::vector<std::unique_ptr<std::string>> earlier = std::move(node.owned_names);
    node.owned_names.clear();
    for (IndexedDependency& d : node.dependencies) {
      d.name = node.own(std::string(d.name));
    }
    earlier.clear();
    for (IndexedDependency& d : node.dependencies) {
      if (d.dependency_types != nullptr) {
        owned.push_back(*d.dependency_types);
        d.dependency_types = &owned.back();
      }
    }
  }
  // The old copies (from an earlier detach) are no longer referred to.
  index.owned_types = std::move(owned);
  // The names, each copied once more, and the map made again over the copies (a moved list of
  // copies keeps its texts where they are).
  std::deque<std::string> copies;
  for (std::string_view& name : index.names) {
    name = copies.emplace_back(name);
  }
  index.name_copies = std::move(copies);
  index.by_name.rebind(index.names);
}

std::vector<std::uint32_t> find_strongly_connected_components(
    const std::vector<std::vector<std::uint32_t>>& edges) {
  constexpr std::uint32_t kUnset = UINT32_MAX;
  std::size_t n = edges.size();
  std::vector<std::uint32_t> index(n, kUnset);
  std::vector<std::uint32_t> low(n, 0);
  std::vector<std::uint8_t> on_stack(n, 0);
  std::vector<std::uint32_t> component(n, kUnset);
  std::vector<std::uint32_t> stack;
  struct Frame {
    std::uint32_t node;
    std::uint32_t position;
  };
  std::vector<Frame> frames;
  std::uint32_t counter = 0;
  std::uint32_t components = 0;
  auto visit = [&](std::uint32_t v) {
    index[v] = low[v] = counter++;
    stack.push_back(v);
    on_stack[v] = 1;
    frames.push_back({v, 0});
  };
  for (std::uint32_t root = 0; root < n; ++root) {
    if (index[root] != kUnset) {
      continue;
    }
    visit(root);
    while (!frames.empty()) {
      Frame& f = frames.back();
      std::uint32_t v = f.node;
      const auto& succ = edges[v];
      if (f.position < succ.size()) {
        std::uint32_t w = succ[f.position++];
        if (w == kNoNode) {
          continue;
        }
        if (index[w] == kUnset) {
          visit(w);  // invalidates f
        } else if (on_stack[w] != 0) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      frames.pop_back();
      if (!frames.empty()) {
        std::uint32_t u = frames.back().node;
        low[u] = std::min(low[u], low[v]);
      }
      if (low[v] == index[v]) {
        while (true) {
          std::uint32_t w = stack.back();
          stack.pop_back();
          on_stack[w] = 0;
          component[w] = components;
          if (w == v) {
            break;
          }
        }
        ++components;
      }
    }
  }
  return component;
}

bool is_in_cycle(const IndexedModuleGraph& index, std::string_view name) {
  std::uint32_t v = index.node_of(name);
  return v != kNoNode && is_node_in_cycle(index, v);
}

bool is_node_in_cycle(const IndexedModuleGraph& index, std::uint32_t v) {
  if (index.component_size[index.component_of[v]] > 1) {
    return true;
  }
  const auto& edges = index.edges[v];
  return std::find(edges.begin(), edges.end(), v) != edges.end();
}

bool in_same_component(const IndexedModuleGraph& index, std::string_view a, std::string_view b) {
  std::uint32_t x = index.node_of(a);
  std::uint32_t y = index.node_of(b);
  return x != kNoNode && y != kNoNode && index.component_of[x] == index.component_of[y];
}

JsonValue cycle_entry(std::string_view name, const JsonValue* dependency_types) {
  JsonObject entry;
  entry.reserve(2);
  entry.append_new("name", JsonValue(name));
  entry.append_new("dependencyTypes",
                   dependency_types != nullptr ? *dependency_types : JsonValue(JsonArray{}));
  return JsonValue(std::move(entry));
}

namespace {

// The shortest ways back from one dependency target to the sources that depend on it, by a
// breadth-first search from the target that keeps to the target's component.
//
// The search runs level by level and takes each level's nodes in ascending node order, so a
// node's parent is the lowest-numbered node one step nearer the target that depends on it, and
// the step into it is the parent's first dependency on it. The way back a source gets thus
// depends only on the graph, never on which other sources are asked with it or in what order
// the searches run.
class WayBack {
 public:
  // Searches from `start` until every node for which `wanted` is true has been reached, or
  // the component is used up. `found(node)` is called for each wanted node as it is reached.
  template <class Wanted, class Found>
  void search(const IndexedModuleGraph& index,
              std::uint32_t start,
              std::size_t wanted_count,
              const Wanted& wanted,
              const Found& found) {
    const std::uint32_t component = index.component_of[start];
    const std::size_t size = index.component_size[component];
    auto at = [&](std::uint32_t node) { return index.component_position[node]; };
    Marks& seen = Marks::for_component(size);
    if (parent_.size() < size) {
      parent_.resize(size);
    }
    start_ = start;
    level_.assign(1, start);
    seen.mark(at(start));
    const std::uint32_t* edges = index.flat_edges.data();
    const std::uint32_t* begins = index.flat_begin.data();
    while (!level_.empty() && wanted_count > 0) {
      next_.clear();
      for (std::uint32_t v : level_) {
        for (std::uint32_t e = begins[v]; e != begins[v + 1]; ++e) {
          const std::uint32_t w = edges[e];
          if (w == kNoNode || index.component_of[w] != component || !seen.mark(at(w))) {
            continue;
          }
          parent_[at(w)] = {v, e - begins[v]};
          next_.push_back(w);
        }
      }
      std::sort(next_.begin(), next_.end());
      for (std::uint32_t w : next_) {
        if (wanted_count > 0 && wanted(w)) {
          --wanted_count;
          found(w);
        }
      }
      level_.swap(next_);
    }
  }

  // The way from the start to a node the last search reached: every node after the start with
  // the types of the step into it, the node itself last.
  void steps_to(const IndexedModuleGraph& index,
                std::uint32_t node,
                std::vector<FoundStep>& out) const {
    const std::size_t begin = out.size();
    for (std::uint32_t v = node; v != start_;) {
      const Parent& p = parent_[index.component_position[v]];
      out.push_back({v, index.nodes[p.node].dependencies[p.dependency].dependency_types});
      v = p.node;
    }
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(begin), out.end());
  }

  static WayBack& for_thread() {
    thread_local WayBack way;
    return way;
  }

 private:
  struct Parent {
    std::uint32_t node = kNoNode;
    std::uint32_t dependency = 0;
  };
  std::vector<Parent> parent_;  // by place in the component
  std::vector<std::uint32_t> level_;
  std::vector<std::uint32_t> next_;
  std::uint32_t start_ = kNoNode;
};

}  // namespace

namespace graph_internal {

// getCycle from the node `initial` along its dependency at position `first`: the target, the
// shortest way from it back to `initial`, and `initial` last. A dependency on itself is one
// entry.
std::vector<FoundStep> cycle_steps(const IndexedModuleGraph& index,
                                   std::uint32_t initial,
                                   std::size_t first) {
  const std::uint32_t start = index.edges[initial][first];
  if (start == kNoNode || index.component_of[start] != index.component_of[initial]) {
    return {};
  }
  const JsonValue* first_types = index.nodes[initial].dependencies[first].dependency_types;
  if (start == initial) {
    return {{initial, first_types}};
  }
  std::vector<FoundStep> cycle{{start, first_types}};
  WayBack& way = WayBack::for_thread();
  bool reached = false;
  way.search(
      index, start, 1, [&](std::uint32_t w) { return w == initial; },
      [&](std::uint32_t) { reached = true; });
  if (!reached) {
    return {};
  }
  way.steps_to(index, initial, cycle);
  return cycle;
}

}  // namespace graph_internal

using graph_internal::cycle_steps;

JsonArray getCycle(const IndexedModuleGraph& index, std::string_view from, std::string_view to) {
  std::uint32_t initial = index.node_of(from);
  if (initial == kNoNode) {
    return {};
  }
  const IndexedNode& from_node = index.nodes[initial];
  std::size_t first = 0;
  while (first < from_node.dependencies.size() && from_node.dependencies[first].name != to) {
    ++first;
  }
  if (first == from_node.dependencies.size()) {
    return {};
  }
  JsonArray cycle;
  for (const FoundStep& step : cycle_steps(index, initial, first)) {
    cycle.push_back(cycle_entry(index.names[step.node], step.types));
  }
  return cycle;
}

JsonArray getPath(const IndexedModuleGraph& index, std::string_view from, std::string_view to) {
  std::uint32_t start = index.node_of(from);
  if (start == kNoNode) {
    return {};
  }
  const std::uint32_t target = index.node_of(to);
  if (target != kNoNode) {
    if (target == start) {
      return {};
    }
    PathTree tree(index, start);
    return tree.reaches(target) ? tree.path_to(target) : JsonArray{};
  }
  // A name outside the index ends a path at the first node, level by level in node order,
  // that has a dependency of that name.
  PathTree tree(index, start);
  for (std::uint32_t v : tree.order()) {
    if (v != start && index.stops_at(v)) {
      continue;
    }
    const IndexedNode& node = index.nodes[v];
    for (std::size_t i = 0; i < node.dependencies.size(); ++i) {
      if (node.dependencies[i].name == to) {
        JsonArray path = v == start ? JsonArray{} : tree.path_to(v);
        path.push_back(cycle_entry(to, node.dependencies[i].dependency_types));
        return path;
      }
    }
  }
  return {};
}

std::vector<std::uint8_t> reachable_nodes(const IndexedModuleGraph& index, std::string_view name) {
  std::vector<std::uint8_t> flags(index.nodes.size(), 0);
  std::uint32_t start = index.node_of(name);
  if (start == kNoNode) {
    return flags;
  }
  std::vector<std::uint32_t> stack{start};
  while (!stack.empty()) {
    std::uint32_t v = stack.back();
    stack.pop_back();
    for (std::uint32_t w : index.edges[v]) {
      if (w != kNoNode && flags[w] == 0) {
        flags[w] = 1;
        if (!index.stops_at(w)) {
          stack.push_back(w);
        }
      }
    }
  }
  return flags;
}

namespace {

// The depth-first walk with a shared visited set and a depth limit, in the order of the
// neighbour lists: a node first met deep is not walked again when met later nearer the start.
std::vector<std::string> collect_transitive(const IndexedModuleGraph& index,
                                            std::string_view name,
                                            std::uint32_t max_depth,
                                            const std::vector<std::vector<std::uint32_t>>& next) {
  std::vector<std::string> result;
  std::uint32_t start = index.node_of(name);
  if (start == kNoNode) {
    return result;
  }
  Marks& visited = Marks::for_thread(index.nodes.size());
  struct Frame {
    std::uint32_t node;
    std::uint32_t depth;
    std::uint32_t position;
  };
  std::vector<Frame> frames;
  auto enter = [&](std::uint32_t node, std::uint32_t depth) {
    if (max_depth != 0 && depth > max_depth) {
      return;
    }
    if (visited.mark(node)) {
      result.emplace_back(index.names[node]);
    }
    frames.push_back({node, depth, 0});
  };
  enter(start, 0);
  while (!frames.empty()) {
    Frame& f = frames.back();
    const auto& list = next[f.node];
    if (f.position == list.size()) {
      frames.pop_back();
      continue;
    }
    std::uint32_t w = list[f.position++];
    if (w != kNoNode && !visited.test(w)) {
      enter(w, f.depth + 1);  // may invalidate f
    }
  }
  return result;
}

}  // namespace

std::vector<std::string> findTransitiveDependents(const IndexedModuleGraph& index,
                                                  std::string_view name,
                                                  std::uint32_t max_depth) {
  return collect_transitive(index, name, max_depth, index.dependent_nodes);
}

std::vector<std::string> findTransitiveDependencies(const IndexedModuleGraph& index,
                                                    std::string_view name,
                                                    std::uint32_t max_depth) {
  return collect_transitive(index, name, max_depth, index.edges);
}

std::vector<JsonArray> module_dependency_cycles(const IndexedModuleGraph& index,
                                                const JsonValue& module,
                                                std::string_view attribute,
                                                std::string_view dependency_attribute) {
  std::string name = get_json_property_text(module, attribute);
  const JsonArray* deps = json_array_property(module, "dependencies");
  if (deps == nullptr || !is_in_cycle(index, name)) {
    return {};
  }
  std::vector<JsonArray> cycles;
  cycles.reserve(deps->size());
  for (const JsonValue& dep : *deps) {
    cycles.push_back(getCycle(index, name, get_json_property_text(dep, dependency_attribute)));
  }
  return cycles;
}

PathTree::PathTree(const IndexedModuleGraph& index, std::uint32_t from)
    : index_(index), from_(from), parent_(index.nodes.size()) {
  // Breadth-first, each level in ascending node order: a node's parent is the lowest-numbered
  // node one step nearer the start that depends on it, the step its first dependency on it. A
  // node flagged in follow_stop is reached but not passed through.
  const std::uint32_t* edges = index.flat_edges.data();
  const std::uint32_t* begins = index.flat_begin.data();
  const bool stops = !index.follow_stop.empty();
  std::vector<std::uint64_t> met((parent_.size() + 64) / 64, 0);
  met[from / 64] |= std::uint64_t{1} << (from % 64);
  std::vector<std::uint32_t> level{from};
  std::vector<std::uint32_t> next;
  order_.push_back(from);
  while (!level.empty()) {
    next.clear();
    for (std::uint32_t v : level) {
      for (std::uint32_t at = begins[v]; at != begins[v + 1]; ++at) {
        const std::uint32_t w = edges[at];
        if (w == kNoNode) {
          continue;
        }
        std::uint64_t& word = met[w / 64];
        const std::uint64_t bit = std::uint64_t{1} << (w % 64);
        if ((word & bit) != 0) {
          continue;
        }
        word |= bit;
        parent_[w] = {v, at - begins[v]};
        next.push_back(w);
      }
    }
    std::sort(next.begin(), next.end());
    order_.insert(order_.end(), next.begin(), next.end());
    if (stops) {
      std::erase_if(next, [&](std::uint32_t w) { return index.stops_at(w); });
    }
    level.swap(next);
  }
}

JsonArray PathTree::path_to(std::uint32_t node) const {
  std::vector<std::uint32_t> chain;
  for (std::uint32_t v = node; v != from_ && parent_[v].node != kNoNode; v = parent_[v].node) {
    chain.push_back(v);
  }
  JsonArray out;
  out.reserve(chain.size());
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Step& s = parent_[*it];
    const IndexedDependency& d = index_.nodes[s.node].dependencies[s.dependency];
    out.push_back(cycle_entry(d.name, d.dependency_types));
  }
  return out;
}

std::vector<std::uint8_t> PathTree::take_flags() {
  std::vector<std::uint8_t> flags(parent_.size(), 0);
  for (std::size_t i = 0; i < parent_.size(); ++i) {
    flags[i] = parent_[i].node != kNoNode ? 1 : 0;
  }
  return flags;
}

namespace {

template <class Next>
std::vector<std::uint8_t> reach_all(std::size_t n,
                                    const std::vector<std::uint32_t>& starts,
                                    Next&& next) {
  std::vector<std::uint8_t> flags(n, 0);
  std::vector<std::uint32_t> stack;
  for (std::uint32_t s : starts) {
    if (s != kNoNode && flags[s] == 0) {
      flags[s] = 1;
      stack.push_back(s);
    }
  }
  while (!stack.empty()) {
    std::uint32_t v = stack.back();
    stack.pop_back();
    for (std::uint32_t w : next(v)) {
      if (w != kNoNode && flags[w] == 0) {
        flags[w] = 1;
        stack.push_back(w);
      }
    }
  }
  return flags;
}

}  // namespace

std::vector<std::uint8_t> reach_all_dependencies(const IndexedModuleGraph& index,
                                                 const std::vector<std::uint32_t>& starts) {
  return reach_all(
      index.nodes.size(), starts,
      [&](std::uint32_t v) -> const std::vector<std::uint32_t>& { return index.edges[v]; });
}

std::vector<std::uint8_t> reach_all_dependents(const IndexedModuleGraph& index,
                                               const std::vector<std::uint32_t>& starts) {
  return reach_all(index.nodes.size(), starts,
                   [&](std::uint32_t v) -> const std::vector<std::uint32_t>& {
                     return index.dependent_nodes[v];
                   });
}

}  // namespace aw::rules
