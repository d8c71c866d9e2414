// The fast index and passes against literal implementations kept here: recursive, set-based and
// quadratic where the plain description is, on many small random graphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "rules/consolidate.h"
#include "rules/derive.h"
#include "rules/folders.h"
#include "rules/graph/indexed.h"
#include "rules/report_filters.h"
#include "rules/testing/values.h"

namespace aw::rules {
namespace {

using testing::text;

// ---- The reference: names everywhere, recursion, std::set for every visited set.

struct RefDep {
  // Text of the dependency's `resolved`; it may name something outside the module list, so look it
  // up with has() before using at().
  std::string name;
  // Copied unchanged from the dependency, or an empty array when it has no `dependencyTypes`.
  JsonValue types;
};
struct RefGraph {
  // Distinct names in order of first appearance. The path functions settle ties by this order, so
  // it is part of the expected result.
  std::vector<std::string> names;
  // Has a key for every listed module, even one without dependencies, which is why has() can test
  // membership here.
  std::map<std::string, std::vector<RefDep>> deps;
  std::map<std::string, std::vector<std::string>> dependents;
  // Two modules share a number exactly when each reaches the other; the numbers have no other
  // meaning.
  std::map<std::string, std::size_t> component;
  bool has(const std::string& n) const { return deps.count(n) != 0; }
};

// Turns the JSON list into name-keyed maps. It reads `dependents` as it stands, so tests that
// query dependents must have written those lists first.
RefGraph ref_build(const JsonArray& modules) {
  RefGraph g;
  for (const JsonValue& m : modules) {
    std::string name = get_json_property_text(m, "source");
    if (!g.has(name)) {
      g.names.push_back(name);
    }
    std::vector<RefDep> deps;
    if (const JsonArray* list = json_array_property(m, "dependencies")) {
      for (const JsonValue& d : *list) {
        const JsonValue* t = d.find("dependencyTypes");
        deps.push_back({get_json_property_text(d, "resolved"), t ? *t : JsonValue(JsonArray{})});
      }
    }
    // A repeated source keeps the place of its first module but takes the lists of its last one:
    // two modules "main" give one name with the second one's dependencies.
    g.deps[name] = deps;
    std::vector<std::string> dependents;
    if (const JsonArray* list = json_array_property(m, "dependents")) {
      for (const JsonValue& d : *list) {
        if (d.is_string()) {
          dependents.emplace_back(d.as_string());
        }
      }
    }
    g.dependents[name] = dependents;
  }
  // Components by mutual reachability (quadratic, obviously right).
  std::map<std::string, std::set<std::string>> reach;
  for (const std::string& n : g.names) {
    // The start counts as reached from itself, with or without a cycle. The component loop below
    // relies on this to give a lone module a number.
    std::set<std::string> seen{n};
    std::vector<std::string> stack{n};
    while (!stack.empty()) {
      std::string v = stack.back();
      stack.pop_back();
      for (const RefDep& d : g.deps[v]) {
        // Names outside the list are never pushed, so g.deps[v] always finds an existing key and
        // adds none.
        if (g.has(d.name) && seen.insert(d.name).second) {
          stack.push_back(d.name);
        }
      }
    }
    reach[n] = seen;
  }
  std::size_t next = 0;
  for (const std::string& n : g.names) {
    if (g.component.count(n) != 0) {
      continue;
    }
    for (const std::string& m : g.names) {
      // True for m == n as well, so each name ends up with a component and later at() lookups on
      // listed names succeed.
      if (reach[n].count(m) != 0 && reach[m].count(n) != 0) {
        g.component[m] = next;
      }
    }
    ++next;
  }
  return g;
}

// Builds one step of a cycle or path. Results are compared as text, so the key order, name before
// dependencyTypes, matters.
JsonValue entry(const std::string& name, const JsonValue& types) {
  JsonObject o;
  o.append_new("name", JsonValue(name));
  o.append_new("dependencyTypes", types);
  return JsonValue(std::move(o));
}

// A module lies in a cycle when its component has a second member or when it depends on itself.
bool ref_in_cycle(const RefGraph& g, const std::string& n) {
  if (!g.has(n)) {
    return false;
  }
  std::size_t size = 0;
  for (const auto& [m, c] : g.component) {
    size += c == g.component.at(n) ? 1 : 0;
  }
  if (size > 1) {
    return true;
  }
  // A component of one is a cycle only through a direct self-dependency, which the component
  // numbers cannot show.
  for (const RefDep& d : g.deps.at(n)) {
    if (d.name == n) {
      return true;
    }
  }
  return false;
}

// The way back from `to` to `from` as a shortest path is defined: the distances from `to` inside
// the component first, then from `from` backwards, each node's parent the first module in list
// order that lies one step nearer and depends on it, the step being that module's first
// dependency on it.
JsonArray ref_get_cycle(const RefGraph& g, const std::string& from, const std::string& to) {
  if (!g.has(from)) {
    return {};
  }
  // With several dependencies on the same target the first one supplies the types, in the opening
  // step as in the later ones.
  const RefDep* first = nullptr;
  for (const RefDep& d : g.deps.at(from)) {
    if (d.name == to) {
      first = &d;
      break;
    }
  }
  // Different components mean that `to` cannot reach `from`, so no cycle closes through this
  // dependency.
  if (first == nullptr || !g.has(to) || g.component.at(to) != g.component.at(from)) {
    return {};
  }
  if (from == to) {
    // A self-dependency is a cycle of one step; the search below would start with nothing to walk.
    return {entry(from, first->types)};
  }
  const std::size_t component = g.component.at(to);
  std::map<std::string, std::size_t> distance{{to, 0}};
  std::vector<std::string> queue{to};
  // Breadth-first by index, because the queue grows inside the loop and iterators into it could
  // become invalid. The first distance given to a name is its shortest.
  for (std::size_t q = 0; q < queue.size(); ++q) {
    for (const RefDep& d : g.deps.at(queue[q])) {
      if (g.has(d.name) && g.component.at(d.name) == component && distance.count(d.name) == 0) {
        distance[d.name] = distance[queue[q]] + 1;
        queue.push_back(d.name);
      }
    }
  }
  std::vector<JsonValue> back;
  std::string at = from;
  // Ends because `from` shares the component and so has a distance, and each module at distance k
  // > 0 has a parent at k - 1. Every round moves exactly one step nearer to `to`.
  while (at != to) {
    for (const std::string& y : g.names) {
      auto it = distance.find(y);
      // Only modules exactly one step nearer qualify: with `at` at distance 3, y must be at 2.
      if (it == distance.end() || it->second + 1 != distance.at(at)) {
        continue;
      }
      const RefDep* step = nullptr;
      for (const RefDep& d : g.deps.at(y)) {
        if (d.name == at) {
          step = &d;
          break;
        }
      }
      if (step != nullptr) {
        back.push_back(entry(at, step->types));
        at = y;
        break;
      }
    }
  }
  // The steps were gathered from `from` backwards, so they are reversed behind `to`. For a
  // depending on b, b on c and c on a, with from a and to b, back is [a, c] and the cycle reads b,
  // c, a.
  JsonArray cycle{entry(to, first->types)};
  cycle.insert(cycle.end(), back.rbegin(), back.rend());
  return cycle;
}

// A shortest path as it is defined: distances from `from` (a stopped module is reached but
// not passed through), then from the end backwards, each module's parent the first module in
// list order one step nearer that may be passed through and depends on it. A name outside the
// list ends a path at the nearest such module that depends on it, the first in list order.
JsonArray ref_get_path(const RefGraph& g,
                       const std::string& from,
                       const std::string& to,
                       const std::set<std::string>& stop = {}) {
  if (!g.has(from)) {
    return {};
  }
  // The start may be passed through even when it is itself in the stop set.
  auto passes = [&](const std::string& n) { return n == from || stop.count(n) == 0; };
  std::map<std::string, std::size_t> distance{{from, 0}};
  std::vector<std::string> queue{from};
  for (std::size_t q = 0; q < queue.size(); ++q) {
    // A stopped module keeps its distance, so a path can end there, but its dependencies are not
    // followed.
    if (!passes(queue[q])) {
      continue;
    }
    for (const RefDep& d : g.deps.at(queue[q])) {
      if (g.has(d.name) && distance.count(d.name) == 0) {
        distance[d.name] = distance[queue[q]] + 1;
        queue.push_back(d.name);
      }
    }
  }
  // Gives y's first dependency on x, or nullptr when there is none. y must be a listed module, as
  // at() throws otherwise.
  auto first_dep = [&](const std::string& y, const std::string& x) -> const RefDep* {
    for (const RefDep& d : g.deps.at(y)) {
      if (d.name == x) {
        return &d;
      }
    }
    return nullptr;
  };
  std::vector<JsonValue> back;
  std::string at = to;
  if (g.has(to)) {
    // The path from a module to itself is empty, even when the module lies in a cycle.
    if (to == from || distance.count(to) == 0) {
      return {};
    }
  } else {
    const std::string* best = nullptr;
    for (const std::string& y : g.names) {
      if (distance.count(y) != 0 && passes(y) && first_dep(y, to) != nullptr &&
          (best == nullptr || distance[y] < distance[*best])) {
        best = &y;
      }
    }
    if (best == nullptr) {
      return {};
    }
    back.push_back(entry(to, first_dep(*best, to)->types));
    // The outside name has no distance of its own, so its step is recorded first and the walk goes
    // on from the module chosen. If that is `from`, the loop below does not run.
    at = *best;
  }
  while (at != from) {
    for (const std::string& y : g.names) {
      auto it = distance.find(y);
      // The test of passes(y) is needed besides the distance: a stopped module may sit one step
      // nearer and depend on `at`, yet no path leads through it.
      if (it == distance.end() || it->second + 1 != distance.at(at) || !passes(y)) {
        continue;
      }
      if (const RefDep* step = first_dep(y, at)) {
        back.push_back(entry(at, step->types));
        at = y;
        break;
      }
    }
  }
  // Reversed into travel order. The start is not part of the result: for a to b to c the path
  // holds b and c.
  return JsonArray(back.rbegin(), back.rend());
}

// Depth-first walk that records a name on entry, so the result is in the order of first visits,
// following each module's own list order.
void ref_collect(const RefGraph& g,
                 const std::string& n,
                 std::uint32_t max,
                 std::uint32_t depth,
                 bool dependents,
                 std::vector<std::string>& result,
                 std::set<std::string>& visited) {
  if (!g.has(n)) {
    return;
  }
  // A max of 0 means no limit. The start has depth 0, so max 1 gives the start and its direct
  // neighbours.
  if (max != 0 && depth > max) {
    return;
  }
  if (visited.insert(n).second) {
    result.push_back(n);
  }
  std::vector<std::string> next;
  if (dependents) {
    next = g.dependents.at(n);
  } else {
    for (const RefDep& d : g.deps.at(n)) {
      next.push_back(d.name);
    }
  }
  for (const std::string& m : next) {
    // A visited name is not entered again, even by a shorter way. With max 2, a depending on b
    // then c, b on c and c on d, c is first entered at depth 2 and d is refused at depth 3,
    // although a, c, d takes two steps. The indexed walk has to agree with this.
    if (visited.count(m) == 0) {
      ref_collect(g, m, max, depth + 1, dependents, result, visited);
    }
  }
}

// The start comes first in the result when it is listed; an unlisted start gives an empty result.
std::vector<std::string> ref_transitive(const RefGraph& g,
                                        const std::string& n,
                                        std::uint32_t max,
                                        bool dependents) {
  std::vector<std::string> result;
  std::set<std::string> visited;
  ref_collect(g, n, max, 0, dependents, result, visited);
  return result;
}

// The reachability pass as written: one getPath per pair, one walk per from-module and target.
std::string ref_reachability(JsonArray values,
                             const std::string& from_pattern,
                             const std::string& to_pattern,
                             bool reachable) {
  // Built before any module is changed. The list is a parameter by value, so the caller's modules
  // stay as they were.
  RefGraph g = ref_build(values);
  AnalysisRule rule;
  rule.name = "r";
  rule.from_sets_any_key = true;
  rule.from_path = from_pattern;
  rule.to_path = to_pattern;
  rule.to_reachable = reachable;
  std::vector<std::string> sources;
  for (const JsonValue& m : values) {
    sources.push_back(get_json_property_text(m, "source"));
  }
  // Positions and not names, so that modules sharing a source are each matched on their own.
  std::vector<std::size_t> from;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (is_module_in_rule_from(rule, values[i])) {
      from.push_back(i);
    }
  }
  auto reaches = [&](const std::string& a, const std::string& b) {
    return !ref_get_path(g, a, b).empty();
  };
  // The rule checks read this copy, so entries written for earlier modules cannot influence the
  // matching of later ones.
  JsonArray snapshot = values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    JsonValue& m = values[i];
    if (reachable && std::find(from.begin(), from.end(), i) != from.end()) {
      for (std::size_t k = 0; k < values.size(); ++k) {
        // Compares source texts, which also skips another module of the same name. The from-module
        // is passed along because the to side may depend on it.
        if (sources[k] == sources[i] || !is_module_in_rule_to(rule, snapshot[k], &snapshot[i])) {
          continue;
        }
        JsonArray path = ref_get_path(g, sources[i], sources[k]);
        if (path.empty()) {
          continue;
        }
        JsonObject e;
        e.append_new("source", JsonValue(sources[k]));
        e.append_new("via", JsonValue(path));
        JsonValue* list = m.find("reaches");
        // The first hit creates the list with its single group; later hits for this module find it
        // and append to its modules in list order.
        if (list == nullptr) {
          JsonObject group;
          group.append_new("asDefinedInRule", JsonValue("r"));
          group.append_new("modules", JsonValue(JsonArray{}));
          JsonArray groups{JsonValue(std::move(group))};
          m.as_object().insert("reaches", JsonValue(std::move(groups)));
          list = m.find("reaches");
        }
        list->as_array()[0].find("modules")->as_array().emplace_back(std::move(e));
      }
    }
    if (!reachable) {
      bool on_to = false;
      for (std::size_t f : from) {
        on_to = on_to || is_module_in_rule_to(rule, snapshot[i], &snapshot[f]);
      }
      bool found = false;
      for (std::size_t f : from) {
        // Once one from-module is found to reach this one, the remaining ones are skipped.
        if (!on_to || found || sources[f] == sources[i] ||
            !is_module_in_rule_to(rule, snapshot[i], &snapshot[f])) {
          continue;
        }
        bool reach = reaches(sources[f], sources[i]);
        JsonValue* list = m.find("reachable");
        if (list == nullptr) {
          JsonObject e;
          // The entry is written even when the answer is false, so a matching module that nothing
          // reaches still gets a result.
          e.append_new("value", JsonValue(reach));
          e.append_new("asDefinedInRule", JsonValue("r"));
          e.append_new("matchedFrom", JsonValue(sources[f]));
          JsonArray entries{JsonValue(std::move(e))};
          m.as_object().insert("reachable", JsonValue(std::move(entries)));
        } else {
          JsonValue& e = list->as_array()[0];
          // Only the value is updated. If the first from-module does not reach this one but the
          // second does, the entry ends with value true and matchedFrom still naming the first.
          e.as_object().insert("value", JsonValue(is_truthy(e.find("value")) || reach));
        }
        found = reach;
      }
    }
  }
  return text(values);
}

