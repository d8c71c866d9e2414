// The restricted cycle search against the plain one it replaced, kept here: a fresh
// breadth-first search per dependency over the module values, on many random graphs and tests.
#include "rules/restricted_cycles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "rules/testing/values.h"

namespace aw::rules {
namespace {

using testing::text;
using Test = RestrictedCycleSearch::StepTest;

// ---- The reference: names everywhere, new visited sets for every dependency.

struct RefEdge {
  std::string to;
  JsonValue types;
};

struct RefGraph {
  std::vector<std::string> names;
  std::vector<std::vector<RefEdge>> edges;
  std::map<std::string, std::size_t> node;  // the first module of each name

  explicit RefGraph(const JsonArray& modules) : edges(modules.size()) {
    for (std::size_t i = 0; i < modules.size(); ++i) {
      names.push_back(get_json_property_text(modules[i], "source"));
      node.emplace(names.back(), i);
      for (const JsonValue& d : *json_array_property(modules[i], "dependencies")) {
        edges[i].push_back({get_json_property_text(d, "resolved"), *d.find("dependencyTypes")});
      }
    }
  }
};

// The shortest cycle of admitted steps through the dependency, breadth first from its target,
// each node reached first along the queue; the first module of a name is the one it leads to.
JsonArray ref_cycle(const RefGraph& g, std::size_t module, std::size_t dep, const Test& ok) {
  const auto& edges = g.edges;
  const std::map<std::string, std::size_t>& node = g.node;
  const RefEdge& first = edges[module][dep];
  if (node.count(first.to) == 0 || !ok(first.to, first.types)) {
    return {};
  }
  const std::size_t start = node.at(first.to);
  std::map<std::size_t, std::pair<std::size_t, const RefEdge*>> parent;
  std::set<std::size_t> seen{start};
  std::deque<std::size_t> queue{start};
  bool closed = start == module;
  while (!queue.empty() && !closed) {
    const std::size_t at = queue.front();
    queue.pop_front();
    for (const RefEdge& e : edges[at]) {
      if (node.count(e.to) == 0 || seen.count(node.at(e.to)) != 0 || !ok(e.to, e.types)) {
        continue;
      }
      seen.insert(node.at(e.to));
      parent[node.at(e.to)] = {at, &e};
      if (node.at(e.to) == module) {
        closed = true;
        break;
      }
      queue.push_back(node.at(e.to));
    }
  }
  if (!closed) {
    return {};
  }
  JsonArray cycle;
  for (std::size_t at = module; at != start; at = parent[at].first) {
    cycle.push_back(cycle_entry(parent[at].second->to, &parent[at].second->types));
  }
  cycle.push_back(cycle_entry(first.to, &first.types));
  std::reverse(cycle.begin(), cycle.end());
  return cycle;
}

// Why the cycle is no cycle of admitted steps through the dependency, or "".
std::string broken(const RefGraph& g,
                   std::size_t module,
                   std::size_t dep,
                   const Test& ok,
                   const JsonValue& cycle) {
  const auto& edges = g.edges;
  StepEntries steps(&cycle);
  if (steps.size() == 0 || steps.name(0) != edges[module][dep].to ||
      !rules_json_values_equal(*steps.types(0), edges[module][dep].types)) {
    return "does not begin with the dependency";
  }
  if (steps.name(steps.size() - 1) != g.names[module]) {
    return "does not end at the module";
  }
  std::set<std::string> names;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string name(steps.name(i));
    if (!names.insert(name).second) {
      return "passes " + name + " twice";
    }
    if (!ok(name, *steps.types(i))) {
      return "steps into " + name + " unadmitted";
    }
    if (i == 0) {
      continue;
    }
    // The step carries the types of the first admitted dependency of its module on it.
    const std::string before(steps.name(i - 1));
    const std::size_t from = g.node.at(before);
    auto e = std::find_if(edges[from].begin(), edges[from].end(),
                          [&](const RefEdge& x) { return x.to == name && ok(x.to, x.types); });
    if (e == edges[from].end() || !rules_json_values_equal(e->types, *steps.types(i))) {
      return "no step " + before + " -> " + name;
    }
  }
  return "";
}

const char* const kTypes[] = {R"(["local","import"])", R"(["local","type-only"])",
                              R"(["local","require"])", R"(["local","import","type-only"])"};

// Modules m0.. with a few dependencies each: on other modules, on themselves, twice on one
// module with other types, on names outside the list, and now and then a second module of a
// name already listed.
JsonArray random_graph(std::mt19937& rng, std::size_t n, std::size_t most) {
  auto pick = [&](std::size_t below) { return static_cast<std::size_t>(rng() % below); };
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t name = pick(12) == 0 && i > 0 ? pick(i) : i;
    out += std::string(i > 0 ? "," : "") + R"({"source":"m)" + std::to_string(name) +
           R"(","dependencies":[)";
    const std::size_t count = pick(most + 1);
    for (std::size_t k = 0; k < count; ++k) {
      const std::string to =
          pick(16) == 0 ? "outside" : "m" + std::to_string(pick(6) == 0 ? i : pick(n));
      const std::string dependency = R"({"resolved":")" + to + R"(","dependencyTypes":)";
      out += std::string(k > 0 ? "," : "") + dependency + kTypes[pick(4)] + "}";
      if (pick(8) == 0) {
        out += "," + dependency + kTypes[pick(4)] + "}";
      }
    }
    out += "]}";
  }
  return testing::json_list(out + "]");
}

