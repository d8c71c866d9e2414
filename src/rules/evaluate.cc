#include "rules/evaluate.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "rules/analysis_rules.h"
#include "rules/derive.h"
#include "rules/folders.h"
#include "rules/known.h"
#include "rules/order.h"
#include "rules/report_filters.h"
#include "rules/report_view.h"
#include "rules/summarize.h"
#include "rules/validate.h"
#include "rules/value_bridge.h"

namespace aw::rules {

namespace {

bool date_before(const model::CalendarDate& a, const model::CalendarDate& b) {
  if (a.year != b.year) {
    return a.year < b.year;
  }
  if (a.month != b.month) {
    return a.month < b.month;
  }
  return a.day < b.day;
}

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

std::string invalid_document_message(std::string_view reader_message) {
  return "the annotated graph is not a valid document: " + std::string(reader_message);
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

Result<std::vector<model::Module>> modules_from_values_parallel(JsonArray values) {
  std::vector<std::optional<model::Module>> out(values.size());
  // The lowest failing index wins, so the message never depends on the scheduling; workers
  // skip the modules after a failure already recorded.
  std::atomic<std::size_t> first_failure{values.size()};
  std::mutex failure_lock;
  std::optional<Error> failure;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, values.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        if (i > first_failure.load(std::memory_order_relaxed)) {
                          return;
                        }
                        Result<model::Module> m = rules_module_from_value(std::move(values[i]));
                        if (m.has_value()) {
                          out[i] = std::move(*m);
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
  std::vector<model::Module> modules;
  modules.reserve(out.size());
  for (std::optional<model::Module>& m : out) {
    modules.push_back(std::move(*m));
  }
  return modules;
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

Result<EvaluationOutcome> evaluate_graph(model::GraphDocument document,
                                         const config::Configuration& configuration,
                                         const EvaluationContext& context) {
  // 1. Gates.
  const EvaluationOptions options = evaluation_options_of(configuration.options);
  const bool metrics = context.metrics || rules_need_metrics(configuration);
  const AnalysisRuleSet analysis =
      analysis_rule_set_of(configuration.forbidden, configuration.allowed, configuration.required);
  const PreparedRuleSet prepared =
      prepare_rule_set(configuration.forbidden, configuration.allowed, configuration.required,
                       configuration.allowed_severity);
  const ConfiguredRules configured{configuration.forbidden, configuration.allowed,
                                   configuration.required};
  const SkipAnalysis skip =
      options.skip_analysis_not_in_rules ? SkipAnalysis::kYes : SkipAnalysis::kNo;
  LanguageGroups lang;
  // 2. Scope checks and language groups, only for rule sets with cross-language keys.
  if (uses_language_scope_keys(configuration.forbidden, configuration.allowed,
                               configuration.required)) {
    if (std::optional<std::string> refused =
            check_rule_scopes(configuration.forbidden, configuration.allowed,
                              configuration.required, document.modules)) {
      return fail(std::move(*refused));
    }
    lang = build_language_groups(document.modules, document.code ? &*document.code : nullptr);
  }

  // 4, 5. The document taken apart; the modules become values.
  std::optional<model::RevisionData> revision_data = std::move(document.revision_data);
  std::optional<model::CodeLayer> code = std::move(document.code);
  JsonArray modules = modules_to_values_parallel(document.modules);
  document.modules.clear();

  // 6-8. Cycles and dependents.
  std::optional<CycleResults> cycles;
  std::optional<DependentsResults> dependents;
  const DependentsGates gates{options.skip_analysis_not_in_rules, metrics, options.reaches_present,
                              options.focus.has_value(), options.force_derive_dependents};
  tbb::parallel_invoke(
      [&] { cycles = compute_dependency_cycles(modules, "source", "resolved", skip, analysis); },
      [&] { dependents = compute_dependents_lists(modules, gates, analysis); });
  write_dependency_cycles(modules, cycles);
  if (dependents) {
    write_dependents_lists(modules, *dependents);
  }
  // 9-12. Orphans, reachability, instability, focus.
  mark_orphans(modules, skip, analysis);
  derive_reachability(modules, analysis);
  if (metrics) {
    derive_instability(modules);
  }
  if (options.focus) {
    modules = apply_focus_filter(std::move(modules), *options.focus);
  }
  // 13. Validation.
  validate_modules_parallel(modules, context.validate, prepared, lang);

  // 14. Expired rules.
  std::vector<ExpiredItem> expired;
  for (const std::vector<config::Rule>* list :
       {&configuration.forbidden, &configuration.allowed, &configuration.required}) {
    for (const config::Rule& r : *list) {
      if (r.expires && date_before(*r.expires, context.today)) {
        expired.push_back({std::string(r.display_name()), "rule", *r.expires});
      }
    }
  }

  // 15. Known violations lower the entries they cover.
  KnownViolationIndex known =
      build_known_violation_index(configuration.known_violations, context.today, expired);
  apply_known_violations(known, modules, &configured);

  // 16. Folder and project metrics.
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

  // 17. Violations and their identity.
  JsonArray violations = collect_violations(modules, &configured);
  for (JsonArray* groups : {&folders, &projects}) {
    JsonArray more =
        collect_folder_violations(*groups, &configured, groups == &folders ? "folder" : "project");
    for (JsonValue& v : more) {
      violations.push_back(std::move(v));
    }
  }
  if (violations.size() > 1) {
    sort_violations(violations);
  }
  assign_violation_identity(violations, modules, configured);

  // 21, 23-26. The summary.
  JsonObject counts = count_severities(violations);
  model::Summary summary;
  Result<std::vector<model::Violation>> typed =
      rules_collect_violations_from_values(std::vector<JsonValue>(
          std::make_move_iterator(violations.begin()), std::make_move_iterator(violations.end())));
  if (!typed.has_value()) {
    return fail(invalid_document_message(typed.error().message));
  }
  summary.violations = std::move(*typed);
  summary.error = unsigned_count(counts, "error");
  summary.warn = unsigned_count(counts, "warn");
  summary.info = unsigned_count(counts, "info");
  summary.ignore = unsigned_count(counts, "ignore");
  summary.total_cruised = modules.size();
  std::uint64_t dependencies = 0;
  for (const JsonValue& m : modules) {
    if (const JsonArray* deps = json_array_property(m, "dependencies")) {
      dependencies += deps->size();
    }
  }
  summary.total_dependencies_cruised = dependencies;
  JsonObject rule_set_used =
      summarize_rule_set(configuration.forbidden, configuration.allowed, configuration.required,
                         configuration.allowed_severity);
  if (!rule_set_used.empty()) {
    summary.rule_set_used = std::move(rule_set_used);
  }
  summary.options_used = summarize_options(context.options, context.args);
  if (!expired.empty()) {
    std::vector<model::ExpiredEntry> entries;
    for (const ExpiredItem& e : expired) {
      entries.push_back({e.name, model::calendar_date_text(e.expires), e.kind});
    }
    summary.expired = std::move(entries);
  }

  // 27. Back to typed records.
  EvaluationOutcome outcome;
  Result<std::vector<model::Module>> typed_modules =
      modules_from_values_parallel(std::move(modules));
  if (!typed_modules.has_value()) {
    return fail(invalid_document_message(typed_modules.error().message));
  }
  outcome.document.modules = std::move(*typed_modules);
  if (metrics) {
    Result<std::vector<model::Folder>> f = rules_collect_folders_from_values(std::vector<JsonValue>(
        std::make_move_iterator(folders.begin()), std::make_move_iterator(folders.end())));
    if (!f.has_value()) {
      return fail(invalid_document_message(f.error().message));
    }
    outcome.document.folders = std::move(*f);
    if (!projects.empty()) {
      Result<std::vector<model::Folder>> p =
          rules_collect_folders_from_values(std::vector<JsonValue>(
              std::make_move_iterator(projects.begin()), std::make_move_iterator(projects.end())));
      if (!p.has_value()) {
        return fail(invalid_document_message(p.error().message));
      }
      outcome.document.projects = std::move(*p);
    }
  }
  outcome.document.summary = std::move(summary);
  outcome.document.revision_data = std::move(revision_data);
  outcome.document.code = std::move(code);
  outcome.expired = std::move(expired);
  outcome.unmatched_known = unmatched_known_violations(known);
  return outcome;
}

}  // namespace aw::rules