// Folder metrics as written: one folder at a time, every module and list searched in full.
std::string ref_folders(const JsonArray& modules) {
  // Folders in the order in which the modules first mention them; the output lines follow it and
  // must match the order derive_folders gives.
  std::vector<std::string> order;
  for (const JsonValue& m : modules) {
    if (!is_followable_value(m)) {
      continue;
    }
    for (const std::string& f :
         folder_ancestors(compute_posix_dirname(get_json_property_text(m, "source")))) {
      if (std::find(order.begin(), order.end(), f) == order.end()) {
        order.push_back(f);
      }
    }
  }
  std::string out;
  for (const std::string& f : order) {
    std::vector<std::pair<std::string, int>> aff;
    std::vector<std::pair<std::string, int>> eff;
    // Counts repeats while keeping first-seen order, which a std::map would lose; the dependency
    // list printed below depends on that order.
    auto add = [](std::vector<std::pair<std::string, int>>& list, const std::string& t) {
      for (auto& e : list) {
        if (e.first == t) {
          ++e.second;
          return;
        }
      }
      list.emplace_back(t, 1);
    };
    int count = 0;
    // The slash keeps siblings apart: with "src/a/" a name such as "src/ab/x" counts as outside
    // the folder "src/a".
    std::string prefix = f + "/";
    for (const JsonValue& m : modules) {
      if (!is_followable_value(m)) {
        continue;
      }
      auto anc = folder_ancestors(compute_posix_dirname(get_json_property_text(m, "source")));
      // A module counts for each of its ancestor folders, not just the one that directly holds it.
      if (std::find(anc.begin(), anc.end(), f) == anc.end()) {
        continue;
      }
      ++count;
      if (const JsonArray* ds = json_array_property(m, "dependents")) {
        for (const JsonValue& d : *ds) {
          if (d.is_string() && d.as_string().substr(0, prefix.size()) != prefix) {
            add(aff, std::string(d.as_string()));
          }
        }
      }
      if (const JsonArray* ds = json_array_property(m, "dependencies")) {
        for (const JsonValue& d : *ds) {
          std::string t = get_json_property_text(d, "resolved");
          if (t.substr(0, prefix.size()) != prefix) {
            add(eff, t);
          }
        }
      }
    }
    int a = 0;
    int e = 0;
    for (auto& x : aff) {
      // Sums the occurrences and not the distinct names, so two dependencies on one outside module
      // add 2.
      a += x.second;
    }
    for (auto& x : eff) {
      e += x.second;
    }
    out += f + " n=" + std::to_string(count) + " a=" + std::to_string(a) +
           " e=" + std::to_string(e) + " deps=";
    std::vector<std::string> seen;
    for (auto& x : eff) {
      std::string d = compute_posix_dirname(x.first);
      // A name without a directory stands for itself: "fs-out" has dirname "." and is listed as
      // "fs-out", while "src/b/z-out" is listed as "src/b".
      d = d == "." ? x.first : d;
      if (std::find(seen.begin(), seen.end(), d) == seen.end()) {
        seen.push_back(d);
        out += d + ",";
      }
    }
    out += "\n";
  }
  return out;
}

