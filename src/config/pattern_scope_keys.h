// Which cross-language keys a rule side sets: the module-side scope (`language`, `namespace`, ...)
// and, on the `to` side of an edge rule, `dependencyKind` and `dependencyKindNot`.
#pragma once

#include <string_view>
#include <vector>

#include "config/restrictions.h"

namespace aw::config {

// "language", "namespace", "namespaceNot", "project", "projectNot", "assembly", "assemblyNot",
// in this order, each when present (whatever its value).
std::vector<std::string_view> list_set_scope_keys(const LanguageScope& scope);

// The scope keys of the side, then "dependencyKind" and "dependencyKindNot" when present.
std::vector<std::string_view> list_set_edge_scope_keys(const ToRestriction& to);

}  // namespace aw::config
