// The cycles pass: a cycle for every dependency inside a strongly connected component, found by
// bounded searches shared by the dependencies of one target, and held as step paths over one
// shared table.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "model/step_path.h"
#include "rules/graph/indexed.h"
#include "rules/graph/internal/cycle_search.h"
#include "rules/graph/view.h"

namespace aw::rules {

using graph_internal::cycle_steps;
using graph_internal::FoundStep;
using graph_internal::parallel_over;

namespace {

// A step of a cycle the search finds: the node's place in its component and the number of the
// type list of the dependency into it.
struct SearchStep {
  std::uint32_t place;
  std::uint32_t types;
};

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
    edge_begin_.assign(n + 1, 0);
    for (std::uint32_t v = 0; v < n; ++v) {
      edge_begin_[v + 1] = edge_begin_[v] + static_cast<std::uint32_t>(index.edges[v].size());
    }
    edge_types_.assign(edge_begin_[n], kNoNode);
    model::StepTableBuilder types;
    // Most dependencies hold a list of their own, but there are few different lists: the lists
    // of words numbered so far are compared first, before the builder writes one out to tell.
    std::vector<std::pair<const JsonArray*, std::uint32_t>> word_lists;
    const JsonValue none = JsonValue(JsonArray{});
    auto same_words = [](const JsonArray& a, const JsonArray& b) {
      return std::equal(
          a.begin(), a.end(), b.begin(), b.end(),
          [](const JsonValue& x, const JsonValue& y) { return x.as_string() == y.as_string(); });
    };
    auto number_of = [&](const JsonValue* list) {
      const JsonValue& value = list != nullptr ? *list : none;
      const JsonArray* words = value.is_array() ? &value.as_array() : nullptr;
      const bool plain =
          words != nullptr && std::all_of(words->begin(), words->end(),
                                          [](const JsonValue& word) { return word.is_string(); });
      if (plain) {
        for (const auto& [known, number] : word_lists) {
          if (same_words(*known, *words)) {
            return number;
          }
        }
      }
      const std::uint32_t number = types.types(value);
      if (plain && word_lists.size() < 64) {
        word_lists.emplace_back(words, number);
      }
      return number;
    };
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
        auto known = types_of_.find(list);
        if (known == types_of_.end()) {
          known = types_of_.emplace(list, number_of(list)).first;
        }
        edge_types_[edge_begin_[v] + i] = known->second;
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
  // The number of the node's name in the table, or kNoNode for a node on no cycle.
  std::uint32_t name_number(std::uint32_t node) const { return name_of_[node]; }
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
  // The same for steps by place that carry the number of their type list (`types_of`), given
  // the numbers of the names of their component's places.
  model::StepPath make(const std::vector<SearchStep>& steps, const std::uint32_t* names) const {
    auto list = std::make_shared<model::StepList>();
    list->table = table_;
    list->steps.reserve(steps.size());
    for (const SearchStep& step : steps) {
      AW_CHECK(names[step.place] != kNoNode);
      list->steps.push_back({names[step.place], step.types});
    }
    const auto length = static_cast<std::uint32_t>(list->steps.size());
    return model::StepPath(std::move(list), 0, length);
  }
  // The number in the table of the type list of the node's dependency at `dependency`, which
  // stays inside the node's component.
  std::uint32_t types_of(std::uint32_t node, std::uint32_t dependency) const {
    return edge_types_[edge_begin_[node] + dependency];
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
  std::vector<std::uint32_t> edge_begin_;  // per node: its dependencies in `edge_types_`
  std::vector<std::uint32_t> edge_types_;  // per dependency inside a component: its type list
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
// component's nodes in node order (a node's place in its component is its rank there), and by
// that order each one's edges in dependency order with their targets by place, so that a search
// touches only small arrays of its own component.
struct ComponentEdges {
  struct Range {
    std::uint32_t begin;
    std::uint32_t end;
    std::uint32_t size() const { return end - begin; }
  };
  // The edge lists of one component's places, from where each place's list begins.
  struct Lists {
    const std::uint32_t* begin;
    Range operator[](std::uint32_t place) const { return {begin[place], begin[place + 1]}; }
  };

  std::vector<std::uint32_t> member_begin;  // per component: its first node in `members`
  std::vector<std::uint32_t> members;
  std::vector<std::uint32_t> names;      // laid out as `members`: the number of each one's name
  std::vector<std::uint32_t> out_begin;  // laid out as `members`: its edges in `to`, `to_types`
  std::vector<std::uint32_t> to;         // the target's place in the component
  std::vector<std::uint32_t> to_types;   // the number of the edge's type list
  // The same edges by target: laid out as `members`, each one's dependents in the component in
  // ascending order, each with the type list of its first dependency on it.
  std::vector<std::uint32_t> in_begin;
  std::vector<std::uint32_t> back_from;  // the dependent's place in the component
  std::vector<std::uint32_t> back_types;

  ComponentEdges(const IndexedModuleGraph& index, const PathMaker& maker) {
    const std::size_t n = index.nodes.size();
    member_begin.assign(n + 1, 0);
    for (std::uint32_t v = 0; v < n; ++v) {
      ++member_begin[index.component_of[v] + 1];
    }
    for (std::size_t c = 0; c < n; ++c) {
      member_begin[c + 1] += member_begin[c];
    }
    members.resize(n);
    names.resize(n);
    for (std::uint32_t v = 0; v < n; ++v) {
      const std::uint32_t slot = member_begin[index.component_of[v]] + index.component_position[v];
      members[slot] = v;
      names[slot] = maker.name_number(v);
    }
    out_begin.assign(n + 1, 0);
    for (std::uint32_t slot = 0; slot < n; ++slot) {
      out_begin[slot] = static_cast<std::uint32_t>(to.size());
      const std::uint32_t v = members[slot];
      const std::uint32_t c = index.component_of[v];
      if (index.component_size[c] < 2) {
        continue;
      }
      const auto& edges = index.edges[v];
      for (std::uint32_t i = 0; i < edges.size(); ++i) {
        const std::uint32_t w = edges[i];
        if (w != kNoNode && index.component_of[w] == c) {
          to.push_back(index.component_position[w]);
          to_types.push_back(maker.types_of(v, i));
        }
      }
    }
    out_begin[n] = static_cast<std::uint32_t>(to.size());
    // Each node's dependents: a dependent with several dependencies on the node is listed once,
    // by the first.
    std::vector<std::uint32_t> count(n + 1, 0);
    for (std::uint32_t c = 0; c < n; ++c) {
      const std::uint32_t base = member_begin[c];
      for (std::uint32_t slot = base; slot < member_begin[c + 1]; ++slot) {
        for (std::uint32_t e = out_begin[slot]; e != out_begin[slot + 1]; ++e) {
          ++count[base + to[e] + 1];
        }
      }
    }
    for (std::size_t slot = 0; slot < n; ++slot) {
      count[slot + 1] += count[slot];
    }
    back_from.resize(to.size());
    back_types.resize(to.size());
    std::vector<std::uint32_t> fill(count.begin(), count.end() - 1);
    for (std::uint32_t c = 0; c < n; ++c) {
      const std::uint32_t base = member_begin[c];
      // Ascending, so each list is in ascending order.
      for (std::uint32_t slot = base; slot < member_begin[c + 1]; ++slot) {
        const std::uint32_t place = slot - base;
        for (std::uint32_t e = out_begin[slot]; e != out_begin[slot + 1]; ++e) {
          const std::uint32_t w = base + to[e];
          const std::uint32_t at = fill[w];
          if (at > count[w] && back_from[at - 1] == place) {
            continue;  // a later dependency on w: the first one stands
          }
          back_from[at] = place;
          back_types[at] = to_types[e];
          ++fill[w];
        }
      }
    }
    // The lists are packed: each ends where it was filled to, and the next begins there.
    in_begin.assign(n + 1, 0);
    std::vector<std::uint32_t> packed_from;
    std::vector<std::uint32_t> packed_types;
    packed_from.reserve(to.size());
    packed_types.reserve(to.size());
    for (std::uint32_t slot = 0; slot < n; ++slot) {
      in_begin[slot] = static_cast<std::uint32_t>(packed_from.size());
      packed_from.insert(packed_from.end(), back_from.begin() + count[slot],
                         back_from.begin() + fill[slot]);
      packed_types.insert(packed_types.end(), back_types.begin() + count[slot],
                          back_types.begin() + fill[slot]);
    }
    in_begin[n] = static_cast<std::uint32_t>(packed_from.size());
    back_from = std::move(packed_from);
    back_types = std::move(packed_types);
  }

  // The lists of component c's places.
  Lists out_of(std::uint32_t c) const { return {out_begin.data() + member_begin[c]}; }
  Lists in_of(std::uint32_t c) const { return {in_begin.data() + member_begin[c]}; }
};

// Each component's shortest-path trees to and from a few roots, for the ways back that the
// bounded searches do not find: every node has a way to each root and each root a way to every
// node, so every dependency inside the component closes a cycle through a root without a search
// of its own. The roots are the nodes with the most dependencies and dependents inside their
// component (the lowest-numbered first among ties), so that the ways through them are short.
// Every tree is grown breadth-first; each node steps to the lowest-numbered node one step nearer
// its root, as walking each level in ascending node order would give.
constexpr std::uint32_t kRoots = 8;
class RootTrees {
 public:
  // A step of a tree between two places of a component: the place on the other end and the
  // number of the type list of the dependency between them.
  struct Step {
    std::uint32_t place = kNoNode;
    std::uint32_t types = 0;
  };

  RootTrees(const IndexedModuleGraph& index, const ComponentEdges& graph) {
    const std::size_t n = index.nodes.size();
    roots_.assign(n * kRoots, kNoNode);
    std::vector<std::uint32_t> degree(n, 0);
    for (std::uint32_t c = 0; c < n; ++c) {
      const std::uint32_t base = graph.member_begin[c];
      for (std::uint32_t slot = base; slot < graph.member_begin[c + 1]; ++slot) {
        degree[graph.members[slot]] += graph.out_begin[slot + 1] - graph.out_begin[slot];
        for (std::uint32_t e = graph.out_begin[slot]; e != graph.out_begin[slot + 1]; ++e) {
          ++degree[graph.members[base + graph.to[e]]];
        }
      }
    }
    std::vector<std::uint32_t> ranked;
    for (std::uint32_t c = 0; c < n; ++c) {
      const std::uint32_t size = graph.member_begin[c + 1] - graph.member_begin[c];
      if (size < 2) {
        continue;
      }
      ranked.assign(graph.members.begin() + graph.member_begin[c],
                    graph.members.begin() + graph.member_begin[c + 1]);
      const std::size_t count = std::min<std::size_t>(kRoots, size);
      std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(count),
                        ranked.end(), [&](std::uint32_t x, std::uint32_t y) {
                          return degree[x] != degree[y] ? degree[x] > degree[y] : x < y;
                        });
      std::copy(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(count),
                roots_.begin() + static_cast<std::ptrdiff_t>(c * kRoots));
    }
    steps_to_root_.assign(n * kRoots, 0);
    steps_from_root_.assign(n * kRoots, 0);
    // One root's trees while they grow, by place in the root's component, in lists of their own
    // that stay in cache; laid out beside the other roots' once grown. A place's step names the
    // place one step nearer the root; places are in node order, so the lowest place is the
    // lowest-numbered node.
    constexpr std::uint32_t kUnreached = UINT32_MAX;
    std::vector<std::uint32_t> steps_at;  // by place: its steps from or to the root
    std::vector<Step> step_at;            // by place
    std::vector<std::uint32_t> level;
    std::vector<std::uint32_t> next;
    using Range = ComponentEdges::Range;
    // Grows one tree breadth-first from the root's place along `edges_of(place)`, whose edges
    // lead to `place_at(e)` by a dependency with the type list `types_at(e)`.
    auto grow = [&](std::uint32_t root, std::uint32_t size, auto&& edges_of, auto&& place_at,
                    auto&& types_at) {
      steps_at.assign(size, kUnreached);
      step_at.resize(size);
      steps_at[root] = 0;
      step_at[root] = {};
      level.assign(1, root);
      for (std::uint32_t steps = 1; !level.empty(); ++steps) {
        next.clear();
        for (std::uint32_t p : level) {
          const Range edges = edges_of(p);
          for (std::uint32_t e = edges.begin; e != edges.end; ++e) {
            const std::uint32_t w = place_at(e);
            if (steps_at[w] == kUnreached) {
              steps_at[w] = steps;
              step_at[w] = {p, types_at(e)};
              next.push_back(w);
            } else if (steps_at[w] == steps && p < step_at[w].place) {
              step_at[w] = {p, types_at(e)};
            }
          }
        }
        level.swap(next);
      }
    };
    for (std::uint32_t k = 0; k < kRoots; ++k) {
      to_root_[k].assign(n, {});
      from_root_[k].assign(n, {});
      for (std::uint32_t c = 0; c < n; ++c) {
        const std::uint32_t r = roots_[c * kRoots + k];
        if (r == kNoNode) {
          continue;
        }
        const std::uint32_t base = graph.member_begin[c];
        const std::uint32_t size = graph.member_begin[c + 1] - base;
        const std::uint32_t* members = graph.members.data() + base;
        const std::uint32_t root = index.component_position[r];
        // Lays the grown tree out as `members`, and its lengths by node.
        auto lay_out = [&](std::vector<Step>& steps_by_slot, std::vector<std::uint32_t>& lengths) {
          std::copy(step_at.begin(), step_at.begin() + size, steps_by_slot.begin() + base);
          steps_by_slot[base + root] = {};
          for (std::uint32_t p = 0; p < size; ++p) {
            lengths[std::size_t{members[p]} * kRoots + k] = steps_at[p];
          }
        };
        grow(
            root, size, [&](std::uint32_t p) { return graph.out_of(c)[p]; },
            [&](std::uint32_t e) { return graph.to[e]; },
            [&](std::uint32_t e) { return graph.to_types[e]; });
        lay_out(from_root_[k], steps_from_root_);
        // Towards the root along the dependents: a node steps to the lowest-numbered node one
        // step nearer the root, by its first dependency on it.
        grow(
            root, size, [&](std::uint32_t p) { return graph.in_of(c)[p]; },
            [&](std::uint32_t e) { return graph.back_from[e]; },
            [&](std::uint32_t e) { return graph.back_types[e]; });
        lay_out(to_root_[k], steps_to_root_);
      }
    }
  }

  // The node's component's root k, or kNoNode when the component has fewer.
  std::uint32_t root(const IndexedModuleGraph& index, std::uint32_t node, std::uint32_t k) const {
    return roots_[index.component_of[node] * kRoots + k];
  }
  // The next place on the way to root k from the place in slot `slot` of `members`, and the
  // types of the dependency taken.
  Step to_root(std::uint32_t k, std::uint32_t slot) const { return to_root_[k][slot]; }
  // The place before this one on the way from root k, and the types of its dependency taken.
  Step from_root(std::uint32_t k, std::uint32_t slot) const { return from_root_[k][slot]; }
  // The lengths of the node's ways to and from each root, side by side for a loop over the roots.
  const std::uint32_t* steps_to_roots(std::uint32_t node) const {
    return steps_to_root_.data() + std::size_t{node} * kRoots;
  }
  const std::uint32_t* steps_from_roots(std::uint32_t node) const {
    return steps_from_root_.data() + std::size_t{node} * kRoots;
  }

 private:
  std::vector<std::uint32_t> roots_;               // kRoots per component
  std::array<std::vector<Step>, kRoots> to_root_;  // laid out as `members`
  std::array<std::vector<Step>, kRoots> from_root_;
  std::vector<std::uint32_t> steps_to_root_;  // kRoots per node
  std::vector<std::uint32_t> steps_from_root_;
};

// A set of places in one bit each, emptied by taking out the places put in.
class PlaceBits {
 public:
  void reserve(std::size_t size) {
    if (words_.size() * 64 < size) {
      words_.resize((size + 63) / 64, 0);
    }
  }
  bool test(std::uint32_t place) const { return (words_[place >> 6] >> (place & 63) & 1) != 0; }
  // True when the place was not in the set yet.
  bool insert(std::uint32_t place) {
    std::uint64_t& word = words_[place >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (place & 63);
    if ((word & bit) != 0) {
      return false;
    }
    word |= bit;
    return true;
  }
  void erase(std::uint32_t place) { words_[place >> 6] &= ~(std::uint64_t{1} << (place & 63)); }

 private:
  std::vector<std::uint64_t> words_;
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
// the target to that node and on to the source, the first met on the shortest such level (all
// of them close cycles of one length). A source whose search uses its budget first goes through
// one of its component's roots: from the target to the root and from the root to the source,
// by the root that makes this shortest (no node either search passed makes it shorter). Loops
// are cut out, so a cycle never passes a node twice. Every search is bounded, so the cost is in
// proportion to the component's edges, not to their number times its size.
void search_cycles_from_target(const IndexedModuleGraph& index,
                               const ComponentEdges& graph,
                               const PathMaker& maker,
                               const RootTrees& trees,
                               std::span<const CycleQuery> group,
                               std::vector<model::StepPath>& answers) {
  using Range = ComponentEdges::Range;
  const std::uint32_t target = group.front().target;
  const std::uint32_t component = index.component_of[target];
  const std::size_t size = index.component_size[component];
  const ComponentEdges::Lists out_of = graph.out_of(component);  // by place
  const ComponentEdges::Lists in_of = graph.in_of(component);
  const std::uint32_t* names = graph.names.data() + graph.member_begin[component];
  auto at = [&](std::uint32_t node) { return index.component_position[node]; };
  const std::uint32_t target_place = at(target);
  auto first_step = [&](const CycleQuery& q) -> SearchStep {
    return {target_place, maker.types_of(q.source, q.first)};
  };
  // Where each place reached by the target's search was reached from: the place before and
  // that place's first edge to it, whose type list the step carries.
  struct Reach {
    std::uint32_t edge;
    std::uint32_t parent;
  };
  thread_local std::vector<Reach> reach;  // by place
  // The places the target's search reached, those on its level being grown, and those the
  // search back from a source passed: sets of one bit a place, so that the steps of both
  // searches test them in the nearest cache. Each is emptied again place by place.
  thread_local PlaceBits reached;
  thread_local PlaceBits fresh;
  thread_local PlaceBits passed;
  thread_local std::vector<std::uint32_t> wanted;    // by place: 1 + a position in the group
  thread_local std::vector<std::uint32_t> position;  // by place: in the cycle being cut
  thread_local std::vector<std::uint32_t> order;     // the places reached, level by level
  if (reach.size() < size) {
    reach.resize(size);
    wanted.resize(size, 0);
    position.resize(size, kNoNode);
    reached.reserve(size);
    fresh.reserve(size);
    passed.reserve(size);
  }
  thread_local std::vector<SearchStep> cycle;
  std::size_t open = 0;
  for (std::size_t k = 0; k < group.size(); ++k) {
    const CycleQuery& q = group[k];
    if (q.source == target) {
      cycle.assign(1, first_step(q));
      answers[q.answer] = maker.make(cycle, names);
      continue;
    }
    wanted[at(q.source)] = static_cast<std::uint32_t>(k + 1);
    ++open;
  }
  // The way from the target to a reached place: the places after the target, each with the
  // types of the step into it.
  auto steps_to = [&](std::uint32_t place, std::vector<SearchStep>& out) {
    const std::size_t begin = out.size();
    for (std::uint32_t p = place; p != target_place;) {
      out.push_back({p, graph.to_types[reach[p].edge]});
      p = reach[p].parent;
    }
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(begin), out.end());
  };

  reached.insert(target_place);
  order.assign(1, target_place);
  const std::uint64_t budget = kSearchFloor + kSearchPerDependent * in_of[target_place].size();
  std::uint64_t scanned = 0;
  std::uint64_t cost = out_of[target_place].size();  // the edges of the level to expand
  std::size_t level_begin = 0;
  while (open > 0 && level_begin < order.size()) {
    const std::size_t level_end = order.size();
    if (scanned + cost > budget) {
      break;
    }
    scanned += cost;
    cost = 0;
    // A node of the next level steps back to the lowest place on this level that reaches it, by
    // that node's first dependency on it: the tree that walking each level in ascending order
    // gives, without sorting the levels.
    for (std::size_t i = level_begin; i < level_end; ++i) {
      const std::uint32_t p = order[i];
      if (i + 2 < level_end) {
        __builtin_prefetch(graph.to.data() + out_of[order[i + 2]].begin);
      }
      const Range edges = out_of[p];
      for (std::uint32_t e = edges.begin; e != edges.end; ++e) {
        const std::uint32_t w = graph.to[e];
        if (reached.insert(w)) {
          fresh.insert(w);
          reach[w] = {e, p};
          order.push_back(w);
          cost += out_of[w].size();
        } else if (fresh.test(w) && p < reach[w].parent) {
          reach[w] = {e, p};
        }
      }
    }
    level_begin = level_end;
    for (std::size_t i = level_end; i < order.size(); ++i) {
      const std::uint32_t w = order[i];
      fresh.erase(w);
      if (wanted[w] != 0) {
        const CycleQuery& q = group[wanted[w] - 1];
        wanted[w] = 0;
        --open;
        cycle.assign(1, first_step(q));
        steps_to(w, cycle);
        answers[q.answer] = maker.make(cycle, names);
      }
    }
  }
  auto forget_reached = [&] {
    for (std::uint32_t p : order) {
      reached.erase(p);
    }
  };
  if (open == 0) {
    forget_reached();
    return;
  }
  std::uint32_t roots = 0;
  while (roots < kRoots && trees.root(index, target, roots) != kNoNode) {
    ++roots;
  }
  // The search back from a source, in the order it meets the nodes: each place, the entry of
  // the place it was met from and the edge between them.
  thread_local std::vector<std::uint32_t> back_order;
  thread_local std::vector<std::uint32_t> back_parent;
  thread_local std::vector<std::uint32_t> back_edge;
  thread_local std::vector<SearchStep> way;
  for (const CycleQuery& q : group) {
    if (q.source == target || wanted[at(q.source)] == 0) {
      continue;
    }
    wanted[at(q.source)] = 0;
    // Back from the source along its dependents, level by level, until a node the target's
    // search reached closes the way or the budget is used. The first such node met is the
    // meeting place: every reached node on the level it closes on is on the target's last
    // level (one nearer the target would have a dependency, reached too, on the level before),
    // so all make cycles of one length and the first met is the one the whole level would give.
    // Filled by index into room for the whole component, as the inner loop runs often.
    if (back_order.size() < size) {
      back_order.resize(size);
      back_parent.resize(size);
      back_edge.resize(size);
    }
    passed.insert(at(q.source));
    back_order[0] = at(q.source);
    std::uint32_t met = 1;         // the entries so far
    std::uint32_t meet = kNoNode;  // an entry on both searches
    std::uint64_t back_scanned = 0;
    std::uint64_t back_cost = in_of[at(q.source)].size();
    std::uint32_t back_begin = 0;
    while (back_begin < met && meet == kNoNode) {
      const std::uint32_t back_end = met;
      if (back_scanned + back_cost > kBackBudget) {
        break;
      }
      back_scanned += back_cost;
      back_cost = 0;
      for (std::uint32_t i = back_begin; i < back_end && meet == kNoNode; ++i) {
        if (i + 2 < met) {
          __builtin_prefetch(graph.back_from.data() + in_of[back_order[i + 2]].begin);
        }
        const Range edges = in_of[back_order[i]];
        for (std::uint32_t e = edges.begin; e != edges.end; ++e) {
          const std::uint32_t y = graph.back_from[e];
          if (!passed.insert(y)) {
            continue;
          }
          back_order[met] = y;
          back_parent[met] = i;
          back_edge[met] = e;
          ++met;
          if (reached.test(y)) {
            meet = met - 1;
            break;
          }
          back_cost += in_of[y].size();
        }
      }
      back_begin = back_end;
    }
    for (std::uint32_t j = 0; j < met; ++j) {
      passed.erase(back_order[j]);
    }
    // Without a meeting the way goes through the root whose ways from the target and to the
    // source are shortest together. Those are the ways from the target and to the source
    // themselves: no node either search passed is nearer the root by more than its own steps
    // from the target or to the source, as those steps lead on to it.
    std::uint32_t best = 0;  // the root the way goes through
    for (std::uint32_t k = 1; meet == kNoNode && k < roots; ++k) {
      if (trees.steps_to_roots(target)[k] + trees.steps_from_roots(q.source)[k] <
          trees.steps_to_roots(target)[best] + trees.steps_from_roots(q.source)[best]) {
        best = k;
      }
    }
    cycle.assign(1, first_step(q));
    position[target_place] = 0;
    const std::uint32_t source_place = at(q.source);
    // Adds a step, cutting out the loop back to a node already on the cycle; true once the
    // source is reached.
    auto add = [&](const SearchStep& step) {
      const std::uint32_t p = step.place;
      if (position[p] != kNoNode) {
        for (std::size_t i = position[p] + 1; i < cycle.size(); ++i) {
          position[cycle[i].place] = kNoNode;
        }
        cycle.resize(position[p] + 1);
        return false;
      }
      position[p] = static_cast<std::uint32_t>(cycle.size());
      cycle.push_back(step);
      return p == source_place;
    };
    bool closed = false;
    way.clear();
    if (meet != kNoNode) {
      // From the target to the meeting place, and on along the search back to the source.
      steps_to(back_order[meet], way);
      for (std::uint32_t j = meet; j != 0; j = back_parent[j]) {
        way.push_back({back_order[back_parent[j]], graph.back_types[back_edge[j]]});
      }
      for (std::size_t i = 0; !closed && i < way.size(); ++i) {
        closed = add(way[i]);
      }
    } else {
      const std::uint32_t base = graph.member_begin[component];
      const std::uint32_t root = at(trees.root(index, target, best));
      for (std::uint32_t p = target_place; p != root;) {  // from the target to the root
        const RootTrees::Step step = trees.to_root(best, base + p);
        way.push_back({step.place, step.types});
        p = step.place;
      }
      for (std::size_t i = 0; !closed && i < way.size(); ++i) {
        closed = add(way[i]);
      }
      way.clear();  // from the source back to the root
      for (std::uint32_t p = source_place; p != root;) {
        const RootTrees::Step step = trees.from_root(best, base + p);
        way.push_back({p, step.types});
        p = step.place;
      }
      for (std::size_t i = way.size(); !closed && i > 0; --i) {
        closed = add(way[i - 1]);
      }
    }
    AW_CHECK(closed);
    for (const SearchStep& step : cycle) {
      position[step.place] = kNoNode;
    }
    answers[q.answer] = maker.make(cycle, names);
  }
  forget_reached();
}

}  // namespace

namespace {

// all_dependency_cycles over `count` modules read through `read`: `read.name(m)` is the
// module's name, `read.dependencies(m)` its dependency count (nullopt when it has no list) and
// `read.target(m, d)` the name its dependency d names. With `Read::nodes_hold_their_lists()`
// the index was made of these modules, so that where each is a node of its own, its node holds
// its dependencies in order; there only the dependencies `read.asks(m, d)` are answered.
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
    if (!deps) {
      return;
    }
    constexpr std::size_t kScanned = 16;
    // An index of records in which every record is a node of its own holds each record's
    // dependencies as its node's, in order, with their targets looked up already: the first
    // dependency on a target is found by the target's number, without a name compared.
    if (Read::nodes_hold_their_lists() && index.nodes.size() == count) {
      const auto source = static_cast<std::uint32_t>(m);
      if (!is_node_in_cycle(index, source)) {
        return;
      }
      out.in_cycle = true;
      const std::vector<std::uint32_t>& edges = index.edges[source];
      AW_CHECK(edges.size() == *deps);
      std::unordered_map<std::uint32_t, std::uint32_t> first_on;  // for a long list
      out.slot.assign(*deps, kNone);
      for (std::uint32_t d = 0; d < edges.size(); ++d) {
        const std::uint32_t target = edges[d];
        if (target == kNoNode || index.component_of[target] != index.component_of[source]) {
          continue;
        }
        std::uint32_t first = d;
        if (edges.size() > kScanned) {
          first = first_on.try_emplace(target, d).first->second;
        } else {
          first = static_cast<std::uint32_t>(std::find(edges.begin(), edges.end(), target) -
                                             edges.begin());
        }
        if (!read.asks(m, d)) {
          continue;
        }
        out.slot[d] = out.asked.size();
        out.asked.push_back({target, source, first, 0});
      }
      // A module that asks nothing is left out, and a graph where none asks has nothing made.
      out.in_cycle = !out.asked.empty();
      return;
    }
    // When every module is a node of its own the nodes are numbered in module order, so the
    // module's own number is tried before its name is looked up.
    const std::uint32_t source = m < index.names.size() && index.names[m] == name
                                     ? static_cast<std::uint32_t>(m)
                                     : index.node_of(name);
    if (source == kNoNode || !is_node_in_cycle(index, source)) {
      return;
    }
    out.in_cycle = true;
    const IndexedNode& node = index.nodes[source];
    // The first dependency of the source by name: looked up in a table only for a long list.
    std::unordered_map<std::string_view, std::uint32_t> first_by_name;
    if (node.dependencies.size() > kScanned) {
      for (std::uint32_t i = 0; i < node.dependencies.size(); ++i) {
        first_by_name.try_emplace(node.dependencies[i].name, i);
      }
    }
    auto first_named = [&](std::string_view to) -> std::uint32_t {
      if (node.dependencies.size() > kScanned) {
        auto it = first_by_name.find(to);
        return it == first_by_name.end() ? kNoNode : it->second;
      }
      for (std::uint32_t i = 0; i < node.dependencies.size(); ++i) {
        if (node.dependencies[i].name == to) {
          return i;
        }
      }
      return kNoNode;
    };
    out.slot.assign(*deps, kNone);
    for (std::size_t d = 0; d < *deps; ++d) {
      const std::uint32_t first = first_named(read.target(m, d));
      if (first == kNoNode) {
        continue;
      }
      std::uint32_t target = index.edges[source][first];
      if (target == kNoNode || index.component_of[target] != index.component_of[source]) {
        continue;
      }
      out.slot[d] = out.asked.size();
      out.asked.push_back({target, source, first, 0});
    }
  });

