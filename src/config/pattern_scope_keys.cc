// The cross-language keys a rule side sets.
#include "config/pattern_scope_keys.h"

namespace aw::config {

// Lists the names of the language scope keys that are present, in a fixed order; the second
// function starts from that list and appends the two dependency kind keys of the `to` side.
std::vector<std::string_view> list_set_scope_keys(const LanguageScope& scope) {
  std::vector<std::string_view> keys;
  auto add = [&keys](bool present, std::string_view key) {
    if (present) {
      keys.push_back(key);
    }
  };
  add(scope.language.has_value(), "language");
  add(scope.namespace_.has_value(), "namespace");
  add(scope.namespace_not.has_value(), "namespaceNot");
  add(scope.project.has_value(), "project");
  add(scope.project_not.has_value(), "projectNot");
  add(scope.assembly.has_value(), "assembly");
  add(scope.assembly_not.has_value(), "assemblyNot");
  return keys;
}

// The views point at string literals, so the list may outlive `to`. With only `project` and
// `dependencyKind` set it is `project`, `dependencyKind`.
std::vector<std::string_view> list_set_edge_scope_keys(const ToRestriction& to) {
  std::vector<std::string_view> keys = list_set_scope_keys(to.language_scope);
  if (to.dependency_kind.has_value()) {
    keys.push_back("dependencyKind");
  }
  if (to.dependency_kind_not.has_value()) {
    keys.push_back("dependencyKindNot");
  }
  return keys;
}

}  // namespace aw::config
