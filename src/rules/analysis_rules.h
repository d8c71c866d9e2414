// What graph analysis reads of the rule set: per rule, whether its restrictions set the keys
// that switch passes on, its from-side, module and to-side path patterns, its reachability
// setting and its graph filter. The evaluation fills these from the configuration's rules.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/graph_filter.h"
#include "config/rule.h"
#include "model/box.h"
#include "rules/graph/indexed.h"

namespace aw::rules {

struct AnalysisRule {
  std::optional<std::string> name;
  // from: whether any key is set, its joined patterns, whether `orphan` is set.
  bool from_sets_any_key = false;
  std::optional<std::string> from_path;
  std::optional<std::string> from_path_not;
  bool from_sets_orphan = false;
  // module: present, its joined patterns, whether a number-of-dependents bound is set.
  bool has_module = false;
  // Seldom set, so held out of line.
  model::Box<std::string> module_path;
  model::Box<std::string> module_path_not;
  bool module_sets_dependents_bound = false;
  // to: joined patterns, `reachable` (absent, true or false), whether `circular` is set.
  std::optional<std::string> to_path;
  std::optional<std::string> to_path_not;
  std::optional<bool> to_reachable;
  bool to_sets_circular = false;
  // The graph filter: its compact JSON text (equal filters, equal texts) and its compiled form.
  model::Box<std::string> graph_key;
  std::shared_ptr<const GraphIndexFilter> graph_filter;
};

struct AnalysisRuleSet {
  std::vector<AnalysisRule> forbidden;
  std::vector<AnalysisRule> allowed;
  std::vector<AnalysisRule> required;
};

// What analysis reads of one configured rule; the graph filter is compiled here.
AnalysisRule analysis_rule_of(const config::Rule& rule);
AnalysisRuleSet analysis_rule_set_of(const std::vector<config::Rule>& forbidden,
                                     const std::vector<config::Rule>& allowed,
                                     const std::vector<config::Rule>& required);

// A rule's graph filter as the filtered index applies it: its edge test (redirect into the
// depending module itself, modulesNot on either end, dependencyTypesNot, ignore pairs), its
// redirects and its chain limit. Patterns come from the pattern cache.
GraphIndexFilter make_graph_index_filter(const config::GraphFilter& filter);

}  // namespace aw::rules