bool has_word(const JsonValue& types, std::string_view word) {
  const JsonArray& words = types.as_array();
  return std::any_of(words.begin(), words.end(),
                     [&](const JsonValue& w) { return w.as_string() == word; });
}

struct Restriction {
  const char* label;
  Test test;
  bool shared;  // the same for every module, as for a rule without captures
};

// Restrictions by types, by names and both; one filled per module, as captures fill a pattern.
std::vector<Restriction> restrictions(std::size_t& module_at) {
  return {
      {"no type-only step",
       [](std::string_view, const JsonValue& t) { return !has_word(t, "type-only"); }, true},
      {"every step", [](std::string_view, const JsonValue&) { return true; }, true},
      {"no step into a name with a 3",
       [](std::string_view name, const JsonValue&) {
         return name.find('3') == std::string_view::npos;
       },
       true},
      {"imports only, into no module ending in 1",
       [](std::string_view name, const JsonValue& t) {
         return has_word(t, "import") && name.back() != '1';
       },
       true},
      {"captured: no step into a module of the module's own last digit",
       [&module_at](std::string_view name, const JsonValue& t) {
         return !has_word(t, "require") && name.back() != static_cast<char>('0' + module_at % 10);
       },
       false},
  };
}

// Each dependency of the graph under each restriction, in a shuffled order so that searches
// follow one another on the same marks: the verdict is always the reference's; a test of its
// own gives the reference's cycle; a shared one a real cycle of admitted steps, as short as
// the reference's where `shortest` (the pass's bounded searches cover such graphs whole), and
// the same whether every flagged dependency asks for its cycle or only some do.
void expect_like_the_reference(const JsonArray& modules,
                               std::mt19937& rng,
                               bool shortest,
                               std::size_t sample = SIZE_MAX) {
  const RestrictedCycleSearch search(modules);
  const RefGraph g(modules);
  std::size_t module_at = 0;
  const std::vector<Restriction> tests = restrictions(module_at);
  std::vector<std::pair<std::size_t, std::size_t>> order;
  for (std::size_t m = 0; m < modules.size(); ++m) {
    for (std::size_t d = 0; d < json_array_property(modules[m], "dependencies")->size(); ++d) {
      order.emplace_back(m, d);
    }
  }
  std::shuffle(order.begin(), order.end(), rng);
  order.resize(std::min(order.size(), sample));
  for (const Restriction& r : tests) {
    SCOPED_TRACE(r.label);
    std::map<std::pair<std::size_t, std::size_t>, JsonArray> wanted;
    for (const auto& [m, d] : order) {
      SCOPED_TRACE("module " + std::to_string(m) + " dependency " + std::to_string(d));
      module_at = m;
      const JsonArray want = ref_cycle(g, m, d, r.test);
      if (r.shared) {
        ASSERT_EQ(search.closes(m, d, r.test, &r), !want.empty());
        if (!want.empty()) {
          wanted.emplace(std::pair(m, d), want);
        }
        continue;
      }
      const JsonValue got = search.find(m, d, r.test);
      ASSERT_EQ(got.is_null(), want.empty()) << text(JsonValue(want));
      if (!want.empty()) {
        EXPECT_EQ(text(got), text(JsonValue(want)));
      }
    }
    if (!r.shared) {
      continue;
    }
    std::vector<std::vector<std::uint32_t>> all(modules.size());
    std::vector<std::vector<std::uint32_t>> some(modules.size());
    for (const auto& [at, want] : wanted) {  // in module, then dependency order
      all[at.first].push_back(static_cast<std::uint32_t>(at.second));
      if (rng() % 2 == 0) {
        some[at.first].push_back(static_cast<std::uint32_t>(at.second));
      }
    }
    const std::vector<std::vector<JsonValue>> got = search.cycles(&r, all);
    const std::vector<std::vector<JsonValue>> got_some = search.cycles(&r, some);
    for (std::size_t m = 0; m < modules.size(); ++m) {
      ASSERT_EQ(got[m].size(), all[m].size());
      for (std::size_t i = 0, j = 0; i < all[m].size(); ++i) {
        const std::uint32_t d = all[m][i];
        SCOPED_TRACE("module " + std::to_string(m) + " dependency " + std::to_string(d));
        const JsonValue& cycle = got[m][i];
        EXPECT_EQ(broken(g, m, d, r.test, cycle), "") << text(cycle);
        if (shortest) {
          EXPECT_EQ(StepEntries(&cycle).size(), wanted.at({m, d}).size()) << text(cycle);
        }
        if (j < some[m].size() && some[m][j] == d) {
          EXPECT_EQ(text(got_some[m][j++]), text(cycle));
        }
      }
    }
  }
}

