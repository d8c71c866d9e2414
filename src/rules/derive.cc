// Cycles, dependents, orphans, reachability and instability on the module values.
#include "rules/derive.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "base/background_release.h"
#include "model/violation.h"
#include "rules/graph/indexed.h"
#include "rules/pattern_cache.h"

namespace aw::rules {
namespace {

template <class Body>
void parallel_over(std::size_t n, Body&& body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 64),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        body(i);
                      }
                    });
}

template <class Pred>
bool any_forbidden_or_allowed(const AnalysisRuleSet& rules, Pred&& pred) {
  return std::any_of(rules.forbidden.begin(), rules.forbidden.end(), pred) ||
         std::any_of(rules.allowed.begin(), rules.allowed.end(), pred);
}

// The sorted, distinct texts of the `resolved` of a module's dependencies, viewed where the value
// holds them, or in `owned` for a target that is no string there.
std::vector<std::string_view> distinct_target_views(const JsonValue& module,
                                                    std::deque<std::string>& owned) {
  std::vector<std::string_view> targets;
  if (const JsonArray* deps = json_array_property(module, "dependencies")) {
    targets.reserve(deps->size());
    for (const JsonValue& dep : *deps) {
      if (const JsonValue* v = dep.find("resolved"); v != nullptr && v->is_string()) {
        targets.push_back(v->as_string());
      } else {
        targets.push_back(owned.emplace_back(get_json_property_text(dep, "resolved")));
      }
    }
  }
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  return targets;
}

// The same texts, copied.
std::vector<std::string> distinct_targets(const JsonValue& module) {
  std::deque<std::string> owned;
  const std::vector<std::string_view> views = distinct_target_views(module, owned);
  return std::vector<std::string>(views.begin(), views.end());
}

const std::optional<std::string>& nonempty(const std::optional<std::string>& p) {
  static const std::optional<std::string> kNone;
  return p.has_value() && !p->empty() ? p : kNone;
}

// Whether the cycles go unfound: skipping, and no forbidden or allowed rule sets `to.circular`.
bool cycles_skipped(SkipAnalysis skip, const AnalysisRuleSet& rules) {
  return skip == SkipAnalysis::kYes &&
         !any_forbidden_or_allowed(rules, [](const AnalysisRule& r) { return r.to_sets_circular; });
}

}  // namespace

std::optional<CycleResults> compute_dependency_cycles(const JsonArray& values,
                                                      std::string_view attribute,
                                                      std::string_view dependency_attribute,
                                                      SkipAnalysis skip,
                                                      const AnalysisRuleSet& rules) {
  if (cycles_skipped(skip, rules)) {
    return std::nullopt;
  }
  // The values are only read while the index lives, so it views their names.
  IndexedModuleGraph index =
      build_graph_index(values, attribute, IndexDependents::kNo, IndexNames::kViewed);
  CycleResults cycles = all_dependency_cycles(index, values, attribute, dependency_attribute);
  // Freed on the release thread: the cycles are written next, and nothing waits for the index
  // to go.
  base::release_in_background(std::move(index));
  return cycles;
}

std::optional<CycleResults> compute_dependency_cycles(const std::vector<model::Module>& modules,
                                                      SkipAnalysis skip,
                                                      const AnalysisRuleSet& rules) {
  if (cycles_skipped(skip, rules)) {
    return std::nullopt;
  }
  return compute_record_cycles(modules);
}

void mark_dependency_cycles(JsonValue& value, const std::vector<model::StepPath>& cycles) {
  JsonArray* deps = json_array_property(value, "dependencies");
  if (deps == nullptr) {
    return;
  }
  for (std::size_t i = 0; i < deps->size(); ++i) {
    JsonValue& dep = (*deps)[i];
    bool circular = i < cycles.size() && !cycles[i].empty();
    set_json_property(dep, "circular", JsonValue(circular));
    if (circular) {
      // The value shares the path's steps with every other holder of it.
      set_json_property(dep, "cycle", JsonValue(cycles[i]));
    }
  }
}

void write_dependency_cycles(JsonArray& values, const std::optional<CycleResults>& results) {
  static const std::vector<model::StepPath> kNone;
  if (!results.has_value()) {
    parallel_over(values.size(), [&](std::size_t i) { mark_dependency_cycles(values[i], kNone); });
    return;
  }
  std::size_t n = std::min(values.size(), results->size());
  parallel_over(n, [&](std::size_t i) { mark_dependency_cycles(values[i], (*results)[i]); });
}

