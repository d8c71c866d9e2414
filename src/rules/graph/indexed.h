// The module-graph index: node numbers for the module values, target numbers for their
// dependencies and strongly connected components, with the queries that follow dependencies
// (cycles, paths, reachability, transitive dependents and dependencies).
//
// Every walk is iterative and keeps its visited marks in per-thread arrays stamped with an
// epoch, so a query costs what it explores rather than the size of the graph.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/module.h"
#include "model/step_path.h"
#include "rules/graph/text_numbering.h"
#include "rules/graph/view.h"
#include "rules/pattern_cache.h"

namespace aw::rules {

inline constexpr std::uint32_t kNoNode = TextNumbering::kNone;

struct IndexedDependency {
  // The dependency's truthy `name`, else the text of its `resolved`: inside the module values
  // when that is a string there and no filter renames it, else in the node's own copies (and
  // always there after detach_graph_index).
  std::string_view name;
  // The dependency's `dependencyTypes`, inside the module values (or the index's own copy
  // after detach_graph_index); nullptr stands for an empty list.
  const JsonValue* dependency_types = nullptr;
};

struct IndexedNode {
  std::vector<IndexedDependency> dependencies;
  std::vector<std::string> dependents;  // the string items of the module's `dependents`
  // The names of dependencies that the values do not hold as they are; each stays where it is
  // when the node moves.
  std::vector<std::unique_ptr<std::string>> owned_names;

  std::string_view own(std::string name) {
    owned_names.push_back(std::make_unique<std::string>(std::move(name)));
    return *owned_names.back();
  }
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

// The edge test, redirects and chain limit of a rule's graph filter, as the filtered index
// applies them. Empty functions leave every edge in and every name unchanged.
struct GraphIndexFilter {
  // True when the edge from the named module along the dependency value is left out.
  std::function<bool(std::string_view from, const JsonValue& dependency)> is_edge_ignored;
  // The redirected target name.
  std::function<std::string(std::string_view target)> redirect;
  enum class ChainsThrough : std::uint8_t { kUnset, kRefused, kPattern };
  ChainsThrough chains_through_state = ChainsThrough::kUnset;
  PatternHandle chains_through;  // set with kPattern
};

// Read-only once built; shared by many threads at once. Each query keeps its own marks.
struct IndexedModuleGraph {
  // Each node's name: inside the module values (see IndexNames), else in `name_copies`.
  std::vector<std::string_view> names;
  std::deque<std::string> name_copies;
  std::vector<IndexedNode> nodes;
  std::vector<std::uint32_t> component_of;
  std::vector<std::uint32_t> component_size;
  // A node's place among the nodes of its component (0 to the component's size - 1), so that a
  // walk that keeps to one component marks its nodes in room of that component's size.
  std::vector<std::uint32_t> component_position;
  std::vector<std::vector<std::uint32_t>> edges;  // per node, parallel to its dependencies
  std::vector<std::uint8_t> follow_stop;          // empty unless filtered
  // Each node's number by its name, over `names`.
  TextNumbering by_name;
  // The node numbers of each node's dependents that are nodes, in list order.
  std::vector<std::vector<std::uint32_t>> dependent_nodes;
  // Copies of the dependency types once detached.
  std::vector<JsonValue> owned_types;
  // The dependency types of an index made from records, as values: one for each different list.
  std::vector<JsonValue> record_types;
  // `edges` laid out in one array for the walks: node v's targets are
  // flat_edges[flat_begin[v] .. flat_begin[v + 1]).
  std::vector<std::uint32_t> flat_begin;
  std::vector<std::uint32_t> flat_edges;

