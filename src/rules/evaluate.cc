#include "rules/evaluate.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/background_release.h"
#include "base/memory_stage.h"
#include "config/pattern.h"
#include "rules/analysis_rules.h"
#include "rules/derive.h"
#include "rules/evaluation_fields.h"
#include "rules/folders.h"
#include "rules/graph/indexed.h"
#include "rules/known.h"
#include "rules/liveness.h"
#include "rules/order.h"
#include "rules/report_filters.h"
#include "rules/report_view.h"
#include "rules/summarize.h"
#include "rules/validate.h"
#include "rules/value_bridge.h"

namespace aw::rules {

namespace {

bool rule_list_needs_metrics(const std::vector<config::Rule>& rules) {
  for (const config::Rule& r : rules) {
    if (r.to.more_unstable.has_value() || (r.scope && *r.scope != config::RuleScope::kModule)) {
      return true;
    }
  }
  return false;
}

std::uint64_t unsigned_count(const JsonObject& counts, std::string_view key) {
  const JsonValue* v = counts.find(key);
  return v != nullptr && v->is_unsigned() ? v->as_unsigned() : 0;
}

std::string first_family_rule_name(const config::Configuration& c) {
  for (const std::vector<config::ArchitectureRule>* list : {&c.elements, &c.slices, &c.diagrams}) {
    if (!list->empty()) {
      return list->front().name;
    }
  }
  return {};
}

// The warning of every rule with a backreference pattern that left some subject unchecked,
// given once per pattern for the first rule that holds it.
std::vector<std::string> combination_cap_warnings(const config::Configuration& c) {
  std::vector<std::string> out;
  auto check = [&out](std::string_view rule, const JoinedPattern& text) {
    if (!text) {
      return;
    }
    PatternHandle pattern = get_cached_pattern(*text);
    if (pattern && pattern->claim_cap_warning()) {
      out.push_back(config::combination_cap_warning(rule, *text));
    }
  };
  for (auto [list, allowed] : {std::pair{&c.forbidden, false}, std::pair{&c.allowed, true},
                               std::pair{&c.required, false}}) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      const config::Rule& r = (*list)[i];
      std::string name =
          allowed ? "allowed[" + std::to_string(i) + "]" : std::string(r.display_name());
      const PreparedRule p = prepare_rule(r);
      for (const JoinedPattern* text :
           {&p.from_path, &p.from_path_not, &p.to_path, &p.to_path_not}) {
        check(name, *text);
      }
      for (const model::Box<std::string>* text :
           {&p.license, &p.license_not, &p.exotic_require, &p.exotic_require_not, &p.module_path,
            &p.module_path_not}) {
        check(name, text->to_optional());
      }
      for (const model::Box<PreparedVia>* via : {&p.via, &p.via_only}) {
        if (*via) {
          check(name, (*via)->path);
          check(name, (*via)->path_not);
        }
      }
    }
  }
  return out;
}

LivenessReport liveness_report_of(const EvaluationContext& context) {
  if (context.liveness) {
    return context.rule_counts_unread ? LivenessReport::kVacuousRulesOnly
                                      : LivenessReport::kVacuousRules;
  }
  return context.rule_counts_unread ? LivenessReport::kUnread : LivenessReport::kCountsOnly;
}

}  // namespace

EvaluationOptions evaluation_options_of(const config::Options& options) {
  EvaluationOptions out;
  out.skip_analysis_not_in_rules = options.skip_analysis_not_in_rules.value_or(false);
  out.force_derive_dependents = options.force_derive_dependents.value_or(false);
  out.metrics = options.metrics.value_or(false);
  out.reaches_present = options.reaches.has_value();
  if (options.focus && options.focus->path) {
    out.focus = options.focus;
  }
  return out;
}

bool rules_need_metrics(const config::Configuration& configuration) {
  return rule_list_needs_metrics(configuration.forbidden) ||
         rule_list_needs_metrics(configuration.allowed);
}

JsonArray modules_to_values_parallel(const std::vector<model::Module>& modules) {
  JsonArray values(modules.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, modules.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        values[i] = rules_module_to_value(modules[i]);
                      }
                    });
  return values;
}

