// Building the module-graph index and the walks over it.
#include "rules/graph/indexed.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <span>
#include <utility>

#include "base/pool_room.h"
#include "model/step_path.h"
#include "rules/value_bridge.h"

namespace aw::rules {
namespace {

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

template <class Body>
void parallel_over(std::size_t n, Body&& body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 256),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        body(i);
                      }
                    });
}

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
  index.record_types.resize(first.back());
  parallel_over(n, [&](std::size_t v) {
    std::vector<IndexedDependency>& deps = index.nodes[v].dependencies;
    for (std::size_t k = 0; k < deps.size(); ++k) {
      const std::uint32_t w = index.edges[v][k];
      if (w == kNoNode || index.component_of[w] != index.component_of[v]) {
        continue;
      }
      JsonValue& held = index.record_types[first[v] + k];
      held = rules_dependency_types_to_value(modules[owner[v]].dependencies[k].dependency_types);
      deps[k].dependency_types = &held;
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
  if (v == kNoNode) {
    return false;
  }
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

// One step of a cycle as the search finds it: the node and the types of the edge into it.
struct FoundStep {
  std::uint32_t node;
  const JsonValue* types;
};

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

}  // namespace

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

namespace {

// Turns the cycles the search finds into shared step paths: one table of the names and type
// lists of the nodes on cycles, and one list for each component that is a simple ring (each of
// its nodes has one successor inside it), whose cycles are rotations of that list.
class PathMaker {
 public:
  explicit PathMaker(const IndexedModuleGraph& index) : index_(index) {
    const std::size_t n = index.nodes.size();
    name_of_.assign(n, kNoNode);
    ring_of_.assign(n, kNoNode);
    ring_position_.assign(n, 0);
    model::StepTableBuilder types;
    auto table = std::make_shared<model::StepTable>();
    // Per component: whether every node seen so far has exactly one successor inside it.
    std::vector<std::uint8_t> simple(n, 1);
    std::vector<std::uint32_t> successor(n, kNoNode);
    for (std::uint32_t v = 0; v < n; ++v) {
      const std::uint32_t c = index.component_of[v];
      const auto& edges = index.edges[v];
      const bool on_cycle =
          index.component_size[c] > 1 || std::find(edges.begin(), edges.end(), v) != edges.end();
      if (!on_cycle) {
        continue;
      }
      name_of_[v] = static_cast<std::uint32_t>(table->names.size());
      table->names.emplace_back(index.names[v]);
      for (std::size_t i = 0; i < edges.size(); ++i) {
        const std::uint32_t w = edges[i];
        if (w == kNoNode || index.component_of[w] != c) {
          continue;
        }
        const JsonValue* list = index.nodes[v].dependencies[i].dependency_types;
        if (!types_of_.contains(list)) {
          types_of_.emplace(
              list, list != nullptr ? types.types(*list) : types.types(JsonValue(JsonArray{})));
        }
        if (successor[v] == kNoNode) {
          successor[v] = w;
        } else if (successor[v] != w) {
          simple[c] = 0;
        }
      }
      if (successor[v] == v) {
        simple[c] = 0;
      }
    }
    std::shared_ptr<const model::StepTable> names_and_types = types.finish();
    table->types = names_and_types->types;
    table_ = std::move(table);
    // The rings, each listed once from its first node.
    for (std::uint32_t v = 0; v < n; ++v) {
      const std::uint32_t c = index.component_of[v];
      if (index.component_size[c] < 2 || simple[c] == 0 || ring_of_[v] != kNoNode) {
        continue;
      }
      auto list = std::make_shared<model::StepList>();
      list->table = table_;
      const auto ring = static_cast<std::uint32_t>(rings_.size());
      std::uint32_t u = v;
      do {
        const std::uint32_t next = successor[u];
        ring_of_[next] = ring;
        ring_position_[next] = static_cast<std::uint32_t>(list->steps.size());
        list->steps.push_back({name_of_[next], types_of(first_edge_types(u, next))});
        u = next;
      } while (u != v);
      // Listed from v's successor round to v: position 0 is v's successor.
      rings_.push_back(std::move(list));
    }
  }

  bool in_ring(std::uint32_t node) const { return ring_of_[node] != kNoNode; }
  // The cycle of the dependency into `target` on a ring: from the target round to its
  // predecessor.
  model::StepPath ring_cycle(std::uint32_t target) const {
    const auto& list = rings_[ring_of_[target]];
    return model::StepPath(list, ring_position_[target],
                           static_cast<std::uint32_t>(list->steps.size()));
  }
  model::StepPath make(const std::vector<FoundStep>& steps) const {
    if (steps.empty()) {
      return {};
    }
    auto list = std::make_shared<model::StepList>();
    list->table = table_;
    list->steps.reserve(steps.size());
    for (const FoundStep& step : steps) {
      AW_CHECK(name_of_[step.node] != kNoNode);
      list->steps.push_back({name_of_[step.node], types_of(step.types)});
    }
    const auto length = static_cast<std::uint32_t>(list->steps.size());
    return model::StepPath(std::move(list), 0, length);
  }

 private:
  const JsonValue* first_edge_types(std::uint32_t from, std::uint32_t to) const {
    const auto& edges = index_.edges[from];
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (edges[i] == to) {
        return index_.nodes[from].dependencies[i].dependency_types;
      }
    }
    AW_CHECK(false && "no edge between ring neighbours");
    return nullptr;
  }
  std::uint32_t types_of(const JsonValue* list) const {
    auto it = types_of_.find(list);
    AW_CHECK(it != types_of_.end());
    return it->second;
  }

  const IndexedModuleGraph& index_;
  std::shared_ptr<const model::StepTable> table_;
  std::vector<std::uint32_t> name_of_;
  std::unordered_map<const JsonValue*, std::uint32_t> types_of_;
  std::vector<std::shared_ptr<const model::StepList>> rings_;
  std::vector<std::uint32_t> ring_of_;
  std::vector<std::uint32_t> ring_position_;
};

// The runs of single steps in a component that is no ring. A link is a node with exactly one
// dependency inside its component and exactly one dependent there (repeats counted); a run is a
// longest chain of links v1 -> ... -> vm, entered from a node that is no link and left for one.
// Nothing enters a run but through v1, so a search that leaves vi+1 (1 <= i < m) for vi goes
// round from vm's successor until it first stands on v1's dependent with v1 among its choices,
// and then walks the run to vi. Before that it touches nothing of the run, the same for every
// i: each such dependency closes the same cycle, begun at another step. One search, from v2
// back to v1, answers the whole run: the only way out of the run is vm's one step, so every
// search from inside it reaches the other nodes at the same levels, one offset apart.
class ChainRuns {
 public:
  ChainRuns(const IndexedModuleGraph& index, const PathMaker& maker) {
    const std::size_t n = index.nodes.size();
    std::vector<std::uint32_t> out(n, 0);
    std::vector<std::uint32_t> in(n, 0);
    successor_.assign(n, kNoNode);
    std::vector<std::uint32_t> predecessor(n, kNoNode);
    for (std::uint32_t v = 0; v < n; ++v) {
      const std::uint32_t c = index.component_of[v];
      if (index.component_size[c] < 2 || maker.in_ring(v)) {
        continue;
      }
      for (std::uint32_t w : index.edges[v]) {
        if (w != kNoNode && index.component_of[w] == c) {
          ++out[v];
          ++in[w];
          successor_[v] = w;
          predecessor[w] = v;
        }
      }
    }
    std::vector<std::uint8_t> link(n, 0);
    for (std::uint32_t v = 0; v < n; ++v) {
      link[v] = out[v] == 1 && in[v] == 1 ? 1 : 0;
    }
    first_.assign(n, kNoNode);
    position_.assign(n, 0);
    for (std::uint32_t v = 0; v < n; ++v) {
      if (link[v] == 0 || link[predecessor[v]] != 0) {
        continue;
      }
      // v is the first link of its run; a run ends at a node that is no link, as the
      // component is no ring.
      std::uint32_t u = v;
      std::uint32_t at = 1;
      do {
        first_[u] = v;
        position_[u] = at++;
        u = successor_[u];
      } while (link[u] != 0 && first_[u] == kNoNode);
    }
  }

  // Whether the search from the target back to the source is answered by its run's search:
  // both are links of one run and the source is not its first.
  bool answered_by_run(std::uint32_t source, std::uint32_t target) const {
    return first_[source] != kNoNode && position_[source] >= 2 && first_[target] == first_[source];
  }
  // The run's own question: its first link and that link's successor.
  std::uint32_t run_source(std::uint32_t source) const { return first_[source]; }
  std::uint32_t run_target(std::uint32_t source) const { return successor_[first_[source]]; }
  // How many steps the source's cycle is begun after the run's.
  std::uint32_t rotation(std::uint32_t source) const { return position_[source] - 1; }

 private:
  std::vector<std::uint32_t> successor_;
  std::vector<std::uint32_t> first_;     // the first link of a link's run
  std::vector<std::uint32_t> position_;  // 1 for the first link
};

// One getCycle question of the cycles pass: the source node, the position of its first
// dependency on the target, and where the answer goes.
struct CycleQuery {
  std::uint32_t target;
  std::uint32_t source;
  std::uint32_t first;
  std::size_t answer;
};

// The dependencies that stay inside their component, laid out for the cycle searches: each
// node's in order, their targets by place in the component, and each component's nodes in
// node order, so that a search touches only small arrays of its own component.
struct ComponentEdges {
  std::vector<std::uint32_t> begin;         // per node: its edges in `to` and `dependency`
  std::vector<std::uint32_t> to;            // the target's place in the component
  std::vector<std::uint32_t> dependency;    // the edge's position in the node's dependencies
  std::vector<std::uint32_t> member_begin;  // per component: its first node in `members`
  std::vector<std::uint32_t> members;

  explicit ComponentEdges(const IndexedModuleGraph& index) {
    const std::size_t n = index.nodes.size();
    begin.assign(n + 1, 0);
    for (std::uint32_t v = 0; v < n; ++v) {
      begin[v] = static_cast<std::uint32_t>(to.size());
      const std::uint32_t c = index.component_of[v];
      if (index.component_size[c] < 2) {
        continue;
      }
      const auto& edges = index.edges[v];
      for (std::uint32_t i = 0; i < edges.size(); ++i) {
        const std::uint32_t w = edges[i];
        if (w != kNoNode && index.component_of[w] == c) {
          to.push_back(index.component_position[w]);
          dependency.push_back(i);
        }
      }
    }
    begin[n] = static_cast<std::uint32_t>(to.size());
    member_begin.assign(n + 1, 0);
    for (std::uint32_t v = 0; v < n; ++v) {
      ++member_begin[index.component_of[v] + 1];
    }
    for (std::size_t c = 0; c < n; ++c) {
      member_begin[c + 1] += member_begin[c];
    }
    members.resize(n);
    for (std::uint32_t v = 0; v < n; ++v) {
      members[member_begin[index.component_of[v]] + index.component_position[v]] = v;
    }
    // The same edges by target: each node's dependents in the component in ascending order,
    // each with its first dependency on the node.
    back_begin.assign(n + 1, 0);
    for (std::uint32_t v = 0; v < n; ++v) {
      for (std::uint32_t e = begin[v]; e != begin[v + 1]; ++e) {
        ++back_begin[target_node(index, v, e) + 1];
      }
    }
    for (std::size_t v = 0; v < n; ++v) {
      back_begin[v + 1] += back_begin[v];
    }
    back_from.resize(to.size());
    back_dependency.resize(to.size());
    std::vector<std::uint32_t> fill(back_begin.begin(), back_begin.end() - 1);
    for (std::uint32_t v = 0; v < n; ++v) {  // ascending, so each list is in ascending order
      for (std::uint32_t e = begin[v]; e != begin[v + 1]; ++e) {
        const std::uint32_t w = target_node(index, v, e);
        const std::uint32_t at = fill[w];
        if (at > back_begin[w] && back_from[at - 1] == index.component_position[v]) {
          continue;  // a later dependency of v on w: the first one stands
        }
        back_from[at] = index.component_position[v];
        back_dependency[at] = dependency[e];
        ++fill[w];
      }
    }
    for (std::uint32_t v = 0; v < n; ++v) {
      back_end.push_back(fill[v]);
    }
  }

  std::uint32_t target_node(const IndexedModuleGraph& index,
                            std::uint32_t v,
                            std::uint32_t e) const {
    return members[member_begin[index.component_of[v]] + to[e]];
  }

  std::vector<std::uint32_t> back_begin;  // per node: its dependents in `back_from`
  std::vector<std::uint32_t> back_end;
  std::vector<std::uint32_t> back_from;        // the dependent's place in the component
  std::vector<std::uint32_t> back_dependency;  // its first dependency on the node
};

// Each component's shortest-path trees to and from one root, for the ways back that a target's
// own search gives up on: every node has a way to the root and the root a way to every node, so
// every dependency inside the component closes a cycle through the root without a search of its
// own. The root is the node with the most dependencies and dependents inside its component (the
// lowest-numbered of those tied), so that the ways through it are short. Both trees are grown
// breadth-first with each level in ascending node order, as the targets' searches are.
class RootTrees {
 public:
  RootTrees(const IndexedModuleGraph& index, const ComponentEdges& graph) {
    const std::size_t n = index.nodes.size();
    root_.assign(n, kNoNode);
    to_root_.assign(n, {});
    from_root_.assign(n, {});
    steps_to_root_.assign(n, 0);
    steps_from_root_.assign(n, 0);
    std::vector<std::uint32_t> degree(n, 0);
    for (std::uint32_t v = 0; v < n; ++v) {
      degree[v] += graph.begin[v + 1] - graph.begin[v];
      for (std::uint32_t e = graph.begin[v]; e != graph.begin[v + 1]; ++e) {
        ++degree[graph.target_node(index, v, e)];
      }
    }
    for (std::uint32_t v = 0; v < n; ++v) {
      const std::uint32_t c = index.component_of[v];
      if (index.component_size[c] >= 2 && (root_[c] == kNoNode || degree[v] > degree[root_[c]])) {
        root_[c] = v;
      }
    }
    std::vector<std::uint8_t> ahead(n, 0);
    std::vector<std::uint8_t> back(n, 0);
    std::vector<std::uint32_t> level;
    std::vector<std::uint32_t> next;
    for (std::uint32_t c = 0; c < n; ++c) {
      const std::uint32_t r = root_[c];
      if (r == kNoNode) {
        continue;
      }
      ahead[r] = 1;
      level.assign(1, r);
      for (std::uint32_t steps = 1; !level.empty(); ++steps) {
        next.clear();
        for (std::uint32_t v : level) {
          for (std::uint32_t e = graph.begin[v]; e != graph.begin[v + 1]; ++e) {
            const std::uint32_t w = graph.target_node(index, v, e);
            if (ahead[w] == 0) {
              ahead[w] = 1;
              from_root_[w] = {v, graph.dependency[e]};
              steps_from_root_[w] = steps;
              next.push_back(w);
            }
          }
        }
        std::sort(next.begin(), next.end());
        level.swap(next);
      }
      // Towards the root along the dependents: a node steps to the lowest-numbered node one
      // step nearer the root, by its first dependency on it.
      const std::uint32_t* members = graph.members.data() + graph.member_begin[c];
      back[r] = 1;
      level.assign(1, r);
      for (std::uint32_t steps = 1; !level.empty(); ++steps) {
        next.clear();
        for (std::uint32_t w : level) {
          for (std::uint32_t e = graph.back_begin[w]; e != graph.back_end[w]; ++e) {
            const std::uint32_t v = members[graph.back_from[e]];
            if (back[v] == 0) {
              back[v] = 1;
              to_root_[v] = {w, graph.back_dependency[e]};
              steps_to_root_[v] = steps;
              next.push_back(v);
            }
          }
        }
        std::sort(next.begin(), next.end());
        level.swap(next);
      }
    }
  }

  struct Step {
    std::uint32_t node = kNoNode;
    std::uint32_t dependency = 0;  // a position in the dependencies of the step's source
  };
  std::uint32_t root_of(const IndexedModuleGraph& index, std::uint32_t node) const {
    return root_[index.component_of[node]];
  }
  // The next node on the way from a node to its root, and the node's dependency taken.
  Step to_root(std::uint32_t node) const { return to_root_[node]; }
  // The node before this one on the way from its root, and that node's dependency taken.
  Step from_root(std::uint32_t node) const { return from_root_[node]; }
  std::uint32_t steps_to_root(std::uint32_t node) const { return steps_to_root_[node]; }
  std::uint32_t steps_from_root(std::uint32_t node) const { return steps_from_root_[node]; }

 private:
  std::vector<std::uint32_t> root_;  // by component
  std::vector<Step> to_root_;
  std::vector<Step> from_root_;
  std::vector<std::uint32_t> steps_to_root_;
  std::vector<std::uint32_t> steps_from_root_;
};

// How many edges a target's search may scan before it gives up on the sources it has not
// reached: a floor, so that a small component is searched whole, and a share per dependent, so
// that the searches of a component together scan edges in proportion to its own.
constexpr std::uint64_t kSearchFloor = 512;
constexpr std::uint64_t kSearchPerDependent = 32;
// How many edges the search back from one source may scan to meet its target's search.
constexpr std::uint64_t kBackBudget = 1024;

// The cycles of the dependencies into one target. A breadth-first search from the target, as
// WayBack's, answers the sources it reaches within its budget with the shortest ways back that
// getCycle gives. Each source left searches back along its dependents, level by level in the
// order it meets them, until it steps on a node the target's search reached: the way runs from
// the target to that node and on to the source, the shortest of those met on that level. A
// source whose search uses its budget first goes through its component's root: from the target
// to the reached node nearest the root, to the root, and from the root to the node its own
// search passed that is nearest the root, on to the source. Loops are cut out, so a cycle never
// passes a node twice. Every search is bounded, so the cost is in proportion to the component's
// edges, not to their number times its size.
void search_cycles_from_target(const IndexedModuleGraph& index,
                               const ComponentEdges& graph,
                               const PathMaker& maker,
                               const RootTrees& trees,
                               std::span<const CycleQuery> group,
                               std::vector<model::StepPath>& answers) {
  const std::uint32_t target = group.front().target;
  const std::uint32_t component = index.component_of[target];
  const std::size_t size = index.component_size[component];
  const std::uint32_t* members = graph.members.data() + graph.member_begin[component];
  auto at = [&](std::uint32_t node) { return index.component_position[node]; };
  auto types_of = [&](std::uint32_t node, std::uint32_t dependency) {
    return index.nodes[node].dependencies[dependency].dependency_types;
  };
  auto first_step = [&](const CycleQuery& q) -> FoundStep {
    return {target, types_of(q.source, q.first)};
  };
  thread_local std::vector<RootTrees::Step> parent;  // by place
  thread_local std::vector<std::uint32_t> depth;     // by place
  thread_local std::vector<std::uint32_t> wanted;    // by place: 1 + a position in the group
  thread_local std::vector<std::uint32_t> position;  // by place: in the cycle being cut
  thread_local std::vector<std::uint32_t> order;     // the places reached, level by level
  thread_local std::vector<std::uint32_t> next;
  if (parent.size() < size) {
    parent.resize(size);
    depth.resize(size);
    wanted.resize(size, 0);
    position.resize(size, kNoNode);
  }
  std::vector<FoundStep> cycle;
  std::size_t open = 0;
  for (std::size_t k = 0; k < group.size(); ++k) {
    const CycleQuery& q = group[k];
    if (q.source == target) {
      cycle.assign(1, first_step(q));
      answers[q.answer] = maker.make(cycle);
      continue;
    }
    wanted[at(q.source)] = static_cast<std::uint32_t>(k + 1);
    ++open;
  }
  // The way from the target to a reached place: the nodes after the target, each with the types
  // of the step into it.
  auto steps_to = [&](std::uint32_t place, std::vector<FoundStep>& out) {
    const std::size_t begin = out.size();
    for (std::uint32_t p = place; p != at(target);) {
      const RootTrees::Step& up = parent[p];
      out.push_back({members[p], types_of(up.node, up.dependency)});
      p = at(up.node);
    }
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(begin), out.end());
  };

  Marks& seen = Marks::for_component(size);
  seen.mark(at(target));
  depth[at(target)] = 0;
  order.assign(1, at(target));
  const std::uint64_t budget =
      kSearchFloor + kSearchPerDependent * (graph.back_end[target] - graph.back_begin[target]);
  std::uint64_t scanned = 0;
  std::size_t level_begin = 0;
  while (open > 0 && level_begin < order.size()) {
    const std::size_t level_end = order.size();
    std::uint64_t cost = 0;
    for (std::size_t i = level_begin; i < level_end; ++i) {
      const std::uint32_t v = members[order[i]];
      cost += graph.begin[v + 1] - graph.begin[v];
    }
    if (scanned + cost > budget) {
      break;
    }
    scanned += cost;
    next.clear();
    for (std::size_t i = level_begin; i < level_end; ++i) {
      const std::uint32_t v = members[order[i]];
      for (std::uint32_t e = graph.begin[v]; e != graph.begin[v + 1]; ++e) {
        const std::uint32_t w = graph.to[e];
        if (seen.mark(w)) {
          parent[w] = {v, graph.dependency[e]};
          depth[w] = depth[order[i]] + 1;
          next.push_back(w);
        }
      }
    }
    std::sort(next.begin(), next.end());
    level_begin = level_end;
    for (std::uint32_t w : next) {
      order.push_back(w);
      if (wanted[w] != 0) {
        const CycleQuery& q = group[wanted[w] - 1];
        wanted[w] = 0;
        --open;
        cycle.assign(1, first_step(q));
        steps_to(w, cycle);
        answers[q.answer] = maker.make(cycle);
      }
    }
  }
  if (open == 0) {
    return;
  }
  // The reached node from which the way on to the root is shortest, counting both parts.
  std::uint32_t nearest = order.front();
  for (std::uint32_t p : order) {
    if (depth[p] + trees.steps_to_root(members[p]) <
        depth[nearest] + trees.steps_to_root(members[nearest])) {
      nearest = p;
    }
  }
  const std::uint32_t root = trees.root_of(index, target);
  std::vector<FoundStep> way;  // from the target to the root
  steps_to(nearest, way);
  for (std::uint32_t v = members[nearest]; v != root;) {
    const RootTrees::Step step = trees.to_root(v);
    way.push_back({step.node, types_of(v, step.dependency)});
    v = step.node;
  }
  thread_local std::vector<RootTrees::Step> toward;  // by place: the step on towards the source
  thread_local std::vector<std::uint32_t> back_order;
  if (toward.size() < size) {
    toward.resize(size);
  }
  thread_local Marks back_seen;
  std::vector<FoundStep> tail;
  for (const CycleQuery& q : group) {
    if (q.source == target || wanted[at(q.source)] == 0) {
      continue;
    }
    wanted[at(q.source)] = 0;
    // Back from the source along its dependents until a node the target's search reached
    // closes the way or the budget is used; each node passed offers a way from the root too.
    back_seen.start(size);
    back_seen.mark(at(q.source));
    back_order.assign(1, at(q.source));
    std::uint32_t meet = kNoNode;            // a place on both searches
    std::uint32_t meet_length = UINT32_MAX;  // the cycle's length after its first step
    std::uint32_t entry = at(q.source);      // the place to enter from the root
    std::uint32_t entry_length = trees.steps_from_root(q.source);
    std::uint64_t back_scanned = 0;
    std::size_t back_begin = 0;
    for (std::uint32_t steps = 1; back_begin < back_order.size() && meet == kNoNode; ++steps) {
      const std::size_t back_end = back_order.size();
      std::uint64_t cost = 0;
      for (std::size_t i = back_begin; i < back_end; ++i) {
        const std::uint32_t w = members[back_order[i]];
        cost += graph.back_end[w] - graph.back_begin[w];
      }
      if (back_scanned + cost > kBackBudget) {
        break;
      }
      back_scanned += cost;
      next.clear();
      for (std::size_t i = back_begin; i < back_end; ++i) {
        const std::uint32_t w = members[back_order[i]];
        for (std::uint32_t e = graph.back_begin[w]; e != graph.back_end[w]; ++e) {
          const std::uint32_t y = graph.back_from[e];
          if (back_seen.mark(y)) {
            toward[y] = {w, graph.back_dependency[e]};
            next.push_back(y);
          }
        }
      }
      back_begin = back_end;
      for (std::uint32_t y : next) {
        back_order.push_back(y);
        if (seen.test(y) && depth[y] + steps < meet_length) {
          meet = y;
          meet_length = depth[y] + steps;
        }
        if (trees.steps_from_root(members[y]) + steps < entry_length) {
          entry = y;
          entry_length = trees.steps_from_root(members[y]) + steps;
        }
      }
    }
    // The way from the root (or the meeting place) on to the source.
    tail.clear();
    const std::uint32_t joint = meet != kNoNode ? meet : entry;
    for (std::uint32_t y = joint; y != at(q.source);) {
      const RootTrees::Step step = toward[y];
      tail.push_back({step.node, types_of(members[y], step.dependency)});
      y = at(step.node);
    }
    cycle.assign(1, first_step(q));
    position[at(target)] = 0;
    // Adds a step, cutting out the loop back to a node already on the cycle; true once the
    // source is reached.
    auto add = [&](const FoundStep& step) {
      const std::uint32_t p = at(step.node);
      if (position[p] != kNoNode) {
        for (std::size_t i = position[p] + 1; i < cycle.size(); ++i) {
          position[at(cycle[i].node)] = kNoNode;
        }
        cycle.resize(position[p] + 1);
        return false;
      }
      position[p] = static_cast<std::uint32_t>(cycle.size());
      cycle.push_back(step);
      return step.node == q.source;
    };
    bool reached = false;
    if (meet != kNoNode) {
      std::vector<FoundStep> ahead;
      steps_to(meet, ahead);
      for (std::size_t i = 0; !reached && i < ahead.size(); ++i) {
        reached = add(ahead[i]);
      }
    } else {
      for (std::size_t i = 0; !reached && i < way.size(); ++i) {
        reached = add(way[i]);
      }
      std::vector<FoundStep> from_root;
      for (std::uint32_t w = members[entry]; w != root;) {
        const RootTrees::Step step = trees.from_root(w);
        from_root.push_back({w, types_of(step.node, step.dependency)});
        w = step.node;
      }
      for (std::size_t i = from_root.size(); !reached && i > 0; --i) {
        reached = add(from_root[i - 1]);
      }
    }
    for (std::size_t i = 0; !reached && i < tail.size(); ++i) {
      reached = add(tail[i]);
    }
    AW_CHECK(reached);
    for (const FoundStep& step : cycle) {
      position[at(step.node)] = kNoNode;
    }
    answers[q.answer] = maker.make(cycle);
  }
}

}  // namespace