// Prints the derived folders in the same line layout as ref_folders. The two layouts have to
// change together, since the test compares plain text.
std::string fast_folders(const JsonArray& modules) {
  JsonArray folders = derive_folders(modules, SkipAnalysis::kNo, {}, nullptr);
  std::string out;
  for (const JsonValue& f : folders) {
    if (f.find("moduleCount")->is_signed()) {
      continue;  // the stubs have no counterpart in the reference
    }
    out += get_json_property_text(f, "name") + " n=" + get_json_property_text(f, "moduleCount") +
           " a=" + get_json_property_text(f, "afferentCouplings") +
           " e=" + get_json_property_text(f, "efferentCouplings") + " deps=";
    for (const JsonValue& d : f.find("dependencies")->as_array()) {
      out += get_json_property_text(d, "name") + ",";
    }
    out += "\n";
  }
  return out;
}

// ---- Random graphs.

const char* const kNames[] = {"src/a/x", "src/a/y", "src/b/z", "src/b/w/v", "lib/p",
                              "lib/q/r", "main",    "src/a/u", "fs"};

// Draws from the caller's generator, which starts from a fixed seed in each test. Adding or
// reordering a draw changes every graph that follows.
JsonArray random_graph(std::mt19937& rng) {
  std::uniform_int_distribution<int> count(1, 8);
  // Also serves as an index into kNames, so its upper bound must stay at the number of names minus
  // one.
  std::uniform_int_distribution<int> pick(0, 8);
  std::uniform_int_distribution<int> percent(0, 99);
  int n = count(rng);
  std::vector<std::string> sources;
  JsonArray modules;
  // All sources are drawn before any dependency, so a module can also depend on one that comes
  // later in the list.
  for (int i = 0; i < n; ++i) {
    // Now and then a source repeats.
    std::string s = kNames[pick(rng)];
    sources.push_back(s);
  }
  for (int i = 0; i < n; ++i) {
    JsonObject m;
    m.append_new("source", JsonValue(sources[static_cast<std::size_t>(i)]));
    JsonArray deps;
    // Gives 0 to 4 dependencies. Of the nine draws, 0 to 3 each come up twice (8 % 5 is 3) and 4
    // once.
    int edges = pick(rng) % 5;
    for (int e = 0; e < edges; ++e) {
      JsonObject d;
      // Mostly modules of the list, sometimes a name outside it.
      std::string target = percent(rng) < 85 ? sources[static_cast<std::size_t>(pick(rng) % n)]
                                             : std::string(kNames[pick(rng)]) + "-out";
      d.append_new("resolved", JsonValue(target));
      JsonArray types;
      // The type carries the dependency's position. When two dependencies share a target, the
      // compared text therefore shows which of them was taken.
      types.emplace_back("t" + std::to_string(e));
      d.append_new("dependencyTypes", JsonValue(std::move(types)));
      deps.emplace_back(std::move(d));
    }
    m.append_new("dependencies", JsonValue(std::move(deps)));
    if (percent(rng) < 10) {
      m.append_new("coreModule", JsonValue(true));
    }
    modules.emplace_back(std::move(m));
  }
  return modules;
}

