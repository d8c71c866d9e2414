// Rule validation: the forbidden, allowed and required rules judged against module values,
// their dependencies and the dependencies of folder and project values, with the restriction
// tests of every key and the cross-language keys of a rule side.
//
// A rule set is prepared once (patterns joined, via objects and graph filters flattened) and
// then shared read only by the workers of the data-parallel pool. Every test here is a pure
// function of its arguments; patterns come from the per-thread pattern cache.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/rule.h"
#include "model/box.h"
#include "model/code_layer.h"
#include "model/module.h"
#include "rules/graph/view.h"
#include "rules/pattern_cache.h"
#include "rules/restricted_cycles.h"
#include "rules/rule_error.h"

namespace aw::rules {

// What the cross-language keys are tested against, one record per module source.
struct ModuleScopeFacts {
  std::vector<std::string> assemblies;  // ascending byte order, no repeats
  std::optional<std::string> language;
  std::optional<std::vector<std::string>> namespaces;
  std::optional<std::string> project;
};
using LanguageGroups = std::map<std::string, ModuleScopeFacts, std::less<>>;

LanguageGroups build_language_groups(const std::vector<model::Module>& modules,
                                     const model::CodeLayer* code);

// True when some forbidden, allowed or required rule sets a cross-language key on a side.
bool uses_language_scope_keys(std::span<const config::Rule> forbidden,
                              std::span<const config::Rule> allowed,
                              std::span<const config::Rule> required);

// Refuses a cross-language key that no module the rule can meet carries: nothing, or the rule
// error naming the rule, side, key, language and reason.
std::optional<RuleError> check_rule_scopes(std::span<const config::Rule> forbidden,
                                           std::span<const config::Rule> allowed,
                                           std::span<const config::Rule> required,
                                           const std::vector<model::Module>& modules);

// A pattern key after joining: nothing when unset or when the joined text is empty.
using JoinedPattern = std::optional<std::string>;
JoinedPattern join_optional_patterns(const std::optional<model::Patterns>& patterns);
JoinedPattern join_optional_patterns(const model::Box<model::Patterns>& patterns);

struct PreparedScope {
  bool language_set = false;
  std::vector<std::string_view> languages;
  JoinedPattern namespace_, namespace_not, project, project_not, assembly, assembly_not;
  bool any_set() const;
};

// A side's cross-language keys as the tests read them: empty when the side sets none, as nearly
// every rule does, so that such a rule carries four bytes for them instead of the record.
using SideScope = model::Box<PreparedScope>;
SideScope prepare_side_scope(const config::LanguageScope& scope);

struct PreparedVia {
  JoinedPattern path, path_not;
  std::optional<std::vector<std::string_view>> types, types_not;
};

// A compiled optional pattern: unset, or set with a handle that is null when refused.
using CompiledOptional = std::optional<PatternHandle>;

struct CompiledGraphFilter {
  CompiledOptional modules_not;
  CompiledOptional chains_through;
  std::vector<std::pair<CompiledOptional, CompiledOptional>> ignore;
  std::vector<std::string_view> dependency_types_not;
  std::vector<std::pair<CompiledOptional, std::string>> redirect;
};
CompiledGraphFilter compile_graph_filter(const config::GraphFilter& filter);
// True when the filter leaves the edge from `from` along the dependency out.
bool is_edge_ignored(const CompiledGraphFilter& filter,
                     std::string_view from,
                     const JsonValue& dependency);

enum class RuleScopeKind : std::uint8_t { kModule, kFolder, kProject };

// One rule with its pattern keys joined and its words looked up.
struct PreparedRule {
  const config::Rule* rule = nullptr;
  std::string name;  // "unnamed" without one
  std::optional<std::string_view> severity;
  RuleScopeKind scope = RuleScopeKind::kModule;
  bool scope_set = false;
  bool module_level = false;

  JoinedPattern from_path, from_path_not;
  // Their compiled forms, taken from the pattern cache when the rule is prepared (null when
  // absent or refused), so the test run for every dependency does not look the text up.
  PatternHandle from_path_pattern, from_path_not_pattern;
  std::optional<bool> from_orphan;
  SideScope from_scope;

  JoinedPattern to_path, to_path_not;
  // The keys held in a box are seldom set: out of line, so a rule without them stays small.
  model::Box<std::string> license, license_not, exotic_require, exotic_require_not;
  PatternHandle to_path_pattern, to_path_not_pattern;  // as for the from side
  // Some `to` or via pattern refers to the captures of the from side ("$" in its text); without
  // one, a dependency test takes no captures.
  bool uses_captures = false;
  model::Box<std::vector<std::string_view>> dependency_types, dependency_types_not;
  model::Box<std::vector<std::string_view>> dependency_kind, dependency_kind_not;
  model::Box<PreparedVia> via, via_only;
  SideScope to_scope;

