#include "rules/graph/indexed.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <random>
#include <set>

#include "rules/testing/values.h"

namespace aw::rules {
namespace {

using testing::json_list;
using testing::text;

// A compact way to write module lists: "a>b,c;b>a;c" is a depending on b and c, b on a, c alone.
JsonArray graph(std::string_view layout) {
  JsonArray modules;
  std::size_t at = 0;
  while (at <= layout.size()) {
    std::size_t end = layout.find(';', at);
    std::string_view part =
        layout.substr(at, end == std::string_view::npos ? layout.npos : end - at);
    if (!part.empty()) {
      JsonObject m;
      std::size_t arrow = part.find('>');
      m.append_new("source", JsonValue(part.substr(0, arrow)));
      JsonArray deps;
      if (arrow != std::string_view::npos) {
        std::string_view rest = part.substr(arrow + 1);
        std::size_t p = 0;
        while (p <= rest.size()) {
          std::size_t comma = rest.find(',', p);
          std::string_view target =
              rest.substr(p, comma == std::string_view::npos ? rest.npos : comma - p);
          if (!target.empty()) {
            JsonObject d;
            d.append_new("resolved", JsonValue(target));
            JsonArray types;
            types.emplace_back(std::string(part.substr(0, arrow)) + ">" + std::string(target));
            d.append_new("dependencyTypes", JsonValue(std::move(types)));
            deps.emplace_back(std::move(d));
          }
          if (comma == std::string_view::npos) {
            break;
          }
          p = comma + 1;
        }
      }
      m.append_new("dependencies", JsonValue(std::move(deps)));
      modules.emplace_back(std::move(m));
    }
    if (end == std::string_view::npos) {
      break;
    }
    at = end + 1;
  }
  return modules;
}

// A cycle or path as "name(types)" steps.
std::string steps(const JsonArray& list) {
  std::string out;
  for (const JsonValue& e : list) {
    if (!out.empty()) {
      out += " ";
    }
    out += get_json_property_text(e, "name");
    const JsonValue* types = e.find("dependencyTypes");
    if (types != nullptr && types->is_array() && !types->as_array().empty()) {
      out += "(" + std::string(types->as_array()[0].as_string()) + ")";
    }
  }
  return out;
}

TEST(GraphIndex, NamesNodesAndDuplicates) {
  JsonArray modules =
      json_list(R"([{"source":"a","dependencies":[{"resolved":"b"}]},{"dependencies":[]},)"
                R"({"source":"a","dependencies":[{"resolved":"c"}],"dependents":["x",1,"y"]},)"
                R"({"dependencies":[{"name":0,"resolved":"a"},{"name":"c"}]},"not a module"])");
  IndexedModuleGraph index = build_graph_index(modules, "source");
  ASSERT_EQ(index.names, (std::vector<std::string_view>{"a", "undefined"}));
  // The first number, the last record.
  ASSERT_EQ(index.nodes[0].dependencies.size(), 1u);
  EXPECT_EQ(index.nodes[0].dependencies[0].name, "c");
  EXPECT_EQ(index.nodes[0].dependents, (std::vector<std::string>{"x", "y"}));
  // "not a module" reads "undefined" too and replaces the record again with no dependencies.
  EXPECT_TRUE(index.nodes[1].dependencies.empty());
  JsonArray folders = json_list(R"([{"source":"s","dependencies":[{"name":0,"resolved":"a"},)"
                                R"({"name":"c","resolved":"z"},{"name":"","resolved":"q"}]}])");
  IndexedModuleGraph f = build_graph_index(folders, "source");
  ASSERT_EQ(f.nodes[0].dependencies.size(), 3u);
  EXPECT_EQ(f.nodes[0].dependencies[0].name, "a");
  EXPECT_EQ(f.nodes[0].dependencies[1].name, "c");
  EXPECT_EQ(f.nodes[0].dependencies[2].name, "q");
  EXPECT_EQ(f.edges[0], (std::vector<std::uint32_t>{kNoNode, kNoNode, kNoNode}));
}

TEST(GraphIndex, ComponentsAreNumberedInCompletionOrder) {
  JsonArray index_modules = graph("a>b;b>c,a;c>d;d>c;e>e");
  IndexedModuleGraph index = build_graph_index(index_modules, "source");
  // c and d complete first, then a and b, then e.
  EXPECT_EQ(index.component_of, (std::vector<std::uint32_t>{1, 1, 0, 0, 2}));
  EXPECT_EQ(index.component_size, (std::vector<std::uint32_t>{2, 2, 1, 0, 0}));
  EXPECT_TRUE(is_in_cycle(index, "a"));
  EXPECT_TRUE(is_in_cycle(index, "e"));  // on itself
  EXPECT_FALSE(is_in_cycle(index, "zz"));
  EXPECT_TRUE(in_same_component(index, "c", "d"));
  EXPECT_FALSE(in_same_component(index, "a", "c"));
}

TEST(GraphIndex, Cycles) {
  struct Case {
    std::string_view graph, from, to, want;
  };
  const Case cases[] = {
      {"a>a", "a", "a", "a(a>a)"},
      {"a>b;b>a", "a", "b", "b(a>b) a(b>a)"},
      {"a>b;b>a", "b", "a", "a(b>a) b(a>b)"},
      {"a>b;b>c;c>a", "a", "b", "b(a>b) c(b>c) a(c>a)"},
      // The shortest way back, not the first one in dependency order.
      {"a>b;b>c,a;c>a", "a", "b", "b(a>b) a(b>a)"},
      {"a>b;b>c,d;c>d;d>a", "a", "b", "b(a>b) d(b>d) a(d>a)"},
      // Between ways of one length, each step comes from the module listed first.
      {"a>b;b>d,c;c>a;d>a", "a", "b", "b(a>b) c(b>c) a(c>a)"},
      // A way back that a search sharing its visited marks across branches would miss.
      {"a>d;b>d;c>b;d>a,e;e>c", "b", "d", "d(b>d) e(d>e) c(e>c) b(c>b)"},
      // No dependency named b, other components, names outside the index.
      {"a>c;b>a;c>a", "a", "b", ""},
      {"a>b;b>b;a>a", "a", "b", ""},
      {"a>b;b>a", "zz", "a", ""},
      {"a>b,x;b>a", "a", "x", ""},
      {"a>b;b>c,d;c>b,a;d>a", "a", "b", "b(a>b) c(b>c) a(c>a)"},
      // A way back never passes through the first target again.
      {"a>b;b>c,d;c>b;d>a", "a", "b", "b(a>b) d(b>d) a(d>a)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.graph) + " " + std::string(c.from) + "->" + std::string(c.to));
    JsonArray index_modules = graph(c.graph);
    IndexedModuleGraph index = build_graph_index(index_modules, "source");
    EXPECT_EQ(steps(getCycle(index, c.from, c.to)), c.want);
  }
}

TEST(GraphIndex, CycleTakesTheTypesOfTheFirstDependencyOnTheTarget) {
  JsonArray modules = json_list(
      R"([{"source":"a","dependencies":[{"resolved":"b","dependencyTypes":["one"]},)"
      R"({"resolved":"b","dependencyTypes":["two"]},{"resolved":"a","dependencyTypes":["self"]}]},)"
      R"({"source":"b","dependencies":[{"resolved":"a"}]}])");
  IndexedModuleGraph index = build_graph_index(modules, "source");
  EXPECT_EQ(text(getCycle(index, "a", "b")),
            R"([{"name":"b","dependencyTypes":["one"]},{"name":"a","dependencyTypes":[]}])");
  EXPECT_EQ(text(getCycle(index, "a", "a")), R"([{"name":"a","dependencyTypes":["self"]}])");
}

TEST(GraphIndex, Paths) {
  struct Case {
    std::string_view graph, from, to, want;
  };
  const Case cases[] = {
      {"a>b;b>c", "a", "c", "b(a>b) c(b>c)"},
      {"a>b;b>c", "a", "a", ""},
      {"a>b;b>a", "a", "a", ""},
      {"a>b,c;b>d;c>d", "a", "d", "b(a>b) d(b>d)"},
      // A dependency outside the index ends a path.
      {"a>b;b>x", "a", "x", "b(a>b) x(b>x)"},
      {"a>b", "zz", "b", ""},
      {"a>b;c>a", "a", "c", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.graph) + " " + std::string(c.from) + "->" + std::string(c.to));
    JsonArray index_modules = graph(c.graph);
    IndexedModuleGraph index = build_graph_index(index_modules, "source");
    EXPECT_EQ(steps(getPath(index, c.from, c.to)), c.want);
  }
}

TEST(GraphIndex, ChainsThroughLimitsInnerStepsOnly) {
  GraphIndexFilter filter;
  filter.chains_through_state = GraphIndexFilter::ChainsThrough::kPattern;
  filter.chains_through = get_cached_pattern("^(a|b)$");
  JsonArray index_modules = graph("a>b,c;b>d;c>e");
  IndexedModuleGraph index = build_filtered_graph_index(index_modules, filter);
  EXPECT_EQ(steps(getPath(index, "a", "d")), "b(a>b) d(b>d)");
  EXPECT_EQ(steps(getPath(index, "a", "c")), "c(a>c)");
  EXPECT_EQ(steps(getPath(index, "a", "e")), "");
  std::vector<std::uint8_t> flags = reachable_nodes(index, "a");
  EXPECT_EQ(flags, (std::vector<std::uint8_t>{0, 1, 1}));
  filter.chains_through_state = GraphIndexFilter::ChainsThrough::kRefused;
  JsonArray refused_modules = graph("a>b;b>c");
  IndexedModuleGraph refused = build_filtered_graph_index(refused_modules, filter);
  EXPECT_EQ(steps(getPath(refused, "a", "c")), "");
  EXPECT_EQ(steps(getPath(refused, "a", "b")), "b(a>b)");
}

TEST(GraphIndex, FilteredIndexLeavesOutAndRedirectsEdges) {
  GraphIndexFilter filter;
  filter.is_edge_ignored = [](std::string_view from, const JsonValue& d) {
    return from == "a" && get_json_property_text(d, "resolved") == "c";
  };
  filter.redirect = [](std::string_view t) { return t == "b" ? std::string("d") : std::string(t); };
  JsonArray index_modules = graph("a>b,c;b;c;d");
  IndexedModuleGraph index = build_filtered_graph_index(index_modules, filter);
  ASSERT_EQ(index.nodes[0].dependencies.size(), 1u);
  EXPECT_EQ(index.nodes[0].dependencies[0].name, "d");
  EXPECT_EQ(index.edges[0], (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(index.follow_stop, (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(GraphIndex, ReachableNodesFlagTheStartOnlyOnACycle) {
  JsonArray index_modules = graph("a>b;b>c;c>b;d>d");
  IndexedModuleGraph index = build_graph_index(index_modules, "source");
  EXPECT_EQ(reachable_nodes(index, "a"), (std::vector<std::uint8_t>{0, 1, 1, 0}));
  EXPECT_EQ(reachable_nodes(index, "d"), (std::vector<std::uint8_t>{0, 0, 0, 1}));
  EXPECT_EQ(reachable_nodes(index, "zz"), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(GraphIndex, TransitiveWalks) {
  // a depends on b and c, b on d, c on e; d lists c, a as dependents (the attribute is trusted).
  JsonArray modules = graph("a>b,c;b>d;c>d;d>e;e");
  modules[3].as_object().insert("dependents", json_list(R"(["c","b","zz"])"));
  modules[1].as_object().insert("dependents", json_list(R"(["a"])"));
  IndexedModuleGraph index = build_graph_index(modules, "source");
  using V = std::vector<std::string>;
  EXPECT_EQ(findTransitiveDependencies(index, "a", 0), (V{"a", "b", "d", "e", "c"}));
  EXPECT_EQ(findTransitiveDependencies(index, "a", 1), (V{"a", "b", "c"}));
  // d is first met at depth 2 under b; e at depth 3 is cut and not found again through c.
  EXPECT_EQ(findTransitiveDependencies(index, "a", 2), (V{"a", "b", "d", "c"}));
  EXPECT_EQ(findTransitiveDependents(index, "d", 0), (V{"d", "c", "b", "a"}));
  EXPECT_EQ(findTransitiveDependents(index, "a", 0), (V{"a"}));
  EXPECT_EQ(findTransitiveDependents(index, "zz", 0), (V{}));
}

TEST(GraphIndex, ModuleDependencyCycles) {
  JsonArray modules = graph("a>b,c;b>a;c");
  IndexedModuleGraph index = build_graph_index(modules, "source");
  std::vector<JsonArray> cycles = module_dependency_cycles(index, modules[0], "source", "resolved");
  ASSERT_EQ(cycles.size(), 2u);
  EXPECT_EQ(steps(cycles[0]), "b(a>b) a(b>a)");
  EXPECT_TRUE(cycles[1].empty());
  EXPECT_TRUE(module_dependency_cycles(index, modules[2], "source", "resolved").empty());
}

// A target whose first step leads into a hub with many leaves that only import the hub back:
// every source of the target walks all the leaves before it finds its way back, so one search
// per dependency costs leaves times sources, while the shared walk meets every leaf once.
JsonArray hub_with_leaves(int leaves, int sources) {
  std::string spec = "t>x;x>";
  for (int i = 0; i < leaves; ++i) {
    spec += "l" + std::to_string(i) + ",";
  }
  spec += "y;y>";
  for (int i = 0; i < sources; ++i) {
    spec += (i > 0 ? "," : "") + std::string("s") + std::to_string(i);
  }
  for (int i = 0; i < leaves; ++i) {
    spec += ";l" + std::to_string(i) + ">x";
  }
  for (int i = 0; i < sources; ++i) {
    spec += ";s" + std::to_string(i) + ">t";
  }
  return graph(spec);
}

TEST(GraphIndex, SharedCycleWalksGiveEachDependencyItsOwnCycle) {
  JsonArray modules = hub_with_leaves(5, 3);
  IndexedModuleGraph index = build_graph_index(modules, "source");
  std::vector<std::vector<model::StepPath>> all =
      all_dependency_cycles(index, modules, "source", "resolved");
  for (std::size_t i = 0; i < modules.size(); ++i) {
    std::vector<JsonArray> one = module_dependency_cycles(index, modules[i], "source", "resolved");
    ASSERT_EQ(all[i].size(), one.size());
    for (std::size_t d = 0; d < one.size(); ++d) {
      EXPECT_EQ(steps(all[i][d].to_array()), steps(one[d])) << i << " " << d;
    }
  }
  // s1 -> t: from t through the hub, past every leaf, to y and back to s1.
  std::size_t s1 = modules.size() - 2;
  ASSERT_EQ(get_json_property_text(modules[s1], "source"), "s1");
  EXPECT_EQ(steps(all[s1][0].to_array()), "t(s1>t) x(t>x) y(x>y) s1(y>s1)");

  // A way back through the first step again is refused by the source's own search, which the
  // shared walk hands over to it: from b the walk re-enters b through c before d leads to a.
  JsonArray again = graph("a>b;b>c,d;c>b;d>a");
  IndexedModuleGraph again_index = build_graph_index(again, "source");
  std::vector<std::vector<model::StepPath>> again_all =
      all_dependency_cycles(again_index, again, "source", "resolved");
  for (std::size_t i = 0; i < again.size(); ++i) {
    std::vector<JsonArray> one =
        module_dependency_cycles(again_index, again[i], "source", "resolved");
    ASSERT_EQ(again_all[i].size(), one.size());
    for (std::size_t d = 0; d < one.size(); ++d) {
      EXPECT_EQ(steps(again_all[i][d].to_array()), steps(one[d])) << i << " " << d;
    }
  }
  EXPECT_EQ(steps(again_all[0][0].to_array()), "b(a>b) d(b>d) a(d>a)");
}

// The cycle the shared pass gives each dependency: the shortest way back, which differs from
// edge to edge of one component, the one-entry cycle of a self import, and ways back that
// pass through a module many others depend on.
TEST(GraphIndex, SharedCyclesTakeEachDependencysShortestWayBack) {
  struct Case {
    std::string_view graph, from;
    std::size_t dependency;
    std::string_view want;
  };
  const Case cases[] = {
      {"a>a,b;b>a", "a", 0, "a(a>a)"},
      {"a>a,b;b>a", "a", 1, "b(a>b) a(b>a)"},
      {"a>b;b>a", "b", 0, "a(b>a) b(a>b)"},
      {"a>b;b>c,a;c>a", "a", 0, "b(a>b) a(b>a)"},
      {"a>b;b>c,a;c>a", "b", 0, "c(b>c) a(c>a) b(a>b)"},
      {"a>b;b>c,a;c>a", "b", 1, "a(b>a) b(a>b)"},
      {"a>b;b>c,a;c>a", "c", 0, "a(c>a) b(a>b) c(b>c)"},
      {"x>y;y>h;h>x,l0,l1,l2,l3;l0>h;l1>h;l2>h;l3>h,x", "x", 0, "y(x>y) h(y>h) x(h>x)"},
      {"x>y;y>h;h>x,l0,l1,l2,l3;l0>h;l1>h;l2>h;l3>h,x", "l3", 1, "x(l3>x) y(x>y) h(y>h) l3(h>l3)"},
      {"x>y;y>h;h>x,l0,l1,l2,l3;l0>h;l1>h;l2>h;l3>h,x", "l2", 0, "h(l2>h) l2(h>l2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.graph) + " " + std::string(c.from) + "#" +
                 std::to_string(c.dependency));
    JsonArray modules = graph(c.graph);
    IndexedModuleGraph index = build_graph_index(modules, "source");
    std::vector<std::vector<model::StepPath>> all =
        all_dependency_cycles(index, modules, "source", "resolved");
    std::size_t m = 0;
    while (get_json_property_text(modules[m], "source") != c.from) {
      ++m;
    }
    ASSERT_LT(c.dependency, all[m].size());
    EXPECT_EQ(steps(all[m][c.dependency].to_array()), c.want);
  }
}

// Components too large for every search to run to its end: a ladder round a ring (each module
// imports the next two), where the ways back run most of the way round and the searches from
// both ends do not meet, and layered modules where they mostly do. Every cycle still runs from
// the dependency's target back to its source along dependencies, passes no module twice, is no
// shorter than the shortest and no longer than the component, and one thread finds the same.
TEST(GraphIndex, BoundedSearchesGiveEveryDependencyARealCycle) {
  std::string ladder;
  const int rungs = 1200;
  for (int i = 0; i < rungs; ++i) {
    ladder += "m" + std::to_string(i) + ">m" + std::to_string((i + 1) % rungs) + ",m" +
              std::to_string((i + 2) % rungs) + ";";
  }
  std::string layered;
  std::mt19937 random(7);
  const int count = 1600;
  for (int i = 0; i < count; ++i) {
    // Blocks of 100 in four layers: two earlier modules of the block, one of the layer below
    // and now and then one of the layer above.
    const int block = i / 100;
    std::vector<int> to;
    if (i % 100 > 0) {
      to.push_back(block * 100 + static_cast<int>(random() % (i % 100)));
      to.push_back(block * 100 + static_cast<int>(random() % (i % 100)));
    }
    if (block % 4 != 3 && (block + 1) * 100 < count) {
      to.push_back((block + 1) * 100 + static_cast<int>(random() % 100));
    }
    if (block % 4 != 0 && i % 7 == 3) {
      to.push_back((block - 1) * 100 + static_cast<int>(random() % 100));
    }
    std::sort(to.begin(), to.end());
    to.erase(std::unique(to.begin(), to.end()), to.end());
    layered += "m" + std::to_string(i) + ">";
    for (int t : to) {
      layered += "m" + std::to_string(t) + ",";
    }
    layered += ";";
  }
  for (const std::string& spec : {ladder, layered}) {
    SCOPED_TRACE(spec.substr(0, 40));
    JsonArray modules = graph(spec);
    IndexedModuleGraph index = build_graph_index(modules, "source");
    std::vector<std::vector<model::StepPath>> all =
        all_dependency_cycles(index, modules, "source", "resolved");
    std::vector<std::vector<model::StepPath>> one_thread;
    tbb::task_arena(1).execute(
        [&] { one_thread = all_dependency_cycles(index, modules, "source", "resolved"); });
    std::size_t checked = 0;
    for (std::size_t m = 0; m < modules.size(); ++m) {
      const std::string source(get_json_property_text(modules[m], "source"));
      const JsonArray& deps = *json_array_property(modules[m], "dependencies");
      for (std::size_t d = 0; d < deps.size(); ++d) {
        const std::string target(get_json_property_text(deps[d], "resolved"));
        if (!in_same_component(index, source, target)) {
          continue;
        }
        SCOPED_TRACE(source + " -> " + target);
        ASSERT_LT(d, all[m].size());
        const JsonArray cycle = all[m][d].to_array();
        EXPECT_EQ(steps(cycle), steps(one_thread[m][d].to_array()));
        ASSERT_FALSE(cycle.empty());
        EXPECT_EQ(get_json_property_text(cycle.front(), "name"), target);
        EXPECT_EQ(get_json_property_text(cycle.back(), "name"), source);
        EXPECT_LE(cycle.size(), index.component_size[index.component_of[index.node_of(source)]]);
        // Each step's types name the dependency taken into it, so they show the edge exists.
        std::string before = source;
        std::set<std::string> passed;
        for (const JsonValue& step : cycle) {
          const std::string name(get_json_property_text(step, "name"));
          EXPECT_TRUE(passed.insert(name).second) << name << " twice";
          EXPECT_EQ(std::string(step.find("dependencyTypes")->as_array()[0].as_string()),
                    before + ">" + name);
          before = name;
        }
        // The shortest way back is getCycle's; checking a share of the dependencies keeps the
        // test quick.
        if (checked++ % 16 == 0) {
          EXPECT_GE(cycle.size(), getCycle(index, source, target).size());
        }
      }
    }
  }
}

// Rings are answered without a search, as rotations of one list; each answer equals the
// dependency's own search, also where a ring has a second import of a neighbour, where one
// chord makes a component no ring, beside a self-import and a ring of two.
TEST(GraphIndex, RingCyclesEqualTheirOwnSearches) {
  for (std::string_view spec : {"a>b;b>c;c>d;d>e;e>a", "a>b,b;b>c;c>a", "a>b;b>c;c>a,b",
                                "a>b;b>a;c>c;d>e;e>f;f>d,x", "p>q;q>p"}) {
    SCOPED_TRACE(spec);
    JsonArray modules = graph(spec);
    IndexedModuleGraph index = build_graph_index(modules, "source");
    std::vector<std::vector<model::StepPath>> all =
        all_dependency_cycles(index, modules, "source", "resolved");
    for (std::size_t i = 0; i < modules.size(); ++i) {
      std::vector<JsonArray> one =
          module_dependency_cycles(index, modules[i], "source", "resolved");
      ASSERT_EQ(all[i].size(), one.size());
      for (std::size_t d = 0; d < one.size(); ++d) {
        EXPECT_EQ(steps(all[i][d].to_array()), steps(one[d])) << i << " " << d;
        EXPECT_EQ(JsonValue(all[i][d]), JsonValue(one[d])) << i << " " << d;
      }
    }
  }
}

// Every dependency's cycle from the pass equals its own search, step for step and value for
// value.
void expect_cycles_equal_own_searches(const JsonArray& modules) {
  IndexedModuleGraph index = build_graph_index(modules, "source");
  std::vector<std::vector<model::StepPath>> all =
      all_dependency_cycles(index, modules, "source", "resolved");
  ASSERT_EQ(all.size(), modules.size());
  for (std::size_t i = 0; i < modules.size(); ++i) {
    std::vector<JsonArray> one = module_dependency_cycles(index, modules[i], "source", "resolved");
    ASSERT_EQ(all[i].size(), one.size()) << "module " << i;
    for (std::size_t d = 0; d < one.size(); ++d) {
      ASSERT_EQ(steps(all[i][d].to_array()), steps(one[d])) << "module " << i << " dep " << d;
      ASSERT_EQ(JsonValue(all[i][d]), JsonValue(one[d])) << "module " << i << " dep " << d;
    }
  }
}

// Runs of single steps between the nodes with a choice are answered from one search a run:
// a ring with a chord forward and one back, runs ending in a node that imports itself, a run
// whose end imports its start twice, and two rings joined both ways.
TEST(GraphIndex, RunsOfSingleStepsEqualTheirOwnSearches) {
  for (std::string_view spec :
       {"a>b;b>c;c>d,f;d>e;e>f;f>g;g>h;h>a,c", "a>b;b>c;c>d;d>e,e;e>a", "a>b;b>c;c>c,d;d>e;e>a",
        "a>b;b>c;c>d;d>e;e>a,b,x;x>y;y>a", "a>b;b>c;c>d;d>a,p;p>q;q>r;r>s;s>p,c"}) {
    SCOPED_TRACE(spec);
    expect_cycles_equal_own_searches(graph(spec));
  }
  // On the ring with a chord, the runs' sources are all answered as rotations of one cycle.
  JsonArray modules = graph("a>b;b>c;c>d;d>e;e>f;f>c,a");
  IndexedModuleGraph index = build_graph_index(modules, "source");
  auto all = all_dependency_cycles(index, modules, "source", "resolved");
  EXPECT_EQ(steps(all[3][0].to_array()), "e(d>e) f(e>f) c(f>c) d(c>d)");
  EXPECT_EQ(steps(all[0][0].to_array()), "b(a>b) c(b>c) d(c>d) e(d>e) f(e>f) a(f>a)");
}

// Random rings of up to 140 modules with a few chords, back edges, repeated imports, self
// imports, imports out of the list and small dense clusters hung on them: large runs of
// single steps between few nodes with a choice, where the way round starts at a choice.
TEST(GraphIndex, NearRingCyclesEqualTheirOwnSearches) {
  std::mt19937 rng(6320);
  std::uniform_int_distribution<int> percent(0, 99);
  for (int round = 0; round < 1000; ++round) {
    const int n = std::uniform_int_distribution<int>(3, 140)(rng);
    std::uniform_int_distribution<int> pick(0, n - 1);
    std::vector<std::vector<int>> deps(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      deps[static_cast<std::size_t>(i)].push_back((i + 1) % n);
    }
    const int extra = std::uniform_int_distribution<int>(1, 1 + round % 8)(rng);
    for (int e = 0; e < extra; ++e) {
      const int from = pick(rng);
      int to = pick(rng);
      const int kind = percent(rng);
      if (kind < 8) {
        to = from;  // a self import
      } else if (kind < 16) {
        to = (from + 1) % n;  // a second import of the next one
      } else if (kind < 22) {
        to = n;  // out of the list
      }
      auto& list = deps[static_cast<std::size_t>(from)];
      // The ring's step is sometimes listed after the chord.
      if (percent(rng) < 50) {
        list.push_back(to);
      } else {
        list.insert(list.begin(), to);
      }
    }
    // Now and then a dense cluster of three hangs on the ring, both ways.
    const bool cluster = percent(rng) < 25;
    JsonArray modules;
    auto add = [&](const std::string& source, const std::vector<std::string>& targets) {
      JsonObject m;
      m.append_new("source", JsonValue(source));
      JsonArray list;
      for (std::size_t k = 0; k < targets.size(); ++k) {
        JsonObject d;
        d.append_new("resolved", JsonValue(targets[k]));
        JsonArray types;
        types.emplace_back(source + ">" + targets[k] + "#" + std::to_string(k));
        d.append_new("dependencyTypes", JsonValue(std::move(types)));
        list.emplace_back(std::move(d));
      }
      m.append_new("dependencies", JsonValue(std::move(list)));
      modules.emplace_back(std::move(m));
    };
    auto name = [](int i) { return "m" + std::to_string(i); };
    const int hook = pick(rng);
    for (int i = 0; i < n; ++i) {
      std::vector<std::string> targets;
      for (int t : deps[static_cast<std::size_t>(i)]) {
        targets.push_back(t == n ? std::string("out") : name(t));
      }
      if (cluster && i == hook) {
        targets.emplace_back("k0");
      }
      add(name(i), targets);
    }
    if (cluster) {
      add("k0", {"k1", "k2"});
      add("k1", {"k2", "k0"});
      add("k2", {"k0", name(pick(rng))});
    }
    SCOPED_TRACE(text(modules));
    expect_cycles_equal_own_searches(modules);
  }
}

TEST(GraphIndex, EmptyListAndDeepChains) {
  IndexedModuleGraph empty = build_graph_index(JsonArray{}, "source");
  EXPECT_FALSE(is_in_cycle(empty, "a"));
  EXPECT_TRUE(getPath(empty, "a", "b").empty());
  // A chain far deeper than the call stack would allow, closed into one cycle.
  constexpr int kLength = 200000;
  JsonArray modules;
  for (int i = 0; i < kLength; ++i) {
    JsonObject m;
    m.append_new("source", JsonValue("m" + std::to_string(i)));
    JsonObject d;
    d.append_new("resolved", JsonValue("m" + std::to_string((i + 1) % kLength)));
    JsonArray deps;
    deps.emplace_back(std::move(d));
    m.append_new("dependencies", JsonValue(std::move(deps)));
    modules.emplace_back(std::move(m));
  }
  IndexedModuleGraph index = build_graph_index(modules, "source");
  EXPECT_EQ(index.component_size[0], static_cast<std::uint32_t>(kLength));
  EXPECT_EQ(getCycle(index, "m0", "m1").size(), static_cast<std::size_t>(kLength));
  EXPECT_EQ(getPath(index, "m0", "m199999").size(), static_cast<std::size_t>(kLength - 1));
  EXPECT_EQ(findTransitiveDependencies(index, "m5", 0).size(), static_cast<std::size_t>(kLength));
}

}  // namespace
}  // namespace aw::rules

namespace aw::rules {
namespace {

// The walk that finds every path from one module at once answers exactly as a search for each
// path on its own: on cycles, on modules met again along other ways, and with a chain limit
// whose stops are met more than once.
TEST(GraphIndex, PathTreeAgreesWithGetPathForEveryModule) {
  struct Case {
    const char* graph;
    const char* chains_through;  // nullptr: no filter
  };
  const Case cases[] = {
      {"a>b,c;b>d,c;c>a,d;d>b", nullptr},
      {"a>b,c,d;b>e;c>e,b;d>a;e>c", nullptr},
      {"a>b,c;b>c,d;c>d,b;d>e;e>b", "^(a|c)$"},
      {"a>b,c,b;b>d;c>d,b;d>a", "^(a|b)$"},
      {"a>b;b>a", "^$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.graph);
    JsonArray modules = graph(c.graph);
    IndexedModuleGraph index;
    if (c.chains_through != nullptr) {
      GraphIndexFilter filter;
      filter.chains_through_state = GraphIndexFilter::ChainsThrough::kPattern;
      filter.chains_through = get_cached_pattern(c.chains_through);
      index = build_filtered_graph_index(modules, filter);
    } else {
      index = build_graph_index(modules, "source");
    }
    for (std::uint32_t from = 0; from < index.names.size(); ++from) {
      PathTree tree(index, from);
      for (std::uint32_t to = 0; to < index.names.size(); ++to) {
        SCOPED_TRACE(std::string(index.names[from]) + "->" + std::string(index.names[to]));
        JsonArray expected = getPath(index, index.names[from], index.names[to]);
        EXPECT_EQ(tree.reaches(to) && to != from, !expected.empty());
        if (to != from) {
          EXPECT_EQ(steps(tree.path_to(to)), steps(expected));
        }
      }
    }
  }
}

}  // namespace
}  // namespace aw::rules