// Asks the index and the reference the same questions for each pair of names, and checks the
// single searches, the shared PathTree and the reachability flags against one reference path.
TEST(GraphAnalysisDifferential, IndexQueriesEqualTheLiteralOnes) {
  std::mt19937 rng(20261217);
  for (int round = 0; round < 3000; ++round) {
    JsonArray modules = random_graph(rng);
    // Dependents as the dependents pass derives them.
    auto lists = compute_dependents_lists(modules, {}, {});
    // Must come before both graphs are built: ref_build takes the dependents from the modules
    // themselves.
    write_dependents_lists(modules, *lists);
    // Prints the whole graph when an assertion fails, so a random case can be reproduced by hand.
    SCOPED_TRACE(text(modules));
    RefGraph ref = ref_build(modules);
    IndexedModuleGraph index = build_graph_index(modules, "source");
    std::vector<std::string> names = ref.names;
    // A name that no module has, used both as start and as target, covers the answers for unknown
    // names.
    names.push_back("nowhere");
    for (const std::string& a : names) {
      ASSERT_EQ(is_in_cycle(index, a), ref_in_cycle(ref, a)) << a;
      for (std::uint32_t max : {0u, 1u, 2u}) {
        ASSERT_EQ(findTransitiveDependencies(index, a, max), ref_transitive(ref, a, max, false));
        ASSERT_EQ(findTransitiveDependents(index, a, max), ref_transitive(ref, a, max, true));
      }
      std::vector<std::uint8_t> flags = reachable_nodes(index, a);
      std::uint32_t node = index.node_of(a);
      std::unique_ptr<PathTree> tree;
      // An unknown start has no node to root a tree at. For a known one the tree is built once and
      // then asked for every target.
      if (node != kNoNode) {
        tree = std::make_unique<PathTree>(index, node);
      }
      for (const std::string& b : names) {
        ASSERT_EQ(text(getCycle(index, a, b)), text(ref_get_cycle(ref, a, b))) << a << " " << b;
        // A dependency closes a cycle exactly when its target reaches its source.
        const bool edge = ref.has(a) && std::any_of(ref.deps.at(a).begin(), ref.deps.at(a).end(),
                                                    [&](const RefDep& d) { return d.name == b; });
        if (edge) {
          // The case a == b is stated separately because ref_get_path gives an empty path from a
          // module to itself.
          ASSERT_EQ(!getCycle(index, a, b).empty(), a == b || !ref_get_path(ref, b, a).empty())
              << a << " " << b;
        }
        JsonArray path = ref_get_path(ref, a, b);
        ASSERT_EQ(text(getPath(index, a, b)), text(path)) << a << " " << b;
        std::uint32_t target = index.node_of(b);
        // The start is left out, as its path to itself is empty and says nothing about its flag.
        if (tree != nullptr && target != kNoNode && target != node) {
          ASSERT_EQ(text(tree->path_to(target)), text(path)) << a << " " << b;
          ASSERT_EQ(flags[target] != 0, !path.empty()) << a << " " << b;
        }
      }
    }
  }
}