TEST(RestrictedCycles, EveryDependencyJudgedAsBySearchingItAlone) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::size_t n = 2 + rng() % 30;
    expect_like_the_reference(random_graph(rng, n, 1 + round % 4), rng, true);
  }
}

// A component too large for the bounded searches to cover whole, rings of layers whose ways back
// run round them all: an answer may take a longer way back, through a root of the component,
// but the verdicts stay and every cycle is real. A sample of the dependencies is checked.
TEST(RestrictedCycles, LargeComponentsKeepTheirVerdicts) {
  std::mt19937 rng(99);
  constexpr std::size_t kLayers = 30;
  constexpr std::size_t kWidth = 40;
  std::string out = "[";
  for (std::size_t i = 0; i < kLayers * kWidth; ++i) {
    out += std::string(i > 0 ? "," : "") + R"({"source":"m)" + std::to_string(i) +
           R"(","dependencies":[)";
    const std::size_t next = (i / kWidth + 1) % kLayers * kWidth;
    for (std::size_t k = 0; k < 3; ++k) {
      out += std::string(k > 0 ? "," : "") + R"({"resolved":"m)" +
             std::to_string(next + rng() % kWidth) + R"(","dependencyTypes":)" +
             kTypes[rng() % 9 == 0 ? 1
                    : k == 2       ? 2
                                   : 0] +
             "}";
    }
    out += "]}";
  }
  expect_like_the_reference(testing::json_list(out + "]"), rng, false, 200);
}

}  // namespace
}  // namespace aw::rules
