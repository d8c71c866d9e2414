// The rule engine's value bridge for the graph: modules, dependencies, violations and folders
// turned into ordered JSON values and strictly read back, one record or one whole list at a time.
//
// The value forms are the records' own declarations (model/module.h, dependency.h, folder.h,
// violation.h, rule_summary.h) read and written by the record framework: keys in declared order,
// an absent optional value left out and nothing else, vocabulary words as strings, every
// instability an integer when it is whole and within 2^53 - 1 (else a float; NaN and infinities
// null). Readers take an object (keys in any order; a key outside the record's table fails at
// once; required keys are checked after the last entry, in table order) or an array by position
// (a short array fails at its first missing required position, a long one with "fewer elements
// in array"), and fail with the sentences of rules/value_errors.h. Errors carry no position.
//
// Every function here is a pure function of its arguments: it runs on the calling thread, takes
// no lock and may run on many threads at once on different inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/dependency.h"
#include "model/folder.h"
#include "model/json_value.h"
#include "model/module.h"
#include "model/patterns.h"
#include "model/rule_summary.h"
#include "model/violation.h"
#include "model/vocab.h"

namespace aw::rules {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

// ---- Records to values. None can fail: every key is a text and every number representable.

JsonValue rules_module_to_value(const model::Module& module);
JsonValue rules_dependency_to_value(const model::Dependency& dependency);
JsonValue rules_violation_to_value(const model::Violation& violation);
JsonValue rules_folder_to_value(const model::Folder& folder);
JsonValue rules_rule_summary_to_value(const model::RuleSummary& summary);
JsonValue rules_dependency_types_to_value(const std::vector<model::DependencyType>& types);
JsonValue rules_mini_dependencies_to_value(const std::vector<model::MiniDependency>& steps);
// The fields a module's value holds, of the module and of each of its dependencies, as bits by
// the fields' declaration positions (model::record_info<Module>, <Dependency>). A value made for
// passes that read few keys holds those alone; every bit set keeps every field.
struct KeptFields {
  static constexpr std::uint64_t kAll = ~std::uint64_t{0};
  std::uint64_t module = kAll;
  std::uint64_t dependency = kAll;
  bool all() const { return module == kAll && dependency == kAll; }
};
// The module's value with the kept fields alone, in declaration order as the whole value has
// them, and room in the module's object for `module_room` more keys and in each dependency's
// for `dependency_room`. The dependencies are written whenever their field is kept.
JsonValue rules_module_to_kept_value(const model::Module& module,
                                     const KeptFields& kept,
                                     std::size_t module_room,
                                     std::size_t dependency_room);
// The instability rule: NaN and infinities null; a whole value within 2^53 - 1 an integer
// (negative zero 0); anything else a float.
JsonValue rules_instability_to_value(double instability);
// An array of strings, in order.
JsonValue rules_string_list_to_value(const std::vector<std::string>& texts);
// An array of copies of the values, in order.
JsonValue rules_json_array_to_value(const std::vector<JsonValue>& values);

// ---- Entry writers: each inserts one key into the object being built (a new key at the end; an
// existing key keeps its place and takes the value). The optional kinds write null when absent.

void rules_serialize_str_entry(JsonObject& object, std::string_view key, std::string_view text);
void rules_serialize_optional_str_entry(JsonObject& object,
                                        std::string_view key,
                                        const std::optional<std::string>& text);
void rules_serialize_bool_entry(JsonObject& object, std::string_view key, bool flag);
void rules_serialize_optional_bool_entry(JsonObject& object,
                                         std::string_view key,
                                         const std::optional<bool>& flag);
void rules_serialize_u32_entry(JsonObject& object, std::string_view key, std::uint32_t number);
void rules_serialize_u64_entry(JsonObject& object, std::string_view key, std::uint64_t number);
void rules_serialize_i64_entry(JsonObject& object, std::string_view key, std::int64_t number);
// Under "dependencyTypes".
void rules_serialize_dependency_types_entry(JsonObject& object,
                                            const std::vector<model::DependencyType>& types);
void rules_serialize_optional_dependency_types_entry(
    JsonObject& object,
    std::string_view key,
    const std::optional<std::vector<model::DependencyType>>& types);
void rules_serialize_optional_string_list_entry(
    JsonObject& object, std::string_view key, const std::optional<std::vector<std::string>>& texts);
void rules_serialize_json_list_entry(JsonObject& object,
                                     std::string_view key,
                                     const std::optional<std::vector<JsonValue>>& values);
// Under "rules".
void rules_serialize_rules_entry(JsonObject& object,
                                 const std::optional<std::vector<model::RuleSummary>>& rules);
// Under "cycle" or "via".
void rules_serialize_mini_dependencies_entry(
    JsonObject& object,
    std::string_view key,
    const std::optional<std::vector<model::MiniDependency>>& steps);
// Under "reaches".
void rules_serialize_reaches_entry(JsonObject& object,
                                   const std::optional<std::vector<model::Reaches>>& reaches);
// Under "experimentalStats".
void rules_serialize_experimental_stats_entry(JsonObject& object,
                                              const std::optional<model::ExperimentalStats>& stats);
// Under "instability", by the instability rule.
void rules_serialize_instability_entry(JsonObject& object, const std::optional<double>& value);
// One side ("from", "to") of a violation's metrics: {"instability": number}.
void rules_serialize_instability_metric_entry(JsonObject& object,
                                              std::string_view key,
                                              double instability);
// Under "language", "attribution" and "severity".
void rules_serialize_language_entry(JsonObject& object, model::Language language);
void rules_serialize_attribution_entry(JsonObject& object, model::Attribution attribution);
void rules_serialize_severity_entry(JsonObject& object, model::Severity severity);
// One pattern as a text, a list as an array (also a list of one).
void rules_serialize_patterns_entry(JsonObject& object,
                                    std::string_view key,
                                    const std::optional<model::Patterns>& patterns);
// Exactly one kind as its word, any other count as an array of words.
void rules_serialize_dependency_kinds_entry(
    JsonObject& object,
    std::string_view key,
    const std::optional<std::vector<model::DependencyKind>>& kinds);

// Appends one entry of compact JSON object text: a comma unless it is the object's first, the
// key, a colon, then the patterns (a string, or an array of strings) or null when absent.
void rules_write_patterns_text_entry(std::string& out,
                                     bool& first,
                                     std::string_view key,
                                     const std::optional<model::Patterns>& patterns);

// ---- Records from values. Each consumes its value; texts and lists move into the record.

Result<model::Module> rules_module_from_value(JsonValue value);
Result<std::vector<model::Dependency>> rules_dependency_list_from_value(JsonValue value);
Result<model::Dependency> rules_dependency_from_value(JsonValue value);
Result<std::optional<std::vector<std::string>>> rules_optional_string_list_from_value(
    JsonValue value);
Result<std::optional<std::vector<model::Reachable>>> rules_optional_reachable_list_from_value(
    JsonValue value);
Result<std::optional<std::vector<model::Reaches>>> rules_optional_reaches_list_from_value(
    JsonValue value);
Result<std::vector<model::ReachedModule>> rules_reached_module_list_from_value(JsonValue value);
Result<std::optional<std::vector<model::RuleSummary>>> rules_optional_rule_summary_list_from_value(
    JsonValue value);
Result<std::optional<model::ExperimentalStats>> rules_optional_experimental_stats_from_value(
    JsonValue value);
Result<std::optional<model::Attribution>> rules_optional_attribution_from_value(JsonValue value);
Result<std::optional<model::DependencyProtocol>> rules_optional_protocol_from_value(
    JsonValue value);
Result<model::ModuleSystem> rules_module_system_from_value(JsonValue value);
Result<std::optional<std::uint32_t>> rules_optional_u32_from_value(JsonValue value);
Result<std::optional<std::int64_t>> rules_optional_i64_from_value(JsonValue value);
Result<std::optional<std::uint64_t>> rules_optional_u64_from_value(JsonValue value);

Result<model::Folder> rules_folder_from_value(JsonValue value);
Result<std::optional<std::vector<model::FolderDependent>>>
rules_optional_folder_dependent_list_from_value(JsonValue value);
Result<std::optional<std::vector<model::FolderDependency>>>
rules_optional_folder_dependency_list_from_value(JsonValue value);
Result<model::Violation> rules_violation_from_value(JsonValue value);
Result<std::optional<model::ViolationType>> rules_optional_violation_type_from_value(
    JsonValue value);
Result<std::optional<model::ViolationMetrics>> rules_optional_violation_metrics_from_value(
    JsonValue value);
Result<model::InstabilityMetric> rules_instability_metric_from_value(JsonValue value);
Result<model::RuleSummary> rules_rule_summary_from_value(JsonValue value);
Result<model::Severity> rules_severity_from_value(JsonValue value);
// Only an array is taken: null fails with "a sequence" (an optional key turns null into absent
// before it calls these).
Result<std::vector<model::MiniDependency>> rules_mini_dependency_list_from_value(JsonValue value);
Result<std::vector<model::DependencyType>> rules_dependency_type_list_from_value(JsonValue value);

// ---- Whole lists. Items are converted in list order; the first failing item ends the list, and
// then nothing of it is returned. An empty input gives an empty list.

std::vector<JsonValue> rules_collect_modules_to_values(const std::vector<model::Module>& modules);
std::vector<JsonValue> rules_collect_violations_to_values(
    const std::vector<model::Violation>& violations);
// An absent folder list gives an empty list.
std::vector<JsonValue> rules_collect_folder_values(
    const std::optional<std::vector<model::Folder>>& folders);
Result<std::vector<model::Folder>> rules_collect_folders_from_values(std::vector<JsonValue> values);
Result<std::vector<model::Module>> rules_collect_modules_from_values(std::vector<JsonValue> values);
Result<std::vector<model::Violation>> rules_collect_violations_from_values(
    std::vector<JsonValue> values);

}  // namespace aw::rules