// Checks the cycles computed for all modules together against those computed module by module; the
// expected side is module_dependency_cycles and not a ref_ function.
TEST(GraphAnalysisDifferential, SharedCycleWalksEqualOneSearchPerDependency) {
  // Dense graphs of up to 24 modules, so that large components with ways back through the
  // first step again occur often.
  std::mt19937 rng(777);
  std::uniform_int_distribution<int> size(1, 24);
  std::uniform_int_distribution<int> percent(0, 99);
  for (int round = 0; round < 4000; ++round) {
    int n = size(rng);
    std::uniform_int_distribution<int> pick(0, n - 1);
    // The upper limit runs from 1 to 5 with the round, so sparse and dense graphs alternate.
    std::uniform_int_distribution<int> degree(0, 1 + round % 5);
    JsonArray modules;
    for (int i = 0; i < n; ++i) {
      JsonObject m;
      // Now and then a name repeats or a module lacks its source.
      if (percent(rng) < 3) {
        m.append_new("source", JsonValue("m" + std::to_string(pick(rng))));
      } else if (percent(rng) >= 1) {
        // The second draw happens only when the first did not pick a random name, so about one in
        // a hundred of the remaining modules gets no source.
        m.append_new("source", JsonValue("m" + std::to_string(i)));
      }
      JsonArray deps;
      int edges = degree(rng);
      for (int e = 0; e < edges; ++e) {
        JsonObject d;
        d.append_new("resolved", JsonValue(percent(rng) < 95 ? "m" + std::to_string(pick(rng))
                                                             : std::string("out")));
        JsonArray types;
        // Numbered per dependency so that a walk using the wrong one of two parallel dependencies
        // shows up in the text.
        types.emplace_back("t" + std::to_string(e));
        d.append_new("dependencyTypes", JsonValue(std::move(types)));
        deps.emplace_back(std::move(d));
      }
      m.append_new("dependencies", JsonValue(std::move(deps)));
      modules.emplace_back(std::move(m));
    }
    IndexedModuleGraph index = build_graph_index(modules, "source");
    std::vector<std::vector<model::StepPath>> all =
        all_dependency_cycles(index, modules, "source", "resolved");
    // The sizes are asserted before indexing, here and for each module below, because a shorter
    // result would otherwise be read past its end.
    ASSERT_EQ(all.size(), modules.size());
    for (std::size_t i = 0; i < modules.size(); ++i) {
      std::vector<JsonArray> one =
          module_dependency_cycles(index, modules[i], "source", "resolved");
      ASSERT_EQ(all[i].size(), one.size()) << text(modules);
      for (std::size_t d = 0; d < one.size(); ++d) {
        ASSERT_EQ(text(all[i][d].to_array()), text(one[d])) << text(modules) << " module " << i;
      }
    }
  }
}

