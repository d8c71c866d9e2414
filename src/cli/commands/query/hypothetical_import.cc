// Judging one hypothetical dependency: what its target is, whether it closes a cycle, which
// dependency rules it breaks and which of those the known violations cover.
#include "cli/commands/query/hypothetical_import.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "config/rule.h"
#include "model/record_leaves.h"
#include "model/violation_id.h"
#include "rules/graph/indexed.h"
#include "rules/known.h"
#include "rules/summarize.h"
#include "rules/validate.h"

namespace aw::cli {
namespace {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

// Judges one import as if it were already in the graph. What the graph or the disk knows of the
// target becomes a dependency value, to which a cycle test over the existing edges is added. That
// value is validated against the prepared rules, and the broken rules are then compared with the
// known violations, wrapped in a one-module graph so the ordinary matching can be used. The result
// is the list of broken rules with their ids, comments and fixes, or UnknownTarget when nothing
// tells what the target is. The light graph is only read and must outlive the call, since the
// lookups hold views into its names.
struct KindWord {
  std::string_view word;
  TargetKindWord kind;
};

// Every dependency-type word: those that say what the target is are kept, those that say how it
// was imported are dropped.
constexpr KindWord kKindWords[] = {
    {"aliased-subpath-import", TargetKindWord::kKept},
    {"aliased-tsconfig-base-url", TargetKindWord::kKept},
    {"aliased-tsconfig-paths", TargetKindWord::kKept},
    {"aliased-tsconfig", TargetKindWord::kKept},
    {"aliased-webpack", TargetKindWord::kKept},
    {"aliased-workspace", TargetKindWord::kKept},
    {"aliased", TargetKindWord::kKept},
    {"core", TargetKindWord::kKept},
    {"deprecated", TargetKindWord::kKept},
    {"local", TargetKindWord::kKept},
    {"localmodule", TargetKindWord::kKept},
    {"npm-bundled", TargetKindWord::kKept},
    {"npm-dev", TargetKindWord::kKept},
    {"npm-no-pkg", TargetKindWord::kKept},
    {"npm-optional", TargetKindWord::kKept},
    {"npm-peer", TargetKindWord::kKept},
    {"npm-unknown", TargetKindWord::kKept},
    {"npm", TargetKindWord::kKept},
    {"undetermined", TargetKindWord::kKept},
    {"unknown", TargetKindWord::kKept},
    {"project", TargetKindWord::kKept},
    {"package", TargetKindWord::kKept},
    {"framework", TargetKindWord::kKept},
    {"unresolved", TargetKindWord::kKept},
    {"stdlib", TargetKindWord::kKept},
    {"site", TargetKindWord::kKept},
    {"amd-define", TargetKindWord::kDropped},
    {"amd-require", TargetKindWord::kDropped},
    {"amd-exotic-require", TargetKindWord::kDropped},
    {"dynamic-import", TargetKindWord::kDropped},
    {"exotic-require", TargetKindWord::kDropped},
    {"export", TargetKindWord::kDropped},
    {"import-equals", TargetKindWord::kDropped},
    {"import", TargetKindWord::kDropped},
    {"jsdoc", TargetKindWord::kDropped},
    {"jsdoc-bracket-import", TargetKindWord::kDropped},
    {"jsdoc-import-tag", TargetKindWord::kDropped},
    {"pre-compilation-only", TargetKindWord::kDropped},
    {"process-get-builtin-module", TargetKindWord::kDropped},
    {"require", TargetKindWord::kDropped},
    {"triple-slash-amd-dependency", TargetKindWord::kDropped},
    {"triple-slash-directive", TargetKindWord::kDropped},
    {"triple-slash-file-reference", TargetKindWord::kDropped},
    {"triple-slash-type-reference", TargetKindWord::kDropped},
    {"type-import", TargetKindWord::kDropped},
    {"type-only", TargetKindWord::kDropped},
    {"test-only", TargetKindWord::kDropped},
    {"signature-only", TargetKindWord::kDropped},
    {"dynamic", TargetKindWord::kDropped},
};

// The error_code overload does not throw on a missing or unreadable path; such a path simply
// counts as not a file.
bool is_regular_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Relative names belong to the run's working directory, which need not be the process's own:
// "src/a.ts" under "/w" becomes "/w/src/a.ts".
std::string joined_to_working_directory(const RunContext& context, const std::string& path) {
  if (path.starts_with('/')) {
    return path;
  }
  return (std::filesystem::path(context.cwd) / path).string();
}

JsonValue string_array(const std::vector<std::string>& words) {
  JsonArray array;
  array.reserve(words.size());
  for (const std::string& word : words) {
    array.emplace_back(word);
  }
  return JsonValue(std::move(array));
}

// Breadth-first from the target: whether it reaches the importer.
bool closes_cycle(const std::unordered_map<std::string_view, const LightModule*>& by_source,
                  const std::string& importer,
                  const std::string& target) {
  // A module importing itself is a cycle at once, even if the graph does not have that module yet.
  if (importer == target) {
    return true;
  }
  // The new edge goes from importer to target, so it closes a cycle when the target already leads
  // back. For a new edge a to b with b to c and c to a in the graph, the queue yields b, c, then
  // a, and the answer is true.
  std::deque<std::string_view> queue{target};
  std::unordered_set<std::string_view> visited;
  while (!queue.empty()) {
    std::string_view name = queue.front();
    queue.pop_front();
    if (name == importer) {
      return true;
    }
    // A name can be queued several times but is expanded once, which ends the search on graphs
    // that already contain cycles.
    if (!visited.insert(name).second) {
      continue;
    }
    auto found = by_source.find(name);
    // A name with no module of its own, such as an unresolved import, has no outgoing edges to
    // follow.
    if (found == by_source.end()) {
      continue;
    }
    for (const LightDependency& dependency : found->second->dependencies) {
      queue.push_back(dependency.resolved);
    }
  }
  return false;
}

// The scope facts of the importer and the target, the only modules a dependency rule's scope
// keys are judged on here: as the whole graph's index gives them (a later module of the same
// source replaces an earlier one), without an index of every module, which would be most of
// the verdict's time on a large graph.
rules::LanguageGroups scope_index(const LightGraph& graph,
                                  const std::string& importer,
                                  const std::string& target) {
  // Everything below is filtered by these two names, so the result has at most two entries.
  auto wanted = [&](std::string_view file) { return file == importer || file == target; };
  std::map<std::string, std::set<std::string>, std::less<>> assemblies_by_file;
  if (graph.code) {
    for (const LightType& type : graph.code->types) {
      if (!type.assembly) {
        continue;
      }
      // A type can name its file singly, in the list, or in both; the set merges the repeats.
      if (type.file && wanted(*type.file)) {
        assemblies_by_file[*type.file].insert(*type.assembly);
      }
      for (const std::string& file : type.files) {
        if (wanted(file)) {
          assemblies_by_file[file].insert(*type.assembly);
        }
      }
    }
  }
  rules::LanguageGroups groups;
  for (const LightModule& module : graph.modules) {
    if (!wanted(module.source)) {
      continue;
    }
    rules::ModuleScopeFacts facts;
    if (auto found = assemblies_by_file.find(module.source); found != assemblies_by_file.end()) {
      // The set hands the assemblies over sorted and without duplicates, whatever the order of the
      // types.
      facts.assemblies.assign(found->second.begin(), found->second.end());
    }
    facts.language = module.language;
    facts.namespaces = module.namespaces;
    facts.project = module.project;
    groups.insert_or_assign(module.source, std::move(facts));
  }
  // An importer or target that is not a module of the graph has no entry here.
  return groups;
}

// The whole graph as module values with the hypothetical edge added, for the cycle a known
// violation of a cycle rule is matched by.
JsonArray modules_with_edge(const LightGraph& graph,
                            const std::string& importer,
                            const std::string& target) {
  JsonArray modules;
  // One extra place for the importer, which is appended at the end when the graph does not have
  // it.
  modules.reserve(graph.modules.size() + 1);
  bool importer_found = false;
  for (const LightModule& module : graph.modules) {
    JsonArray dependencies;
    bool has_target = false;
    for (const LightDependency& dependency : module.dependencies) {
      // Only the resolved name and the types are copied, which keeps this second copy of the graph
      // small.
      JsonObject value;
      value.append_new("resolved", JsonValue(dependency.resolved));
      // Missing types are written as null, which keeps them apart from a list that is present but
      // empty.
      value.append_new("dependencyTypes", dependency.dependency_types
                                              ? string_array(*dependency.dependency_types)
                                              : JsonValue(nullptr));
      dependencies.emplace_back(std::move(value));
      has_target = has_target || dependency.resolved == target;
    }
    // The edge is added to the first module of that name only; later duplicates are copied as they
    // are.
    if (!importer_found && module.source == importer) {
      importer_found = true;
      // An edge that already exists is not added a second time.
      if (!has_target) {
        JsonObject edge;
        edge.append_new("resolved", JsonValue(target));
        edge.append_new("dependencyTypes", JsonValue(JsonArray{}));
        dependencies.emplace_back(std::move(edge));
      }
    }
    JsonObject value;
    value.append_new("source", JsonValue(module.source));
    value.append_new("dependencies", JsonValue(std::move(dependencies)));
    modules.emplace_back(std::move(value));
  }
  // A file not yet in the graph becomes a module whose single dependency is the hypothetical one.
  if (!importer_found) {
    JsonObject edge;
    edge.append_new("resolved", JsonValue(target));
    edge.append_new("dependencyTypes", JsonValue(JsonArray{}));
    JsonObject value;
    value.append_new("source", JsonValue(importer));
    value.append_new("dependencies", JsonValue(JsonArray{JsonValue(std::move(edge))}));
    modules.emplace_back(std::move(value));
  }
  return modules;
}

// Searches the forbidden, allowed and required lists in that order and returns the first match, so
// of several rules sharing a name the earliest wins. A rule without a name answers to "unnamed".
// The pointer leads into the configuration, and null means no such rule.
const config::Rule* first_rule_named(const config::Configuration& configuration,
                                     std::string_view name) {
  for (std::span<const config::Rule> list :
       {std::span<const config::Rule>(configuration.forbidden),
        std::span<const config::Rule>(configuration.allowed),
        std::span<const config::Rule>(configuration.required)}) {
    for (const config::Rule& rule : list) {
      if (rule.name.value_or("unnamed") == name) {
        return &rule;
      }
    }
  }
  return nullptr;
}

// Gives an empty string when the entry is not an object, the key is missing or the value is not a
// string, so callers can compare the result directly.
std::string text_member(const JsonValue& entry, std::string_view key) {
  if (!entry.is_object()) {
    return {};
  }
  const JsonValue* value = entry.as_object().find(key);
  return value != nullptr && value->is_string() ? std::string(value->as_string()) : std::string();
}

}  // namespace

// Compares whole words exactly: "npm-dev" is kept, "require" is dropped, and a word not in the
// table is reported as not a word.
TargetKindWord target_kind_word(std::string_view word) {
  for (const KindWord& entry : kKindWords) {
    if (entry.word == word) {
      return entry.kind;
    }
  }
  return TargetKindWord::kNotAWord;
}

// A recorded language decides alone, whatever the extension. Without one the text after the last
// dot is compared, case included: "src/a.test.ts" gives "ts" and is true, "src/b.go" is false, and
// a path with no dot is false.
bool is_javascript_like(const std::optional<std::string>& language, std::string_view path) {
  if (language) {
    return *language == "typescript" || *language == "javascript";
  }
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) {
    return false;
  }
  static constexpr std::string_view kExtensions[] = {"ts",  "js",  "tsx", "mts", "cts",
                                                     "jsx", "mjs", "cjs", "vue", "svelte"};
  std::string_view extension = path.substr(dot + 1);
  return std::find(std::begin(kExtensions), std::end(kExtensions), extension) !=
         std::end(kExtensions);
}

