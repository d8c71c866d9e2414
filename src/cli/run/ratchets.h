// Ratchets: rules that count the edges between two sides instead of forbidding them, each
// against the ceiling of its budget file, which may only fall.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "cli/run_context.h"
#include "config/configuration.h"
#include "model/graph_document.h"
#include "model/summary.h"

namespace aw::cli::run {

// The ceiling of a budget file { "ceiling": n }; a path not beginning with "/" is taken from the
// context's working directory. Fails with "the budget {} cannot be read: {}" or
// "the budget {} is not { \"ceiling\": n }: {}".
// A budget a configuration names comes from inside the repository (kInside): a link that
// brings one from outside is not read. One the user names is read as it is (kAsNamed).
enum class BudgetOrigin : std::uint8_t { kInside, kAsNamed };
Result<std::uint64_t> read_budget_file(const RunContext& context,
                                       const std::string& budget,
                                       BudgetOrigin origin = BudgetOrigin::kInside);

struct RatchetEvaluation {
  std::vector<model::RatchetResult> results;  // one per ratchet, in configuration order
  std::vector<model::VacuousRule> vacuous;    // side "from", no severity
};

// The number of edges of the graph from a module that the ratchet's `from` selects along a
// dependency that its `to` selects.
std::uint64_t count_ratchet_edges(const model::GraphDocument& graph,
                                  const config::Ratchet& ratchet);

// Counts every ratchet of the configuration and reads its budget; with `liveness` also lists
// the ratchets (not excused by allowEmpty) whose `from` matches no module. Never fails.
RatchetEvaluation evaluate_ratchets(const RunContext& context,
                                    const config::Configuration& configuration,
                                    const model::GraphDocument& graph,
                                    bool liveness);

// The error lines of unreadable budgets and exceeded ceilings, then the vacuous-ratchet lines
// ("error" when `strict`, else "warning"); possibly empty.
std::string write_ratchet_lines(const config::Configuration& configuration,
                                const std::vector<model::RatchetResult>& results,
                                const std::vector<model::VacuousRule>& vacuous,
                                bool strict);

// The number of exceeded results and whether any has no budget.
std::pair<std::uint64_t, bool> tally_ratchets(
    const std::optional<std::vector<model::RatchetResult>>& results);

}  // namespace aw::cli::run
