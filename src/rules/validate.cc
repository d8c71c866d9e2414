/*
 * Judges modules, dependencies and folder or project groups, held as JSON values, against
 * configured rules. `prepare_rule_set` first joins and compiles the patterns and turns enum lists
 * into words; the matchers then work on those prepared rules, which point back into the
 * configuration, so it must outlive them. `validate_modules_parallel` drives a whole run: it tests
 * the from sides once per module, judges the dependencies, then the module, and writes "valid" and
 * "rules" into the values. Cycles for `viaOnly` rules that need no captures are looked up in a
 * second step, after the parallel one.
 */
#include "rules/validate.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "config/pattern_scope_keys.h"
#include "model/path_text.h"
#include "model/violation.h"
#include "model/vocab.h"
#include "rules/restricted_cycles.h"

namespace aw::rules {

namespace {

// Rules carry their types as words so that matching can compare them directly with the strings in
// the JSON values. A string there that no enum knows then simply matches nothing.
std::vector<std::string_view> words_of(const std::vector<model::DependencyType>& types) {
  std::vector<std::string_view> out;
  out.reserve(types.size());
  for (model::DependencyType t : types) {
    out.push_back(model::word_of(t));
  }
  return out;
}

// Keeps an unset list apart from an empty one. The matchers read unset as "no restriction", while
// a set but empty `dependencyTypes` list matches no dependency at all.
template <class E>
std::optional<std::vector<std::string_view>> optional_words(
    const std::optional<std::vector<E>>& list) {
  if (!list) {
    return std::nullopt;
  }
  std::vector<std::string_view> out;
  for (E e : *list) {
    out.push_back(model::word_of(e));
  }
  return out;
}

// The same distinction for lists that keep their entries in `words`.
template <class E>
std::optional<std::vector<std::string_view>> optional_words(
    const std::optional<config::WordList<E>>& list) {
  if (!list) {
    return std::nullopt;
  }
  std::vector<std::string_view> out;
  for (E e : list->words) {
    out.push_back(model::word_of(e));
  }
  return out;
}

// The optional is spelled out with its full type because template deduction does not look through
// conversions; a bare vector would not find the overload above.
template <class E>
std::optional<std::vector<std::string_view>> optional_words(
    const model::Box<std::vector<E>>& list) {
  return list ? optional_words(std::optional<std::vector<E>>(*list)) : std::nullopt;
}

template <class E>
std::optional<std::vector<std::string_view>> optional_words(
    const model::Box<config::WordList<E>>& list) {
  return list ? optional_words(std::optional<config::WordList<E>>(*list)) : std::nullopt;
}

}  // namespace

// Returns an empty scope when no key is set. `from_in_scope` and `to_in_scope` then pass at once
// and skip the lookup of the module's facts.
SideScope prepare_side_scope(const config::LanguageScope& s) {
  PreparedScope out;
  if (s.language) {
    // Recorded apart from the list, because a `language` key with no words still restricts:
    // `matches_scope` fails every module for it.
    out.language_set = true;
    for (model::Language l : s.language->words) {
      out.languages.push_back(model::word_of(l));
    }
  }
  out.namespace_ = join_optional_patterns(s.namespace_);
  out.namespace_not = join_optional_patterns(s.namespace_not);
  out.project = join_optional_patterns(s.project);
  out.project_not = join_optional_patterns(s.project_not);
  out.assembly = join_optional_patterns(s.assembly);
  out.assembly_not = join_optional_patterns(s.assembly_not);
  return out.any_set() ? SideScope(std::move(out)) : SideScope();
}

namespace {

// An unset result means that the restriction is not tested at all. Inside the object form, a path
// that joins to an empty text counts as unset, while word lists keep the difference between unset
// and empty.
std::optional<PreparedVia> prepare_via(const model::Box<config::ViaForm>& via) {
  if (!via) {
    return std::nullopt;
  }
  const auto* object = std::get_if<config::ViaObject>(&via->form);
  if (object == nullptr) {
    return std::nullopt;  // only the object form is read here
  }
  PreparedVia out;
  out.path = join_optional_patterns(object->path);
  out.path_not = join_optional_patterns(object->path_not);
  out.types = optional_words(object->dependency_types);
  out.types_not = optional_words(object->dependency_types_not);
  return out;
}

// The result has two levels: the optional tells whether the key was given, the handle inside it
// whether there is a pattern to run. Callers test both. Unlike `join_optional_patterns`, an empty
// joined text is not dropped here.
CompiledOptional compile_optional(const std::optional<model::Patterns>& patterns) {
  if (!patterns) {
    return std::nullopt;
  }
  return get_cached_pattern(model::join_patterns(*patterns));
}

// The pattern with its capture references filled from the groups, when there are groups and
// the text holds a reference.
bool matches_filled(const std::string& pattern,
                    std::string_view text,
                    const std::vector<std::string>& groups) {
  // The plain way is taken when there is nothing to fill in. A `$` that is just an end anchor also
  // counts as a possible reference, so such a pattern goes through the substitution once groups
  // exist.
  if (groups.empty() || pattern.find('$') == std::string::npos) {
    return test_cached_pattern(pattern, text);
  }
  return test_cached_pattern(substitute_capture_references(pattern, groups), text);
}

// The patterns are joined patterns, in line or boxed.
template <class Holder>
bool passes_path_pair(const Holder& path, const Holder& path_not, std::string_view text) {
  // An absent pattern passes. With both present the text must match the first and must not match
  // the second.
  if (path && !test_cached_pattern(*path, text)) {
    return false;
  }
  return !(path_not && test_cached_pattern(*path_not, text));
}

// Works on the handles compiled by `prepare_rule`, as this runs for every module and rule. The two
// sides treat a null handle differently: a set `from_path` without a handle rejects every text, a
// set `from_path_not` without one excludes nothing.
bool passes_from_side(const PreparedRule& rule, std::string_view text) {
  if (rule.from_path &&
      (rule.from_path_pattern == nullptr || !rule.from_path_pattern->is_match(text))) {
    return false;
  }
  return !(rule.from_path_not && rule.from_path_not_pattern != nullptr &&
           rule.from_path_not_pattern->is_match(text));
}

// An unset flag passes. A set flag needs a real boolean in the value, so a rule with `circular:
// false` does not match a dependency that has no "circular" property.
bool property_equals(const std::optional<bool>& flag,
                     const JsonValue& value,
                     std::string_view key) {
  if (!flag) {
    return true;
  }
  const JsonValue* p = value.find(key);
  return p != nullptr && p->is_bool() && p->as_bool() == *flag;
}

// The pattern is a joined pattern, in line or boxed.
template <class Holder>
bool property_matches(const Holder& pattern, const JsonValue& value, std::string_view key) {
  // A missing or otherwise falsy property fails a set pattern before any text is built, so a
  // pattern that would match everything still needs a value to match.
  if (!pattern) {
    return true;
  }
  if (!is_truthy(value.find(key))) {
    return false;
  }
  PropertyText text(value, key);
  return test_cached_pattern(*pattern, text.view);
}

// Not the plain opposite of `property_matches`: a falsy property fails here too. A rule with
// `licenseNot` therefore says nothing about a dependency whose license is unknown, since neither
// form matches it.
template <class Holder>
bool property_matches_not(const Holder& pattern, const JsonValue& value, std::string_view key) {
  if (!pattern) {
    return true;
  }
  if (!is_truthy(value.find(key))) {
    return false;
  }
  PropertyText text(value, key);
  return !test_cached_pattern(*pattern, text.view);
}

// Tells the words that say where a dependency comes from. `matches_more_than_one_type` counts
// these alone, so words outside the table do not make a dependency look as if it had two origins.
bool is_origin_type(std::string_view word) {
  static constexpr std::string_view kOrigin[] = {
      "core",    "local",      "localmodule",  "npm",      "npm-bundled",
      "npm-dev", "npm-no-pkg", "npm-optional", "npm-peer", "npm-unknown"};
  for (std::string_view w : kOrigin) {
    if (w == word) {
      return true;
    }
  }
  return false;
}

// Null means that the module is unknown or that no facts were built, and `matches_scope` fails
// every set condition for it. The pointer goes into the map, so it holds as long as `lang` is not
// changed. An empty map is answered before the property text is built.
const ModuleScopeFacts* facts_of(const LanguageGroups& lang,
                                 const JsonValue& value,
                                 std::string_view key) {
  if (lang.empty()) {
    return nullptr;
  }
  PropertyText text(value, key);
  auto it = lang.find(text.view);
  return it == lang.end() ? nullptr : &it->second;
}

// One matching text is enough, and an empty list gives false. The negated callers in
// `matches_scope` must therefore check for missing facts themselves, or a module without any would
// pass.
bool any_text_matches(const std::string& pattern, const std::vector<std::string>& texts) {
  for (const std::string& t : texts) {
    if (test_cached_pattern(pattern, t)) {
      return true;
    }
  }
  return false;
}

// A missing or non-numeric value is kept apart from 0, which is a real instability.
std::optional<double> instability_of(const JsonValue& value) {
  const JsonValue* p = value.find("instability");
  if (p == nullptr || !p->is_number()) {
    return std::nullopt;
  }
  return p->number_as_double();
}

// True asks that the target be strictly more unstable than the source: 0.2 to 0.8 matches. False
// takes the rest, including equal values such as 0.5 and 0.5. When either value is missing the
// rule matches for neither flag.
bool matches_more_unstable(const PreparedRule& rule, const JsonValue& from, const JsonValue& to) {
  const std::optional<bool>& flag = rule.rule->to.more_unstable;
  if (!flag) {
    return true;
  }
  std::optional<double> a = instability_of(from);
  std::optional<double> b = instability_of(to);
  if (!a || !b) {
    return false;
  }
  return *flag ? *a < *b : *a >= *b;
}

// Counts the entries that are origin words. ["local", "npm"] gives 2 and matches a flag of true; a
// missing list gives 0 and so matches a flag of false.
bool matches_more_than_one_type(const PreparedRule& rule, const JsonValue& dependency) {
  const std::optional<bool>& flag = rule.rule->to.more_than_one_dependency_type;
  if (!flag) {
    return true;
  }
  std::size_t n = 0;
  if (const JsonArray* types = json_array_property(dependency, "dependencyTypes")) {
    for (const JsonValue& t : *types) {
      if (t.is_string() && is_origin_type(t.as_string())) {
        ++n;
      }
    }
  }
  return *flag ? n >= 2 : n < 2;
}

// The two lists differ on empty input. An empty `dependency_types` matches nothing and a
// dependency without types fails it, whereas an empty `dependency_types_not` excludes nothing and
// a dependency without types passes it.
bool matches_dependency_types(const PreparedRule& rule, const JsonValue& dependency) {
  const JsonArray* types = json_array_property(dependency, "dependencyTypes");
  if (rule.dependency_types) {
    if (types == nullptr || types->empty() || rule.dependency_types->empty() ||
        !has_any_dependency_type(dependency, *rule.dependency_types)) {
      return false;
    }
  }
  if (rule.dependency_types_not && !rule.dependency_types_not->empty() && types != nullptr &&
      has_any_dependency_type(dependency, *rule.dependency_types_not)) {
    return false;
  }
  return true;
}

// `prepare_rule` has already put "unnamed" in place of a missing name, so nothing is left to
// choose. The view points into the prepared rule.
std::string_view rule_name_or_unnamed(const PreparedRule& rule) {
  return rule.name;
}

// The severity goes in before the name, which fixes the key order of the entry. Without a severity
// the key is left out, and `severity_rank` then counts the entry as unranked.
JsonValue rule_entry(std::optional<std::string_view> severity, std::string_view name) {
  JsonObject entry;
  if (severity) {
    entry.append_new("severity", JsonValue(*severity));
  }
  entry.append_new("name", JsonValue(name));
  return JsonValue(std::move(entry));
}

// Ranks start at 1 so that `sort_by_severity_rank` can test for "ranked" with `> 0` and use the
// rank as an index. A missing severity, one that is no string and any other word all give -1.
int severity_rank(const JsonValue& entry) {
  const JsonValue* s = entry.find("severity");
  if (s == nullptr || !s->is_string()) {
    return -1;
  }
  std::string_view w = s->as_string();
  if (w == "error") {
    return 1;
  }
  if (w == "warn") {
    return 2;
  }
  if (w == "info") {
    return 3;
  }
  return -1;
}

}  // namespace

// One scope key on either side of one rule is enough for true. The target side uses its own key
// list, which is read from the whole `to` restriction rather than from its language scope.
bool uses_language_scope_keys(std::span<const config::Rule> forbidden,
                              std::span<const config::Rule> allowed,
                              std::span<const config::Rule> required) {
  for (std::span<const config::Rule> list : {forbidden, allowed, required}) {
    for (const config::Rule& r : list) {
      if (!config::list_set_scope_keys(r.from.language_scope).empty() ||
          !config::list_set_edge_scope_keys(r.to).empty()) {
        return true;
      }
    }
  }
  return false;
}

// Refuses a rule whose scope key cannot apply to some language it would be tested on in this
// document. The first problem found is returned, in a fixed order: forbidden, allowed, required,
// then by rule, from side before to side, by key and by language. Nothing is returned when every
// key can apply.
std::optional<RuleError> check_rule_scopes(std::span<const config::Rule> forbidden,
                                           std::span<const config::Rule> allowed,
                                           std::span<const config::Rule> required,
                                           const std::vector<model::Module>& modules) {
  // The arrays below are indexed by the enum's number, and the index is cast back into a language
  // for the message. The count and the order must follow the enum, or a further language would
  // index past the end.
  constexpr std::size_t kLanguages = 4;  // typescript, javascript, dotnet, python
  auto index_of = [](model::Language l) { return static_cast<std::size_t>(l); };
  std::array<bool, kLanguages> present{};
  std::map<std::string_view, model::Language> owner;
  for (const model::Module& m : modules) {
    if (m.language) {
      present[index_of(*m.language)] = true;
      // Maps each source to its language; when two modules share a source the later one wins. The
      // keys are views into `modules`, which stays unchanged here.
      owner.insert_or_assign(m.source, *m.language);
    }
  }
  // Takes the set by value and cuts it down to the languages the scope names; a scope without a
  // `language` key returns it unchanged. If TypeScript and dotnet are present and the rule names
  // dotnet and Python, dotnet alone remains.
  auto narrow = [&](const config::LanguageScope& scope, std::array<bool, kLanguages> set) {
    if (scope.language) {
      std::array<bool, kLanguages> named{};
      for (model::Language l : scope.language->words) {
        named[index_of(l)] = true;
      }
      for (std::size_t i = 0; i < kLanguages; ++i) {
        set[i] = set[i] && named[i];
      }
    }
    return set;
  };
  auto reason_of = [](std::string_view key,
                      std::size_t language) -> std::optional<std::string_view> {
    // Indices 0 and 1 are TypeScript and JavaScript.
    bool script = language <= 1;
    if ((key == "namespace" || key == "namespaceNot") && script) {
      return "a TypeScript or JavaScript module has no namespaces; narrow it by `path`";
    }
    if ((key == "project" || key == "projectNot") && script) {
      return "a TypeScript or JavaScript module records no project; narrow it by `path`";
    }
    // Index 2 is dotnet. Python thus accepts namespace and project keys but not the assembly ones.
    if ((key == "assembly" || key == "assemblyNot") && language != 2) {
      return "the language has no assemblies";
    }
    return std::nullopt;
  };
  std::span<const config::Rule> lists[] = {forbidden, allowed, required};
  for (std::size_t li = 0; li < 3; ++li) {
    for (std::size_t i = 0; i < lists[li].size(); ++i) {
      const config::Rule& r = lists[li][i];
      std::vector<std::string_view> from_keys = config::list_set_scope_keys(r.from.language_scope);
      std::vector<std::string_view> to_keys = config::list_set_edge_scope_keys(r.to);
      // Rules without scope keys leave here, before the walk over all modules and dependencies
      // that every other rule costs.
      if (from_keys.empty() && to_keys.empty()) {
        continue;
      }
      // Allowed rules are labelled by position, as in "allowed[2]", the others by their display
      // name. The test for 1 relies on the order of `lists`.
      std::string label =
          li == 1 ? "allowed[" + std::to_string(i) + "]" : std::string(r.display_name());
      std::array<bool, kLanguages> from_languages = narrow(r.from.language_scope, present);
      // Collects the languages that the from side can really reach: those of the targets of
      // modules that pass the from languages. A target that is no module of the document adds
      // nothing. The to side is judged on these instead of on every language present, so a
      // language that nothing in scope depends on cannot cause a refusal.
      std::array<bool, kLanguages> reached{};
      for (const model::Module& m : modules) {
        if (!m.language || !from_languages[index_of(*m.language)]) {
          continue;
        }
        for (const model::Dependency& d : m.dependencies) {
          auto it = owner.find(d.resolved);
          if (it != owner.end()) {
            reached[index_of(it->second)] = true;
          }
        }
      }
      std::array<bool, kLanguages> to_languages = narrow(r.to.language_scope, reached);
      for (auto [side, keys, set] :
           {std::tuple{std::string_view("from"), &from_keys, from_languages},
            std::tuple{std::string_view("to"), &to_keys, to_languages}}) {
        // One language that cannot carry the key is enough for a refusal. With TypeScript and
        // dotnet modules present, `from.namespace` alone is refused because of TypeScript; adding
        // `language` dotnet narrows the set to index 2 and the rule is accepted.
        for (std::string_view key : *keys) {
          for (std::size_t l = 0; l < kLanguages; ++l) {
            if (!set[l]) {
              continue;
            }
            if (std::optional<std::string_view> reason = reason_of(key, l)) {
              std::string_view language = model::word_of(static_cast<model::Language>(l));
              return RuleError{
                  RuleError::PropertyNotCarried{label, std::string(side), std::string(key),
                                                std::string(language), std::string(*reason)}};
            }
          }
        }
      }
    }
  }
  return std::nullopt;
}

// A `language` key counts even when its list is empty, hence the flag instead of a look at the
// list.
bool PreparedScope::any_set() const {
  return language_set || namespace_ || namespace_not || project || project_not || assembly ||
         assembly_not;
}

// A text that joins to nothing is treated as no pattern. It then restricts nothing, where an empty
// regular expression would have to be run and would match every text.
JoinedPattern join_optional_patterns(const std::optional<model::Patterns>& patterns) {
  if (!patterns) {
    return std::nullopt;
  }
  std::string text = model::join_patterns(*patterns);
  if (text.empty()) {
    return std::nullopt;
  }
  return text;
}

JoinedPattern join_optional_patterns(const model::Box<model::Patterns>& patterns) {
  if (!patterns) {
    return std::nullopt;
  }
  std::string text = model::join_patterns(*patterns);
  if (text.empty()) {
    return std::nullopt;
  }
  return text;
}

// Gathers per module source the facts that the scope keys are tested on. Assemblies are recorded
// on types, not on modules, so a first pass over the code layer turns them into a map from file to
// assembly names, and a second pass joins that map to the modules by source. `code` may be null;
// every module then has an empty assembly list.
LanguageGroups build_language_groups(const std::vector<model::Module>& modules,
                                     const model::CodeLayer* code) {
  // The transparent comparator lets `find` and `contains` take views, so a string is built just
  // for a new entry. The sets drop repeated names and keep the rest sorted, so the result does not
  // depend on the order of the types.
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> assemblies;
  if (code != nullptr) {
    for (const model::TypeElement& type : code->types) {
      if (!type.assembly) {
        continue;
      }
      const auto add = [&](std::string_view file) {
        auto at = assemblies.find(file);
        if (at == assemblies.end()) {
          at = assemblies.emplace(std::string(file), std::set<std::string, std::less<>>()).first;
        }
        if (!at->second.contains(*type.assembly)) {
          at->second.emplace(*type.assembly);
        }
      };
      // A type's own file may also appear in its `files`; adding it twice has no effect on the
      // sets.
      if (type.location.file) {
        add(*type.location.file);
      }
      for (const model::SharedString& f : type.files) {
        add(f.view());
      }
    }
  }
  LanguageGroups out;
  for (const model::Module& m : modules) {
    ModuleScopeFacts facts;
    // A source that no type names keeps an empty list, which `matches_scope` reads as "unknown"
    // and fails for both assembly keys.
    if (auto it = assemblies.find(m.source); it != assemblies.end()) {
      facts.assemblies.assign(it->second.begin(), it->second.end());
    }
    if (m.language) {
      facts.language = std::string(model::word_of(*m.language));
    }
    facts.namespaces = m.namespaces;
    facts.project = m.project.to_optional();
    // When two modules share a source the later one replaces the earlier, the same choice as in
    // `check_rule_scopes`.
    out.insert_or_assign(m.source, std::move(facts));
  }
  return out;
}

// The order of the redirects is kept, since the first one that matches decides. For ignored edges
// each end stays optional: an absent end stands for any module, which `is_edge_ignored` tells from
// a pattern that does not match.
CompiledGraphFilter compile_graph_filter(const config::GraphFilter& filter) {
  CompiledGraphFilter out;
  out.modules_not = compile_optional(filter.modules_not);
  out.chains_through = compile_optional(filter.chains_through);
  for (const config::IgnoredEdges& e : filter.ignore) {
    out.ignore.emplace_back(compile_optional(e.from), compile_optional(e.to));
  }
  if (filter.dependency_types_not) {
    out.dependency_types_not = words_of(*filter.dependency_types_not);
  }
  for (const config::RedirectedImports& r : filter.redirect) {
    out.redirect.emplace_back(get_cached_pattern(model::join_patterns(r.to)), r.into);
  }
  return out;
}

// Tells whether the rule's graph filter takes the edge out of the rule's sight. The redirect is
// applied first and every later test sees the redirected target, so callers must hand in the
// dependency with its recorded target.
bool is_edge_ignored(const CompiledGraphFilter& filter,
                     std::string_view from,
                     const JsonValue& dependency) {
  std::string target = get_json_property_text(dependency, "resolved");
  for (const auto& [to, into] : filter.redirect) {
    if (to && *to && (*to)->is_match(target)) {
      target = into;
      // A redirect can turn an edge into one from a module to itself, and such an edge is dropped.
      // With everything below "lib/" sent into "src/index.ts", the edge from "src/index.ts" to
      // "lib/a.ts" is ignored.
      if (target == from) {
        return true;
      }
      // Redirects do not chain: the new target is not matched against the later entries.
      break;
    }
  }
  // The module is out of the graph, so its edges go in both directions: either end matching is
  // enough.
  if (filter.modules_not && *filter.modules_not &&
      ((*filter.modules_not)->is_match(from) || (*filter.modules_not)->is_match(target))) {
    return true;
  }
  if (!filter.dependency_types_not.empty() &&
      has_any_dependency_type(dependency, filter.dependency_types_not)) {
    return true;
  }
  for (const auto& [f, t] : filter.ignore) {
    // A given from pattern that does not match, or has no handle, rules this pair out. A pair
    // without a from pattern goes on to its target.
    if (f && (!*f || !(*f)->is_match(from))) {
      continue;
    }
    // No target pattern means every target, so a pair with neither end given ignores every edge.
    if (!t) {
      return true;
    }
    if (*t && (*t)->is_match(target)) {
      return true;
    }
  }
  return false;
}

// Does the work that does not depend on the judged module once per rule. The result keeps a
// pointer to `rule` for the plain flags, so the configuration must neither move nor end before the
// prepared rule does.
PreparedRule prepare_rule(const config::Rule& rule) {
  PreparedRule p;
  p.rule = &rule;
  // The name also ties a rule to the "reachable" and "reaches" records of a module, which are
  // compared with it by text.
  p.name = rule.name ? *rule.name : std::string("unnamed");
  p.severity = model::word_of(rule.severity.value_or(model::Severity::kWarn));
  if (rule.scope) {
    p.scope_set = true;
    switch (*rule.scope) {
      case config::RuleScope::kModule:
        p.scope = RuleScopeKind::kModule;
        break;
      case config::RuleScope::kFolder:
        p.scope = RuleScopeKind::kFolder;
        break;
      case config::RuleScope::kProject:
        p.scope = RuleScopeKind::kProject;
        break;
    }
  }
  // Decides in which mode the rule runs, see `is_interesting`. Presence counts, not value:
  // `orphan: false` makes a rule module-level just as `orphan: true` does.
  p.module_level =
      rule.from.orphan.has_value() || rule.to.reachable.has_value() || rule.module.has_value();
  p.from_path = join_optional_patterns(rule.from.path);
  p.from_path_not = join_optional_patterns(rule.from.path_not);
  // The joined text is kept beside the handle: the text tells whether a pattern was given and is
  // what `capture_from_groups` runs on.
  p.from_path_pattern = p.from_path ? get_cached_pattern(*p.from_path) : nullptr;
  p.from_path_not_pattern = p.from_path_not ? get_cached_pattern(*p.from_path_not) : nullptr;
  p.from_orphan = rule.from.orphan;
  p.from_scope = prepare_side_scope(rule.from.language_scope);
  p.to_path = join_optional_patterns(rule.to.path);
  p.to_path_not = join_optional_patterns(rule.to.path_not);
  p.license = join_optional_patterns(rule.to.license);
  p.license_not = join_optional_patterns(rule.to.license_not);
  p.exotic_require = join_optional_patterns(rule.to.exotic_require);
  p.exotic_require_not = join_optional_patterns(rule.to.exotic_require_not);
  p.dependency_types = optional_words(rule.to.dependency_types);
  p.dependency_types_not = optional_words(rule.to.dependency_types_not);
  p.dependency_kind = optional_words(rule.to.dependency_kind);
  p.dependency_kind_not = optional_words(rule.to.dependency_kind_not);
  p.via = prepare_via(rule.to.via);
  p.via_only = prepare_via(rule.to.via_only);
  p.to_scope = prepare_side_scope(rule.to.language_scope);
  p.to_path_pattern = p.to_path ? get_cached_pattern(*p.to_path) : nullptr;
  p.to_path_not_pattern = p.to_path_not ? get_cached_pattern(*p.to_path_not) : nullptr;
  // Captures are taken from the source only when a pattern could use them. An end anchor sets the
  // flag as well; that costs a capture per test. Patterns for licenses and exotic requires are not
  // listed because they are never filled in.
  auto refers = [](const JoinedPattern& text) {
    return text && text->find('$') != std::string::npos;
  };
  p.uses_captures = refers(p.to_path) || refers(p.to_path_not) ||
                    (p.via && (refers(p.via->path) || refers(p.via->path_not))) ||
                    (p.via_only && (refers(p.via_only->path) || refers(p.via_only->path_not)));
  if (rule.module) {
    p.has_module = true;
    p.module_path = join_optional_patterns(rule.module->path);
    p.module_path_not = join_optional_patterns(rule.module->path_not);
    p.dependents_less_than = rule.module->number_of_dependents_less_than;
    p.dependents_more_than = rule.module->number_of_dependents_more_than;
  }
  if (rule.graph) {
    p.graph = compile_graph_filter(*rule.graph);
  }
  return p;
}

// The prepared lists keep the order and length of the configured ones. `ModuleFromSides` relies on
// positions in them. Without an `allowed_severity`, entries for dependencies that no allowed rule
// admits carry no severity.
PreparedRuleSet prepare_rule_set(std::span<const config::Rule> forbidden,
                                 std::span<const config::Rule> allowed,
                                 std::span<const config::Rule> required,
                                 std::optional<model::Severity> allowed_severity) {
  PreparedRuleSet out;
  out.forbidden.reserve(forbidden.size());
  out.allowed.reserve(allowed.size());
  out.required.reserve(required.size());
  for (const config::Rule& r : forbidden) {
    out.forbidden.push_back(prepare_rule(r));
  }
  for (const config::Rule& r : allowed) {
    out.allowed.push_back(prepare_rule(r));
  }
  for (const config::Rule& r : required) {
    out.required.push_back(prepare_rule(r));
  }
  if (allowed_severity) {
    out.allowed_severity = model::word_of(*allowed_severity);
  }
  return out;
}

// Sends a rule to at most one mode, by its level and its scope; a rule without a scope counts as
// one of module scope. A module-level rule with folder or project scope is run in no mode.
bool is_interesting(const PreparedRule& rule, ValidationMode mode) {
  bool module_scope = !rule.scope_set || rule.scope == RuleScopeKind::kModule;
  switch (mode) {
    case ValidationMode::kModule:
      return rule.module_level && module_scope;
    case ValidationMode::kDependency:
      return !rule.module_level && module_scope;
    case ValidationMode::kFolderDependency:
      return !rule.module_level && rule.scope_set && rule.scope == RuleScopeKind::kFolder;
    case ValidationMode::kProjectDependency:
      return !rule.module_level && rule.scope_set && rule.scope == RuleScopeKind::kProject;
  }
  return false;
}

// Without a from path there is nothing to capture, and the empty result makes the matchers take
// the to patterns as they stand.
std::vector<std::string> capture_from_groups(const PreparedRule& rule, std::string_view text) {
  if (!rule.from_path) {
    return {};
  }
  return capture_cached_pattern(*rule.from_path, text);
}

namespace {

// A prepared to-side text: through its handle when nothing is filled in, else filled first.
bool matches_prepared(const std::string& text,
                      const PatternHandle& pattern,
                      std::string_view subject,
                      const std::vector<std::string>& groups) {
  // Without a reference to fill, the compiled handle is used, and a null handle matches nothing.
  // `matches_to_path` then fails and `matches_to_path_not` passes.
  if (groups.empty() || text.find('$') == std::string::npos) {
    return pattern != nullptr && pattern->is_match(subject);
  }
  return test_cached_pattern(substitute_capture_references(text, groups), subject);
}

}  // namespace

// A rule without a to path matches every text.
bool matches_to_path(const PreparedRule& rule,
                     std::string_view text,
                     const std::vector<std::string>& groups) {
  return !rule.to_path || matches_prepared(*rule.to_path, rule.to_path_pattern, text, groups);
}

// Passes when the text is not excluded, so true means "go on", the same sense as in
// `matches_to_path`.
bool matches_to_path_not(const PreparedRule& rule,
                         std::string_view text,
                         const std::vector<std::string>& groups) {
  return !rule.to_path_not ||
         !matches_prepared(*rule.to_path_not, rule.to_path_not_pattern, text, groups);
}

// Anything that is no array gives false and entries that are no strings are passed over, so odd
// input counts as "no such word" and raises no error. An empty word list gives false too.
bool has_any_word(const JsonValue& list, const std::vector<std::string_view>& words) {
  if (!list.is_array()) {
    return false;
  }
  for (const JsonValue& t : list.as_array()) {
    if (!t.is_string()) {
      continue;
    }
    for (std::string_view w : words) {
      if (t.as_string() == w) {
        return true;
      }
    }
  }
  return false;
}

bool has_any_dependency_type(const JsonValue& value, const std::vector<std::string_view>& words) {
  const JsonValue* types = value.find("dependencyTypes");
  return types != nullptr && has_any_word(*types, words);
}

// Serves both `via` and `viaOnly`. With `false, true` (`via`) some step must match the path and
// not every step may match `path_not`; with `true, false` (`viaOnly`) every step must match and no
// step may match `path_not`. For a cycle a, b and the path "^a$", `via` holds on step a and
// `viaOnly` fails on step b.
bool matches_via_object(const PreparedVia& via,
                        const JsonValue& dependency,
                        const std::vector<std::string>& groups,
                        bool first_every,
                        bool second_every) {
  // Without a cycle there is nothing to hold against the dependency, so the restriction passes;
  // whether it must be circular is tested by a separate flag.
  const JsonValue* cycle = dependency.find("cycle");
  if (cycle == nullptr || !cycle->is_array()) {
    return true;
  }
  // A cycle held as a step path is read step by step, never made into values.
  const model::StepPath* path = cycle->as_path();
  const JsonArray* items = path == nullptr ? &cycle->as_array() : nullptr;
  const std::size_t size = path != nullptr ? path->size() : items->size();
  // Stops at the first step that decides. On an empty cycle "every" gives true and "some" gives
  // false, so there `viaOnly` conditions hold and `via` conditions fail, the negated ones
  // included.
  auto quantify = [&](bool every, const auto& test) {
    for (std::size_t i = 0; i < size; ++i) {
      bool r = test(i);
      if (every && !r) {
        return false;
      }
      if (!every && r) {
        return true;
      }
    }
    return every;
  };
  // Step names may be matched against captures from the source module, so the pattern is filled
  // anew on each call that has groups and a reference.
  auto name_matches = [&](std::size_t i, const auto& pattern) {
    if (path != nullptr) {
      return matches_filled(pattern, path->name(i), groups);
    }
    PropertyText name((*items)[i], "name");
    return matches_filled(pattern, name.view, groups);
  };
  auto types_match = [&](std::size_t i, const std::vector<std::string_view>& words) {
    if (path != nullptr) {
      return has_any_word(path->types_value(i), words);
    }
    return has_any_dependency_type((*items)[i], words);
  };
  bool r = true;
  if (via.path) {
    r = quantify(first_every, [&](std::size_t i) { return name_matches(i, *via.path); });
  }
  if (via.path_not) {
    r = r && !quantify(second_every, [&](std::size_t i) { return name_matches(i, *via.path_not); });
  }
  if (via.types) {
    r = r && quantify(first_every, [&](std::size_t i) { return types_match(i, *via.types); });
  }
  if (via.types_not) {
    r = r && !quantify(second_every, [&](std::size_t i) { return types_match(i, *via.types_not); });
  }
  return r;
}

// Gives the folder of a path as an absolute path with "." and ".." resolved, by text alone and
// without touching the disk. "src/a/../b/c.ts" ends in "src/b/". The closing slash matters to
// `matches_ancestor`: with it "src/a/" is no prefix of "src/ab/".
std::string absolute_folder_of(std::string_view path) {
  std::string full;
  if (!path.empty() && path.front() == '/') {
    full = std::string(path);
  } else {
    // Relative paths all get the same made-up root, so two of them can be compared with each
    // other. Its twenty folders leave room for as many leading ".." steps before the root is
    // reached.
    full = "/a/r/c/h/w/a/r/d/e/n/w/o/r/k/i/n/g/d/i/r/";
    full += path;
  }
  std::vector<std::string_view> segments;
  std::string_view rest = full;
  while (true) {
    std::size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    if (seg == "..") {
      // At the root a further ".." changes nothing.
      if (!segments.empty()) {
        segments.pop_back();
      }
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    // Tested after the segment is handled, so that the last one, which has no slash behind it, is
    // not lost.
    if (slash == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(slash + 1);
  }
  // The last segment is the file itself.
  if (!segments.empty()) {
    segments.pop_back();
  }
  std::string out = "/";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) {
      out += '/';
    }
    out += segments[i];
  }
  out += '/';
  return out;
}

// Tells whether the target lies directly in a folder above the source's own folder. A source in
// "src/a/b/" and a target in "src/" is such a case.
bool matches_ancestor(const PreparedRule& rule,
                      const JsonValue& from,
                      const JsonValue& dependency) {
  const std::optional<bool>& flag = rule.rule->to.ancestor;
  if (!flag) {
    return true;
  }
  // These targets have no usable place in the folder tree, so the rule matches them for neither
  // value of the flag.
  if (is_truthy(dependency.find("coreModule")) || is_truthy(dependency.find("couldNotResolve"))) {
    return false;
  }
  std::string a = absolute_folder_of(get_json_property_text(from, "source"));
  std::string b = absolute_folder_of(get_json_property_text(dependency, "resolved"));
  // The target folder must be strictly shorter, so a file in the same folder is no ancestor and
  // matches a flag of false.
  bool ancestor = a.size() > b.size() && a.compare(0, b.size(), b) == 0;
  return ancestor == *flag;
}

// A dependency without a kind fails both conditions, so `dependencyKindNot` matches known kinds
// only. The test on `is_text` also guards the reads of `kind`, which may be null.
bool matches_dependency_kind(const PreparedRule& rule, const JsonValue* kind) {
  bool is_text = kind != nullptr && kind->is_string();
  if (rule.dependency_kind) {
    if (!is_text || rule.dependency_kind->empty()) {
      return false;
    }
    bool found = false;
    for (std::string_view w : *rule.dependency_kind) {
      found = found || kind->as_string() == w;
    }
    if (!found) {
      return false;
    }
  }
  if (rule.dependency_kind_not) {
    if (!is_text) {
      return false;
    }
    for (std::string_view w : *rule.dependency_kind_not) {
      if (kind->as_string() == w) {
        return false;
      }
    }
  }
  return true;
}

// Every set condition must hold, and a fact that is not recorded fails its condition in the
// negated form too. A rule with `namespaceNot` thus does not match a module without namespace
// facts, just as `namespace` does not.
bool matches_scope(const PreparedScope& s, const ModuleScopeFacts* f) {
  if (s.language_set) {
    if (f == nullptr || !f->language || s.languages.empty()) {
      return false;
    }
    bool found = false;
    for (std::string_view w : s.languages) {
      found = found || *f->language == w;
    }
    if (!found) {
      return false;
    }
  }
  if (s.namespace_ &&
      (f == nullptr || !f->namespaces || !any_text_matches(*s.namespace_, *f->namespaces))) {
    return false;
  }
  // One matching namespace is enough to fail: a file with "Shop.Orders" and "Shop.Ui" does not
  // pass a `namespaceNot` of "Ui$".
  if (s.namespace_not &&
      (f == nullptr || !f->namespaces || any_text_matches(*s.namespace_not, *f->namespaces))) {
    return false;
  }
  if (s.project && (f == nullptr || !f->project || !test_cached_pattern(*s.project, *f->project))) {
    return false;
  }
  if (s.project_not &&
      (f == nullptr || !f->project || test_cached_pattern(*s.project_not, *f->project))) {
    return false;
  }
  // Assemblies have no "unset" state, so an empty list stands for unknown in this test and the
  // next.
  if (s.assembly &&
      (f == nullptr || f->assemblies.empty() || !any_text_matches(*s.assembly, f->assemblies))) {
    return false;
  }
  if (s.assembly_not &&
      (f == nullptr || f->assemblies.empty() || any_text_matches(*s.assembly_not, f->assemblies))) {
    return false;
  }
  return true;
}

bool matches_scope(const SideScope& s, const ModuleScopeFacts* f) {
  return !s || matches_scope(*s, f);
}

// Facts are looked up by the module's "source" here and by the dependency's "resolved" in
// `to_in_scope`, since both name a module of the document.
bool from_in_scope(const PreparedRule& rule, const JsonValue& module, const LanguageGroups& lang) {
  if (!rule.from_scope) {
    return true;
  }
  return matches_scope(*rule.from_scope, facts_of(lang, module, "source"));
}

bool to_in_scope(const PreparedRule& rule,
                 const JsonValue& dependency,
                 const LanguageGroups& lang) {
  // The kind is written on the dependency itself, so it can be tested without the facts and before
  // the early return for a rule without a to scope.
  if (!matches_dependency_kind(rule, dependency.find("dependencyKind"))) {
    return false;
  }
  if (!rule.to_scope) {
    return true;
  }
  return matches_scope(*rule.to_scope, facts_of(lang, dependency, "resolved"));
}

namespace {

// Where a dependency sits in the module list, for the rules that search a cycle of their own,
// and the cycle such a rule was judged on when it is not the recorded one.
struct CycleSearchPlace {
  // Null switches the search off; `matches_via_only` then goes by the recorded cycle alone.
  const RestrictedCycleSearch* search = nullptr;
  std::size_t module = 0;
  std::size_t dependency = 0;
  JsonValue found;  // null when the rule was judged on the recorded cycle
  // The key of the shared restriction whose cycle is found once every verdict is in, instead.
  const void* pending = nullptr;
  // The dependency's rule cycles that wait for that: their positions and keys.
  std::vector<std::pair<std::size_t, const void*>> later;
};

// Whether one step of a cycle passes every condition of a `viaOnly` restriction, each of
// which holds for every step (the negated ones for none).
bool step_passes_via_only(const PreparedVia& via,
                          std::string_view name,
                          const JsonValue& types,
                          const std::vector<std::string>& groups) {
  return (!via.path || matches_filled(*via.path, name, groups)) &&
         (!via.path_not || !matches_filled(*via.path_not, name, groups)) &&
         (!via.types || has_any_word(types, *via.types)) &&
         (!via.types_not || !has_any_word(types, *via.types_not));
}

// `viaOnly` holds when some cycle through the dependency keeps to the steps it admits, not
// only when the recorded one does: a longer cycle of values alone is as real at run time as
// the shortest one through a type-only import. Only a failing recorded cycle starts a search.
bool matches_via_only(const PreparedVia& via,
                      const JsonValue& dependency,
                      const std::vector<std::string>& groups,
                      CycleSearchPlace* place) {
  // The recorded cycle is at hand, so it is tried first. `found` and `pending` stay as they were,
  // which tells the caller that the recorded cycle is the one judged.
  if (matches_via_object(via, dependency, groups, true, false)) {
    return true;
  }
  if (place == nullptr || place->search == nullptr) {
    return false;
  }
  if (groups.empty()) {
    // Without captures the test is the same for every module: the verdict is read off the
    // components of the restriction's graph, and the cycle found with the others later.
    static const std::vector<std::string> kNoGroups;
    auto shared = [&via](std::string_view name, const JsonValue& types) {
      return step_passes_via_only(via, name, types, kNoGroups);
    };
    // The address of `via` is the key of the shared restriction, and the same address is handed to
    // `cycles` at the end of the run. The prepared rules must therefore stay where they are until
    // then.
    if (!place->search->closes(place->module, place->dependency, shared, &via)) {
      return false;
    }
    // The answer is already yes, but the cycle is still owed.
    place->pending = &via;
    return true;
  }
  // With captures the admitted steps differ from module to module, so nothing can be shared and
  // the cycle is searched for on the spot.
  place->found = place->search->find(place->module, place->dependency,
                                     [&](std::string_view name, const JsonValue& types) {
                                       return step_passes_via_only(via, name, types, groups);
                                     });
  return !place->found.is_null();
}

// match_dependency_rule once the from side has passed for the module's source text.
bool match_dependency_rule_past_from(const PreparedRule& rule,
                                     const JsonValue& module,
                                     std::string_view source,
                                     const JsonValue& dependency,
                                     const LanguageGroups& lang,
                                     CycleSearchPlace* place = nullptr) {
  // Points at the dependency itself, or at a copy with the new target when a redirect applies.
  // Other rules judge the same value, so it must not be changed in place.
  const JsonValue* judged = &dependency;
  JsonValue redirected;
  if (rule.graph && !rule.graph->redirect.empty()) {
    PropertyText target(dependency, "resolved");
    for (const auto& [to, into] : rule.graph->redirect) {
      if (to && *to && (*to)->is_match(target.view)) {
        if (dependency.is_object()) {
          redirected = dependency;
          set_json_property(redirected, "resolved", JsonValue(into));
          judged = &redirected;
        }
        // The first matching redirect decides, as in `is_edge_ignored`; the two must agree on the
        // target.
        break;
      }
    }
  }
  const JsonValue& d = *judged;
  std::vector<std::string> groups;
  // Left empty when no pattern refers to a capture. That also lets `matches_via_only` take its
  // shared way, which is open to rules without groups.
  if (rule.uses_captures) {
    groups = capture_from_groups(rule, source);
  }
  {
    PropertyText resolved(d, "resolved");
    if (!matches_to_path(rule, resolved.view, groups) ||
        !matches_to_path_not(rule, resolved.view, groups)) {
      return false;
    }
  }
  const config::ToRestriction& to = rule.rule->to;
  if (!matches_dependency_types(rule, d) || !matches_more_than_one_type(rule, d) ||
      !property_equals(to.pre_compilation_only, d, "preCompilationOnly") ||
      !property_equals(to.could_not_resolve, d, "couldNotResolve") ||
      !property_equals(to.circular, d, "circular") || !property_equals(to.dynamic, d, "dynamic") ||
      !property_equals(to.exotically_required, d, "exoticallyRequired") ||
      !property_matches(rule.license, d, "license") ||
      !property_matches_not(rule.license_not, d, "license") ||
      !property_matches(rule.exotic_require, d, "exoticRequire") ||
      !property_matches_not(rule.exotic_require_not, d, "exoticRequire")) {
    return false;
  }
  // Asks for some step that matches and for some step that is not excluded.
  if (rule.via && !matches_via_object(*rule.via, d, groups, false, true)) {
    return false;
  }
  // Comes after the cheap tests because it may start a search. A test below can still fail once
  // this one has filled in `place`, so callers may read `place` only after a match.
  if (rule.via_only && !matches_via_only(*rule.via_only, d, groups, place)) {
    return false;
  }
  if (!matches_more_unstable(rule, module, d) || !matches_ancestor(rule, module, d) ||
      !from_in_scope(rule, module, lang) || !to_in_scope(rule, d, lang)) {
    return false;
  }
  // Gets the original dependency and not the redirected copy, because `is_edge_ignored` applies
  // the redirect itself.
  if (rule.graph) {
    return !is_edge_ignored(*rule.graph, source, dependency);
  }
  return true;
}

}  // namespace

bool match_dependency_rule(const PreparedRule& rule,
                           const JsonValue& module,
                           const JsonValue& dependency,
                           const LanguageGroups& lang) {
  // The redirect of the rule's graph filter changes only the target, so the from side can be
  // tested first.
  PropertyText source(module, "source");
  if (!passes_from_side(rule, source.view)) {
    return false;
  }
  // No search place is passed, so a `viaOnly` rule is judged here on the recorded cycle alone.
  return match_dependency_rule_past_from(rule, module, source.view, dependency, lang);
}

// Both ends are read by "name", as folders and projects have no "source" or "resolved". Of the to
// side only the path, instability and circular conditions are tested; the others have no effect in
// this mode.
bool match_folder_dependency_rule(const PreparedRule& rule,
                                  const JsonValue& group,
                                  const JsonValue& dependency) {
  PropertyText name(group, "name");
  if (!passes_from_side(rule, name.view)) {
    return false;
  }
  std::vector<std::string> groups = capture_from_groups(rule, name.view);
  PropertyText target(dependency, "name");
  if (!matches_to_path(rule, target.view, groups) ||
      !matches_to_path_not(rule, target.view, groups)) {
    return false;
  }
  return matches_more_unstable(rule, group, dependency) &&
         property_equals(rule.rule->to.circular, dependency, "circular");
}

// A rule that does not mention orphans never matches here, which `match_module_rule` needs. The
// module must carry an "orphan" value equal to the flag, so `orphan: false` does not match a
// module where it is missing.
bool matches_orphan_rule(const PreparedRule& rule,
                         const JsonValue& module,
                         const LanguageGroups& lang) {
  if (!rule.from_orphan) {
    return false;
  }
  const JsonValue* orphan = module.find("orphan");
  if (orphan == nullptr || !rules_json_values_equal(*orphan, JsonValue(*rule.from_orphan))) {
    return false;
  }
  PropertyText source(module, "source");
  return passes_from_side(rule, source.view) && from_in_scope(rule, module, lang);
}

// Seen from the module that is or is not reached: the to patterns are tested on its own source,
// and the captures come from "matchedFrom", the module the search started at.
bool matches_reachable_rule(const PreparedRule& rule, const JsonValue& module) {
  const std::optional<bool>& flag = rule.rule->to.reachable;
  const JsonArray* reachable = json_array_property(module, "reachable");
  if (!flag || reachable == nullptr) {
    return false;
  }
  for (const JsonValue& item : *reachable) {
    const JsonValue* defined = item.find("asDefinedInRule");
    const JsonValue* value = item.find("value");
    if (defined == nullptr || !defined->is_string() || defined->as_string() != rule.name ||
        value == nullptr || !rules_json_values_equal(*value, JsonValue(*flag))) {
      continue;
    }
    PropertyText matched(item, "matchedFrom");
    std::vector<std::string> groups = capture_from_groups(rule, matched.view);
    PropertyText source(module, "source");
    // The first record with this rule's name and the wanted value decides; later ones are not
    // tried even if this one fails.
    return matches_to_path(rule, source.view, groups) &&
           matches_to_path_not(rule, source.view, groups);
  }
  return false;
}

// Seen from the module that the search started at: one reached module that passes the to patterns
// is enough. The flag must be set but its value is not compared, and the patterns are used without
// filling in captures.
bool matches_reaches_rule(const PreparedRule& rule, const JsonValue& module) {
  const JsonArray* reaches = json_array_property(module, "reaches");
  if (!rule.rule->to.reachable || reaches == nullptr) {
    return false;
  }
  static const std::vector<std::string> kNoGroups;
  for (const JsonValue& item : *reaches) {
    const JsonValue* defined = item.find("asDefinedInRule");
    const JsonArray* modules = json_array_property(item, "modules");
    if (defined == nullptr || !defined->is_string() || defined->as_string() != rule.name ||
        modules == nullptr) {
      continue;
    }
    for (const JsonValue& reached : *modules) {
      PropertyText source(reached, "source");
      if (matches_to_path(rule, source.view, kNoGroups) &&
          matches_to_path_not(rule, source.view, kNoGroups)) {
        return true;
      }
    }
  }
  return false;
}

// Counts the dependents that pass the from side and compares the count with the bounds. The
// module's own source is tested on the `module` paths instead.
bool matches_dependents_rule(const PreparedRule& rule, const JsonValue& module) {
  const auto& less = rule.dependents_less_than;
  const auto& more = rule.dependents_more_than;
  // An upper bound alone needs a recorded "dependents" property, so modules without it are not
  // reported as having too few. A lower bound goes on without it, with a count of 0.
  if (!(more || (less && module.find("dependents") != nullptr))) {
    return false;
  }
  PropertyText source(module, "source");
  if (!passes_path_pair(rule.module_path, rule.module_path_not, source.view)) {
    return false;
  }
  std::uint64_t count = 0;
  if (const JsonArray* dependents = json_array_property(module, "dependents")) {
    for (const JsonValue& d : *dependents) {
      // An entry that is no string still takes part, as the text "undefined"; a rule without from
      // patterns counts it.
      std::string text = d.is_string() ? std::string(d.as_string()) : std::string("undefined");
      if (passes_from_side(rule, text)) {
        ++count;
      }
    }
  }
  // Both bounds are strict, and a bound of 0 counts as no bound. With `less` 3 and `more` 1, just
  // a count of 2 matches.
  return (!less || *less == 0 || count < *less) && (!more || *more == 0 || count > *more);
}

// Each of the four tests returns false when the rule lacks the key it is about, so they can be
// joined with "or" without asking what sort of rule this is.
bool match_module_rule(const PreparedRule& rule,
                       const JsonValue& module,
                       const LanguageGroups& lang) {
  return matches_orphan_rule(rule, module, lang) || matches_reachable_rule(rule, module) ||
         matches_reaches_rule(rule, module) || matches_dependents_rule(rule, module);
}

// True means that the rule is broken. It binds the modules that pass the `module` paths and asks
// for at least one dependency that matches the to path.
bool violates_required_rule(const PreparedRule& rule, const JsonValue& module) {
  PropertyText source(module, "source");
  if (!passes_path_pair(rule.module_path, rule.module_path_not, source.view)) {
    return false;
  }
  // When the rule asks for reachability, an indirect way to a matching module satisfies it as
  // well.
  if (rule.rule->to.reachable == std::optional<bool>(true) && matches_reaches_rule(rule, module)) {
    return false;
  }
  std::vector<std::string> groups;
  // The captures come from the module path, since required rules select their modules by it and
  // not by the from path.
  if (rule.module_path) {
    groups = capture_cached_pattern(*rule.module_path, source.view);
  }
  // A module that is itself the required target is exempt. A rule without a to path also matches
  // here and so is never reported.
  if (matches_to_path(rule, source.view, groups)) {
    return false;
  }
  const JsonArray* dependencies = json_array_property(module, "dependencies");
  // No dependency list at all means that nothing satisfies the rule.
  if (dependencies == nullptr) {
    return true;
  }
  for (const JsonValue& d : *dependencies) {
    PropertyText resolved(d, "resolved");
    if (matches_to_path(rule, resolved.view, groups)) {
      return false;
    }
  }
  return true;
}

// Folder and project modes share one matcher, as `is_interesting` has already sorted the rules by
// scope. Module mode does not look at `partner`.
bool match_rule_in_mode(ValidationMode mode,
                        const PreparedRule& rule,
                        const JsonValue& subject,
                        const JsonValue& partner,
                        const LanguageGroups& lang) {
  switch (mode) {
    case ValidationMode::kFolderDependency:
    case ValidationMode::kProjectDependency:
      return match_folder_dependency_rule(rule, subject, partner);
    case ValidationMode::kDependency:
      return match_dependency_rule(rule, subject, partner, lang);
    case ValidationMode::kModule:
      return match_module_rule(rule, subject, lang);
  }
  return false;
}

// Puts errors first, then warnings, then infos, and keeps the given order within a rank. Entries
// are moved, not copied, into a new list that replaces the old one.
void sort_by_severity_rank(JsonArray& entries) {
  const std::size_t n = entries.size();
  if (n < 2) {
    return;
  }
  std::vector<int> rank(n);
  bool all_ranked = true;
  for (std::size_t i = 0; i < n; ++i) {
    rank[i] = severity_rank(entries[i]);
    all_ranked = all_ranked && rank[i] > 0;
  }
  // With every entry ranked the comparison below is a strict weak order and the insertion sort
  // a stable one, so a counting pass over the three ranks gives its order in linear time; a
  // dependency judged by thousands of rules has thousands of entries.
  if (all_ranked) {
    // For ranks 2, 1, 3, 1 the counts become the starting places 0, 2 and 3 for ranks 1, 2 and 3.
    // The entries then land at 2, 0, 3 and 1, so the order is 1, 3, 0, 2. Five slots are needed
    // because counts are stored one past their rank.
    std::size_t start[5] = {0, 0, 0, 0, 0};
    for (int r : rank) {
      ++start[r + 1];
    }
    for (std::size_t r = 1; r < 5; ++r) {
      start[r] += start[r - 1];
    }
    JsonArray sorted(n);
    for (std::size_t i = 0; i < n; ++i) {
      sorted[start[rank[i]]++] = std::move(entries[i]);
    }
    entries = std::move(sorted);
    return;
  }
  // Unranked entries compare equal to every entry, so the order depends on the algorithm: the
  // insertion runs as it must, on positions and ranks, whose shifts are plain memory moves, and
  // the entries are placed once at the end.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // An unranked entry is neither before nor after any other, so it can keep ranked ones apart: the
  // ranks 2, -1, 1 stay as they are, with the warning ahead of the error.
  auto less = [](int a, int b) { return a > 0 && b > 0 && a < b; };
  // Initial run.
  std::size_t run = 2;
  // A strictly falling run is turned round as a whole. It must be strict, because reversing equal
  // entries would swap them.
  if (less(rank[1], rank[0])) {
    while (run < n && less(rank[run], rank[run - 1])) {
      ++run;
    }
    std::reverse(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(run));
    std::reverse(rank.begin(), rank.begin() + static_cast<std::ptrdiff_t>(run));
  } else {
    while (run < n && !less(rank[run], rank[run - 1])) {
      ++run;
    }
  }
  // Binary insertion of the rest.
  for (std::size_t i = run; i < n; ++i) {
    // Everything before position i is settled. The search goes right on "not less", so an entry is
    // placed behind those it equals. For ranks 1, 3, 2, -1 the run ends at 2; the 2 moves to
    // position 1, and the -1 stays last.
    std::size_t lo = 0;
    std::size_t hi = i;
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (less(rank[i], rank[mid])) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    if (lo == i) {
      continue;
    }
    const auto at = static_cast<std::ptrdiff_t>(lo);
    const auto end = static_cast<std::ptrdiff_t>(i);
    // Moves one element from i to its place and shifts those between by one. Both arrays must turn
    // alike, as `rank[p]` belongs to the entry `order[p]`.
    std::rotate(order.begin() + at, order.begin() + end, order.begin() + end + 1);
    std::rotate(rank.begin() + at, rank.begin() + end, rank.begin() + end + 1);
  }
  JsonArray sorted(n);
  for (std::size_t i = 0; i < n; ++i) {
    sorted[i] = std::move(entries[order[i]]);
  }
  entries = std::move(sorted);
}

namespace {

// "valid" is worked out before the entries are moved away. "rules" appears just for an invalid
// result, so a valid one has a single key.
JsonValue validation_result(JsonArray entries) {
  sort_by_severity_rank(entries);
  JsonObject result;
  result.append_new("valid", JsonValue(entries.empty()));
  if (!entries.empty()) {
    result.append_new("rules", JsonValue(std::move(entries)));
  }
  return JsonValue(std::move(result));
}

// Per module: whether each allowed and forbidden rule's from side passes its source text, the
// part of a dependency test that every dependency of the module shares.
struct ModuleFromSides {
  // A view, so the text that it points into must outlive this record.
  std::string_view source;
  // One byte per rule, at the rule's position in the prepared list.
  std::vector<std::uint8_t> allowed, forbidden;
};

// Rules of other modes keep a 0 and their patterns are not run. `validate_dependency` asks
// `is_interesting` again, so this 0 is never taken for a failed from side.
void fill_from_sides(const PreparedRuleSet& rules, ModuleFromSides& sides) {
  auto fill = [&](const std::vector<PreparedRule>& list, std::vector<std::uint8_t>& out) {
    out.assign(list.size(), 0);
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (is_interesting(list[i], ValidationMode::kDependency)) {
        out[i] = passes_from_side(list[i], sides.source) ? 1 : 0;
      }
    }
  };
  fill(rules.allowed, sides.allowed);
  fill(rules.forbidden, sides.forbidden);
}

// validate_against_rules in dependency mode with the module's from sides already tested.
JsonValue validate_dependency(const PreparedRuleSet& rules,
                              const JsonValue& module,
                              const ModuleFromSides& sides,
                              const JsonValue& dependency,
                              const LanguageGroups& lang,
                              CycleSearchPlace& place,
                              std::vector<std::pair<std::string, JsonValue>>& cycles) {
  constexpr ValidationMode kMode = ValidationMode::kDependency;
  JsonArray entries;
  bool any_allowed = false;
  bool admitted = false;
  for (std::size_t i = 0; i < rules.allowed.size(); ++i) {
    const PreparedRule& rule = rules.allowed[i];
    if (!is_interesting(rule, kMode)) {
      continue;
    }
    any_allowed = true;
    // One matching allowed rule admits the dependency, so the rest need not be tried.
    if (sides.allowed[i] != 0 &&
        match_dependency_rule_past_from(rule, module, sides.source, dependency, lang, &place)) {
      admitted = true;
      break;
    }
  }
  // Without any allowed rule for this mode nothing has to be admitted, and the entry must not
  // appear.
  if (any_allowed && !admitted) {
    entries.push_back(rule_entry(rules.allowed_severity, model::kNotInAllowed));
  }
  for (std::size_t i = 0; i < rules.forbidden.size(); ++i) {
    const PreparedRule& rule = rules.forbidden[i];
    // `place` is shared by all the rules, and a rule can fill it in and still fail. Without this
    // reset, the cycle of one rule would be reported under the next one's name; it also clears
    // what the allowed rules left.
    place.found = JsonValue();
    place.pending = nullptr;
    if (is_interesting(rule, kMode) && sides.forbidden[i] != 0 &&
        match_dependency_rule_past_from(rule, module, sides.source, dependency, lang, &place)) {
      entries.push_back(rule_entry(rule.severity, rule_name_or_unnamed(rule)));
      if (place.pending != nullptr) {
        // Takes the size before the entry is added, which is the position of the placeholder
        // pushed next. The null in it is replaced once the shared cycles are found.
        place.later.emplace_back(cycles.size(), place.pending);
        cycles.emplace_back(rule_name_or_unnamed(rule), JsonValue());
      } else if (!place.found.is_null()) {
        cycles.emplace_back(rule_name_or_unnamed(rule), JsonValue(std::move(place.found)));
      }
    }
  }
  for (const PreparedRule& rule : rules.required) {
    // Looks at the module alone, so a broken required rule of this mode is reported on each of its
    // dependencies.
    if (is_interesting(rule, kMode) && violates_required_rule(rule, module)) {
      entries.push_back(rule_entry(rule.severity, rule_name_or_unnamed(rule)));
    }
  }
  return validation_result(std::move(entries));
}

}  // namespace