TEST(GraphAnalysisDifferential, PathsThroughAChainLimitEqualTheLiteralOnes) {
  std::mt19937 rng(5);
  GraphIndexFilter filter;
  filter.chains_through_state = GraphIndexFilter::ChainsThrough::kPattern;
  // The same pattern text is used below to build the stop set; the two must stay equal or the
  // sides answer different questions.
  filter.chains_through = get_cached_pattern("^src/a|lib");
  for (int round = 0; round < 3000; ++round) {
    JsonArray modules = random_graph(rng);
    SCOPED_TRACE(text(modules));
    // No dependents were written for these modules, so those maps hold empty lists; the path
    // search reads only the dependencies.
    RefGraph ref = ref_build(modules);
    std::set<std::string> stop;
    for (const std::string& n : ref.names) {
      // The reference works with the opposite set: names that do not match the pattern are the
      // ones a path may not pass through.
      if (!test_cached_pattern("^src/a|lib", n)) {
        stop.insert(n);
      }
    }
    IndexedModuleGraph index = build_filtered_graph_index(modules, filter);
    for (const std::string& a : ref.names) {
      std::vector<std::uint8_t> flags = reachable_nodes(index, a);
      std::uint32_t node = index.node_of(a);
      // Needs no check for an unknown node, since every start comes from the listed names.
      PathTree tree(index, node);
      for (const std::string& b : ref.names) {
        JsonArray path = ref_get_path(ref, a, b, stop);
        ASSERT_EQ(text(getPath(index, a, b)), text(path)) << a << " " << b;
        std::uint32_t target = index.node_of(b);
        if (target != node) {
          ASSERT_EQ(text(tree.path_to(target)), text(path)) << a << " " << b;
          ASSERT_EQ(flags[target] != 0, !path.empty()) << a << " " << b;
        }
      }
    }
  }
}

