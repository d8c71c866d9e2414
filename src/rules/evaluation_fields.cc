#include "rules/evaluation_fields.h"

#include <initializer_list>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/record.h"

namespace aw::rules {

namespace {

// What a dependency rule's `to` side reads of a dependency beyond what every rule reads.
std::uint64_t to_side_fields(const config::ToRestriction& to) {
  using D = model::Dependency;
  std::uint64_t bits = 0;
  if (to.could_not_resolve) {
    bits |= field_bits<D>({"couldNotResolve"});
  }
  if (to.dynamic) {
    bits |= field_bits<D>({"dynamic"});
  }
  if (to.exotically_required) {
    bits |= field_bits<D>({"exoticallyRequired"});
  }
  if (to.exotic_require || to.exotic_require_not) {
    bits |= field_bits<D>({"exoticRequire"});
  }
  if (to.pre_compilation_only) {
    bits |= field_bits<D>({"preCompilationOnly"});
  }
  if (to.ancestor) {
    // A core or unresolved target is never an ancestor.
    bits |= field_bits<D>({"coreModule", "couldNotResolve"});
  }
  if (to.license || to.license_not) {
    bits |= field_bits<D>({"license"});
  }
  return bits;
}

}  // namespace

KeptFields evaluation_fields_of(const config::Configuration& configuration,
                                const EvaluationFieldGates& gates) {
  if (gates.whole) {
    return KeptFields{};
  }
  KeptFields kept;
  // Every pass walks the modules by source and their dependencies by target; the keys after
  // `project` are the ones the evaluation writes, read back into the records. Core and
  // unresolved modules and those not followed are left out of the graph's derived facts, and a
  // package's module (its own dependency types say so) is no orphan.
  kept.module = field_bits<model::Module>(
      {"source", "dependencies", "coreModule", "couldNotResolve", "matchesDoNotFollow",
       "dependencyTypes", "project", "valid", "dependents", "orphan", "reachable", "reaches",
       "rules", "instability", "matchesFocus", "matchesReaches", "matchesHighlight"});
  if (gates.metrics) {
    kept.module |= field_bits<model::Module>({"experimentalStats"});
  }
  kept.dependency = field_bits<model::Dependency>(
      {"resolved", "valid", "circular", "cycle", "rules", "instability"});
  if (gates.cycles) {
    kept.dependency |= field_bits<model::Dependency>({"dependencyTypes"});
  }
  const bool any_rule = !configuration.forbidden.empty() || !configuration.allowed.empty() ||
                        !configuration.required.empty();
  if (any_rule || !configuration.known_violations.empty()) {
    // A violation names the dependency's module text and types, its identity the dependency's
    // kind; graph filters and the types and kind conditions read those too.
    kept.dependency |=
        field_bits<model::Dependency>({"module", "dependencyTypes", "dependencyKind"});
  }
  for (const std::vector<config::Rule>* list :
       {&configuration.forbidden, &configuration.allowed, &configuration.required}) {
    for (const config::Rule& r : *list) {
      kept.dependency |= to_side_fields(r.to);
    }
  }
  return kept;
}

}  // namespace aw::rules
