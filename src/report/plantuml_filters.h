// The PlantUML reporter's edge filter (its `FocusOn` pattern and `DependencyFilters` entries),
// the group key of a module, and the walk over an edge list that yields each filtered target once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace aw::report {

// The two options of `reporterOptions.plantuml` that decide whether an edge is drawn.
struct PlantUmlEdgeFilters {
  std::optional<std::string> focus_on;          // a rule pattern
  std::vector<std::string> dependency_filters;  // the three named filters or rule patterns
};

// False when the focus pattern matches both members or neither; then false when a named filter
// drops the edge or a pattern entry matches the to member.
bool passes_dependency_filters(const PlantUmlEdgeFilters& filters,
                               std::string_view from,
                               std::string_view to);

// The export's module map: module path to the namespace recorded for it. The texts are the
// caller's (the code layer's own).
using PlantUmlModuleMap = std::map<std::string_view, std::string_view, std::less<>>;

// The recorded namespace, else the text before the last "." of the path's part before its
// first "+" (empty without a ".").
std::string plantuml_namespace_of(const PlantUmlModuleMap& modules, std::string_view path);

// Mode 0: the namespace; mode 1: the text before the last "/" (the whole path without one);
// any other mode: the whole path.
std::string plantuml_group_key(std::uint8_t mode,
                               const PlantUmlModuleMap& modules,
                               std::string_view path);

// Steps through (from, to) pairs and yields each `to` whose pair passes the filters and that
// `seen` does not hold yet; a yielded target is added to `seen`.
class FilteredTargets {
 public:
  FilteredTargets(std::span<const std::pair<std::string_view, std::string_view>> pairs,
                  const PlantUmlEdgeFilters& filters,
                  std::unordered_set<std::string_view>& seen)
      : pairs_(pairs), filters_(filters), seen_(seen) {}
  std::optional<std::string_view> next_filtered_target();

 private:
  std::span<const std::pair<std::string_view, std::string_view>> pairs_;
  std::size_t at_ = 0;
  const PlantUmlEdgeFilters& filters_;
  std::unordered_set<std::string_view>& seen_;
};

}  // namespace aw::report
