// The single entry of the rule engine: a module graph and a configuration in, the evaluated
// graph with its annotations, folder and project metrics and a new summary out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "config/configuration.h"
#include "config/option_values.h"
#include "model/code_layer.h"
#include "model/graph_document.h"
#include "model/record_leaves.h"
#include "model/summary.h"
#include "rules/graph/view.h"
#include "rules/liveness.h"
#include "rules/rule_error.h"
#include "rules/value_bridge.h"

namespace aw::rules {

// What the caller hands in besides document and configuration; read only.
class RuleFamilies;
struct ViolationMemo;

struct EvaluationContext {
  std::vector<std::string> args;
  JsonObject options;
  model::CalendarDate today;
  bool liveness = false;
  bool validate = true;
  bool metrics = false;
  // Set when nothing that reads the result looks at a dependency's `circular` or `cycle` (the
  // report shows violations only, and no cache keeps the document): the cycle search is then
  // left out unless a rule reads cycles, and every dependency is marked not circular.
  bool cycles_unread = false;
  // Set when nothing reads `EvaluationOutcome::rule_liveness` (no cache or history keeps it):
  // without `liveness` the rules' match counts are then left out and the list comes back empty.
  bool rule_counts_unread = false;
  // The element, slice and diagram rule passes; needed only when the configuration has such
  // rules (without them such a configuration fails with a rule error).
  const RuleFamilies* families = nullptr;
  // Kept by a caller that evaluates one graph again after small changes, for the next
  // evaluation: each module's violations are collected again only when its judged value
  // changed. Read and written by the evaluation; unused when metrics are on.
  ViolationMemo* violation_memo = nullptr;
};

// An expired rule or known violation: its name, kind ("rule" or "knownViolation") and date.
struct ExpiredItem {
  std::string name;
  std::string kind;
  model::CalendarDate expires;
};

struct EvaluationOutcome {
  model::GraphDocument document;
  std::vector<model::VacuousRule> vacuous;
  std::vector<RuleLiveness> rule_liveness;
  std::vector<ExpiredItem> expired;
  std::vector<std::size_t> unmatched_known;
  // One warning per rule whose backreference pattern left some path unchecked.
  std::vector<std::string> warnings;
};

// What the element, slice and diagram rule passes find: violation values with their `id`, `fix`,
// `decision` and `comment` set, and the rules of theirs that check nothing.
struct RuleFamilyFindings {
  JsonArray violations;
  std::vector<model::VacuousRule> vacuous;
  std::vector<std::string> warnings;  // told once each, after the evaluation's own
};

// The element, slice and diagram rule passes as the evaluation calls them (at most once per
// evaluation, on the calling thread).
class RuleFamilies {
 public:
  virtual ~RuleFamilies() = default;
  // Judges the modules and code layer of `unannotated` (a copy taken before any annotation; its
  // other parts are empty). A rule that cannot be evaluated fails with the rule error's text
  // (kConfig), which the evaluation hands on unchanged.
  virtual Result<RuleFamilyFindings> evaluate(const model::GraphDocument& unannotated,
                                              const config::Configuration& configuration) const = 0;
  // An object whose `elements`, `slices` and `diagrams` entries join the summary's
  // `ruleSetUsed`; any other value adds nothing.
  virtual Result<JsonValue> rule_set_entries(const config::Configuration& configuration) const = 0;
};

// The options of the configuration that switch passes on (only an explicit true counts).
struct EvaluationOptions {
  bool skip_analysis_not_in_rules = false;
  bool force_derive_dependents = false;
  bool metrics = false;
  bool reaches_present = false;
  std::optional<config::PathDepthFilter> focus;  // only when it has a path
};
EvaluationOptions evaluation_options_of(const config::Options& options);

// Evaluates the document, which is taken over. Fails with the text of an `EvaluationError`
// (kConfig for a rule error; the message of the first module, violation or folder, by list
// position, that does not convert back into its record otherwise).
Result<EvaluationOutcome> evaluate_graph(model::GraphDocument document,
                                         const config::Configuration& configuration,
                                         const EvaluationContext& context);

// Brings an evaluated document back to its unevaluated state, in place.
void clear_evaluation_results(model::GraphDocument& document);

// Rules or rule set need metrics: a forbidden or allowed rule sets `to.moreUnstable` or has
// the scope folder or project.
bool rules_need_metrics(const config::Configuration& configuration);

// The conversions of the pipeline's entry and exit, on the shared pool, in list order. A
// failing conversion reports the failure of the lowest module index, whatever the scheduling.
JsonArray modules_to_values_parallel(const std::vector<model::Module>& modules);
Result<std::vector<model::Module>> modules_from_values_parallel(JsonArray values);
// The same for values that modules_to_values_parallel made from these records and that only the
// evaluation changed since: each record takes the keys the evaluation writes from its value, and
// a value of another shape is read whole. The result and the first failure are those of
// modules_from_values_parallel. Values made with `kept` fields alone (every key the evaluation
// writes among them) give the same: a value of another shape is first made whole from its
// record.
Status patch_modules_from_values_parallel(std::vector<model::Module>& records,
                                          JsonArray values,
                                          const KeptFields& kept = {});

}  // namespace aw::rules