TEST(GraphAnalysisDifferential, DependentsEqualAScanOfEveryModule) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    JsonArray modules = random_graph(rng);
    SCOPED_TRACE(text(modules));
    auto lists = compute_dependents_lists(modules, {}, {});
    ASSERT_TRUE(lists.has_value());
    write_dependents_lists(modules, *lists);
    for (std::size_t i = 0; i < modules.size(); ++i) {
      std::string source = get_json_property_text(modules[i], "source");
      std::vector<std::string> want;
      for (const JsonValue& m : modules) {
        bool depends = false;
        for (const JsonValue& d : m.find("dependencies")->as_array()) {
          // Several dependencies of one module on this source still make it a single dependent.
          depends = depends || get_json_property_text(d, "resolved") == source;
        }
        if (depends) {
          // Pushed once per module, so two modules with the same source that both depend on this
          // one appear twice.
          want.push_back(get_json_property_text(m, "source"));
        }
      }
      std::vector<std::string> got;
      for (const JsonValue& d : modules[i].find("dependents")->as_array()) {
        got.emplace_back(d.as_string());
      }
      // Compares order as well as content: dependents are expected in module list order.
      ASSERT_EQ(got, want);
    }
  }
}

TEST(GraphAnalysisDifferential, ReachabilityEqualsOnePathSearchPerPair) {
  std::mt19937 rng(99);
  // The pair with $1 refers to a group of its own from pattern, so the to side differs from one
  // from-module to the next.
  const std::pair<const char*, const char*> patterns[] = {
      {"^src/", "^lib/"}, {"^(src/[^/]+)/", "^$1/"}, {"a", "."}, {"^main", "^src/b"}};
  for (int round = 0; round < 1500; ++round) {
    JsonArray modules = random_graph(rng);
    SCOPED_TRACE(text(modules));
    for (const auto& [from, to] : patterns) {
      for (bool reachable : {true, false}) {
        AnalysisRuleSet rules;
        AnalysisRule rule;
        rule.name = "r";
        rule.from_sets_any_key = true;
        rule.from_path = from;
        rule.to_path = to;
        rule.to_reachable = reachable;
        // The rule's fields, its name "r" included, must equal those set in ref_reachability,
        // because the name is part of the compared text.
        rules.forbidden.push_back(rule);
        // derive_reachability writes into the list it gets, so it works on a copy and the
        // reference still sees the untouched modules.
        JsonArray fast = modules;
        derive_reachability(fast, rules);
        ASSERT_EQ(text(fast), ref_reachability(modules, from, to, reachable)) << from << " " << to;
      }
    }
  }
}