namespace {

// The records of the values read on the pool, in order. The lowest failing index wins, so the
// message never depends on the scheduling; workers skip the values after a failure already
// recorded. Each record is read into its place: the list is made once, not again from a list of
// optional records.
template <class T, class Read>
Result<std::vector<T>> records_from_values_parallel(JsonArray values, Read read) {
  std::vector<T> records(values.size());
  std::atomic<std::size_t> first_failure{values.size()};
  std::mutex failure_lock;
  std::optional<Error> failure;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, values.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        if (i > first_failure.load(std::memory_order_relaxed)) {
                          return;
                        }
                        Result<T> m = read(std::move(values[i]));
                        if (m.has_value()) {
                          records[i] = std::move(*m);
                          continue;
                        }
                        std::lock_guard<std::mutex> lock(failure_lock);
                        if (i < first_failure.load()) {
                          first_failure.store(i);
                          failure = m.error();
                        }
                        return;
                      }
                    });
  if (failure) {
    return fail(std::move(*failure));
  }
  return records;
}

}  // namespace

namespace {

// The values the evaluation works on, holding the kept fields alone, with room in each object
// for the keys the evaluation appends to every one of its kind: a value made from a record
// holds exactly its own members, so one key more would double the member list of each of half a
// million dependencies. Every module takes its dependents and whether it is an orphan, and with
// metrics every module and dependency its instability, unless the record has them already.
JsonArray evaluation_values_parallel(const std::vector<model::Module>& modules,
                                     const KeptFields& kept,
                                     bool metrics) {
  JsonArray values(modules.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, modules.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        const model::Module& m = modules[i];
                        const std::size_t room = (m.dependents ? 0 : 1) + (m.orphan ? 0 : 1) +
                                                 (metrics && !m.instability ? 1 : 0);
                        values[i] = rules_module_to_kept_value(m, kept, room, metrics ? 1 : 0);
                      }
                    });
  return values;
}

// The records' dependency lists at their size: read or built by appending, a list holds up to
// twice its dependencies' room, and the records stay all through the evaluation.
void trim_dependency_lists_parallel(std::vector<model::Module>& modules) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, modules.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        modules[i].dependencies.shrink_to_fit();
                      }
                    });
}

// Freeing half a million dependencies is as slow as building them, so the pool frees them.
void release_modules_parallel(std::vector<model::Module>& modules) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, modules.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        model::Module released = std::move(modules[i]);
                      }
                    });
  modules.clear();
}

}  // namespace

Result<std::vector<model::Module>> modules_from_values_parallel(JsonArray values) {
  return records_from_values_parallel<model::Module>(std::move(values), rules_module_from_value);
}

namespace {

using model::record_internal::ValueFieldAt;

template <class R>
std::uint64_t required_bits() {
  const model::RecordInfo& info = model::record_info<R>();
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < info.fields.size(); ++i) {
    if (info.fields[i].presence == model::FieldPresence::kRequired) {
      bits |= std::uint64_t{1} << i;
    }
  }
  return bits;
}

// The keys the evaluation writes into a module or a dependency; it changes no other key and
// removes none.
struct WrittenFields {
  std::uint64_t module = field_bits<model::Module>(
      {"valid", "dependents", "orphan", "reachable", "reaches", "rules", "instability",
       "matchesFocus", "matchesReaches", "matchesHighlight"});
  std::uint64_t dependency =
      field_bits<model::Dependency>({"valid", "circular", "cycle", "rules", "instability"});
  std::uint64_t module_required = required_bits<model::Module>();
  std::uint64_t dependency_required = required_bits<model::Dependency>();
  int dependencies = model::record_info<model::Module>().find("dependencies");
};

const WrittenFields& written_fields() {
  static const WrittenFields fields;
  return fields;
}

// Equal texts of the same size, compared inline: a key is short, and a call to compare a few
// bytes costs more than the comparison.
bool same_bytes(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n >= 8 && n <= 16) {
    std::uint64_t x[2];
    std::uint64_t y[2];
    std::memcpy(&x[0], a.data(), 8);
    std::memcpy(&y[0], b.data(), 8);
    std::memcpy(&x[1], a.data() + n - 8, 8);
    std::memcpy(&y[1], b.data() + n - 8, 8);
    return x[0] == y[0] && x[1] == y[1];
  }
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) {
        return false;
      }
    }
    return true;
  }
  return a == b;
}

// The field of a key, looked for from `hint` on first: a value made from a record has its keys
// in declaration order, and keys the evaluation adds come last.
int field_of(const model::RecordInfo& info, std::string_view key, int hint) {
  const std::size_t n = info.fields.size();
  for (std::size_t i = static_cast<std::size_t>(hint); i < n; ++i) {
    const std::string_view f = info.fields[i].key;
    if (f.size() == key.size() && same_bytes(f, key)) {
      return static_cast<int>(i);
    }
  }
  return info.find(key);
}