// Builds the types the new edge would have. {"npm-dev", "require"} gives {"npm-dev", "import"} for
// a JavaScript importer, because "require" tells how another module imported the target. Missing
// types, or types with no kept word, give {"local", "import"}, and just {"local"} for other
// languages.
std::vector<std::string> hypothetical_dependency_types(
    const std::optional<std::vector<std::string>>& types, bool javascript_like) {
  std::vector<std::string> kept;
  if (types) {
    for (const std::string& word : *types) {
      if (target_kind_word(word) == TargetKindWord::kKept) {
        kept.push_back(word);
      }
    }
  }
  if (kept.empty()) {
    kept.emplace_back("local");
  }
  if (javascript_like) {
    kept.emplace_back("import");
  }
  return kept;
}

// Optional members are left out rather than written as null, and "known" appears only when it is
// true.
model::JsonValue can_import_rule_value(const DecidingRule& rule) {
  JsonObject value;
  value.append_new("name", JsonValue(rule.name));
  value.append_new("severity", JsonValue(rule.severity));
  value.append_new("id", JsonValue(rule.id));
  if (rule.comment) {
    value.append_new("comment", JsonValue(*rule.comment));
  }
  if (rule.fix) {
    value.append_new("fix", JsonValue(*rule.fix));
  }
  if (rule.known) {
    value.append_new("known", JsonValue(true));
  }
  return JsonValue(std::move(value));
}

