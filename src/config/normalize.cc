// Reading, normalising and checking the dependency rule lists.
#include "config/normalize.h"

#include <fmt/format.h>

#include <algorithm>

#include "config/configuration_error.h"
#include "config/pattern_scope_keys.h"
#include "model/json_reader.h"
#include "model/path_text.h"
#include "model/violation.h"

namespace aw::config {

using model::JsonObject;
using model::JsonValue;
using model::Patterns;

namespace {

// A list such as `^a`, `^b` becomes the single pattern `^a|^b`. A form that is not a list is left
// alone, so calling this on patterns already joined changes nothing.
void join_patterns_of(Patterns& patterns) {
  if (std::holds_alternative<std::vector<std::string>>(patterns.form)) {
    patterns.form = model::join_patterns(patterns);
  }
}

// A via form holds either an object with its own patterns or bare patterns, and both are joined
// without changing which of the two it is. An absent form stays absent.
void join_via_form(model::Box<ViaForm>& via) {
  if (!via) {
    return;
  }
  if (auto* object = std::get_if<ViaObject>(&via->form)) {
    normalise_via_object(*object);
  } else {
    join_patterns_of(std::get<Patterns>(via->form));
  }
}

// Moves the patterns of an old key into `pathNot` of a via form: a missing form is created, a
// form without `pathNot` gets them, one with its own keeps it. A via written as patterns is the
// object form with that `path`.
template <class Holder>
void move_into_path_not(Holder& old_key, model::Box<ViaForm>& via) {
  if (!old_key) {
    return;
  }
  Patterns moved = std::move(*old_key);
  // The old key is emptied in every case, even when the target keeps its own `pathNot` and the
  // moved patterns are discarded. After normalisation no reader has to look at the old keys.
  old_key.reset();
  // `normalise_to_restriction` has already joined the target form by the time it calls this, so
  // the incoming patterns must be joined here or they would stay a list.
  join_patterns_of(moved);
  if (!via) {
    ViaObject object;
    object.path_not = std::move(moved);
    via = ViaForm{std::move(object)};
    return;
  }
  // Bare patterns have no room for a `pathNot`, so they are first turned into an object and then
  // filled below. For example, `via` as `^a` with `viaSomeNot` as `^b` ends as path `^a` and
  // pathNot `^b`.
  if (auto* patterns = std::get_if<Patterns>(&via->form)) {
    ViaObject object;
    object.path = std::move(*patterns);
    via->form = std::move(object);
  }
  auto& object = std::get<ViaObject>(via->form);
  if (!object.path_not) {
    object.path_not = std::move(moved);
  }
}

// Kept apart from `normalise_rule` because allowed rules need this step too, but not the defaults
// for severity, name and scope.
void normalise_from(FromRestriction& from) {
  join_patterns_in_place(from.path);
  join_patterns_in_place(from.path_not);
  join_scope_patterns(from.language_scope);
}

// Used for forbidden and required rules. The defaults fill only what is missing, so a value the
// user wrote is never replaced.
void normalise_rule(Rule& rule) {
  if (!rule.severity) {
    rule.severity = model::Severity::kWarn;
  }
  if (!rule.name) {
    rule.name = "unnamed";
  }
  if (!rule.scope) {
    rule.scope = RuleScope::kModule;
  }
  normalise_from(rule.from);
  normalise_to_restriction(rule.to);
  if (rule.module) {
    join_patterns_in_place(rule.module->path);
    join_patterns_in_place(rule.module->path_not);
  }
  if (rule.graph) {
    normalise_graph_filter(*rule.graph);
  }
}

// Why the cross-language keys cannot narrow this rule, or nothing when they can.
const char* cross_language_reason(const Rule& rule, std::string_view list) {
  // An allowed rule can arrive here without a scope, since only `normalise_rule` fills it in; an
  // empty scope equals neither folder nor project and falls through to the later tests.
  if (rule.scope == RuleScope::kFolder) {
    return "a folder-scoped rule compares folders, which carry no language, namespace, project "
           "or edge kind";
  }
  if (rule.scope == RuleScope::kProject) {
    return "a project-scoped rule compares projects by name; select them with `path`";
  }
  if (rule.to.reachable) {
    return "a reachability rule selects through `reachable`, which the cross-language keys do "
           "not narrow";
  }
  if (rule.module || list == "required") {
    return "a dependents or required rule selects through `module`, which the cross-language "
           "keys do not narrow";
  }
  return nullptr;
}

// Why a `graph` filter cannot apply to this rule, or nothing when it can.
const char* graph_reason(const Rule& rule, std::string_view list) {
  // The list is tested before the rule's own shape, so each required or allowed rule with a
  // `graph` is refused whatever its scope.
  if (list == "required") {
    return "a required rule asks what a module depends on, which removing edges would answer "
           "falsely";
  }
  if (list == "allowed") {
    return "an allowed rule is an allow-list; to allow an edge, add an allowed rule that "
           "matches it";
  }
  if (rule.scope == RuleScope::kFolder) {
    return "a folder-scoped rule compares folders, whose edges are built from every module edge";
  }
  if (rule.scope == RuleScope::kProject) {
    return "a project-scoped rule compares projects, whose edges are built from every module "
           "edge";
  }
  if (rule.from.orphan || rule.module) {
    return "an orphan or dependents rule reads a derivation of the whole graph";
  }
  // Reads `rule.graph` without testing it, so callers must make sure the rule has one, as
  // `check_rule_scope` does. The other filter keys do not need `to.reachable`.
  if (rule.graph->chains_through && !rule.to.reachable) {
    return "`chainsThrough` restricts the chains of a reachability rule, and this rule follows "
           "none; add `to.reachable` or remove it";
  }
  return nullptr;
}

// Returns the first fault found. Keys under `from` are collected before those under `to`, and only
// the first is named in the message, so a rule with several shows them one at a time as the user
// removes them.
Status check_rule_scope(const Rule& rule, std::string_view list) {
  std::vector<std::string> keys;
  for (std::string_view k : list_set_scope_keys(rule.from.language_scope)) {
    keys.push_back(fmt::format("from.{}", k));
  }
  for (std::string_view k : list_set_edge_scope_keys(rule.to)) {
    keys.push_back(fmt::format("to.{}", k));
  }
  if (!keys.empty()) {
    if (const char* reason = cross_language_reason(rule, list)) {
      return invalid_configuration(fmt::format(
          "rule `{}`: `{}` cannot apply here: {}. Narrow the rule with `path` instead, or make it "
          "a dependency rule",
          rule.display_name(), keys.front(), reason));
    }
  }
  if (rule.graph) {
    if (const char* reason = graph_reason(rule, list)) {
      return invalid_configuration(
          fmt::format("rule `{}`: `graph` cannot apply here: {}", rule.display_name(), reason));
    }
  }
  return ok();
}

std::string severity_words() {
  return "error, warn, info or ignore";
}

}  // namespace

void join_patterns_in_place(std::optional<Patterns>& patterns) {
  if (patterns) {
    join_patterns_of(*patterns);
  }
}

void join_patterns_in_place(model::Box<Patterns>& patterns) {
  if (patterns) {
    join_patterns_of(*patterns);
  }
}

// Each scope field must be in this list: one that is left out would keep its patterns as an
// unjoined list.
void join_scope_patterns(LanguageScope& scope) {
  for (model::Box<Patterns>* p : {&scope.namespace_, &scope.namespace_not, &scope.project,
                                  &scope.project_not, &scope.assembly, &scope.assembly_not}) {
    join_patterns_in_place(*p);
  }
}

void normalise_via_object(ViaObject& via) {
  join_patterns_in_place(via.path);
  join_patterns_in_place(via.path_not);
}

// The crossing is deliberate: `viaNot` goes to `viaOnly`, while `viaSomeNot` goes to `via`. So
// `viaNot: ^x` alone produces a `viaOnly` whose pathNot is `^x`. Running this twice is harmless,
// because the old keys are empty after the first run.
void normalise_to_restriction(ToRestriction& to) {
  join_via_form(to.via);
  join_via_form(to.via_only);
  move_into_path_not(to.via_not, to.via_only);
  move_into_path_not(to.via_some_not, to.via);
  join_scope_patterns(to.language_scope);
  join_patterns_in_place(to.path);
  join_patterns_in_place(to.path_not);
  for (model::Box<Patterns>* p :
       {&to.license, &to.license_not, &to.exotic_require, &to.exotic_require_not}) {
    join_patterns_in_place(*p);
  }
}

void normalise_graph_filter(GraphFilter& filter) {
  for (IgnoredEdges& e : filter.ignore) {
    join_patterns_in_place(e.from);
    join_patterns_in_place(e.to);
  }
  join_patterns_in_place(filter.modules_not);
  join_patterns_in_place(filter.chains_through);
  for (RedirectedImports& r : filter.redirect) {
    // The target of a redirect is not optional, so it is joined directly rather than through the
    // overloads that test for absence.
    join_patterns_of(r.to);
  }
}

Result<std::vector<Rule>> read_rule_list(const JsonObject& object, std::string_view key) {
  Result<std::vector<Rule>> rules = rule_list_from_key(object, key);
  // The failure is wrapped again so that a malformed list is reported as a configuration error
  // carrying the reader's own message.
  if (!rules) {
    return invalid_configuration(rules.error().message);
  }
  return rules;
}

Result<RuleLists> read_rule_lists(const JsonObject& object) {
  RuleLists out;
  AW_TRY(out.forbidden, read_rule_list(object, "forbidden"));
  AW_TRY(out.required, read_rule_list(object, "required"));
  AW_TRY(out.allowed, read_rule_list(object, "allowed"));
  // Tests for the key, not for entries: `allowed: null` or an empty array still sets a severity.
  // Without the key, `allowedSeverity` is not looked at and gives no finding.
  if (object.contains("allowed")) {
    model::Severity severity = model::Severity::kWarn;
    const JsonValue* written = object.find("allowedSeverity");
    if (written != nullptr && written->is_string()) {
      if (auto parsed = model::parse_severity(written->as_string())) {
        severity = *parsed;
      }
    }
    // A misspelt severity counts as warn, so a gate that counts errors would pass on it: say so.
    if (written != nullptr && !written->is_null() &&
        !(written->is_string() && model::parse_severity(written->as_string()))) {
      out.findings.push_back(CompatFinding{
          fmt::format("`allowedSeverity` {} is no severity, so violations of the allowed rules "
                      "count as warn; use {}",
                      written->is_string() ? fmt::format("`{}`", written->as_string())
                                           : model::found_text(*written),
                      severity_words()),
          {}});
    }
    // Dropping the rules here, before the copies and the checks below, means that ignored rules
    // are neither listed as written nor refused for a misplaced restriction. They must still have
    // been readable.
    if (severity == model::Severity::kIgnore) {
      out.allowed.clear();
    } else {
      out.allowed_severity = severity;
    }
  }
  // The commands that show rules to people show them as written.
  for (std::size_t i = 0; i < out.allowed.size(); ++i) {
    // This must run before the next loop, which overwrites each rule's name. All allowed rules are
    // recorded for that reason, not just those whose patterns change.
    out.written.push_back(WrittenRule{WrittenRule::List::kAllowed, i, out.allowed[i]});
  }
  // A `graph` on an allowed rule is not normalised, because `graph_reason` refuses each such rule
  // in the checks below.
  for (Rule& rule : out.allowed) {
    rule.name = model::kNotInAllowed;
    normalise_from(rule.from);
    normalise_to_restriction(rule.to);
  }
  for (std::vector<Rule>* list : {&out.forbidden, &out.required}) {
    const WrittenRule::List kind =
        list == &out.forbidden ? WrittenRule::List::kForbidden : WrittenRule::List::kRequired;
    std::vector<WrittenRule> changed;
    for (std::size_t i = 0; i < list->size(); ++i) {
      Rule& rule = (*list)[i];
      Rule before = rule;
      normalise_rule(rule);
      // Severity, name, scope and graph are not compared, so a rule that merely gained defaults is
      // not recorded. One whose `from.path` was a list of two patterns is, with its index in the
      // list, which stays valid because no entry is removed afterwards.
      if (before.from != rule.from || before.to != rule.to || before.module != rule.module) {
        changed.push_back(WrittenRule{kind, i, std::move(before)});
      }
    }
    for (WrittenRule& w : changed) {
      out.written.push_back(std::move(w));
    }
  }
  // Allowed rules were appended first, so sorting is needed to group the entries in the order of
  // the `List` enumerators. Stability keeps the rules of each list in ascending index order.
  std::stable_sort(out.written.begin(), out.written.end(),
                   [](const WrittenRule& a, const WrittenRule& b) { return a.list < b.list; });
  struct List {
    std::string_view name;
    const std::vector<Rule>* rules;
  };
  // The first refused rule fails the whole read, so this order decides which fault the user sees
  // when several lists have one.
  for (List list : {List{"forbidden", &out.forbidden}, List{"allowed", &out.allowed},
                    List{"required", &out.required}}) {
    for (const Rule& rule : *list.rules) {
      AW_TRY(check_rule_scope(rule, list.name));
    }
  }
  return out;
}

}  // namespace aw::config