// The fields of the object's keys in `fields`, in member order; false when a key is none of the
// record's or a required key is missing.
bool fields_of(const JsonObject& object,
               const model::RecordInfo& info,
               std::uint64_t required,
               std::vector<std::int8_t>& fields) {
  std::uint64_t seen = 0;
  int next = 0;
  for (const model::JsonMember& m : object) {
    const int idx = field_of(info, m.key(), next);
    if (idx < 0) {
      return false;
    }
    next = idx + 1;
    seen |= std::uint64_t{1} << idx;
    fields.push_back(static_cast<std::int8_t>(idx));
  }
  return (seen & required) == required;
}

// The required fields a value made with the kept fields holds.
struct RequiredFields {
  std::uint64_t module;
  std::uint64_t dependency;
};

// The fields of every key of the module and of its dependencies, module keys first; false when
// the value has not the shape of one made from the record (then it is read whole).
bool patchable(const JsonValue& value,
               const model::Module& record,
               const RequiredFields& required,
               std::vector<std::int8_t>& fields) {
  if (!value.is_object() ||
      !fields_of(value.as_object(), model::record_info<model::Module>(), required.module, fields)) {
    return false;
  }
  const JsonValue* deps = value.find("dependencies");
  if (!deps->is_array() || deps->as_array().size() != record.dependencies.size()) {
    return false;
  }
  const model::RecordInfo& info = model::record_info<model::Dependency>();
  for (const JsonValue& d : deps->as_array()) {
    if (!d.is_object() || !fields_of(d.as_object(), info, required.dependency, fields)) {
      return false;
    }
  }
  return true;
}

// Clears the optional fields among the bits, so that a key the value lacks reads as absent.
struct ResetOptional {
  std::uint64_t bits;
  int i = 0;
  template <class T>
  void field(std::string_view, T&, model::FieldFlags = {}) {
    ++i;
  }
  template <class T>
  void optional(std::string_view, T& m, model::FieldFlags = {}) {
    if ((bits >> i++) & 1) {
      m.reset();
    }
  }
  template <class T>
  void defaulted(std::string_view, T&, model::FieldFlags = {}) {
    ++i;
  }
};

// Reads the members whose fields are among the bits into the record, in member order, as the
// whole read would; false on the first failure, with its message in `in`.
template <class R>
bool read_written(model::JsonValueReader& in,
                  JsonObject& object,
                  R& record,
                  std::uint64_t bits,
                  const std::int8_t*& field) {
  ResetOptional reset{bits};
  R::describe(record, reset);
  for (model::JsonMember& m : object) {
    const int idx = *field++;
    if (((bits >> idx) & 1) == 0) {
      continue;
    }
    ValueFieldAt v{in, idx, m.value()};
    R::describe(record, v);
    if (!v.ok) {
      return false;
    }
  }
  return true;
}

// The object made whole again: the kept fields as `kept` has them (absent when it lacks them,
// keys it adds appended), every other field as `whole` has it.
void overlay_kept(JsonObject& whole,
                  JsonObject& kept,
                  const model::RecordInfo& info,
                  std::uint64_t bits) {
  for (std::size_t i = 0; i < info.fields.size(); ++i) {
    const std::string_view key = info.fields[i].key;
    if (((bits >> i) & 1) != 0 && kept.find(key) == nullptr) {
      whole.remove(key);
    }
  }
  for (model::JsonMember& m : kept) {
    whole.insert(m.key(), std::move(m.value()));
  }
}

// The module's value as the evaluation would have left it had the value held every field: the
// record's fields that the value leaves out are what the evaluation would not have touched.
// Dependencies are matched by position while the value holds as many as the record.
JsonValue whole_value_of(const model::Module& record, JsonValue value, const KeptFields& kept) {
  if (!value.is_object()) {
    return value;
  }
  JsonValue whole = rules_module_to_value(record);
  JsonObject& object = value.as_object();
  JsonValue* deps = object.find("dependencies");
  JsonValue* whole_deps = whole.as_object().find("dependencies");
  if (deps != nullptr && deps->is_array() && whole_deps != nullptr &&
      deps->as_array().size() == whole_deps->as_array().size()) {
    JsonArray& list = deps->as_array();
    JsonArray& whole_list = whole_deps->as_array();
    const model::RecordInfo& info = model::record_info<model::Dependency>();
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (list[k].is_object()) {
        overlay_kept(whole_list[k].as_object(), list[k].as_object(), info, kept.dependency);
        list[k] = std::move(whole_list[k]);
      }
    }
  }
  overlay_kept(whole.as_object(), object, model::record_info<model::Module>(), kept.module);
  return whole;
}