TEST(GraphAnalysisDifferential, FolderMetricsEqualAFolderByFolderCount) {
  std::mt19937 rng(3);
  for (int round = 0; round < 2000; ++round) {
    JsonArray modules = random_graph(rng);
    auto lists = compute_dependents_lists(modules, {}, {});
    // The afferent counts are read from the dependents, so these have to be in place before either
    // side runs.
    write_dependents_lists(modules, *lists);
    SCOPED_TRACE(text(modules));
    ASSERT_EQ(fast_folders(modules), ref_folders(modules));
  }
}

// Compares the two filters with sets built from one walk per matched module, followed by a plain
// selection over the module list.
TEST(GraphAnalysisDifferential, UnlimitedFocusAndReachesEqualTheUnionOfWalks) {
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    JsonArray modules = random_graph(rng);
    auto lists = compute_dependents_lists(modules, {}, {});
    write_dependents_lists(modules, *lists);
    SCOPED_TRACE(text(modules));
    for (const char* pattern : {"^src/a", "q", "^main$"}) {
      IndexedModuleGraph index = build_graph_index(modules, "source");
      std::set<std::string> focus;
      std::set<std::string> reaches;
      std::vector<std::string> matched = matching_sources(modules, pattern);
      for (const std::string& name : matched) {
        // Dependents go into both sets, dependencies only into the focus set. Each walk includes
        // its start, so the matched modules are kept as well.
        for (auto& n : findTransitiveDependents(index, name, 0)) {
          focus.insert(n);
          reaches.insert(n);
        }
        for (auto& n : findTransitiveDependencies(index, name, 0)) {
          focus.insert(n);
        }
      }
      // Reduces a list to sources and resolved names in order. Other properties are not compared,
      // so a difference in them would not fail the test.
      auto kept = [](const JsonArray& list) {
        std::string out;
        for (const JsonValue& m : list) {
          out += get_json_property_text(m, "source") + ":";
          for (const JsonValue& d : m.find("dependencies")->as_array()) {
            out += get_json_property_text(d, "resolved") + ",";
          }
          out += ";";
        }
        return out;
      };
      // Keeps the modules named in the set and, within them, only the dependencies whose target is
      // also in the set.
      auto literal = [&](const std::set<std::string>& k) {
        JsonArray out;
        for (const JsonValue& m : modules) {
          if (k.count(get_json_property_text(m, "source")) == 0) {
            continue;
          }
          // Edits a copy, because the original modules are needed again for the second set and for
          // the next pattern.
          JsonValue copy = m;
          JsonArray& deps = copy.find("dependencies")->as_array();
          deps.erase(std::remove_if(deps.begin(), deps.end(),
                                    [&](const JsonValue& d) {
                                      return k.count(get_json_property_text(d, "resolved")) == 0;
                                    }),
                     deps.end());
          out.push_back(std::move(copy));
        }
        return kept(out);
      };
      // Depth 0 stands for no limit, matching the 0 passed to the walks above.
      PathDepthFilter unlimited{pattern, 0};
      ASSERT_EQ(kept(apply_focus_filter(modules, unlimited)), literal(focus)) << pattern;
      ASSERT_EQ(kept(apply_reaches_filter(modules, unlimited)), literal(reaches)) << pattern;
    }
  }
}

}  // namespace
}  // namespace aw::rules