// The general way for all four modes, with the same order of steps as `validate_dependency`:
// allowed, forbidden, required. The order shows in the result, because the sort keeps it within a
// rank, so a change to one of the two functions belongs in the other as well.
JsonValue validate_against_rules(const PreparedRuleSet& rules,
                                 const JsonValue& subject,
                                 const JsonValue& partner,
                                 ValidationMode mode,
                                 const LanguageGroups& lang) {
  JsonArray entries;
  bool any_allowed = false;
  bool admitted = false;
  for (const PreparedRule& rule : rules.allowed) {
    if (!is_interesting(rule, mode)) {
      continue;
    }
    any_allowed = true;
    if (match_rule_in_mode(mode, rule, subject, partner, lang)) {
      admitted = true;
      break;
    }
  }
  if (any_allowed && !admitted) {
    entries.push_back(rule_entry(rules.allowed_severity, model::kNotInAllowed));
  }
  for (const PreparedRule& rule : rules.forbidden) {
    if (is_interesting(rule, mode) && match_rule_in_mode(mode, rule, subject, partner, lang)) {
      entries.push_back(rule_entry(rule.severity, rule_name_or_unnamed(rule)));
    }
  }
  for (const PreparedRule& rule : rules.required) {
    if (is_interesting(rule, mode) && violates_required_rule(rule, subject)) {
      entries.push_back(rule_entry(rule.severity, rule_name_or_unnamed(rule)));
    }
  }
  return validation_result(std::move(entries));
}

