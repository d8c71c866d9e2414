// The graph's value bridge: declarations of the model records read and written by the record
// framework, and the whole-list rule over them.
#include "rules/value_bridge.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "model/json_writer.h"
#include "model/record.h"

namespace aw::rules {

namespace {

// Turns the model's records into ordered JSON values and reads them back, leaving the form of each
// type to the record framework. Most of the exported functions fix a type and forward to a small
// template: read_as to read, put for one object entry, collect_to and collect_from for lists.
// KeptFieldVisitor stands between a record's describe call and the framework's counter or writer,
// so that a module can be written with chosen fields alone. A few entry writers pick the form
// themselves. A failed read comes back as the error of a Result, and nothing is remembered between
// calls.
template <class T>
Result<T> read_as(JsonValue value) {
  // T appears in the result type only and cannot be deduced, so callers have to name it, as in
  // read_as<model::Folder>(...). The value is spent by the move.
  return model::read_json_value<T>(std::move(value));
}

// An absent optional becomes null here and its key is still written, unlike in a record's own
// value, where an absent field is left out. A caller that wants the key to be missing must not
// call an entry writer for it.
template <class T>
void put(JsonObject& object, std::string_view key, const T& value) {
  object.insert(key, model::to_json_value(value));
}

// Gives one value for each record, in the same order, so item i of the result belongs to
// records[i]. Nothing here reports a failure, hence the plain vector where collect_from returns a
// Result.
template <class T>
std::vector<JsonValue> collect_to(const std::vector<T>& records) {
  std::vector<JsonValue> out;
  out.reserve(records.size());
  for (const T& r : records) {
    out.push_back(model::to_json_value(r));
  }
  return out;
}

// The from-values entries own their input: on a failure the items not yet read are dropped with
// `values`, and the records read so far with `out`.
template <class T>
Result<std::vector<T>> collect_from(std::vector<JsonValue> values) {
  std::vector<T> out;
  out.reserve(values.size());
  for (JsonValue& v : values) {
    Result<T> r = read_as<T>(std::move(v));
    // `r` holds a single record's Result, while the function returns one for the vector, so the
    // error is taken out and wrapped anew. With items good, bad, bad, the second item's error is
    // returned and the third is not read.
    if (!r.has_value()) {
      return fail(std::move(r).error());
    }
    out.push_back(std::move(r).value());
  }
  return out;
}

// Passes on the fields whose bits are set to `inner`, one of the record framework's value
// counters or writers; the module's dependencies become kept values themselves.
template <class Inner>
struct KeptFieldVisitor {
  // Borrowed, so the counter or writer must outlive the visitor. The caller reads the count from
  // it, or the finished object behind it, once describe has returned.
  Inner& inner;
  // Bit 0 belongs to the first field that describe reports. A module starts with source,
  // dependencies and valid, so 0b101 keeps source and valid and drops dependencies.
  std::uint64_t bits;
  const KeptFields* dependency_fields = nullptr;  // null: count only
  // Number of further keys to reserve space for in each dependency's object; only
  // write_dependencies uses it.
  std::size_t dependency_room = 0;
  // Position of the next field. It is not reset after a describe call, so each pass needs a
  // visitor of its own.
  int i = 0;