namespace {

// all_dependency_cycles over `count` modules read through `read`: `read.name(m)` is the
// module's name, `read.dependencies(m)` its dependency count (nullopt when it has no list) and
// `read.target(m, d)` the name its dependency d names.
template <class Read>
std::vector<std::vector<model::StepPath>> cycles_of_modules(const IndexedModuleGraph& index,
                                                            std::size_t count,
                                                            const Read& read) {
  // Per dependency: the query it asks (an index into `queries`), or none.
  constexpr std::size_t kNone = SIZE_MAX;
  struct ModuleQueries {
    bool in_cycle = false;
    std::vector<std::size_t> slot;  // per dependency, a position in `asked`, or kNone
    std::vector<CycleQuery> asked;
  };
  std::vector<ModuleQueries> per_module(count);
  parallel_over(count, [&](std::size_t m) {
    ModuleQueries& out = per_module[m];
    const auto name = read.name(m);
    const std::optional<std::size_t> deps = read.dependencies(m);
    if (!deps || !is_in_cycle(index, name)) {
      return;
    }
    out.in_cycle = true;
    const std::uint32_t source = index.node_of(name);
    const IndexedNode& node = index.nodes[source];
    // The first dependency of the source by name.
    std::unordered_map<std::string_view, std::uint32_t> first_by_name;
    for (std::uint32_t i = 0; i < node.dependencies.size(); ++i) {
      first_by_name.try_emplace(node.dependencies[i].name, i);
    }
    out.slot.assign(*deps, kNone);
    for (std::size_t d = 0; d < *deps; ++d) {
      const auto to = read.target(m, d);
      auto it = first_by_name.find(to);
      if (it == first_by_name.end()) {
        continue;
      }
      std::uint32_t target = index.edges[source][it->second];
      if (target == kNoNode || index.component_of[target] != index.component_of[source]) {
        continue;
      }
      out.slot[d] = out.asked.size();
      out.asked.push_back({target, source, it->second, 0});
    }
  });

  // A graph without a cycle asks nothing, and the tables that answer questions are not made.
  if (std::none_of(per_module.begin(), per_module.end(),
                   [](const ModuleQueries& mq) { return mq.in_cycle; })) {
    return std::vector<std::vector<model::StepPath>>(count);
  }
  // The distinct questions, grouped by target. A question a run answers brings the run's own.
  const PathMaker maker(index);
  const ComponentEdges component_edges(index);
  const ChainRuns runs(index, maker);
  std::vector<CycleQuery> queries;
  for (const ModuleQueries& mq : per_module) {
    queries.insert(queries.end(), mq.asked.begin(), mq.asked.end());
  }
  const std::size_t asked_count = queries.size();
  std::vector<std::uint8_t> run_asked(index.nodes.size(), 0);  // by the run's first link
  for (std::size_t q = 0; q < asked_count; ++q) {
    const CycleQuery& asked = queries[q];
    if (runs.answered_by_run(asked.source, asked.target) &&
        run_asked[runs.run_source(asked.source)] == 0) {
      run_asked[runs.run_source(asked.source)] = 1;
      const std::uint32_t source = runs.run_source(asked.source);
      const std::uint32_t target = runs.run_target(asked.source);
      const auto& edges = index.edges[source];
      const auto first =
          static_cast<std::uint32_t>(std::find(edges.begin(), edges.end(), target) - edges.begin());
      queries.push_back({target, source, first, 0});
    }
  }
  std::sort(queries.begin(), queries.end(), [](const CycleQuery& a, const CycleQuery& b) {
    return a.target != b.target ? a.target < b.target : a.source < b.source;
  });
  queries.erase(std::unique(queries.begin(), queries.end(),
                            [](const CycleQuery& a, const CycleQuery& b) {
                              return a.target == b.target && a.source == b.source;
                            }),
                queries.end());
  for (std::size_t q = 0; q < queries.size(); ++q) {
    queries[q].answer = q;
  }
  std::vector<std::size_t> group_begin;
  for (std::size_t q = 0; q < queries.size(); ++q) {
    if (q == 0 || queries[q].target != queries[q - 1].target) {
      group_begin.push_back(q);
    }
  }
  group_begin.push_back(queries.size());

  std::vector<model::StepPath> answers(queries.size());
  auto group_of = [&](std::size_t g) {
    return std::span<const CycleQuery>(queries.data() + group_begin[g],
                                       group_begin[g + 1] - group_begin[g]);
  };
  // The groups that need a search, batched by component, up to 64 searches run together.
  std::vector<std::size_t> to_search;
  for (std::size_t g = 0; g + 1 < group_begin.size(); ++g) {
    std::span<const CycleQuery> group = group_of(g);
    if (group.size() == 1 && runs.answered_by_run(group.front().source, group.front().target)) {
      continue;  // read off its run's cycle below
    }
    if (maker.in_ring(group.front().target)) {
      // The one way round a ring: no search needed.
      for (const CycleQuery& q : group) {
        answers[q.answer] = maker.ring_cycle(q.target);
      }
      continue;
    }
    to_search.push_back(g);
  }
  const RootTrees trees(index, component_edges);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, to_search.size(), 1),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        search_cycles_from_target(index, component_edges, maker, trees,
                                                  group_of(to_search[i]), answers);
                      }
                    });

  // The searches round a component with few choices find the same long cycles again and again,
  // each begun at its own step: those are kept once.
  std::vector<std::size_t> searched;
  for (std::size_t q = 0; q < queries.size(); ++q) {
    if (!maker.in_ring(queries[q].target) &&
        !runs.answered_by_run(queries[q].source, queries[q].target)) {
      searched.push_back(q);
    }
  }
  model::share_cycle_rotations(answers, searched, 64);

  auto answer_of = [&](std::uint32_t target, std::uint32_t source) -> const model::StepPath& {
    auto it =
        std::lower_bound(queries.begin(), queries.end(), std::pair(target, source),
                         [](const CycleQuery& q, std::pair<std::uint32_t, std::uint32_t> k) {
                           return q.target != k.first ? q.target < k.first : q.source < k.second;
                         });
    return answers[it->answer];
  };
  parallel_over(queries.size(), [&](std::size_t q) {
    const CycleQuery& asked = queries[q];
    if (!runs.answered_by_run(asked.source, asked.target)) {
      return;
    }
    const model::StepPath& run =
        answer_of(runs.run_target(asked.source), runs.run_source(asked.source));
    answers[q] = run.empty() ? maker.make(cycle_steps(index, asked.source, asked.first))
                             : run.rotated(runs.rotation(asked.source));
  });
  std::vector<std::vector<model::StepPath>> results(count);
  parallel_over(count, [&](std::size_t m) {
    ModuleQueries& mq = per_module[m];
    if (!mq.in_cycle) {
      return;
    }
    std::vector<model::StepPath>& cycles = results[m];
    cycles.resize(mq.slot.size());
    for (std::size_t d = 0; d < mq.slot.size(); ++d) {
      if (mq.slot[d] != kNone) {
        const CycleQuery& q = mq.asked[mq.slot[d]];
        cycles[d] = answer_of(q.target, q.source);
      }
    }
  });
  return results;
}

}  // namespace

