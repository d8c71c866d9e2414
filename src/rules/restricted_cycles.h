// The search for a cycle through one dependency that keeps to the steps a rule's `viaOnly`
// admits, for the rules that judge every step of a cycle rather than the one recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/step_path.h"
#include "rules/graph/indexed.h"
#include "rules/graph/view.h"

namespace aw::rules {

// The module graph as the rule matching sees it, copied out of the module values so that the
// search can run while those values take their verdicts on the pool. Read-only once made:
// any number of threads may search it at once.
class RestrictedCycleSearch {
 public:
  explicit RestrictedCycleSearch(const JsonArray& modules);

  // Whether one step of a cycle passes: the module entered and the types of the edge into it.
  using StepTest = std::function<bool(std::string_view name, const JsonValue& types)>;

  // A cycle through the dependency at `dependency` of the module at `module` whose every step
  // passes `test`, as "cycle" lists it (the target first, the module last, no module twice), or
  // null when there is none. There is one exactly when the dependency passes and its ends share
  // a strongly connected component of the edges that pass.
  // Without a `restriction` key: the shortest such cycle, breadth first from the target.
  // With one, the test is the same for every call that passes it, and the first call answers
  // every dependency of the graph at once: the cycles pass of the module graph runs over the
  // graph of the admitted edges, so each answer is the cycle that pass gives there (the shortest
  // on a component its bounded searches cover whole), held as a step path.
  JsonValue find(std::size_t module,
                 std::size_t dependency,
                 const StepTest& test,
                 const void* restriction = nullptr) const;

 private:
  static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);
  struct Edge {
    std::uint32_t target;  // kNone when the dependency leads to no module of the list
    std::uint32_t types;   // into types_
  };
  // The graph of the edges one restriction admits, and every dependency's cycle in it.
  struct Restricted {
    IndexedModuleGraph index;
    std::vector<std::vector<model::StepPath>> cycles;  // per module, per dependency
  };
  const Restricted& restricted(const void* restriction, const StepTest& test) const;
  // The breadth-first search for one dependency, for a test that is not shared.
  JsonArray search(std::uint32_t module, std::uint32_t dependency, const StepTest& test) const;

  std::vector<std::string> names_;
  std::vector<std::vector<Edge>> edges_;
  // The distinct type lists, kept once: most edges share a handful.
  std::vector<JsonValue> types_;
  mutable std::mutex restricted_mutex_;
  mutable std::map<const void*, std::unique_ptr<Restricted>> restricted_;
};

// The cycle each rule with `viaOnly` was judged on where it is not the dependency's recorded
// one: under (module position, dependency position), the rule's name and the cycle.
using RuleCycles =
    std::map<std::pair<std::size_t, std::size_t>, std::vector<std::pair<std::string, JsonValue>>>;

}  // namespace aw::rules