void validate_modules_parallel(JsonArray& modules,
                               bool validate,
                               const PreparedRuleSet& rules,
                               const LanguageGroups& lang,
                               RuleCycles* rule_cycles) {
  // The graph the `viaOnly` rules search, copied before the verdicts change the values; only a
  // rule set with such a forbidden rule pays for it.
  std::optional<RestrictedCycleSearch> search;
  auto has_via_only = [](const PreparedRule& r) { return static_cast<bool>(r.via_only); };
  // The search needs both a rule that uses it and a caller that takes the cycles. Without a
  // `rule_cycles` the `viaOnly` rules are judged on the recorded cycles.
  if (validate && rule_cycles != nullptr &&
      (std::any_of(rules.forbidden.begin(), rules.forbidden.end(), has_via_only) ||
       std::any_of(rules.allowed.begin(), rules.allowed.end(), has_via_only))) {
    search.emplace(modules);
  }
  std::vector<std::vector<std::pair<std::size_t, std::vector<std::pair<std::string, JsonValue>>>>>
      found(search ? modules.size() : 0);
  // Per module, the rule cycles of shared restrictions still to be found: the place in `found`,
  // the position among that dependency's cycles and the restriction's key.
  struct Later {
    std::size_t slot;
    std::size_t at;
    const void* restriction;
  };
  // Empty when there is no search. Nothing indexes `found` or `later` then, since no rule can
  // produce a cycle of its own.
  std::vector<std::vector<Later>> later(found.size());
  // A task writes to element i of `modules`, `found` and `later` alone and otherwise reads shared
  // data, so no lock is needed. The vectors have their full size beforehand and must not grow
  // inside the loop.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, modules.size(), 16),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        JsonValue& m = modules[i];
                        JsonArray* dependencies = json_array_property(m, "dependencies");
                        // With validation off, every module and dependency is simply marked valid
                        // and no "rules" key is written.
                        if (!validate) {
                          set_json_property(m, "valid", JsonValue(true));
                          if (dependencies != nullptr) {
                            for (JsonValue& d : *dependencies) {
                              set_json_property(d, "valid", JsonValue(true));
                            }
                          }
                          continue;
                        }
                        // Verdicts are collected first and written at the end, so all the rules
                        // see the module and its dependencies as they came in.
                        std::vector<JsonValue> results;
                        if (dependencies != nullptr && !dependencies->empty()) {
                          results.reserve(dependencies->size());
                          // Holds the text that `sides.source` views, so it has to live as long as
                          // `sides`; both end before the module is changed below.
                          PropertyText source(m, "source");
                          ModuleFromSides sides;
                          sides.source = source.view;
                          fill_from_sides(rules, sides);
                          CycleSearchPlace place;
                          place.search = search ? &*search : nullptr;
                          place.module = i;
                          for (std::size_t k = 0; k < dependencies->size(); ++k) {
                            place.dependency = k;
                            place.later.clear();
                            std::vector<std::pair<std::string, JsonValue>> cycles;
                            results.push_back(validate_dependency(
                                rules, m, sides, (*dependencies)[k], lang, place, cycles));
                            for (const auto& [at, restriction] : place.later) {
                              // The current size of `found[i]` is the slot that this dependency's
                              // cycles take just below. A pending entry always has a placeholder
                              // in `cycles`, so that slot does get filled.
                              later[i].push_back({found[i].size(), at, restriction});
                            }
                            if (!cycles.empty()) {
                              found[i].emplace_back(k, std::move(cycles));
                            }
                          }
                        }
                        // Module mode ignores the partner, hence the empty object.
                        JsonValue own = validate_against_rules(rules, m, JsonValue(JsonObject()),
                                                               ValidationMode::kModule, lang);
                        if (m.is_object()) {
                          m.as_object().extend(own.take_object());
                        }
                        // Read again, because adding keys to the module's object may have moved
                        // its members and left the old pointer dangling.
                        dependencies = json_array_property(m, "dependencies");
                        if (dependencies != nullptr) {
                          // `results` is either empty or as long as the dependency list, so k is
                          // valid for both.
                          for (std::size_t k = 0; k < results.size(); ++k) {
                            if ((*dependencies)[k].is_object()) {
                              (*dependencies)[k].as_object().extend(results[k].take_object());
                            }
                          }
                        }
                      }
                    });
  // Every verdict is in: each shared restriction finds the cycles of the dependencies it
  // flagged at once, asked per module in dependency order.
  std::map<const void*, std::vector<std::vector<std::uint32_t>>> asked;
  // Regroups the open requests from "per module" to "per restriction", as a list of dependency
  // positions for every module.
  for (std::size_t i = 0; i < later.size(); ++i) {
    for (const Later& l : later[i]) {
      std::vector<std::vector<std::uint32_t>>& by_module = asked[l.restriction];
      by_module.resize(modules.size());
      const auto k = static_cast<std::uint32_t>(found[i][l.slot].first);
      // Requests of a module arrive in dependency order, so a look at the last position is enough
      // to drop repeats, and the list stays sorted for the binary search below.
      if (by_module[i].empty() || by_module[i].back() != k) {
        by_module[i].push_back(k);
      }
    }
  }
  for (const auto& [restriction, by_module] : asked) {
    // `asked` has entries only when a search was made, so `search` holds a value inside this loop.
    // The loop runs in pointer order, which does not show in the result because each request has
    // its own place.
    std::vector<std::vector<JsonValue>> cycles = search->cycles(restriction, by_module);
    for (std::size_t i = 0; i < later.size(); ++i) {
      for (const Later& l : later[i]) {
        if (l.restriction != restriction) {
          continue;
        }
        const auto k = static_cast<std::uint32_t>(found[i][l.slot].first);
        // The cycles come back in the order of the positions asked for. With 2, 5 and 9 asked for,
        // dependency 5 finds its cycle at position 1.
        const std::size_t position = static_cast<std::size_t>(
            std::lower_bound(by_module[i].begin(), by_module[i].end(), k) - by_module[i].begin());
        found[i][l.slot].second[l.at].second = cycles[i][position];
      }
    }
  }
  // Runs on the calling thread, so the map needs no lock. `found` is empty unless a `rule_cycles`
  // was given, so the pointer is not null when it is used.
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (auto& [k, cycles] : found[i]) {
      (*rule_cycles)[{i, k}] = std::move(cycles);
    }
  }
}

}  // namespace aw::rules