namespace {

bool dependents_gate_closed(const DependentsGates& gates, const AnalysisRuleSet& rules) {
  return gates.skip && !gates.instability_wanted && !gates.reaches_set && !gates.focus_set &&
         !gates.force && !any_forbidden_or_allowed(rules, [](const AnalysisRule& r) {
           return r.module_sets_dependents_bound;
         });
}

// The dependents lists of `count` numbered names from the distinct numbers each module's
// dependencies name: the dependents of a name are bucketed in module order, the order in which
// they were once appended one by one.
void bucket_dependents(const std::vector<std::vector<std::uint32_t>>& target_ids,
                       std::size_t count,
                       DependentsResults& out) {
  out.starts.assign(count + 1, 0);
  for (const std::vector<std::uint32_t>& ids : target_ids) {
    for (std::uint32_t id : ids) {
      ++out.starts[id + 1];
    }
  }
  for (std::size_t k = 1; k < out.starts.size(); ++k) {
    out.starts[k] += out.starts[k - 1];
  }
  out.dependents.resize(out.starts.back());
  std::vector<std::uint32_t> next(out.starts.begin(), out.starts.end() - 1);
  for (std::size_t i = 0; i < target_ids.size(); ++i) {
    for (std::uint32_t id : target_ids[i]) {
      out.dependents[next[id]++] = static_cast<std::uint32_t>(i);
    }
  }
}

// The numbers of the dependents of the modules named `names`, given a call of
// `targets_of(i, each)` with each sorted, distinct target text of module i's dependencies.
template <class TargetsOf>
void number_dependents(const std::vector<std::string_view>& names,
                       TargetsOf&& targets_of,
                       DependentsResults& out) {
  const std::size_t n = names.size();
  // Only targets that name a module get a list, so each distinct name gets a number and the
  // targets are looked up on the pool.
  const TextNumbering name_ids(names);
  out.id_of.resize(n);
  parallel_over(n, [&](std::size_t i) { out.id_of[i] = name_ids.number_at(i); });
  std::vector<std::vector<std::uint32_t>> target_ids(n);
  parallel_over(n, [&](std::size_t i) {
    targets_of(i, [&](std::string_view t) {
      if (const std::uint32_t id = name_ids.find(t); id != TextNumbering::kNone) {
        target_ids[i].push_back(id);
      }
    });
  });
  bucket_dependents(target_ids, name_ids.count(), out);
}

// The sorted, distinct `resolved` texts of a record's dependencies, viewed in the record.
std::vector<std::string_view> distinct_record_targets(const model::Module& module) {
  std::vector<std::string_view> targets;
  targets.reserve(module.dependencies.size());
  for (const model::Dependency& d : module.dependencies) {
    targets.push_back(d.resolved);
  }
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  return targets;
}

}  // namespace

std::optional<DependentsResults> compute_dependents_lists(const JsonArray& values,
                                                          const DependentsGates& gates,
                                                          const AnalysisRuleSet& rules) {
  if (dependents_gate_closed(gates, rules)) {
    return std::nullopt;
  }
  const std::size_t n = values.size();
  DependentsResults out;
  out.names.resize(n);
  std::vector<std::string_view> names(n);
  parallel_over(n, [&](std::size_t i) {
    out.names[i] = get_json_property_text(values[i], "source");
    names[i] = out.names[i];
  });
  number_dependents(
      names,
      [&](std::size_t i, auto&& each) {
        std::deque<std::string> owned;
        for (std::string_view t : distinct_target_views(values[i], owned)) {
          each(t);
        }
      },
      out);
  return out;
}

std::optional<DependentsResults> compute_record_dependents(
    const std::vector<model::Module>& modules,
    const DependentsGates& gates,
    const AnalysisRuleSet& rules) {
  if (dependents_gate_closed(gates, rules)) {
    return std::nullopt;
  }
  // The records' sources stay as they are all through the evaluation: they are viewed, not
  // copied.
  std::vector<std::string_view> names(modules.size());
  parallel_over(modules.size(), [&](std::size_t i) { names[i] = modules[i].source; });
  DependentsResults out;
  number_dependents(
      names,
      [&](std::size_t i, auto&& each) {
        for (std::string_view t : distinct_record_targets(modules[i])) {
          each(t);
        }
      },
      out);
  return out;
}