// The record brought to what reading its evaluated value would give. The value was made from
// the record, so every key that the evaluation leaves alone reads back as the record has it.
// The dependencies are read at their place among the module's keys, so that the first failure
// is the one the whole read meets first.
Status patch_module(model::Module& record,
                    JsonValue& value,
                    std::uint64_t module_bits,
                    const KeptFields& kept,
                    const RequiredFields& required,
                    std::vector<std::int8_t>& fields) {
  fields.clear();
  if (!patchable(value, record, required, fields)) {
    if (!kept.all()) {
      value = whole_value_of(record, std::move(value), kept);
    }
    Result<model::Module> whole = rules_module_from_value(std::move(value));
    if (!whole.has_value()) {
      return fail(whole.error());
    }
    record = std::move(*whole);
    return {};
  }
  const WrittenFields& w = written_fields();
  model::JsonValueReader in{model::ValueSource::kValue, {}};
  JsonObject& object = value.as_object();
  const std::int8_t* module_field = fields.data();
  const std::int8_t* dependency_field = fields.data() + object.size();
  ResetOptional reset{module_bits};
  model::Module::describe(record, reset);
  for (model::JsonMember& m : object) {
    const int idx = *module_field++;
    if (idx == w.dependencies) {
      JsonArray& deps = m.value().as_array();
      for (std::size_t k = 0; k < deps.size(); ++k) {
        if (!read_written(in, deps[k].as_object(), record.dependencies[k], w.dependency,
                          dependency_field)) {
          return fail(std::move(in.error));
        }
      }
      continue;
    }
    if (((module_bits >> idx) & 1) == 0) {
      continue;
    }
    ValueFieldAt v{in, idx, m.value()};
    model::Module::describe(record, v);
    if (!v.ok) {
      return fail(std::move(in.error));
    }
  }
  return {};
}

}  // namespace

Status patch_modules_from_values_parallel(std::vector<model::Module>& records,
                                          JsonArray values,
                                          const KeptFields& kept) {
  AW_CHECK(records.size() == values.size());
  const WrittenFields& w = written_fields();
  // Every written key is kept: a key the value lacked would clear the record's field.
  AW_CHECK((kept.module & w.module) == w.module &&
           (kept.dependency & w.dependency) == w.dependency);
  const std::uint64_t module_bits = w.module;
  const RequiredFields required{w.module_required & kept.module,
                                w.dependency_required & kept.dependency};
  std::atomic<std::size_t> first_failure{values.size()};
  std::mutex failure_lock;
  std::optional<Error> failure;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, values.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      std::vector<std::int8_t> fields;
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        if (i > first_failure.load(std::memory_order_relaxed)) {
                          return;
                        }
                        Status s = patch_module(records[i], values[i], module_bits, kept, required,
                                                fields);
                        if (s.has_value()) {
                          continue;
                        }
                        std::lock_guard<std::mutex> lock(failure_lock);
                        if (i < first_failure.load()) {
                          first_failure.store(i);
                          failure = s.error();
                        }
                        return;
                      }
                    });
  // The values were made on the pool's threads, and freeing their many small blocks on others
  // costs more than the patch itself: they go to the process's disposal with the rest of what
  // the run is done with.
  base::dispose(std::move(values));
  if (failure) {
    return fail(std::move(*failure));
  }
  return {};
}

void clear_evaluation_results(model::GraphDocument& document) {
  for (model::Module& m : document.modules) {
    m.valid = true;
    m.rules.reset();
    m.dependents.reset();
    m.orphan.reset();
    m.reachable.reset();
    m.reaches.reset();
    m.instability.reset();
    m.matches_focus.reset();
    m.matches_reaches.reset();
    m.matches_highlight.reset();
    for (model::Dependency& d : m.dependencies) {
      d.valid = true;
      d.circular = false;
      d.cycle.reset();
      d.rules.reset();
      d.instability.reset();
    }
  }
  document.folders.reset();
  document.projects.reset();
  document.summary = model::Summary{};
}

