// The pattern-key checks: every pattern of every dependency rule is compiled once while the
// configuration is built, so that a pattern the engine cannot run is refused at load time with
// its rule and key. A pattern voduvovuru-zarevad's unsafe-pattern check refuses (nested
// quantifiers) still runs here, but is a compatibility finding; and a .NET-only rule that names
// `type-only`, which no .NET edge carries, is a finding too.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "config/configuration.h"
#include "config/graph_filter.h"
#include "config/rule.h"

namespace aw::config {

// One pattern of a rule with the label of the key that holds it ("from.path").
using PatternKey = std::pair<std::string, std::string>;

// The patterns of a rule in a fixed key order: the path keys of `from` and `to`, the scope keys,
// `viaNot`, `viaSomeNot`, the object forms of `via` and `viaOnly`, `module`, then `graph`.
// A list of patterns yields one pair per pattern.
std::vector<PatternKey> list_rule_pattern_keys(const Rule& rule);

// The patterns of a graph filter: each `ignore` entry's `from` then `to`, `modulesNot`,
// `chainsThrough`, each `redirect` entry's `to`.
std::vector<PatternKey> list_graph_filter_pattern_keys(const GraphFilter& filter);

// The finding for a rule limited to .NET on one side that names `type-only`, or none.
std::optional<std::string> check_type_only_on_dotnet(const Rule& rule);

// Compiles every pattern of the rule lists; a pattern that does not compile fails "rule `{}`,
// {}: {}" (rule, label, the pattern's error). Returns the findings in rule and key order; under
// `--strict-compat` the first nested-quantifier finding is the build's error instead.
Result<std::vector<CompatFinding>> check_pattern_keys(const std::vector<Rule>& forbidden,
                                                      const std::vector<Rule>& allowed,
                                                      const std::vector<Rule>& required,
                                                      const BuildContext& context);

}  // namespace aw::config
