// Shared questions the reporters ask of a result tree: a violation's severity, the rule object
// behind a rule name, the dependency behind an edge, decision tokens, project-scoped rules and
// the TeamCity inspection types. Each is a pure function; wrong kinds count as missing.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/js_value.h"

namespace aw::report {

// The violation's rule.severity as text: empty without a rule, "undefined" without a severity.
std::string read_violation_severity(const JsonValue* violation);

// The rule name of a violation as the reporters print it: empty without a rule, "undefined"
// when the rule is not an object or has no name.
std::string violation_rule_name(const JsonValue* violation);

// The first rule object of forbidden, required, elements, slices and diagrams whose name is the
// text `name`; `allowed` is not searched.
const JsonValue* find_rule_by_name(const JsonValue* rule_set, std::string_view name);

// Whether some violation that has a rule carries the rule name (value_to_text of a non-text).
bool report_has_violation_with_rule_name(const JsonArray& violations, std::string_view name);

// From a module's source text to its dependencies array; the first module of a source wins.
using ModuleDependencyIndex = std::map<std::string, const JsonArray*, std::less<>>;
ModuleDependencyIndex index_module_dependencies(const JsonValue& tree);

// The first dependency object of `source` whose resolved text is `resolved`.
const JsonValue* find_dependency_by_resolved(const ModuleDependencyIndex& index,
                                             std::string_view source,
                                             std::string_view resolved);

// The first "adr:<digits>" token, else the first "plan:<slug>" token, each at the start of the
// text or after a byte that is not an ASCII letter or digit.
std::optional<std::string> find_decision_token(std::string_view comment);

// Whether a violation stays in the strict output: not of type "project" and not of a rule named
// in `project_rules`.
bool keeps_violation_in_strict_output(const std::vector<std::string>& project_rules,
                                      const JsonValue& violation);

// The names of the rules of `keys` in the rule set whose scope is "project", in order.
std::vector<std::string> project_rule_names(const JsonValue* rule_set,
                                            std::initializer_list<std::string_view> keys);

// A rule set's list under a key: empty for a missing key or null, the elements of an array, or
// the one value otherwise.
std::vector<const JsonValue*> rule_set_list(const JsonValue* rule_set, std::string_view key);

// The entry of one rule in the test-result reporters' catalogue.
struct CatalogRuleEntry {
  std::string name;
  std::string family;
  std::string severity;
  std::optional<std::string> comment;
  std::optional<std::string> fix;
  std::vector<const JsonValue*> violations;
};
CatalogRuleEntry catalog_rule_entry(std::string_view family, const JsonValue& rule);

// TeamCity's service-message escaping: | ' [ ] with a bar, line feed and carriage return as |n
// and |r, U+0085, U+2028 and U+2029 as |x, |l and |p, and every other control character (C0, DEL
// and C1) as TeamCity's |0xNNNN, so that none reaches the build log raw.
std::string escape_teamcity_value(std::string_view text);

// The inspectionType lines of the rules whose name the filter accepts, in order.
template <class Filter>
std::vector<std::string> teamcity_inspection_type_lines(const JsonArray& rules,
                                                        Filter accepts,
                                                        std::string_view flow_id,
                                                        std::string_view timestamp);
std::string teamcity_inspection_type_line(std::string_view id,
                                          std::string_view description,
                                          std::string_view flow_id,
                                          std::string_view timestamp);

template <class Filter>
std::vector<std::string> teamcity_inspection_type_lines(const JsonArray& rules,
                                                        Filter accepts,
                                                        std::string_view flow_id,
                                                        std::string_view timestamp) {
  std::vector<std::string> lines;
  for (const JsonValue& rule : rules) {
    const JsonValue* r = &rule;
    std::string name = value_to_text(member(r, "name"));
    if (!accepts(name)) {
      continue;
    }
    auto comment = as_string(member(r, "comment"));
    std::string_view description = comment && !comment->empty() ? *comment : name;
    lines.push_back(teamcity_inspection_type_line(name, description, flow_id, timestamp));
  }
  return lines;
}

}  // namespace aw::report