namespace {

// The summary's severity counts, rule set, options and vacuous and expired entries.
void fill_summary(model::Summary& summary,
                  const JsonObject& counts,
                  JsonObject family_rule_set,
                  const config::Configuration& configuration,
                  const EvaluationContext& context,
                  const std::vector<model::VacuousRule>& vacuous,
                  const std::vector<ExpiredItem>& expired) {
  summary.error = unsigned_count(counts, "error");
  summary.warn = unsigned_count(counts, "warn");
  summary.info = unsigned_count(counts, "info");
  summary.ignore = unsigned_count(counts, "ignore");
  if (family_rule_set.empty()) {
    // Held as text: a large rule set would otherwise be held again as values.
    summary.rule_set_used =
        summarize_rule_set_used(configuration.forbidden, configuration.allowed,
                                configuration.required, configuration.allowed_severity);
  } else {
    JsonObject rule_set_used =
        summarize_rule_set(configuration.forbidden, configuration.allowed, configuration.required,
                           configuration.allowed_severity);
    for (model::JsonMember& member : family_rule_set) {
      rules_json_object_insert(rule_set_used, member.key(), std::move(member.value()));
    }
    if (!rule_set_used.empty()) {
      summary.rule_set_used = std::move(rule_set_used);
    }
  }
  summary.options_used = summarize_options(context.options, context.args);
  if (!vacuous.empty()) {
    summary.vacuous_rules = vacuous;
  }
  if (!expired.empty()) {
    std::vector<model::ExpiredEntry> entries;
    for (const ExpiredItem& e : expired) {
      entries.push_back(expired_item_to_entry(e));
    }
    summary.expired = std::move(entries);
  }
}

// The passes for a configuration with no rule of any kind, no known violation, no metrics and
// no focus: they judge nothing, so they run on the records and no value is made of them. The
// records come out as the value passes and the read back would leave them: every module and
// dependency valid, `circular` and `cycle`, `dependents` and `orphan` derived as the gates say.
Result<EvaluationOutcome> evaluate_without_rules(model::GraphDocument document,
                                                 const config::Configuration& configuration,
                                                 const EvaluationContext& context,
                                                 SkipAnalysis skip,
                                                 SkipAnalysis cycle_skip,
                                                 const DependentsGates& gates) {
  const AnalysisRuleSet none;
  std::vector<model::Module>& modules = document.modules;
  std::optional<CycleResults> cycles;
  // No rule is judged here: what the run does is derive the graph's attributes. The index the
  // cycles are searched on is kept for the dependents, which read its dependencies' targets.
  base::enter_stage("finding the cycles");
  std::optional<IndexedModuleGraph> index;
  if (cycle_skip == SkipAnalysis::kNo) {
    index = build_record_graph_index(modules);
    cycles = all_record_cycles(*index, modules);
  }
  write_record_cycles(modules, std::move(cycles));
  base::release_in_background(std::move(cycles));
  base::enter_stage("deriving dependents and orphans");
  std::optional<DependentsResults> dependents =
      index ? compute_record_dependents(modules, *index, gates, none)
            : compute_record_dependents(modules, gates, none);
  base::release_in_background(std::move(index));
  if (dependents) {
    write_record_dependents(modules, *dependents);
  }
  base::release_in_background(std::move(dependents));
  mark_record_orphans(modules, skip, none);
  std::atomic<std::uint64_t> dependencies = 0;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, modules.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      std::uint64_t part = 0;
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        model::Module& m = modules[i];
                        m.valid = true;
                        for (model::Dependency& d : m.dependencies) {
                          d.valid = true;
                        }
                        part += m.dependencies.size();
                      }
                      dependencies.fetch_add(part, std::memory_order_relaxed);
                    });

  std::vector<ExpiredItem> expired = collect_expired_rules(configuration, context.today);
  KnownViolationIndex known =
      build_known_violation_index(configuration.known_violations, context.today, expired);
  // With no rule, the liveness check reads neither the modules nor the violations.
  const JsonArray no_values;
  LivenessOutcome liveness =
      check_rule_liveness(configuration.forbidden, configuration.allowed, configuration.required,
                          no_values, LanguageGroups{}, no_values, liveness_report_of(context));

  EvaluationOutcome outcome;
  model::Summary& summary = outcome.document.summary;
  summary.total_cruised = modules.size();
  summary.total_dependencies_cruised = dependencies.load();
  fill_summary(summary, count_severities(no_values), JsonObject{}, configuration, context,
               liveness.vacuous, expired);
  outcome.document.modules = std::move(modules);
  outcome.document.revision_data = std::move(document.revision_data);
  outcome.document.code = std::move(document.code);
  outcome.vacuous = std::move(liveness.vacuous);
  outcome.rule_liveness = std::move(liveness.rules);
  outcome.expired = std::move(expired);
  outcome.unmatched_known = unmatched_known_violations(known);
  outcome.warnings = combination_cap_warnings(configuration);
  return outcome;
}

}  // namespace