// The importer may be missing from the graph, since the question is often about a file not written
// yet; only an unknown target stops the verdict. An empty list of rules is a valid answer and
// means that nothing is broken.
HypotheticalVerdict evaluate_hypothetical_import(const LightGraph& graph,
                                                 const config::Configuration& configuration,
                                                 const RunContext& context,
                                                 const std::string& importer,
                                                 const std::string& target) {
  // Adjacency: a later module of the same source replaces an earlier one.
  std::unordered_map<std::string_view, const LightModule*> by_source;
  // The keys are views of the module names in the graph, so no strings are copied for the cycle
  // test.
  by_source.reserve(graph.modules.size());
  const LightModule* importer_module = nullptr;
  bool target_is_module = false;
  for (const LightModule& module : graph.modules) {
    by_source.insert_or_assign(module.source, &module);
    // The importer's language and own edges are taken from the first module of that name.
    if (importer_module == nullptr && module.source == importer) {
      importer_module = &module;
    }
    target_is_module = target_is_module || module.source == target;
  }

  // Whether the importer is read as JavaScript, which decides the kinds of the edge.
  const bool javascript_like = is_javascript_like(
      importer_module != nullptr ? importer_module->language : std::nullopt, importer);

  // What the graph knows of the target: an existing edge to it, or the module itself.
  const LightDependency* existing = nullptr;
  // An edge from any module will do, because the facts wanted here describe the target. Such an
  // edge is preferred to the module itself, as it also carries the types, the license and the
  // instability.
  for (const LightModule& module : graph.modules) {
    for (const LightDependency& dependency : module.dependencies) {
      if (dependency.resolved == target) {
        existing = &dependency;
        break;
      }
    }
    // The inner break leaves only the loop over dependencies; this one ends the search.
    if (existing != nullptr) {
      break;
    }
  }
  JsonObject facts;
  if (existing != nullptr) {
    facts.append_new("dependencyTypes", string_array(hypothetical_dependency_types(
                                            existing->dependency_types, javascript_like)));
    // Flags the edge does not record count as false.
    facts.append_new("coreModule", JsonValue(existing->core_module.value_or(false)));
    facts.append_new("couldNotResolve", JsonValue(existing->could_not_resolve.value_or(false)));
    if (existing->license) {
      facts.append_new("license", JsonValue(*existing->license));
    }
    if (existing->instability) {
      // JSON has no infinity or NaN, so such a number becomes null.
      facts.append_new("instability", std::isfinite(*existing->instability)
                                          ? JsonValue(*existing->instability)
                                          : JsonValue(nullptr));
    }
  } else if (target_is_module || (!target.starts_with("node_modules/") &&
                                  is_regular_file(joined_to_working_directory(context, target)))) {
    // Here the target is known only as a module or as a file on disk, so its type falls back to
    // "local". A path under node_modules that no module or edge mentions does not get this far:
    // its presence on disk does not tell which kind of package it is.
    facts.append_new("dependencyTypes",
                     string_array(hypothetical_dependency_types(std::nullopt, javascript_like)));
    facts.append_new("coreModule", JsonValue(false));
    facts.append_new("couldNotResolve", JsonValue(false));
  } else {
    return UnknownTarget{};
  }

  // The cycle test and the dependency itself.
  const bool circular = closes_cycle(by_source, importer, target);
  // The remaining facts describe an ordinary static import of the target. Both names are the same,
  // as the target is already given the way the graph writes it.
  facts.insert("module", JsonValue(target));
  facts.insert("resolved", JsonValue(target));
  facts.insert("dynamic", JsonValue(false));
  facts.insert("typeOnly", JsonValue(false));
  facts.insert("exoticallyRequired", JsonValue(false));
  facts.insert("followable", JsonValue(true));
  facts.insert("circular", JsonValue(circular));
  facts.insert("moduleSystem", JsonValue("es6"));
  facts.insert("dependencyKind", JsonValue("import"));
  const JsonValue dependency(std::move(facts));

  // The edge judged against the prepared rules, with the language groups of the graph.
  JsonObject importer_object;
  // The importer is given by name only; its language, project, namespaces and assemblies reach the
  // rules through the groups.
  importer_object.append_new("source", JsonValue(importer));
  const JsonValue importer_value(std::move(importer_object));
  const rules::LanguageGroups groups = scope_index(graph, importer, target);
  const rules::PreparedRuleSet prepared =
      rules::prepare_rule_set(configuration.forbidden, configuration.allowed,
                              configuration.required, configuration.allowed_severity);
  JsonValue judged = rules::validate_against_rules(prepared, importer_value, dependency,
                                                   rules::ValidationMode::kDependency, groups);
  // Stays empty when the judgement holds no rules array, and the verdict then has no deciding
  // rules.
  JsonArray rule_list;
  if (judged.is_object()) {
    if (JsonValue* found = judged.as_object().find("rules");
        found != nullptr && found->is_array()) {
      rule_list = std::move(found->as_array());
    }
  }

  // The kind the ids are computed with.
  std::string kind_text = "import";
  if (importer_module != nullptr) {
    for (const LightDependency& own : importer_module->dependencies) {
      if (own.resolved == target) {
        // If the importer already has this edge, the ids use that edge's own kind, empty when none
        // is recorded. Otherwise they use "import".
        kind_text = own.dependency_kind.value_or("");
        break;
      }
    }
  }

  // The rules whose violation by this edge a known violation covers.
  std::vector<bool> known(rule_list.size(), false);
  // Skipped when either side is empty, which saves the matching and the copy of the whole graph it
  // may need.
  if (!configuration.known_violations.empty() && !rule_list.empty()) {
    JsonObject candidate;
    candidate.append_new("resolved", JsonValue(target));
    candidate.append_new("valid", JsonValue(false));
    // The rules are moved into the candidate, so the list must not be read again until it is
    // refilled from the marked edge below.
    candidate.append_new("rules", JsonValue(std::move(rule_list)));
    // An empty kind is left out of the edge rather than written as an empty string.
    if (!kind_text.empty()) {
      candidate.append_new("dependencyKind", JsonValue(kind_text));
    }
    // Only a circular edge pays for a full copy and index of the graph. The reachability test
    // above answered yes or no, while matching a cycle rule needs the modules along the cycle.
    if (circular) {
      const JsonArray whole = modules_with_edge(graph, importer, target);
      const rules::IndexedModuleGraph index =
          rules::build_graph_index(whole, "source", rules::IndexDependents::kNo);
      JsonArray cycle = rules::getCycle(index, importer, target);
      if (!cycle.empty()) {
        candidate.append_new("cycle", JsonValue(std::move(cycle)));
      }
    }
    // The matching works on an array of modules and marks rules in place, so the one edge is
    // wrapped in a module holding nothing else.
    JsonObject module;
    module.append_new("source", JsonValue(importer));
    module.append_new("valid", JsonValue(true));
    module.append_new("dependencies", JsonValue(JsonArray{JsonValue(std::move(candidate))}));
    JsonArray modules{JsonValue(std::move(module))};
    std::vector<rules::ExpiredItem> expired;
    // The date comes from the run context, so the same context gives the same verdict whatever the
    // clock says.
    const model::CalendarDate today{static_cast<std::int32_t>(context.date.year),
                                    static_cast<std::uint8_t>(context.date.month),
                                    static_cast<std::uint8_t>(context.date.day)};
    rules::KnownViolationIndex known_index =
        rules::build_known_violation_index(configuration.known_violations, today, expired);
    const rules::ConfiguredRules configured{configuration.forbidden, configuration.allowed,
                                            configuration.required};
    rules::apply_known_violations(known_index, modules, &configured);
    // The lookups need no null check, because the single module and its single dependency were
    // built just above.
    JsonValue& marked = modules[0].as_object().find("dependencies")->as_array()[0];
    JsonValue* marked_rules = marked.as_object().find("rules");
    rule_list = marked_rules != nullptr && marked_rules->is_array()
                    ? std::move(marked_rules->as_array())
                    : JsonArray{};
    // Sized anew, since the list now comes from the marked edge and its length is not assumed to
    // be the old one.
    known.assign(rule_list.size(), false);
    for (std::size_t i = 0; i < rule_list.size(); ++i) {
      // Severity "ignore" is the sign that a known violation covers the rule. Such a rule no
      // longer counts as an error for the caller.
      known[i] = text_member(rule_list[i], "severity") == "ignore";
    }
  }

  // The deciding rules.
  std::vector<DecidingRule> deciding;
  deciding.reserve(rule_list.size());
  for (std::size_t i = 0; i < rule_list.size(); ++i) {
    DecidingRule rule;
    rule.name = text_member(rule_list[i], "name");
    rule.severity = text_member(rule_list[i], "severity");
    // The id depends on the rule name, both module names and the kind, so the same import under
    // another kind is identified separately.
    rule.id = model::compute_violation_id(rule.name, importer, target, kind_text);
    // The judged rule supplies name and severity; the comment and the fix are looked up in the
    // configuration by name, and stay unset when no rule there has it.
    if (const config::Rule* configured = first_rule_named(configuration, rule.name)) {
      rule.comment = configured->comment.to_optional();
      rule.fix = configured->fix.to_optional();
    }
    // Safe to index because both lists have the same length, whether or not the known violations
    // were applied.
    rule.known = known[i];
    deciding.push_back(std::move(rule));
  }
  return deciding;
}

}  // namespace aw::cli