std::vector<std::vector<model::StepPath>> all_dependency_cycles(
    const IndexedModuleGraph& index,
    const JsonArray& modules,
    std::string_view attribute,
    std::string_view dependency_attribute) {
  struct Read {
    const JsonArray& modules;
    std::string_view attribute;
    std::string_view dependency_attribute;
    std::string name(std::size_t m) const { return get_json_property_text(modules[m], attribute); }
    std::optional<std::size_t> dependencies(std::size_t m) const {
      const JsonArray* deps = json_array_property(modules[m], "dependencies");
      return deps == nullptr ? std::nullopt : std::optional<std::size_t>(deps->size());
    }
    std::string target(std::size_t m, std::size_t d) const {
      return get_json_property_text((*json_array_property(modules[m], "dependencies"))[d],
                                    dependency_attribute);
    }
  };
  return cycles_of_modules(index, modules.size(), Read{modules, attribute, dependency_attribute});
}

std::vector<std::vector<model::StepPath>> all_record_cycles(
    const IndexedModuleGraph& index, const std::vector<model::Module>& modules) {
  struct Read {
    const std::vector<model::Module>& modules;
    std::string_view name(std::size_t m) const { return modules[m].source; }
    std::optional<std::size_t> dependencies(std::size_t m) const {
      return modules[m].dependencies.size();
    }
    std::string_view target(std::size_t m, std::size_t d) const {
      return modules[m].dependencies[d].resolved;
    }
  };
  return cycles_of_modules(index, modules.size(), Read{modules});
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
