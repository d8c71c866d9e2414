// Derived attributes of the module values: cycles and dependents, orphans, reachability and
// instability, with the side tests of a rule that reachability shares with the report view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/module.h"
#include "model/step_path.h"
#include "rules/analysis_rules.h"
#include "rules/graph/view.h"

namespace aw::rules {

struct IndexedModuleGraph;

// Per module, one cycle per dependency (empty cycles included), or an empty list.
using CycleResults = std::vector<std::vector<model::StepPath>>;
// The dependents of every module by number: the sources of the modules, and for each module
// the numbers of those that depend on it, in module order (`dependents` from `starts[id]` to
// `starts[id + 1]` of the module's source's number `id_of`). No source is copied per dependent
// before the lists are written.
struct DependentsResults {
  std::vector<std::string> names;     // each module's source
  std::vector<std::uint32_t> id_of;   // each module's source's number (modules may share one)
  std::vector<std::uint32_t> starts;  // per number, where its dependents start
  std::vector<std::uint32_t> dependents;

  std::size_t size() const { return names.size(); }
};

enum class SkipAnalysis : std::uint8_t { kNo, kYes };

// The inputs of the dependents gate besides the skip option.
struct DependentsGates {
  bool skip = false;
  bool instability_wanted = false;
  bool reaches_set = false;
  bool focus_set = false;
  bool force = false;
};

// The cycles of every module's dependencies, or nothing when skipping and no forbidden or
// allowed rule sets `to.circular`. Runs on the shared pool; only reads the values.
std::optional<CycleResults> compute_dependency_cycles(const JsonArray& values,
                                                      std::string_view attribute,
                                                      std::string_view dependency_attribute,
                                                      SkipAnalysis skip,
                                                      const AnalysisRuleSet& rules);
// The same over the records the module values are made from, which name the same modules and
// targets ("source" and "resolved"): the values' cycles, found without reading a value.
std::optional<CycleResults> compute_dependency_cycles(const std::vector<model::Module>& modules,
                                                      SkipAnalysis skip,
                                                      const AnalysisRuleSet& rules);
// Writes `circular` on every dependency and `cycle` on the circular ones.
void write_dependency_cycles(JsonArray& values, const std::optional<CycleResults>& results);
void mark_dependency_cycles(JsonValue& value, const std::vector<model::StepPath>& cycles);

// The sources of each module's dependents, in module order, or nothing when the gate is closed.
std::optional<DependentsResults> compute_dependents_lists(const JsonArray& values,
                                                          const DependentsGates& gates,
                                                          const AnalysisRuleSet& rules);
void write_dependents_lists(JsonArray& values, const DependentsResults& lists);
// Both writes above in one pass over the values; no dependents are written when `lists` is null.
void write_cycles_and_dependents(JsonArray& values,
                                 const std::optional<CycleResults>& cycles,
                                 const DependentsResults* lists);

// write_cycles_and_dependents with dependents found on the records the values were made from
// (compute_record_dependents), each named by its record's source.
void write_cycles_and_record_dependents(JsonArray& values,
                                        const std::optional<CycleResults>& cycles,
                                        const DependentsResults* lists,
                                        const std::vector<model::Module>& records);

// The same passes on the records themselves, for an evaluation that makes no values of them:
// each writes the fields its value counterpart writes, as reading those values back would. The
// records' dependents lists leave `names` empty: the names are the records' sources.
std::optional<DependentsResults> compute_record_dependents(
    const std::vector<model::Module>& modules,
    const DependentsGates& gates,
    const AnalysisRuleSet& rules);
// The same read off the index of these records that build_record_graph_index made, which has
// looked their dependencies' targets up already.
std::optional<DependentsResults> compute_record_dependents(
    const std::vector<model::Module>& modules,
    const IndexedModuleGraph& index,
    const DependentsGates& gates,
    const AnalysisRuleSet& rules);
void write_record_dependents(std::vector<model::Module>& modules, const DependentsResults& lists);
CycleResults compute_record_cycles(const std::vector<model::Module>& modules);
// Marks the records' dependencies circular or not, and moves each cycle out of `results`.
void write_record_cycles(std::vector<model::Module>& modules,
                         std::optional<CycleResults>&& results);
void mark_record_orphans(std::vector<model::Module>& modules,
                         SkipAnalysis skip,
                         const AnalysisRuleSet& rules);

bool is_followable_value(const JsonValue& module);

// For each dependency name, the sources of the modules that depend on it, in module order.
using DependencySetGraph =
    std::unordered_map<std::string, std::vector<std::string>, TextHash, std::equal_to<>>;
DependencySetGraph build_dependency_set_graph(const JsonArray& values);
std::vector<std::string> getDependents(const DependencySetGraph& graph, const JsonValue& module);
bool moduleHasDependents(const DependencySetGraph& graph, const JsonValue& module);

void mark_orphans(JsonArray& values, SkipAnalysis skip, const AnalysisRuleSet& rules);

// The from-side path and pathNot of a rule (the module restriction's when `from` sets nothing).
std::pair<std::optional<std::string>, std::optional<std::string>> rule_from_side_patterns(
    const AnalysisRule& rule);
bool is_module_in_rule_from(const AnalysisRule& rule, const JsonValue& module);
bool is_module_in_rule_to(const AnalysisRule& rule,
                          const JsonValue& module,
                          const JsonValue* from_module);

// Writes `reaches` on from-side modules and `reachable` on to-side modules for every rule that
// sets `to.reachable`.
void derive_reachability(JsonArray& values, const AnalysisRuleSet& rules);

// Writes `instability` on followable modules and on every dependency.
void derive_instability(JsonArray& values);

struct ViolationKeyTexts {
  std::string from;
  std::string to;
  std::optional<std::string> rule_name;
  friend bool operator==(const ViolationKeyTexts&, const ViolationKeyTexts&) = default;
};
ViolationKeyTexts violation_key_texts(const JsonValue& violation);

}  // namespace aw::rules