  // A graph without a cycle asks nothing, and the tables that answer questions are not made.
  if (std::none_of(per_module.begin(), per_module.end(),
                   [](const ModuleQueries& mq) { return mq.in_cycle; })) {
    return std::vector<std::vector<model::StepPath>>(count);
  }
  // The distinct questions, grouped by target. A question a run answers brings the run's own.
  const PathMaker maker(index);
  const ComponentEdges component_edges(index, maker);
  const ChainRuns runs(index, maker);
  // Each asked question in module order, with its place in that order where its answer goes.
  std::vector<CycleQuery> queries;
  std::vector<std::size_t> asked_begin(count + 1, 0);  // per module: its first asked question
  for (std::size_t m = 0; m < count; ++m) {
    asked_begin[m] = queries.size();
    for (const CycleQuery& q : per_module[m].asked) {
      queries.push_back(q);
      queries.back().answer = queries.size() - 1;
    }
  }
  asked_begin[count] = queries.size();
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
      queries.push_back({target, source, first, kNone});
    }
  }
  std::sort(queries.begin(), queries.end(), [](const CycleQuery& a, const CycleQuery& b) {
    return a.target != b.target ? a.target < b.target : a.source < b.source;
  });
  auto same_question = [](const CycleQuery& a, const CycleQuery& b) {
    return a.target == b.target && a.source == b.source;
  };
  // Per asked question: the distinct question that answers it, and how many ask each, so that
  // the answers are handed out without a search and the one asked once is moved, not shared.
  std::vector<std::size_t> answer_of_asked(asked_count);
  std::vector<std::uint32_t> askers;
  for (std::size_t q = 0; q < queries.size(); ++q) {
    if (q == 0 || !same_question(queries[q], queries[q - 1])) {
      askers.push_back(0);
    }
    if (queries[q].answer != kNone) {
      answer_of_asked[queries[q].answer] = askers.size() - 1;
      ++askers.back();
    }
  }
  queries.erase(std::unique(queries.begin(), queries.end(), same_question), queries.end());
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
  // The groups that need a search: each target's group is searched on its own, on the pool.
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
        const std::size_t a = answer_of_asked[asked_begin[m] + mq.slot[d]];
        cycles[d] = askers[a] == 1 ? std::move(answers[a]) : answers[a];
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
    static constexpr bool nodes_hold_their_lists() { return false; }
    static constexpr bool asks(std::size_t, std::uint32_t) { return true; }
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
    // all_record_cycles is given the index build_record_graph_index made of these records.
    static constexpr bool nodes_hold_their_lists() { return true; }
    static constexpr bool asks(std::size_t, std::uint32_t) { return true; }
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

std::vector<std::vector<model::StepPath>> all_node_cycles(
    const IndexedModuleGraph& index, const std::vector<std::vector<std::uint32_t>>& asked) {
  struct Read {
    static constexpr bool nodes_hold_their_lists() { return true; }
    const IndexedModuleGraph& index;
    const std::vector<std::vector<std::uint32_t>>& asked;
    bool asks(std::size_t m, std::uint32_t d) const {
      return m < asked.size() && std::binary_search(asked[m].begin(), asked[m].end(), d);
    }
    std::string_view name(std::size_t m) const { return index.names[m]; }
    std::optional<std::size_t> dependencies(std::size_t m) const {
      return index.nodes[m].dependencies.size();
    }
    std::string_view target(std::size_t m, std::size_t d) const {
      return index.nodes[m].dependencies[d].name;
    }
  };
  return cycles_of_modules(index, index.nodes.size(), Read{index, asked});
}

}  // namespace aw::rules