  std::uint32_t node_of(std::string_view name) const { return by_name.find(name); }
  bool stops_at(std::uint32_t node) const {
    return node < follow_stop.size() && follow_stop[node] != 0;
  }
};

// Whether an index lists each node's dependents (`IndexedNode::dependents`, `dependent_nodes`):
// the walks that follow only dependencies do without them.
enum class IndexDependents : std::uint8_t { kNo, kYes };
// Whether the index views the modules' names inside their values, which must then not change at
// all while it refers to them, or holds copies, so that a module's own members may change.
enum class IndexNames : std::uint8_t { kCopied, kViewed };

// The index of the module values under the attribute ("source" for modules, "name" for folders
// and projects). The values must stay unchanged while the index refers to them: the index
// points into the dependency values, so changing a module's own members is fine.
IndexedModuleGraph build_graph_index(const JsonArray& modules,
                                     std::string_view attribute,
                                     IndexDependents dependents = IndexDependents::kYes,
                                     IndexNames names = IndexNames::kCopied);
// The index over "source" with the filter's ignored edges left out, targets redirected and a
// follow_stop mask from its chain limit.
// The same index made from the records themselves, by `source` and `resolved`, for the cycle
// search: only the dependencies within a component hold their types (as values of the index's
// own). The records must stay unchanged while it refers to them.
IndexedModuleGraph build_record_graph_index(const std::vector<model::Module>& modules);
IndexedModuleGraph build_filtered_graph_index(const JsonArray& modules,
                                              const GraphIndexFilter& filter,
                                              IndexDependents dependents = IndexDependents::kYes);
// Makes the index own every value it referred to, so the module values may change afterwards.
void detach_graph_index(IndexedModuleGraph& index);
// Frees the index's per-node lists on the pool (half a million names for a large graph) and
// leaves it empty.
void release_graph_index(IndexedModuleGraph& index);

// Tarjan's algorithm with an explicit stack; components are numbered in completion order.
std::vector<std::uint32_t> find_strongly_connected_components(
    const std::vector<std::vector<std::uint32_t>>& edges);

bool is_in_cycle(const IndexedModuleGraph& index, std::string_view name);
// The same for a node of the index.
bool is_node_in_cycle(const IndexedModuleGraph& index, std::uint32_t node);
bool in_same_component(const IndexedModuleGraph& index, std::string_view a, std::string_view b);

// A cycle entry: {"name": name, "dependencyTypes": copy of types}.
JsonValue cycle_entry(std::string_view name, const JsonValue* dependency_types);

// The cycle that the dependency from -> to closes, from its target back to its source along a
// shortest way (breadth-first, each level in node order: a node's parent is the lowest-numbered
// node one step nearer the target); empty when it closes none. Every dependency whose ends share
// a strongly connected component closes one.
JsonArray getCycle(const IndexedModuleGraph& index, std::string_view from, std::string_view to);
// A shortest path from `from` to `to` (from itself not listed), found breadth-first with the
// parents getCycle takes; a flagged node ends a path but is not passed through, and a name
// outside the index ends one at the first node that depends on it. Empty if none.
JsonArray getPath(const IndexedModuleGraph& index, std::string_view from, std::string_view to);
// One flag per node: reached from the named node (which is flagged only when on a cycle).
std::vector<std::uint8_t> reachable_nodes(const IndexedModuleGraph& index, std::string_view name);

// Names in first-visit, depth-first order, the start first; max_depth 0 means no limit.
std::vector<std::string> findTransitiveDependents(const IndexedModuleGraph& index,
                                                  std::string_view name,
                                                  std::uint32_t max_depth);
std::vector<std::string> findTransitiveDependencies(const IndexedModuleGraph& index,
                                                    std::string_view name,
                                                    std::uint32_t max_depth);

// One cycle per dependency of a module on a cycle (getCycle to the dependency attribute's
// text), or an empty list.
std::vector<JsonArray> module_dependency_cycles(const IndexedModuleGraph& index,
                                                const JsonValue& module,
                                                std::string_view attribute,
                                                std::string_view dependency_attribute);

// module_dependency_cycles for every module value at once, in time in proportion to the edges
// of the components: the questions that share a target share one breadth-first search from it,
// bounded, which answers every source it reaches as module_dependency_cycles does (so a small
// component gets the same cycles); a source it does not reach searches back, bounded, to meet
// it, or else takes a way through one of its component's roots. Every cycle passes through its
// dependency and no node twice. Each cycle is a step path over one table shared by all of them;
// on a component that is a simple ring every cycle is a rotation of the ring's one list, found
// without a search, and in a run of single steps between the nodes with a choice every
// dependency but the first closes the first one's cycle begun at its own step. Long cycles
// found twice are held once.
std::vector<std::vector<model::StepPath>> all_dependency_cycles(
    const IndexedModuleGraph& index,
    const JsonArray& modules,
    std::string_view attribute,
    std::string_view dependency_attribute);

// all_dependency_cycles of the records an index was made from by build_record_graph_index.
std::vector<std::vector<model::StepPath>> all_record_cycles(
    const IndexedModuleGraph& index, const std::vector<model::Module>& modules);

// all_dependency_cycles of an index whose nodes are the modules in order, each holding its
// dependencies in order, for the dependencies `asked` lists (per node, positions ascending): the
// cycle of each as the index's edges lead, empty for the rest. Each answer is the one it gets
// when every dependency is asked.
std::vector<std::vector<model::StepPath>> all_node_cycles(
    const IndexedModuleGraph& index, const std::vector<std::vector<std::uint32_t>>& asked);

// Every path that getPath would give from one node, found by a single breadth-first walk:
// its tree. path_to(u) equals getPath(from, names[u]) for every node u.
class PathTree {
 public:
  PathTree(const IndexedModuleGraph& index, std::uint32_t from);
  // True when getPath from the start to the node is not empty.
  bool reaches(std::uint32_t node) const { return parent_[node].node != kNoNode; }
  JsonArray path_to(std::uint32_t node) const;
  // The flags of the reached nodes (the start only when the walk comes back to it is not
  // recorded: the start is never a path's end).
  std::vector<std::uint8_t> take_flags();
  // The start, then the nodes reached, level by level in node order.
  const std::vector<std::uint32_t>& order() const { return order_; }

 private:
  struct Step {
    std::uint32_t node = kNoNode;  // the node whose dependency led here
    std::uint32_t dependency = 0;
  };
  const IndexedModuleGraph& index_;
  std::uint32_t from_;
  std::vector<Step> parent_;
  std::vector<std::uint32_t> order_;
};

// The union of the transitive walks over dependencies (or dependents) without a depth limit,
// from every listed node at once: one flag per node.
std::vector<std::uint8_t> reach_all_dependencies(const IndexedModuleGraph& index,
                                                 const std::vector<std::uint32_t>& starts);
std::vector<std::uint8_t> reach_all_dependents(const IndexedModuleGraph& index,
                                               const std::vector<std::uint32_t>& starts);

}  // namespace aw::rules