std::optional<DependentsResults> compute_record_dependents(
    const std::vector<model::Module>& modules,
    const IndexedModuleGraph& index,
    const DependentsGates& gates,
    const AnalysisRuleSet& rules) {
  // With a source named twice the index has fewer nodes than records, and the records are
  // numbered by their names as above.
  if (index.nodes.size() != modules.size()) {
    return compute_record_dependents(modules, gates, rules);
  }
  if (dependents_gate_closed(gates, rules)) {
    return std::nullopt;
  }
  // Each record is the node of its own position, numbered as the names are numbered above, and
  // the index has looked every dependency's target up already: its distinct nodes are the
  // numbers of the distinct names, without the names hashed and compared again.
  const std::size_t n = modules.size();
  DependentsResults out;
  out.id_of.resize(n);
  std::vector<std::vector<std::uint32_t>> target_ids(n);
  parallel_over(n, [&](std::size_t i) {
    out.id_of[i] = static_cast<std::uint32_t>(i);
    std::vector<std::uint32_t>& ids = target_ids[i];
    ids.reserve(index.edges[i].size());
    for (const std::uint32_t w : index.edges[i]) {
      if (w != kNoNode) {
        ids.push_back(w);
      }
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  });
  bucket_dependents(target_ids, n, out);
  return out;
}

void write_record_dependents(std::vector<model::Module>& modules, const DependentsResults& lists) {
  std::size_t n = std::min(modules.size(), lists.id_of.size());
  parallel_over(n, [&](std::size_t i) {
    const std::uint32_t id = lists.id_of[i];
    std::vector<std::string> items;
    items.reserve(lists.starts[id + 1] - lists.starts[id]);
    for (std::uint32_t k = lists.starts[id]; k < lists.starts[id + 1]; ++k) {
      items.push_back(modules[lists.dependents[k]].source);
    }
    modules[i].dependents = std::move(items);
  });
}

CycleResults compute_record_cycles(const std::vector<model::Module>& modules) {
  IndexedModuleGraph index = build_record_graph_index(modules);
  CycleResults cycles = all_record_cycles(index, modules);
  base::release_in_background(std::move(index));
  return cycles;
}

void write_record_cycles(std::vector<model::Module>& modules,
                         std::optional<CycleResults>&& results) {
  std::vector<model::StepPath> none;
  const std::size_t n = results ? std::min(modules.size(), results->size()) : modules.size();
  // The cycles are moved into the records: a copy would touch each shared list's count, spread
  // over the whole heap, once here and once more when the results are freed.
  parallel_over(n, [&](std::size_t i) {
    std::vector<model::StepPath>& cycles = results ? (*results)[i] : none;
    std::vector<model::Dependency>& deps = modules[i].dependencies;
    for (std::size_t k = 0; k < deps.size(); ++k) {
      const bool circular = k < cycles.size() && !cycles[k].empty();
      deps[k].circular = circular;
      if (circular) {
        deps[k].cycle = std::move(cycles[k]);
      }
    }
  });
}

namespace {

// How a module's orphan mark is decided: a module with dependencies is no orphan, nor is a
// package's module (it stands for code the repository takes in, such as the entry point a test
// SDK compiles into a project, whether or not anything names it); one with a `dependents` list
// is one when the list is empty, and only one with neither asks whether any module depends on
// it.
enum class OrphanJudgement : std::uint8_t { kNo, kYes, kAskGraph };

bool orphans_skipped(SkipAnalysis skip, const AnalysisRuleSet& rules) {
  return skip == SkipAnalysis::kYes &&
         !any_forbidden_or_allowed(rules, [](const AnalysisRule& r) { return r.from_sets_orphan; });
}

// The folder of a Python package's `__init__.py`, or nothing for any other module and for one
// at the top of the tree (the cruised folder is no package an import names).
std::optional<std::string_view> package_init_folder(std::string_view source) {
  const std::size_t slash = source.rfind('/');
  if (slash == std::string_view::npos || slash == 0) {
    return std::nullopt;
  }
  const std::string_view name = source.substr(slash + 1);
  if (name != "__init__.py" && name != "__init__.pyi") {
    return std::nullopt;
  }
  return source.substr(0, slash);
}

// The set of every dependency's target, built once and only when some module asks.
template <class CollectTargets>
class LazyTargets {
 public:
  explicit LazyTargets(CollectTargets& collect) : collect_(collect) {}
  const auto& get() {
    if (!targets_) {
      targets_.emplace(collect_());
    }
    return *targets_;
  }

 private:
  CollectTargets& collect_;
  std::optional<decltype(std::declval<CollectTargets&>()())> targets_;
};

// The one derivation of the orphan marks, over values or records alike. `judge(i)` decides
// what it can from module i alone; the set of every dependency's target, built only when some
// module asks, answers the rest through `has_dependents(i, targets)`; `mark(i, orphan)` writes
// the mark. Each module is judged and marked on the pool; the targets are only read.
//
// Importing `pkg.mod` runs `pkg/__init__.py` and every enclosing package's `__init__.py` first,
// though no edge names them, so an `__init__.py` whose folder holds (at any depth) a module some
// module depends on is no orphan. `source_of(i)` names module i and `each_target(targets, f)`
// calls f with every target's text.
template <class Judge,
          class CollectTargets,
          class HasDependents,
          class SourceOf,
          class EachTarget,
          class Mark>
void derive_orphans(std::size_t n,
                    Judge&& judge,
                    CollectTargets&& collect_targets,
                    HasDependents&& has_dependents,
                    SourceOf&& source_of,
                    EachTarget&& each_target,
                    Mark&& mark) {
  std::vector<OrphanJudgement> judged(n, OrphanJudgement::kNo);
  parallel_over(n, [&](std::size_t i) { judged[i] = judge(i); });
  LazyTargets<std::remove_reference_t<CollectTargets>> targets(collect_targets);
  if (std::find(judged.begin(), judged.end(), OrphanJudgement::kAskGraph) != judged.end()) {
    const auto& built = targets.get();
    parallel_over(n, [&](std::size_t i) {
      if (judged[i] == OrphanJudgement::kAskGraph) {
        judged[i] = has_dependents(i, built) ? OrphanJudgement::kNo : OrphanJudgement::kYes;
      }
    });
  }
  bool orphan_init = false;
  for (std::size_t i = 0; i < n && !orphan_init; ++i) {
    orphan_init = judged[i] == OrphanJudgement::kYes && package_init_folder(source_of(i));
  }
  if (orphan_init) {
    // Every folder that holds a depended-on module, at any depth.
    std::unordered_set<std::string_view> imported_folders;
    each_target(targets.get(), [&](std::string_view target) {
      // A folder already in the set came with every folder above it.
      std::size_t slash = target.rfind('/');
      while (slash != std::string_view::npos && slash != 0 &&
             imported_folders.insert(target.substr(0, slash)).second) {
        slash = target.rfind('/', slash - 1);
      }
    });
    parallel_over(n, [&](std::size_t i) {
      if (judged[i] != OrphanJudgement::kYes) {
        return;
      }
      const std::optional<std::string_view> folder = package_init_folder(source_of(i));
      if (folder && imported_folders.contains(*folder)) {
        judged[i] = OrphanJudgement::kNo;
      }
    });
  }
  parallel_over(n, [&](std::size_t i) { mark(i, judged[i] == OrphanJudgement::kYes); });
}

}  // namespace

void mark_record_orphans(std::vector<model::Module>& modules,
                         SkipAnalysis skip,
                         const AnalysisRuleSet& rules) {
  if (orphans_skipped(skip, rules)) {
    return;
  }
  derive_orphans(
      modules.size(),
      [&](std::size_t i) {
        const model::Module& m = modules[i];
        if (!m.dependencies.empty() ||
            (m.dependency_types &&
             std::find(m.dependency_types->begin(), m.dependency_types->end(),
                       model::DependencyType::kPackage) != m.dependency_types->end())) {
          return OrphanJudgement::kNo;
        }
        if (m.dependents) {
          return m.dependents->empty() ? OrphanJudgement::kYes : OrphanJudgement::kNo;
        }
        return OrphanJudgement::kAskGraph;
      },
      [&] {
        std::unordered_set<std::string_view> targets;
        for (const model::Module& m : modules) {
          for (const model::Dependency& d : m.dependencies) {
            targets.insert(d.resolved);
          }
        }
        return targets;
      },
      [&](std::size_t i, const std::unordered_set<std::string_view>& targets) {
        return targets.contains(modules[i].source);
      },
      [&](std::size_t i) -> std::string_view { return modules[i].source; },
      [](const std::unordered_set<std::string_view>& targets, auto&& f) {
        for (const std::string_view t : targets) {
          f(t);
        }
      },
      [&](std::size_t i, bool orphan) { modules[i].orphan = orphan; });
}

namespace {

// Module i's list of dependents, each named by `name_of(m)` for its module m.
template <class NameOf>
void write_dependents_list(JsonValue& value,
                           const DependentsResults& lists,
                           std::size_t i,
                           NameOf&& name_of) {
  const std::uint32_t id = lists.id_of[i];
  JsonArray items;
  items.reserve(lists.starts[id + 1] - lists.starts[id]);
  for (std::uint32_t k = lists.starts[id]; k < lists.starts[id + 1]; ++k) {
    items.emplace_back(name_of(lists.dependents[k]));
  }
  set_json_property(value, "dependents", JsonValue(std::move(items)));
}

void write_dependents_list(JsonValue& value, const DependentsResults& lists, std::size_t i) {
  write_dependents_list(value, lists, i,
                        [&](std::uint32_t m) -> const std::string& { return lists.names[m]; });
}

// Writes every module's cycles, and its dependents when `lists` is given, each named by
// `name_of(m)` for its module m, in one pass. The names are never the values' own texts, so
// writing a module's keys moves no text another module's list is made from.
template <class NameOf>
void write_cycles_and_named_dependents(JsonArray& values,
                                       const std::optional<CycleResults>& cycles,
                                       const DependentsResults* lists,
                                       NameOf&& name_of) {
  static const std::vector<model::StepPath> kNone;
  parallel_over(values.size(), [&](std::size_t i) {
    mark_dependency_cycles(values[i],
                           cycles.has_value() && i < cycles->size() ? (*cycles)[i] : kNone);
    if (lists != nullptr && i < lists->id_of.size()) {
      write_dependents_list(values[i], *lists, i, name_of);
    }
  });
}

}  // namespace

void write_dependents_lists(JsonArray& values, const DependentsResults& lists) {
  std::size_t n = std::min(values.size(), lists.size());
  parallel_over(n, [&](std::size_t i) { write_dependents_list(values[i], lists, i); });
}

void write_cycles_and_dependents(JsonArray& values,
                                 const std::optional<CycleResults>& cycles,
                                 const DependentsResults* lists) {
  // The names are the lists' own copies.
  write_cycles_and_named_dependents(
      values, cycles, lists,
      [&](std::uint32_t m) -> const std::string& { return lists->names[m]; });
}

void write_cycles_and_record_dependents(JsonArray& values,
                                        const std::optional<CycleResults>& cycles,
                                        const DependentsResults* lists,
                                        const std::vector<model::Module>& records) {
  write_cycles_and_named_dependents(
      values, cycles, lists,
      [&](std::uint32_t m) -> const std::string& { return records[m].source; });
}

bool is_followable_value(const JsonValue& module) {
  if (!module.is_object()) {
    return true;
  }
  return !is_truthy(module.find("coreModule")) && !is_truthy(module.find("couldNotResolve")) &&
         !is_truthy(module.find("matchesDoNotFollow"));
}

DependencySetGraph build_dependency_set_graph(const JsonArray& values) {
  DependencySetGraph graph;
  for (const JsonValue& m : values) {
    std::string source = get_json_property_text(m, "source");
    for (std::string& t : distinct_targets(m)) {
      auto it = graph.find(t);
      if (it == graph.end()) {
        it = graph.emplace(std::move(t), std::vector<std::string>{}).first;
      }
      it->second.push_back(source);
    }
  }
  return graph;
}

std::vector<std::string> getDependents(const DependencySetGraph& graph, const JsonValue& module) {
  auto it = graph.find(get_json_property_text(module, "source"));
  return it == graph.end() ? std::vector<std::string>{} : it->second;
}

bool moduleHasDependents(const DependencySetGraph& graph, const JsonValue& module) {
  return graph.find(get_json_property_text(module, "source")) != graph.end();
}

void mark_orphans(JsonArray& values, SkipAnalysis skip, const AnalysisRuleSet& rules) {
  if (orphans_skipped(skip, rules)) {
    return;
  }
  derive_orphans(
      values.size(),
      [&](std::size_t i) {
        const JsonValue& m = values[i];
        const JsonArray* deps = json_array_property(m, "dependencies");
        if (deps != nullptr && !deps->empty()) {
          return OrphanJudgement::kNo;
        }
        if (const JsonArray* types = json_array_property(m, "dependencyTypes")) {
          for (const JsonValue& t : *types) {
            if (t.is_string() && t.as_string() == "package") {
              return OrphanJudgement::kNo;
            }
          }
        }
        if (m.find("dependents") != nullptr) {
          const JsonArray* dependents = json_array_property(m, "dependents");
          return dependents == nullptr || dependents->empty() ? OrphanJudgement::kYes
                                                              : OrphanJudgement::kNo;
        }
        return OrphanJudgement::kAskGraph;
      },
      [&] { return build_dependency_set_graph(values); },
      [&](std::size_t i, const DependencySetGraph& graph) {
        return moduleHasDependents(graph, values[i]);
      },
      [&](std::size_t i) -> std::string_view {
        const JsonValue* source = values[i].find("source");
        return source != nullptr && source->is_string() ? source->as_string() : std::string_view();
      },
      [](const DependencySetGraph& graph, auto&& f) {
        for (const auto& entry : graph) {
          f(entry.first);
        }
      },
      [&](std::size_t i, bool orphan) {
        set_json_property(values[i], "orphan", JsonValue(orphan));
      });
}

std::pair<std::optional<std::string>, std::optional<std::string>> rule_from_side_patterns(
    const AnalysisRule& rule) {
  if (rule.from_sets_any_key) {
    return {nonempty(rule.from_path), nonempty(rule.from_path_not)};
  }
  if (rule.has_module) {
    return {nonempty(rule.module_path.to_optional()), nonempty(rule.module_path_not.to_optional())};
  }
  return {std::nullopt, std::nullopt};
}

namespace {

bool in_rule_from(const AnalysisRule& rule, std::string_view source) {
  auto [path, path_not] = rule_from_side_patterns(rule);
  if (path && !test_cached_pattern(*path, source)) {
    return false;
  }
  if (path_not) {
    return !test_cached_pattern(*path_not, source);
  }
  return true;
}

bool filled_pattern_matches(const std::string& pattern,
                            const std::vector<std::string>& groups,
                            std::string_view subject) {
  if (!groups.empty() && pattern.find('$') != std::string::npos) {
    return test_cached_pattern(substitute_capture_references(pattern, groups), subject);
  }
  return test_cached_pattern(pattern, subject);
}

bool in_rule_to(const AnalysisRule& rule, std::string_view source, const std::string* from_source) {
  std::vector<std::string> groups;
  if (from_source != nullptr) {
    auto [path, path_not] = rule_from_side_patterns(rule);
    if (path) {
      groups = capture_cached_pattern(*path, *from_source);
    }
  }
  const auto& to_path = nonempty(rule.to_path);
  if (to_path && !filled_pattern_matches(*to_path, groups, source)) {
    return false;
  }
  const auto& to_path_not = nonempty(rule.to_path_not);
  return !to_path_not || !filled_pattern_matches(*to_path_not, groups, source);
}

bool has_group_reference(const std::optional<std::string>& pattern) {
  if (!pattern) {
    return false;
  }
  for (std::size_t i = 0; i + 1 < pattern->size(); ++i) {
    char next = (*pattern)[i + 1];
    if ((*pattern)[i] == '$' && next >= '0' && next <= '9') {
      return true;
    }
  }
  return false;
}

// The entry of the list under key whose `asDefinedInRule` is the text name, making the list
// (replacing a value that is no list) when it is missing. Nullptr when the module is no object.
JsonValue* named_entry(JsonValue& module, std::string_view key, std::string_view name) {
  if (JsonArray* list = json_array_property(module, key)) {
    for (JsonValue& e : *list) {
      const JsonValue* rule = e.find("asDefinedInRule");
      if (rule != nullptr && rule->is_string() && rule->as_string() == name) {
        return &e;
      }
    }
  }
  return nullptr;
}

JsonArray& list_for_append(JsonValue& module, std::string_view key) {
  JsonValue* list = module.find(key);
  if (list == nullptr || !list->is_array()) {
    set_json_property(module, key, JsonValue(JsonArray{}));
    list = module.find(key);
  }
  return list->as_array();
}

struct ReachedEntry {
  std::uint32_t module;  // index of the reached module
  JsonArray via;
};

void reachability_for_rule(JsonArray& values,
                           const AnalysisRule& rule,
                           const IndexedModuleGraph& index) {
  std::string name = rule.name.value_or("unnamed");
  std::size_t n = values.size();
  std::vector<std::string> sources(n);
  std::vector<std::uint32_t> nodes(n);
  bool has_groups = has_group_reference(rule.to_path) || has_group_reference(rule.to_path_not);
  std::vector<std::uint8_t> is_from(n, 0);
  std::vector<std::uint8_t> to_match(has_groups ? 0 : n, 0);
  // Every module is tested against both sides on the pool; the lists below keep module order.
  parallel_over(n, [&](std::size_t i) {
    sources[i] = get_json_property_text(values[i], "source");
    nodes[i] = index.node_of(sources[i]);
    is_from[i] = in_rule_from(rule, sources[i]) ? 1 : 0;
    if (!has_groups) {
      to_match[i] = in_rule_to(rule, sources[i], nullptr) ? 1 : 0;
    }
  });
  std::vector<std::uint32_t> from_modules;
  for (std::size_t i = 0; i < n; ++i) {
    if (is_from[i] != 0) {
      from_modules.push_back(static_cast<std::uint32_t>(i));
    }
  }
  bool reaches_step = rule.to_reachable == true || name == model::kNotInAllowed;
  bool reachable_step =
      rule.to_reachable == false || name == model::kNotInAllowed || rule.has_module;

  // One walk per from-module gives both its paths and its reach flags. The reachable step
  // needs, per to-side module, the first from-module examined and whether any examined one
  // reaches it; both are independent of the order in which the walks run, so the walks run in
  // parallel batches and their findings are merged in from-module order.
  std::vector<std::vector<ReachedEntry>> reached(from_modules.size());
  constexpr std::uint32_t kNone = UINT32_MAX;
  constexpr std::uint32_t kReachBit = 0x80000000u;
  std::vector<std::uint32_t> first_examined(reachable_step ? n : 0, kNone);
  std::vector<std::uint8_t> any_reach(reachable_step ? n : 0, 0);
  std::vector<std::uint32_t> to_side;  // the candidates of every from-module
  for (std::size_t k = 0; k < n; ++k) {
    if (has_groups || to_match[k] != 0) {
      to_side.push_back(static_cast<std::uint32_t>(k));
    }
  }
  // Without the reachable step nothing is merged, so all walks form one batch.
  const std::size_t batch = reachable_step ? 64 : std::max<std::size_t>(from_modules.size(), 1);
  std::vector<std::vector<std::uint32_t>> examined(reachable_step ? batch : 0);
  for (std::size_t begin = 0; begin < from_modules.size() && (reaches_step || reachable_step);
       begin += batch) {
    std::size_t end = std::min(from_modules.size(), begin + batch);
    tbb::parallel_for(std::size_t{begin}, end, [&](std::size_t fi) {
      std::uint32_t f = from_modules[fi];
      PathTree tree(index, nodes[f]);
      std::vector<std::uint32_t>* seen = reachable_step ? &examined[fi - begin] : nullptr;
      if (seen != nullptr) {
        seen->clear();
      }
      for (std::uint32_t k : to_side) {
        if (sources[k] == sources[f]) {
          continue;
        }
        if (has_groups && !in_rule_to(rule, sources[k], &sources[f])) {
          continue;
        }
        bool reach = nodes[k] != kNoNode && tree.reaches(nodes[k]);
        if (reaches_step && reach) {
          reached[fi].push_back({k, tree.path_to(nodes[k])});
        }
        if (seen != nullptr) {
          seen->push_back(k | (reach ? kReachBit : 0));
        }
      }
    });
    if (!reachable_step) {
      continue;
    }
    for (std::size_t fi = begin; fi < end; ++fi) {
      for (std::uint32_t entry : examined[fi - begin]) {
        std::uint32_t k = entry & ~kReachBit;
        if (any_reach[k] != 0) {
          continue;  // a from-module before this one reaches it
        }
        if (first_examined[k] == kNone) {
          first_examined[k] = from_modules[fi];
        }
        if ((entry & kReachBit) != 0) {
          any_reach[k] = 1;
        }
      }
    }
  }

  std::size_t next_from = 0;
  for (std::size_t i = 0; i < n; ++i) {
    JsonValue& m = values[i];
    if (reaches_step && is_from[i] != 0) {
      for (ReachedEntry& e : reached[next_from]) {
        JsonObject entry;
        entry.append_new("source", JsonValue(sources[e.module]));
        entry.append_new("via", JsonValue(std::move(e.via)));
        if (!m.is_object()) {
          continue;
        }
        if (JsonValue* existing = named_entry(m, "reaches", name)) {
          JsonValue* modules = existing->find("modules");
          if (modules != nullptr && modules->is_array()) {
            modules->as_array().emplace_back(std::move(entry));
          } else {
            JsonArray list;
            list.emplace_back(std::move(entry));
            set_json_property(*existing, "modules", JsonValue(std::move(list)));
          }
        } else {
          JsonObject group;
          group.append_new("asDefinedInRule", JsonValue(name));
          JsonArray list;
          list.emplace_back(std::move(entry));
          group.append_new("modules", JsonValue(std::move(list)));
          list_for_append(m, "reaches").emplace_back(std::move(group));
        }
      }
    }
    if (is_from[i] != 0) {
      ++next_from;
    }
    if (reachable_step && first_examined[i] != kNone && m.is_object()) {
      bool reach = any_reach[i] != 0;
      if (JsonValue* existing = named_entry(m, "reachable", name)) {
        bool value = is_truthy(existing->find("value")) || reach;
        set_json_property(*existing, "value", JsonValue(value));
      } else {
        JsonObject entry;
        entry.append_new("value", JsonValue(reach));
        entry.append_new("asDefinedInRule", JsonValue(name));
        entry.append_new("matchedFrom", JsonValue(sources[first_examined[i]]));
        list_for_append(m, "reachable").emplace_back(std::move(entry));
      }
    }
  }
}

}  // namespace

bool is_module_in_rule_from(const AnalysisRule& rule, const JsonValue& module) {
  return in_rule_from(rule, get_json_property_text(module, "source"));
}

bool is_module_in_rule_to(const AnalysisRule& rule,
                          const JsonValue& module,
                          const JsonValue* from_module) {
  std::string from_source;
  if (from_module != nullptr) {
    from_source = get_json_property_text(*from_module, "source");
  }
  return in_rule_to(rule, get_json_property_text(module, "source"),
                    from_module != nullptr ? &from_source : nullptr);
}

void derive_reachability(JsonArray& values, const AnalysisRuleSet& rules) {
  std::vector<const AnalysisRule*> reach_rules;
  for (const auto* list : {&rules.forbidden, &rules.allowed, &rules.required}) {
    for (const AnalysisRule& r : *list) {
      if (r.to_reachable.has_value()) {
        reach_rules.push_back(&r);
      }
    }
  }
  if (reach_rules.empty()) {
    return;
  }
  // The walks follow dependencies only. The indexes point into the dependency values, which
  // the walks leave alone: they write `reaches` and `reachable` on the modules themselves.
  IndexedModuleGraph full = build_graph_index(values, "source", IndexDependents::kNo);
  std::unordered_map<std::string, std::unique_ptr<IndexedModuleGraph>> filtered;
  for (const AnalysisRule* r : reach_rules) {
    if (!r->graph_key || filtered.count(*r->graph_key) != 0) {
      continue;
    }
    GraphIndexFilter none;
    const GraphIndexFilter& filter = r->graph_filter != nullptr ? *r->graph_filter : none;
    auto index = std::make_unique<IndexedModuleGraph>(
        build_filtered_graph_index(values, filter, IndexDependents::kNo));
    filtered.emplace(*r->graph_key, std::move(index));
  }
  for (const AnalysisRule* r : reach_rules) {
    const IndexedModuleGraph& index = r->graph_key ? *filtered.at(*r->graph_key) : full;
    reachability_for_rule(values, *r, index);
  }
  release_graph_index(full);
  for (auto& [key, index] : filtered) {
    release_graph_index(*index);
  }
}

void derive_instability(JsonArray& values) {
  for (JsonValue& m : values) {
    if (!m.is_object() || !is_followable_value(m)) {
      continue;
    }
    const JsonArray* deps = json_array_property(m, "dependencies");
    const JsonArray* dependents = json_array_property(m, "dependents");
    double e = deps != nullptr ? static_cast<double>(deps->size()) : 0.0;
    double a = dependents != nullptr ? static_cast<double>(dependents->size()) : 0.0;
    double instability = e + a == 0.0 ? 0.0 : e / (e + a);
    set_json_property(m, "instability", JsonValue(instability));
  }
  // Keys point into the module values (their sources are not written below) or into `texts`
  // for sources that are no strings.
  std::vector<std::unique_ptr<PropertyText>> texts;
  texts.reserve(values.size());
  std::unordered_map<std::string_view, double> by_source;
  by_source.reserve(values.size());
  for (const JsonValue& m : values) {
    const JsonValue* v = m.find("instability");
    texts.push_back(std::make_unique<PropertyText>(m, "source"));
    by_source[texts.back()->view] = v != nullptr && v->is_number() ? v->number_as_double() : 0.0;
  }
  for (JsonValue& m : values) {
    JsonArray* deps = json_array_property(m, "dependencies");
    if (deps == nullptr) {
      continue;
    }
    for (JsonValue& dep : *deps) {
      double instability = 0.0;
      {
        PropertyText target(dep, "resolved");
        auto it = by_source.find(target.view);
        instability = it == by_source.end() ? 0.0 : it->second;
      }
      set_json_property(dep, "instability", JsonValue(instability));
    }
  }
}

ViolationKeyTexts violation_key_texts(const JsonValue& violation) {
  ViolationKeyTexts keys;
  keys.from = get_json_property_text(violation, "from");
  keys.to = get_json_property_text(violation, "to");
  if (const JsonValue* rule = violation.find("rule")) {
    keys.rule_name = get_json_property_text(*rule, "name");
  }
  return keys;
}

}  // namespace aw::rules
