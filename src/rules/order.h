// The fixed orders of rule entries, modules and violations, as comparisons that answer -1, 0
// or 1, and the stable sorts that apply them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "rules/graph/view.h"

namespace aw::rules {

// error, warn, info, ignore; any other text or none orders before error.
int compareSeverities(std::optional<std::string_view> a, std::optional<std::string_view> b);
// By severity, then by locale_compare of the names.
int compareRules(const JsonValue& a, const JsonValue& b);
// Byte order of the source texts; never answers 0 (equal texts answer -1).
int compareModules(const JsonValue& a, const JsonValue& b);
// Severity, rule name, from, to, unresolvedTo, type, dependencyTypes, cycle, via.
int compareViolations(const JsonValue& a, const JsonValue& b);

void sort_rule_entries(JsonArray& rules);
// Modules with equal sources keep their order.
void sort_modules(JsonArray& modules);
void sort_violations(JsonArray& violations);
// The positions of the violations in the order sort_violations gives them.
std::vector<std::size_t> violation_order(const JsonArray& violations);

}  // namespace aw::rules