  // Tests the current field's bit and steps on to the next, so it must run exactly once per field,
  // kept or dropped. One call too many or too few would test the later fields against their
  // neighbours' bits. The shift is defined for positions 0 to 63, so a record visited this way can
  // have at most 64 fields.
  bool kept() { return ((bits >> i++) & 1) != 0; }
  template <class T>
  void field(std::string_view key, const T& m, model::FieldFlags f = {}) {
    if (!kept()) {
      return;
    }
    // The branch is compiled for the writer alone, whose object `o` write_dependencies appends to.
    // The counter takes the list as one ordinary field below, which agrees with the single key the
    // writer adds for it.
    if constexpr (std::is_same_v<T, std::vector<model::Dependency>> &&
                  std::is_same_v<Inner, model::record_internal::ValueFieldWriter>) {
      if (dependency_fields != nullptr) {
        write_dependencies(key, m);
        return;
      }
    }
    inner.field(key, m, f);
  }
  // kept() runs whether or not a value is present, because an absent optional still takes up a
  // position. Leaving out the absent value is left to `inner`.
  template <class T>
  void optional(std::string_view key, const T& m, model::FieldFlags f = {}) {
    if (kept()) {
      inner.optional(key, m, f);
    }
  }
  // Counts as one position like the other two kinds of field, and the form is again up to `inner`.
  template <class T>
  void defaulted(std::string_view key, const T& m, model::FieldFlags f = {}) {
    if (kept()) {
      inner.defaulted(key, m, f);
    }
  }
  // Builds the array here so that each dependency passes through a mask as well. dependency_fields
  // must be set, which field() checks before the call. An empty list still writes its key, with an
  // empty array.
  void write_dependencies(std::string_view key, const std::vector<model::Dependency>& deps) {
    JsonArray out;
    out.reserve(deps.size());
    for (const model::Dependency& d : deps) {
      // The mask passed on is the one for dependencies; this visitor's own `bits` belong to the
      // module.
      out.push_back(kept_value(d, dependency_fields->dependency, dependency_room));
    }
    inner.o.append_new(key, JsonValue(std::move(out)));
  }
  // Describes the dependency twice, first to count the entries and then to write them, so that the
  // object has its capacity before the first key goes in. With 5 entries counted and a `room` of 2
  // it reserves 7. Being static, it sees `bits` as the parameter, the dependency's mask, and not
  // as the visitor's member.
  static JsonValue kept_value(const model::Dependency& d, std::uint64_t bits, std::size_t room) {
    model::record_internal::ValueFieldCounter count;
    KeptFieldVisitor<model::record_internal::ValueFieldCounter> counter{count, bits};
    model::Dependency::describe(d, counter);
    JsonObject o;
    o.reserve(count.n + room);
    model::record_internal::ValueFieldWriter fw{o};
    // A fresh visitor with the same mask as the counter: positions have to start at 0 again, and
    // another mask would make the reserved size disagree with what is written.
    KeptFieldVisitor<model::record_internal::ValueFieldWriter> writer{fw, bits};
    model::Dependency::describe(d, writer);
    return JsonValue(std::move(o));
  }
};

}  // namespace

// ---- Records to values

JsonValue rules_module_to_value(const model::Module& module) {
  return model::to_json_value(module);
}
// Works in the same two passes as kept_value: count, reserve, write. `kept` is read through a
// pointer while describe runs, so it need only live as long as the call. If the bit of the
// dependencies field is clear in kept.module, then kept.dependency and `dependency_room` have no
// effect.
JsonValue rules_module_to_kept_value(const model::Module& module,
                                     const KeptFields& kept,
                                     std::size_t module_room,
                                     std::size_t dependency_room) {
  using model::record_internal::ValueFieldCounter;
  using model::record_internal::ValueFieldWriter;
  ValueFieldCounter count;
  KeptFieldVisitor<ValueFieldCounter> counter{count, kept.module};
  model::Module::describe(module, counter);
  JsonObject o;
  // The count covers the module's own keys; the dependency list adds one to it however long it is,
  // since each dependency reserves for itself.
  o.reserve(count.n + module_room);
  ValueFieldWriter fw{o};
  // The last two members switch on masked dependencies. The counter above does without them, as it
  // does not look inside the list.
  KeptFieldVisitor<ValueFieldWriter> writer{fw, kept.module, &kept, dependency_room};
  model::Module::describe(module, writer);
  return JsonValue(std::move(o));
}
JsonValue rules_dependency_to_value(const model::Dependency& dependency) {
  return model::to_json_value(dependency);
}
JsonValue rules_violation_to_value(const model::Violation& violation) {
  return model::to_json_value(violation);
}
JsonValue rules_folder_to_value(const model::Folder& folder) {
  return model::to_json_value(folder);
}
JsonValue rules_rule_summary_to_value(const model::RuleSummary& summary) {
  return model::to_json_value(summary);
}
JsonValue rules_dependency_types_to_value(const std::vector<model::DependencyType>& types) {
  return model::to_json_value(types);
}
JsonValue rules_mini_dependencies_to_value(const std::vector<model::MiniDependency>& steps) {
  return model::to_json_value(steps);
}
JsonValue rules_instability_to_value(double instability) {
  return model::to_json_value(instability);
}
JsonValue rules_string_list_to_value(const std::vector<std::string>& texts) {
  return model::to_json_value(texts);
}
// No number rule is applied to the elements: a float 2.0 stays 2.0 here, while an instability of
// 2.0 becomes 2.
JsonValue rules_json_array_to_value(const std::vector<JsonValue>& values) {
  return JsonValue(JsonArray(values));
}

// ---- Entry writers

void rules_serialize_str_entry(JsonObject& object, std::string_view key, std::string_view text) {
  object.insert(key, JsonValue(text));
}
void rules_serialize_optional_str_entry(JsonObject& object,
                                        std::string_view key,
                                        const std::optional<std::string>& text) {
  put(object, key, text);
}
void rules_serialize_bool_entry(JsonObject& object, std::string_view key, bool flag) {
  object.insert(key, JsonValue(flag));
}
void rules_serialize_optional_bool_entry(JsonObject& object,
                                         std::string_view key,
                                         const std::optional<bool>& flag) {
  put(object, key, flag);
}
void rules_serialize_u32_entry(JsonObject& object, std::string_view key, std::uint32_t number) {
  object.insert(key, JsonValue(number));
}
// The number is stored as an unsigned integer and does not pass through a double, so
// 18446744073709551615 is written with every digit.
void rules_serialize_u64_entry(JsonObject& object, std::string_view key, std::uint64_t number) {
  object.insert(key, JsonValue(number));
}
void rules_serialize_i64_entry(JsonObject& object, std::string_view key, std::int64_t number) {
  object.insert(key, JsonValue(number));
}
void rules_serialize_dependency_types_entry(JsonObject& object,
                                            const std::vector<model::DependencyType>& types) {
  put(object, "dependencyTypes", types);
}
void rules_serialize_optional_dependency_types_entry(
    JsonObject& object,
    std::string_view key,
    const std::optional<std::vector<model::DependencyType>>& types) {
  put(object, key, types);
}
void rules_serialize_optional_string_list_entry(
    JsonObject& object,
    std::string_view key,
    const std::optional<std::vector<std::string>>& texts) {
  put(object, key, texts);
}
void rules_serialize_json_list_entry(JsonObject& object,
                                     std::string_view key,
                                     const std::optional<std::vector<JsonValue>>& values) {
  // An empty list gives [] and an absent one null, so the two stay distinct in the output.
  object.insert(key, values ? rules_json_array_to_value(*values) : JsonValue());
}
void rules_serialize_rules_entry(JsonObject& object,
                                 const std::optional<std::vector<model::RuleSummary>>& rules) {
  put(object, "rules", rules);
}
void rules_serialize_mini_dependencies_entry(
    JsonObject& object,
    std::string_view key,
    const std::optional<std::vector<model::MiniDependency>>& steps) {
  put(object, key, steps);
}
void rules_serialize_reaches_entry(JsonObject& object,
                                   const std::optional<std::vector<model::Reaches>>& reaches) {
  put(object, "reaches", reaches);
}
void rules_serialize_experimental_stats_entry(
    JsonObject& object, const std::optional<model::ExperimentalStats>& stats) {
  put(object, "experimentalStats", stats);
}
void rules_serialize_instability_entry(JsonObject& object, const std::optional<double>& value) {
  // Two kinds of input end as null: an absent value, and a present one that is NaN or infinite.
  put(object, "instability", value);
}
void rules_serialize_instability_metric_entry(JsonObject& object,
                                              std::string_view key,
                                              double instability) {
  // Wrapping the number in its record type gives the object form, so 1.0 under "from" becomes
  // {"instability":1}.
  put(object, key, model::InstabilityMetric{instability});
}
void rules_serialize_language_entry(JsonObject& object, model::Language language) {
  put(object, "language", language);
}
void rules_serialize_attribution_entry(JsonObject& object, model::Attribution attribution) {
  put(object, "attribution", attribution);
}
void rules_serialize_severity_entry(JsonObject& object, model::Severity severity) {
  put(object, "severity", severity);
}
void rules_serialize_patterns_entry(JsonObject& object,
                                    std::string_view key,
                                    const std::optional<model::Patterns>& patterns) {
  put(object, key, patterns);
}
void rules_serialize_dependency_kinds_entry(
    JsonObject& object,
    std::string_view key,
    const std::optional<std::vector<model::DependencyKind>>& kinds) {
  // Presence is tested first, because size() may only be asked of a list that is there. The kind
  // import alone gives "import", import with typeof gives ["import","typeof"]; an empty list falls
  // through to [] and an absent one to null.
  if (kinds && kinds->size() == 1) {
    put(object, key, kinds->front());
    return;
  }
  put(object, key, kinds);
}

// Works on text directly, without a JsonValue. The caller writes the braces, sets `first` to true
// before the first entry and passes the same flag to each later one. Starting from {, an entry a
// with the single pattern x and then an absent b leave {"a":"x","b":null for the caller to close.
// There is no lookup of earlier keys, so a key passed twice is written twice.
void rules_write_patterns_text_entry(std::string& out,
                                     bool& first,
                                     std::string_view key,
                                     const std::optional<model::Patterns>& patterns) {
  if (!first) {
    out += ',';
  }
  // Cleared ahead of the returns below, so that a null or single-string entry also makes the next
  // entry begin with a comma.
  first = false;
  model::append_json_string(out, key);
  out += ':';
  if (!patterns) {
    out += "null";
    return;
  }
  // A lone string is written bare, while a list of one goes on to the array form, which keeps the
  // two apart for a reader.
  if (const auto* one = std::get_if<std::string>(&patterns->form)) {
    model::append_json_string(out, *one);
    return;
  }
  out += '[';
  bool first_element = true;
  // std::get throws std::bad_variant_access when the variant holds something else, so a further
  // form of patterns would need a branch of its own before this loop.
  for (const std::string& p : std::get<std::vector<std::string>>(patterns->form)) {
    if (!first_element) {
      out += ',';
    }
    first_element = false;
    model::append_json_string(out, p);
  }
  out += ']';
}

// ---- Records from values

Result<model::Module> rules_module_from_value(JsonValue value) {
  return read_as<model::Module>(std::move(value));
}
// One bad item fails the whole list, and the error does not tell which item it was.
Result<std::vector<model::Dependency>> rules_dependency_list_from_value(JsonValue value) {
  return read_as<std::vector<model::Dependency>>(std::move(value));
}
Result<model::Dependency> rules_dependency_from_value(JsonValue value) {
  return read_as<model::Dependency>(std::move(value));
}
// The answer has two layers: the Result tells whether the value could be read, the optional inside
// it whether there was a list. Null is read without error and gives an absent list; [] gives a
// present, empty one.
Result<std::optional<std::vector<std::string>>> rules_optional_string_list_from_value(
    JsonValue value) {
  return read_as<std::optional<std::vector<std::string>>>(std::move(value));
}
Result<std::optional<std::vector<model::Reachable>>> rules_optional_reachable_list_from_value(
    JsonValue value) {
  return read_as<std::optional<std::vector<model::Reachable>>>(std::move(value));
}
Result<std::optional<std::vector<model::Reaches>>> rules_optional_reaches_list_from_value(
    JsonValue value) {
  return read_as<std::optional<std::vector<model::Reaches>>>(std::move(value));
}
Result<std::vector<model::ReachedModule>> rules_reached_module_list_from_value(JsonValue value) {
  return read_as<std::vector<model::ReachedModule>>(std::move(value));
}
Result<std::optional<std::vector<model::RuleSummary>>> rules_optional_rule_summary_list_from_value(
    JsonValue value) {
  return read_as<std::optional<std::vector<model::RuleSummary>>>(std::move(value));
}
Result<std::optional<model::ExperimentalStats>> rules_optional_experimental_stats_from_value(
    JsonValue value) {
  return read_as<std::optional<model::ExperimentalStats>>(std::move(value));
}
Result<std::optional<model::Attribution>> rules_optional_attribution_from_value(JsonValue value) {
  return read_as<std::optional<model::Attribution>>(std::move(value));
}
Result<std::optional<model::DependencyProtocol>> rules_optional_protocol_from_value(
    JsonValue value) {
  return read_as<std::optional<model::DependencyProtocol>>(std::move(value));
}
Result<model::ModuleSystem> rules_module_system_from_value(JsonValue value) {
  return read_as<model::ModuleSystem>(std::move(value));
}
Result<std::optional<std::uint32_t>> rules_optional_u32_from_value(JsonValue value) {
  return read_as<std::optional<std::uint32_t>>(std::move(value));
}
Result<std::optional<std::int64_t>> rules_optional_i64_from_value(JsonValue value) {
  return read_as<std::optional<std::int64_t>>(std::move(value));
}
Result<std::optional<std::uint64_t>> rules_optional_u64_from_value(JsonValue value) {
  return read_as<std::optional<std::uint64_t>>(std::move(value));
}

Result<model::Folder> rules_folder_from_value(JsonValue value) {
  return read_as<model::Folder>(std::move(value));
}
Result<std::optional<std::vector<model::FolderDependent>>>
rules_optional_folder_dependent_list_from_value(JsonValue value) {
  return read_as<std::optional<std::vector<model::FolderDependent>>>(std::move(value));
}
Result<std::optional<std::vector<model::FolderDependency>>>
rules_optional_folder_dependency_list_from_value(JsonValue value) {
  return read_as<std::optional<std::vector<model::FolderDependency>>>(std::move(value));
}
Result<model::Violation> rules_violation_from_value(JsonValue value) {
  return read_as<model::Violation>(std::move(value));
}
Result<std::optional<model::ViolationType>> rules_optional_violation_type_from_value(
    JsonValue value) {
  return read_as<std::optional<model::ViolationType>>(std::move(value));
}
Result<std::optional<model::ViolationMetrics>> rules_optional_violation_metrics_from_value(
    JsonValue value) {
  return read_as<std::optional<model::ViolationMetrics>>(std::move(value));
}
Result<model::InstabilityMetric> rules_instability_metric_from_value(JsonValue value) {
  return read_as<model::InstabilityMetric>(std::move(value));
}
Result<model::RuleSummary> rules_rule_summary_from_value(JsonValue value) {
  return read_as<model::RuleSummary>(std::move(value));
}
Result<model::Severity> rules_severity_from_value(JsonValue value) {
  return read_as<model::Severity>(std::move(value));
}
Result<std::vector<model::MiniDependency>> rules_mini_dependency_list_from_value(JsonValue value) {
  return read_as<std::vector<model::MiniDependency>>(std::move(value));
}
Result<std::vector<model::DependencyType>> rules_dependency_type_list_from_value(JsonValue value) {
  return read_as<std::vector<model::DependencyType>>(std::move(value));
}

// ---- Whole lists

std::vector<JsonValue> rules_collect_modules_to_values(const std::vector<model::Module>& modules) {
  return collect_to(modules);
}
std::vector<JsonValue> rules_collect_violations_to_values(
    const std::vector<model::Violation>& violations) {
  return collect_to(violations);
}
std::vector<JsonValue> rules_collect_folder_values(
    const std::optional<std::vector<model::Folder>>& folders) {
  // An absent list and an empty one give the same result, so a caller that must tell them apart
  // has to look at `folders` itself.
  if (!folders) {
    return {};
  }
  return collect_to(*folders);
}
// The vector is taken by value, so a caller that moves its list in has given it up even when the
// reading fails.
Result<std::vector<model::Folder>> rules_collect_folders_from_values(
    std::vector<JsonValue> values) {
  return collect_from<model::Folder>(std::move(values));
}
Result<std::vector<model::Module>> rules_collect_modules_from_values(
    std::vector<JsonValue> values) {
  return collect_from<model::Module>(std::move(values));
}
Result<std::vector<model::Violation>> rules_collect_violations_from_values(
    std::vector<JsonValue> values) {
  return collect_from<model::Violation>(std::move(values));
}

}  // namespace aw::rules
