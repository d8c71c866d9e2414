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

  // The shortest cycle through the dependency at `dependency` of the module at `module` whose
  // every step passes `test`, as "cycle" lists it (the target first, the module last), or null
  // when there is none. Breadth first from the target, with marks kept per thread.
  JsonValue find(std::size_t module, std::size_t dependency, const StepTest& test) const;

  // For a test that is the same for every call that passes its `restriction` key (which the
  // first call keeps): whether such a cycle exists, that is whether the dependency passes and
  // its ends share a strongly connected component of the edges that pass. The graph of those
  // edges is made once per key.
  bool closes(std::size_t module,
              std::size_t dependency,
              const StepTest& test,
              const void* restriction) const;
  // The cycles of the dependencies `asked` (per module, positions ascending) that closes() found
  // under the key: the cycles pass runs over the graph of the admitted edges for them alone, so
  // each is the cycle that pass gives there (the shortest where its bounded searches cover the
  // component whole), in time in proportion to the edges. Parallel to `asked`; not to be called
  // while closes() may run.
  std::vector<std::vector<JsonValue>> cycles(
      const void* restriction, const std::vector<std::vector<std::uint32_t>>& asked) const;

 private:
  static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);
  struct Edge {
    std::uint32_t target;  // kNone when the dependency leads to no module of the list
    std::uint32_t types;   // into types_
  };
  // The graph of the edges one restriction admits: a node per module, every dependency in its
  // place, those refused leading nowhere.
  const IndexedModuleGraph& restricted(const void* restriction, const StepTest& test) const;

  std::vector<std::string> names_;
  std::vector<std::vector<Edge>> edges_;
  // The distinct type lists, kept once: most edges share a handful.
  std::vector<JsonValue> types_;
  mutable std::mutex restricted_mutex_;
  mutable std::map<const void*, std::unique_ptr<IndexedModuleGraph>> restricted_;
};

// The cycle each rule with `viaOnly` was judged on where it is not the dependency's recorded
// one: under (module position, dependency position), the rule's name and the cycle.
using RuleCycles =
    std::map<std::pair<std::size_t, std::size_t>, std::vector<std::pair<std::string, JsonValue>>>;

}  // namespace aw::rules
