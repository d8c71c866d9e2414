// The PlantUML reporter's edge filter and group keys.
#include "report/plantuml_filters.h"

#include "rules/pattern_cache.h"
#include "rules/plantuml_export.h"

namespace aw::report {

// An edge has to survive the focus test and then every entry, and the first rejection ends the
// search, so the order of entries cannot change the result. With no focus and no entries every
// edge passes.
bool passes_dependency_filters(const PlantUmlEdgeFilters& filters,
                               std::string_view from,
                               std::string_view to) {
  if (filters.focus_on) {
    bool f = rules::test_cached_pattern(*filters.focus_on, from);
    bool t = rules::test_cached_pattern(*filters.focus_on, to);
    if (f == t) {
      return false;
    }
  }
  // Names are compared exactly before anything is treated as a pattern, so a keyword in different
  // letter case ends up in the last branch and is matched against the target alone.
  for (const std::string& entry : filters.dependency_filters) {
    if (entry == "IgnoreDependenciesToChildrenAndParents") {
      if (!rules::keeps_dependency_to_children_and_parents(from, to)) {
        return false;
      }
    } else if (entry == "IgnoreDependenciesToChildren") {
      if (!rules::keeps_dependency_to_children(from, to)) {
        return false;
      }
    } else if (entry == "IgnoreDependenciesToParents") {
      if (!rules::keeps_dependency_to_parents(from, to)) {
        return false;
      }
    } else if (rules::test_cached_pattern(entry, to)) {
      return false;
    }
  }
  return true;
}

std::string plantuml_namespace_of(const PlantUmlModuleMap& modules, std::string_view path) {
  if (auto it = modules.find(path); it != modules.end()) {
    return std::string(it->second);
  }
  // Cutting at "+" first keeps a dot in the nested part from being picked:
  // "Shop.Orders.Order+Line" becomes "Shop.Orders.Order", then "Shop.Orders". Without a "+", find
  // gives npos and substr keeps the whole path.
  std::string_view outer = path.substr(0, path.find('+'));
  std::size_t dot = outer.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(outer.substr(0, dot));
}

std::string plantuml_group_key(std::uint8_t mode,
                               const PlantUmlModuleMap& modules,
                               std::string_view path) {
  if (mode == 0) {
    return plantuml_namespace_of(modules, path);
  }
  if (mode == 1) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(0, slash));
  }
  return std::string(path);
}

std::optional<std::string_view> FilteredTargets::next_filtered_target() {
  while (at_ < pairs_.size()) {
    const auto& [from, to] = pairs_[at_++];
    // The filter runs before the target is recorded, so a rejected edge does not use up its
    // target, and a later edge from another source can still yield it.
    if (!passes_dependency_filters(filters_, from, to) || seen_.contains(to)) {
      continue;
    }
    seen_.insert(to);
    return to;
  }
  return std::nullopt;
}

}  // namespace aw::report