Result<EvaluationOutcome> evaluate_graph(model::GraphDocument document,
                                         const config::Configuration& configuration,
                                         const EvaluationContext& context) {
  // The options and gates: whether metrics are wanted, the analysed rules, what analysis to skip.
  const EvaluationOptions options = evaluation_options_of(configuration.options);
  const bool metrics = context.metrics || rules_need_metrics(configuration);
  AnalysisRuleSet analysis =
      analysis_rule_set_of(configuration.forbidden, configuration.allowed, configuration.required);
  const ConfiguredRules configured{configuration.forbidden, configuration.allowed,
                                   configuration.required};
  const SkipAnalysis skip =
      options.skip_analysis_not_in_rules ? SkipAnalysis::kYes : SkipAnalysis::kNo;
  // A rule of any list that reads `circular` needs the cycles, whoever reads the result.
  const auto reads_cycles = [](const std::vector<AnalysisRule>& list) {
    return std::any_of(list.begin(), list.end(),
                       [](const AnalysisRule& r) { return r.to_sets_circular; });
  };
  const SkipAnalysis cycle_skip = context.cycles_unread && !reads_cycles(analysis.forbidden) &&
                                          !reads_cycles(analysis.allowed) &&
                                          !reads_cycles(analysis.required)
                                      ? SkipAnalysis::kYes
                                      : skip;
  LanguageGroups lang;
  // Scope checks and language groups, only for rule sets with cross-language keys.
  if (uses_language_scope_keys(configuration.forbidden, configuration.allowed,
                               configuration.required)) {
    if (std::optional<RuleError> refused =
            check_rule_scopes(configuration.forbidden, configuration.allowed,
                              configuration.required, document.modules)) {
      return fail(to_error(EvaluationError::invalid_rule(std::move(*refused))));
    }
    lang = build_language_groups(document.modules, document.code ? &*document.code : nullptr);
  }
  // The rule families judge the modules and the code layer as they are before any
  // annotation. They are judged here, on the document's own records lent for the call, rather
  // than on a copy kept until after the annotation: that copy held the whole graph and code layer
  // a second time. Nothing between here and the families' old place can fail, so an error of
  // theirs is still the one the evaluation reports.
  const bool families_present = !configuration.elements.empty() || !configuration.slices.empty() ||
                                !configuration.diagrams.empty();
  std::optional<RuleFamilyFindings> family_findings;
  if (families_present) {
    if (context.families == nullptr) {
      return fail(to_error(EvaluationError::invalid_rule(RuleError{
          RuleError::Message{first_family_rule_name(configuration),
                             "element, slice and diagram rules cannot be evaluated here"}})));
    }
    model::GraphDocument judged;
    judged.modules = std::move(document.modules);
    judged.code = std::move(document.code);
    Result<RuleFamilyFindings> found = context.families->evaluate(judged, configuration);
    document.modules = std::move(judged.modules);
    document.code = std::move(judged.code);
    if (!found.has_value()) {
      return fail(found.error());
    }
    family_findings = std::move(*found);
  }

  const bool any_rule = !configuration.forbidden.empty() || !configuration.allowed.empty() ||
                        !configuration.required.empty();
  const DependentsGates gates{options.skip_analysis_not_in_rules, metrics, options.reaches_present,
                              options.focus.has_value(), options.force_derive_dependents};
  if (!any_rule && configuration.known_violations.empty() && !families_present && !metrics &&
      !options.focus) {
    return evaluate_without_rules(std::move(document), configuration, context, skip, cycle_skip,
                                  gates);
  }

  // The document taken apart; the modules become values.
  std::optional<model::RevisionData> revision_data = std::move(document.revision_data);
  std::optional<model::CodeLayer> code = std::move(document.code);
  // The records stay: the evaluation changes few of their fields, and those alone are read
  // back (unless a focus filter changes the list).
  const bool patch_records = !options.focus.has_value();
  if (patch_records) {
    trim_dependency_lists_parallel(document.modules);
  }
  // The values hold what the passes read and write; the records keep the rest.
  const KeptFields kept = evaluation_fields_of(
      configuration,
      EvaluationFieldGates{!patch_records, metrics, cycle_skip == SkipAnalysis::kNo});
  JsonArray modules;
  // Cycles and dependents.
  std::optional<CycleResults> cycles;
  std::optional<DependentsResults> dependents;
  // The cycle search leaves most cores idle in its serial steps (the numbering of the names, the
  // component search, the gathering of the questions): the dependents are found beside it, and
  // both are written in one pass. The dependents' table is small beside the index and the cycles.
  // The passes read the values' lists, which the records take back with the other keys the
  // evaluation writes: one copy of the lists is held through the passes, not two.
  const char* stage = base::current_stage();
  if (patch_records) {
    // The records stay as they are until the values are read back into them, and name the
    // modules and targets the values do: both are found on them, beside the making of the
    // values, rather than on the values once made.
    base::enter_stage("finding the cycles");
    tbb::parallel_invoke(
        [&] { modules = evaluation_values_parallel(document.modules, kept, metrics); },
        [&] { cycles = compute_dependency_cycles(document.modules, cycle_skip, analysis); },
        [&] { dependents = compute_record_dependents(document.modules, gates, analysis); });
    write_cycles_and_record_dependents(modules, cycles, dependents ? &*dependents : nullptr,
                                       document.modules);
  } else {
    modules = evaluation_values_parallel(document.modules, kept, metrics);
    release_modules_parallel(document.modules);
    base::enter_stage("finding the cycles");
    // Both only read the values.
    tbb::parallel_invoke(
        [&] {
          cycles = compute_dependency_cycles(modules, "source", "resolved", cycle_skip, analysis);
        },
        [&] { dependents = compute_dependents_lists(modules, gates, analysis); });
    write_cycles_and_dependents(modules, cycles, dependents ? &*dependents : nullptr);
  }
  // The values now share what they read of both; the rest is freed on the release thread while
  // the passes below run.
  base::release_in_background(std::move(cycles));
  base::release_in_background(std::move(dependents));
  base::enter_stage(stage);
  // Orphans, reachability, instability, focus.
  mark_orphans(modules, skip, analysis);
  derive_reachability(modules, analysis);
  if (metrics) {
    derive_instability(modules);
  }
  if (options.focus) {
    modules = apply_focus_filter(std::move(modules), *options.focus);
  }
  // Every module and dependency validated against the rules. The prepared rules are made only now,
  // and without folder metrics the analysed rules are read no more: a large rule set holds one of
  // the two at a time.
  if (!metrics) {
    analysis = AnalysisRuleSet{};
  }
  PreparedRuleSet prepared =
      prepare_rule_set(configuration.forbidden, configuration.allowed, configuration.required,
                       configuration.allowed_severity);
  RuleCycles rule_cycles;
  validate_modules_parallel(modules, context.validate, prepared, lang, &rule_cycles);

  // The rules and known violations whose expiry date has passed.
  std::vector<ExpiredItem> expired = collect_expired_rules(configuration, context.today);

  // Known violations lower the entries they cover.
  KnownViolationIndex known =
      build_known_violation_index(configuration.known_violations, context.today, expired);
  apply_known_violations(known, modules, &configured);

  // Folder and project metrics.
  JsonArray folders;
  JsonArray projects;
  if (metrics) {
    auto validator = [&](ValidationMode mode) {
      return [&prepared, mode](const JsonValue& group, const JsonValue& dependency) {
        return validate_against_rules(prepared, group, dependency, mode, LanguageGroups{});
      };
    };
    folders = derive_folders(modules, skip, analysis, validator(ValidationMode::kFolderDependency));
    projects =
        derive_projects(modules, skip, analysis, validator(ValidationMode::kProjectDependency));
  }

  // The analysed and prepared rules are read no more: the liveness check below takes their room.
  analysis = AnalysisRuleSet{};
  prepared = PreparedRuleSet{};

  // Violations and their identity. Without metrics there are no folder or project violations,
  // and a memo of each module's violations can serve the modules whose verdicts stand.
  const bool from_memo = context.violation_memo != nullptr && !metrics;
  JsonArray violations = from_memo ? collect_identified_violations(
                                         modules, configured, *context.violation_memo, &rule_cycles)
                                   : collect_violations(modules, &configured, &rule_cycles);
  const std::size_t module_violations = violations.size();
  for (JsonArray* groups : {&folders, &projects}) {
    JsonArray more =
        collect_folder_violations(*groups, &configured, groups == &folders ? "folder" : "project");
    for (JsonValue& v : more) {
      violations.push_back(std::move(v));
    }
  }
  // The module and dependency violations come sorted; a stable sort leaves such a list as it
  // is, so only folder and project violations make it run again.
  if (violations.size() > 1 && violations.size() > module_violations) {
    sort_violations(violations);
  }
  if (!from_memo) {
    assign_violation_identity(violations, modules, configured);
  }

  // Liveness: how many modules each rule matched, and which rules matched none.
  LivenessOutcome liveness =
      check_rule_liveness(configuration.forbidden, configuration.allowed, configuration.required,
                          modules, lang, violations, liveness_report_of(context));
  std::vector<model::VacuousRule> vacuous = std::move(liveness.vacuous);

  // The rule families' findings (judged above, before the annotation), their violations lowered by
  // the known violations and appended unsorted after the others.
  JsonObject family_rule_set;
  std::vector<std::string> family_warnings;
  if (families_present) {
    RuleFamilyFindings& findings = *family_findings;
    family_warnings = std::move(findings.warnings);
    apply_known_violations_to_violations(known, findings.violations);
    for (JsonValue& v : findings.violations) {
      violations.push_back(std::move(v));
    }
    if (context.liveness) {
      for (model::VacuousRule& r : findings.vacuous) {
        vacuous.push_back(std::move(r));
      }
    }
    Result<JsonValue> entries = context.families->rule_set_entries(configuration);
    if (!entries.has_value()) {
      return fail(entries.error());
    }
    if (entries->is_object()) {
      family_rule_set = entries->take_object();
    }
  }

  // The summary: what was cruised, the counts of each severity and the rest of its fields.
  JsonObject counts = count_severities(violations);
  model::Summary summary;
  summary.total_cruised = modules.size();
  // Counted on the pool: each module's value is one look-up in memory no cache holds.
  std::atomic<std::uint64_t> dependencies = 0;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, modules.size(), 1024),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      std::uint64_t part = 0;
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        const JsonArray* deps = json_array_property(modules[i], "dependencies");
                        part += deps != nullptr ? deps->size() : 0;
                      }
                      dependencies.fetch_add(part, std::memory_order_relaxed);
                    });
  summary.total_dependencies_cruised = dependencies.load();
  // The violations and the modules go back to records side by side (the patch below): neither reads
  // the other, and both wait on the allocator more than on the cores. A violation that does not
  // convert is still reported before a module.
  std::optional<Result<std::vector<model::Violation>>> typed;
  std::optional<Status> patched;
  std::optional<Result<std::vector<model::Module>>> typed_modules;
  tbb::parallel_invoke(
      [&] {
        typed = records_from_values_parallel<model::Violation>(std::move(violations),
                                                               rules_violation_from_value);
      },
      [&] {
        if (patch_records) {
          patched = patch_modules_from_values_parallel(document.modules, std::move(modules), kept);
        } else {
          typed_modules = modules_from_values_parallel(std::move(modules));
        }
      });
  if (!typed->has_value()) {
    return fail(to_error(EvaluationError::invalid_document(typed->error().message)));
  }
  summary.violations = std::move(**typed);
  fill_summary(summary, counts, std::move(family_rule_set), configuration, context, vacuous,
               expired);

  // The values written back into typed records.
  EvaluationOutcome outcome;
  if (patch_records) {
    if (!patched->has_value()) {
      return fail(to_error(EvaluationError::invalid_document(patched->error().message)));
    }
    outcome.document.modules = std::move(document.modules);
  } else {
    if (!typed_modules->has_value()) {
      return fail(to_error(EvaluationError::invalid_document(typed_modules->error().message)));
    }
    outcome.document.modules = std::move(**typed_modules);
  }
  if (metrics) {
    Result<std::vector<model::Folder>> f = rules_collect_folders_from_values(std::vector<JsonValue>(
        std::make_move_iterator(folders.begin()), std::make_move_iterator(folders.end())));
    if (!f.has_value()) {
      return fail(to_error(EvaluationError::invalid_document(f.error().message)));
    }
    outcome.document.folders = std::move(*f);
    if (!projects.empty()) {
      Result<std::vector<model::Folder>> p =
          rules_collect_folders_from_values(std::vector<JsonValue>(
              std::make_move_iterator(projects.begin()), std::make_move_iterator(projects.end())));
      if (!p.has_value()) {
        return fail(to_error(EvaluationError::invalid_document(p.error().message)));
      }
      outcome.document.projects = std::move(*p);
    }
  }
  outcome.document.summary = std::move(summary);
  outcome.document.revision_data = std::move(revision_data);
  outcome.document.code = std::move(code);
  outcome.vacuous = std::move(vacuous);
  outcome.rule_liveness = std::move(liveness.rules);
  outcome.expired = std::move(expired);
  outcome.unmatched_known = unmatched_known_violations(known);
  outcome.warnings = combination_cap_warnings(configuration);
  for (std::string& w : family_warnings) {
    outcome.warnings.push_back(std::move(w));
  }
  return outcome;
}

}  // namespace aw::rules
