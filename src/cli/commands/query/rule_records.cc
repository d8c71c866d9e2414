// The dependency rule list, the evaluated graph of the rule commands and the rule record.
#include "cli/commands/query/rule_records.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/background_release.h"
#include "cli/cache/warm_graph.h"
#include "cli/commands/rule_catalogue.h"
#include "cli/progress.h"
#include "cli/run/evaluation.h"
#include "cli/run/reporting.h"
#include "cli/run/saved_result.h"
#include "model/json_writer.h"
#include "model/record_codec.h"

namespace aw::cli {
namespace {

using model::JsonObject;
using model::JsonValue;

// Required is returned after the switch, so that each path returns a value. With no default label,
// a compiler can still warn when a new family is not handled.
config::WrittenRule::List list_of(RuleFamily family) {
  switch (family) {
    case RuleFamily::kForbidden:
      return config::WrittenRule::List::kForbidden;
    case RuleFamily::kAllowed:
      return config::WrittenRule::List::kAllowed;
    case RuleFamily::kRequired:
      break;
  }
  return config::WrittenRule::List::kRequired;
}

// An absent text becomes null and its key stays, so records have the same keys whatever a rule
// sets. An empty string stays a string.
JsonValue optional_text(const std::optional<std::string>& text) {
  return text ? JsonValue(*text) : JsonValue(nullptr);
}

// The member pointer selects which counter to read. Null means that nothing was evaluated, while 0
// means that the rule was evaluated and matched nothing.
JsonValue optional_count(const RuleStatistics* statistics, std::uint64_t RuleStatistics::*count) {
  return statistics != nullptr ? JsonValue(statistics->*count) : JsonValue(nullptr);
}

}  // namespace

// Walks the normalised rules, which decide how many entries there are and in what order, and swaps
// in the written form of each where one was kept. The entries hold pointers into the
// configuration's vectors, so it must outlive them and those vectors must not change meanwhile.
std::vector<DependencyRuleEntry> list_dependency_rules(const config::Configuration& configuration) {
  std::vector<DependencyRuleEntry> out;
  out.reserve(configuration.forbidden.size() + configuration.allowed.size() +
              configuration.required.size());
  // Must be sorted by list, and by position within a list: the binary search and the forward-only
  // cursor below both depend on it.
  const std::vector<config::WrittenRule>& written = configuration.written_rules;
  auto add = [&](RuleFamily family, const std::vector<config::Rule>& rules) {
    const config::WrittenRule::List list = list_of(family);
    // First written rule of this family, or the place where one would stand; the list check in the
    // loop then keeps the cursor from taking another family's rule.
    auto next = std::lower_bound(
        written.begin(), written.end(), list,
        [](const config::WrittenRule& w, config::WrittenRule::List l) { return w.list < l; });
    for (std::size_t i = 0; i < rules.size(); ++i) {
      while (next != written.end() && next->list == list && next->position < i) {
        ++next;
      }
      // With three rules and written forms at positions 0 and 2, rule 0 takes its written form,
      // rule 1 finds the cursor already at position 2 and falls back to its normalised form, and
      // rule 2 takes the written form again.
      const bool kept = next != written.end() && next->list == list && next->position == i;
      out.push_back(DependencyRuleEntry{family, kept ? &next->rule : &rules[i],
                                        family == RuleFamily::kAllowed ? i : 0});
    }
  };
  // These calls fix the order of the list. run_rules_command pairs entries with statistics by
  // index, so changing the order would attach counts to the wrong rules.
  add(RuleFamily::kForbidden, configuration.forbidden);
  add(RuleFamily::kAllowed, configuration.allowed);
  add(RuleFamily::kRequired, configuration.required);
  return out;
}

std::vector<ArchitectureRuleEntry> list_architecture_rules(
    const config::Configuration& configuration) {
  // The catalogue reads each family's rules into sentences; its entries of a family come in the
  // family's configured order.
  const std::vector<CatalogueEntry> catalogue = group_rules_by_family(configuration);
  std::vector<ArchitectureRuleEntry> out;
  auto add = [&](std::string_view family, const std::vector<config::ArchitectureRule>& rules) {
    std::size_t i = 0;
    for (const CatalogueEntry& entry : catalogue) {
      // The nth catalogue entry of a family belongs to its nth rule. The size check stops the
      // pairing when the rules run out, so rules[i] stays within bounds.
      if (entry.family != family || i == rules.size()) {
        continue;
      }
      // The family view refers to a string literal from the calls below and so stays valid; the
      // rule pointer lasts only as long as the configuration.
      out.push_back(ArchitectureRuleEntry{family, &rules[i], entry.sentence});
      ++i;
    }
  };
  add("elements", configuration.elements);
  add("slices", configuration.slices);
  add("diagrams", configuration.diagrams);
  return out;
}

// Matches by rule name alone. The pointers lead into the document's summary, so the document must
// outlive the result and its violations must stay in place.
std::vector<const model::Violation*> architecture_rule_violations(
    const model::GraphDocument& document, const ArchitectureRuleEntry& entry) {
  std::vector<const model::Violation*> out;
  for (const model::Violation& v : document.summary.violations) {
    if (v.rule.name == entry.rule->name) {
      out.push_back(&v);
    }
  }
  return out;
}

// Writes the same keys in the same order as rule_record_to_json, with null where an element, slice
// or diagram rule has no such value. This lets the rules command read both kinds of record with
// one piece of code.
model::JsonObject architecture_rule_record_to_json(const ArchitectureRuleEntry& entry,
                                                   std::optional<std::uint64_t> violations) {
  const config::RuleMetadata& metadata = entry.rule->metadata;
  JsonObject record;
  record.append_new("name", JsonValue(entry.rule->name));
  record.append_new("family", JsonValue(entry.family));
  record.append_new("severity", JsonValue(model::word_of(metadata.severity)));
  record.append_new("comment", optional_text(metadata.comment));
  record.append_new("fix", optional_text(metadata.fix));
  record.append_new("since", optional_text(metadata.since));
  record.append_new("deprecated", optional_text(metadata.deprecated));
  record.append_new("replacedBy", optional_text(metadata.replaced_by));
  record.append_new("from", JsonValue(nullptr));
  record.append_new("to", JsonValue(nullptr));
  record.append_new("module", JsonValue(nullptr));
  // Read from the rule's own JSON value and copied into the record, which therefore does not
  // depend on the configuration afterwards.
  const JsonValue* select = entry.rule->value.find("select");
  record.append_new("select", select != nullptr ? *select : JsonValue(nullptr));
  record.append_new("fromMatches", JsonValue(nullptr));
  record.append_new("toMatches", JsonValue(nullptr));
  record.append_new("violations", violations ? JsonValue(*violations) : JsonValue(nullptr));
  return record;
}

std::string rule_display_name(const config::Rule& rule) {
  return std::string(rule.display_name());
}

// Positions start at 0, so the second allowed entry is "allowed[1]".
std::string allowed_entry_name(std::size_t position) {
  return fmt::format("allowed[{}]", position);
}

std::string_view shown_severity(const config::Rule& rule) {
  return model::word_of(rule.severity.value_or(model::Severity::kWarn));
}

// The graph may be evaluated early, inside the callback, while its key is still being checked. A
// confirmed early result is returned at once; otherwise it is discarded and the document that was
// finally loaded is evaluated. Failures come back as finished output, so a caller must test which
// alternative it holds.
std::variant<EvaluatedGraph, CommandOutput> load_evaluated_graph(
    const RunContext& context,
    const run::EffectiveConfiguration& configuration,
    const GraphArgs& graph_args) {
  // Both roads go through this lambda, so they share the same options and error text. It takes the
  // document by value because the evaluation consumes it.
  auto evaluate =
      [&](model::GraphDocument document) -> std::variant<EvaluatedGraph, CommandOutput> {
    StageRecorder log(ProgressMode::kNone);
    // With liveness on, the summary lists the rules whose from side matches nothing.
    run::RunOptions options;
    options.liveness = true;
    run::RunResult<run::EvaluatedResult> evaluated =
        run::run_evaluation(context, configuration, std::move(document), options, log);
    if (!evaluated.has_value()) {
      return CommandOutput{
          {}, fmt::format("archwarden: {}\n", run::display_run_error(*evaluated.error)), 2};
    }
    run::TakenGraph taken = run::take_graph_document(std::move(*evaluated.value));
    return EvaluatedGraph{std::move(taken.document), std::move(taken.rule_statistics)};
  };
  // A kept graph is evaluated while its key is checked; that evaluation answers only when the
  // check confirms the graph.
  std::optional<std::variant<EvaluatedGraph, CommandOutput>> ahead;
  // Held to the end of the evaluation, which runs while a fresh warm graph is stored.
  cache::QueryWarmGraph warm = cache::load_query_warm_graph(
      context, configuration, graph_args.graph, graph_args.paths,
      cache::evaluation_parts(configuration.config),
      [&](model::GraphDocument document) { ahead = evaluate(std::move(document)); });
  // The extraction's warnings tell what the graph leaves out, whichever road it came by.
  const std::string warned = run::extraction_warning_lines(warm.graph.warnings);
  // Both tests are needed: the flag says that the early work counts, and the optional holds a
  // value only if the callback ran.
  if (warm.worked_ahead && ahead) {
    // An early evaluation that failed holds finished output instead of a graph; there is nothing
    // to label, and it is returned as it is.
    if (auto* graph = std::get_if<EvaluatedGraph>(&*ahead)) {
      graph->stale_build = warm.graph.stale_build;
      graph->warnings = warned;
    }
    // The move matters: returning the optional's contents without it would copy the whole graph.
    return std::move(*ahead);
  }
  // A guess worked on in vain holds a whole evaluated graph: handed over rather than freed on
  // the way to the answer.
  if (ahead) {
    base::dispose(std::move(*ahead));
    // Moving from the contents leaves the optional engaged, so it is emptied explicitly.
    ahead.reset();
  }
  run::SavedGraph& graph = warm.graph;
  // Loading failures keep the exit code chosen by the loader, unlike evaluation failures, which
  // exit with 2.
  if (!graph.document) {
    return CommandOutput{{}, fmt::format("archwarden: {}\n", graph.error), warm.exit_code};
  }
  std::variant<EvaluatedGraph, CommandOutput> evaluated = evaluate(std::move(*graph.document));
  // The lambda sees only the document, so the stale mark and the warnings are added here, as on
  // the early road.
  if (auto* done = std::get_if<EvaluatedGraph>(&evaluated)) {
    done->stale_build = graph.stale_build;
    done->warnings = warned;
  }
  return evaluated;
}

std::string stale_build_warning(const EvaluatedGraph& graph) {
  return graph.stale_build ? fmt::format("warning: {}\n", run::kStaleBuildQueryText)
                           : std::string();
}

// The statistics must belong to the same rule as the entry; nothing here checks that.
model::JsonObject rule_record_to_json(const DependencyRuleEntry& entry,
                                      const RuleStatistics* statistics) {
  const config::Rule& rule = *entry.rule;
  JsonObject record;
  // For an allowed entry the two names can differ: "own" as written, "allowed[1]" as evaluated.
  record.append_new("name",
                    JsonValue(statistics != nullptr ? statistics->name : rule_display_name(rule)));
  record.append_new("family", JsonValue(rule_family_word(entry.family)));
  record.append_new("severity", entry.family == RuleFamily::kAllowed
                                    ? JsonValue(nullptr)
                                    : JsonValue(shown_severity(rule)));
  record.append_new("comment", optional_text(rule.comment.to_optional()));
  record.append_new("fix", optional_text(rule.fix.to_optional()));
  record.append_new("since", optional_text(rule.since.to_optional()));
  record.append_new("deprecated", optional_text(rule.deprecated.to_optional()));
  record.append_new("replacedBy", optional_text(rule.replaced_by.to_optional()));
  record.append_new("from", model::to_json_value(rule.from));
  record.append_new("to", model::to_json_value(rule.to));
  // An absent module is null, whereas an unrestricted from or to is written as an empty object.
  record.append_new("module",
                    rule.module ? model::to_json_value(*rule.module) : JsonValue(nullptr));
  record.append_new("select", JsonValue(nullptr));
  record.append_new("fromMatches", optional_count(statistics, &RuleStatistics::from_matches));
  record.append_new("toMatches", optional_count(statistics, &RuleStatistics::to_matches));
  record.append_new("violations", optional_count(statistics, &RuleStatistics::violations));
  return record;
}

std::string pretty_json_line(const model::JsonValue& value) {
  Result<std::string> text = model::write_json_value(value, model::JsonStyle::kPretty);
  // If the value cannot be written, an empty object takes its place, so the output still parses as
  // JSON.
  return (text.has_value() ? *text : std::string("{}")) + "\n";
}

}  // namespace aw::cli