  bool has_module = false;
  model::Box<std::string> module_path, module_path_not;
  std::optional<std::uint64_t> dependents_less_than, dependents_more_than;

  model::Box<CompiledGraphFilter> graph;
};

struct PreparedRuleSet {
  std::vector<PreparedRule> forbidden, allowed, required;
  std::optional<std::string_view> allowed_severity;
};

PreparedRule prepare_rule(const config::Rule& rule);
PreparedRuleSet prepare_rule_set(std::span<const config::Rule> forbidden,
                                 std::span<const config::Rule> allowed,
                                 std::span<const config::Rule> required,
                                 std::optional<model::Severity> allowed_severity);

enum class ValidationMode : std::uint8_t {
  kModule = 0,
  kDependency = 1,
  kFolderDependency = 2,
  kProjectDependency = 3,
};

bool is_interesting(const PreparedRule& rule, ValidationMode mode);

// ---- Restriction tests (a key the rule does not set passes).

std::vector<std::string> capture_from_groups(const PreparedRule& rule, std::string_view text);
bool matches_to_path(const PreparedRule& rule,
                     std::string_view text,
                     const std::vector<std::string>& groups);
bool matches_to_path_not(const PreparedRule& rule,
                         std::string_view text,
                         const std::vector<std::string>& groups);
bool has_any_dependency_type(const JsonValue& value, const std::vector<std::string_view>& words);
bool matches_via_object(const PreparedVia& via,
                        const JsonValue& dependency,
                        const std::vector<std::string>& groups,
                        bool first_every,
                        bool second_every);
bool matches_ancestor(const PreparedRule& rule, const JsonValue& from, const JsonValue& dependency);
std::string absolute_folder_of(std::string_view path);
bool matches_dependency_kind(const PreparedRule& rule, const JsonValue* kind);
bool matches_scope(const PreparedScope& scope, const ModuleScopeFacts* facts);
// The same for a side's keys; a side without any passes.
bool matches_scope(const SideScope& scope, const ModuleScopeFacts* facts);
bool from_in_scope(const PreparedRule& rule, const JsonValue& module, const LanguageGroups& lang);
bool to_in_scope(const PreparedRule& rule, const JsonValue& dependency, const LanguageGroups& lang);

// ---- Rule matches.

bool match_dependency_rule(const PreparedRule& rule,
                           const JsonValue& module,
                           const JsonValue& dependency,
                           const LanguageGroups& lang);
bool match_folder_dependency_rule(const PreparedRule& rule,
                                  const JsonValue& group,
                                  const JsonValue& dependency);
bool matches_orphan_rule(const PreparedRule& rule,
                         const JsonValue& module,
                         const LanguageGroups& lang);
bool matches_reachable_rule(const PreparedRule& rule, const JsonValue& module);
bool matches_reaches_rule(const PreparedRule& rule, const JsonValue& module);
bool matches_dependents_rule(const PreparedRule& rule, const JsonValue& module);
bool match_module_rule(const PreparedRule& rule,
                       const JsonValue& module,
                       const LanguageGroups& lang);
bool violates_required_rule(const PreparedRule& rule, const JsonValue& module);
bool match_rule_in_mode(ValidationMode mode,
                        const PreparedRule& rule,
                        const JsonValue& subject,
                        const JsonValue& partner,
                        const LanguageGroups& lang);

// The order of rule entries by severity rank (error, warn, info; "ignore" and no severity
// unranked), as JavaScript's array sort orders them for short and long lists alike.
void sort_by_severity_rank(JsonArray& entries);

// {"valid": true}, or {"valid": false, "rules": [entries]}.
JsonValue validate_against_rules(const PreparedRuleSet& rules,
                                 const JsonValue& subject,
                                 const JsonValue& partner,
                                 ValidationMode mode,
                                 const LanguageGroups& lang);

// Judges every module and dependency in place on the shared pool; with validate off every one
// only gets `valid` true. With `rule_cycles`, a forbidden rule with `viaOnly` whose recorded
// cycle fails it searches a cycle that passes, and the ones it finds are kept there.
void validate_modules_parallel(JsonArray& modules,
                               bool validate,
                               const PreparedRuleSet& rules,
                               const LanguageGroups& lang,
                               RuleCycles* rule_cycles = nullptr);

}  // namespace aw::rules
