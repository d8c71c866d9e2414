// Configured rules to what graph analysis reads of them.
#include "rules/analysis_rules.h"

#include "model/json_writer.h"
#include "model/path_text.h"
#include "model/vocabulary.h"
#include "rules/bridge_rules.h"
#include "rules/validate.h"

namespace aw::rules {
namespace {

// Reduces configured rules to the flat records that graph analysis takes, keeping their order
// within the forbidden, allowed and required lists. Pattern lists become single texts through
// joined, where an unset list and one that joins to an empty text both end up as nothing. A rule
// with its own graph filter also gets a key text and a ready index filter, whose edge test and
// redirects run on a compiled form shared by both closures.
template <class Holder>  // an optional or a box
std::optional<std::string> joined(const Holder& patterns) {
  if (!patterns) {
    return std::nullopt;
  }
  std::string text = model::join_patterns(*patterns);
  if (text.empty()) {
    return std::nullopt;
  }
  return text;
}

// A pattern of a graph filter: unset, or set with its compiled form (nullptr when refused).
struct OptionalPattern {
  bool set = false;
  PatternHandle pattern;
  bool matches(std::string_view text) const {
    return pattern != nullptr && pattern->is_match(text);
  }
};

// Keeps "no pattern" apart from "a pattern that was refused": the first returns with set false,
// the second with set true and a null handle. make_graph_index_filter needs that difference.
OptionalPattern compile_optional_pattern(const std::optional<model::Patterns>& patterns) {
  std::optional<std::string> text = joined(patterns);
  if (!text) {
    return {};
  }
  return {true, get_cached_pattern(*text)};
}

}  // namespace

GraphIndexFilter make_graph_index_filter(const config::GraphFilter& filter) {
  // The edge test and the redirects are rule matching's own, so a filtered index leaves out
  // exactly the edges that a rule's graph filter refuses.
  auto compiled = std::make_shared<const CompiledGraphFilter>(compile_graph_filter(filter));
  GraphIndexFilter out;
  // Each closure holds the shared pointer by value, so the compiled filter lives as long as the
  // last copy of either closure.
  out.is_edge_ignored = [compiled](std::string_view from, const JsonValue& dep) {
    return is_edge_ignored(*compiled, from, dep);
  };
  out.redirect = [compiled](std::string_view target) {
    for (const auto& [to, into] : compiled->redirect) {
      // The two tests differ: the first skips an entry without a pattern, the second one whose
      // handle is null. The first match wins and its replacement is returned whole, without being
      // tested against the other redirects.
      if (to && *to && (*to)->is_match(target)) {
        return into;
      }
    }
    return std::string(target);
  };
  OptionalPattern chains = compile_optional_pattern(filter.chains_through);
  if (!chains.set) {
    out.chains_through_state = GraphIndexFilter::ChainsThrough::kUnset;
  } else if (chains.pattern == nullptr) {
    // A refused pattern is reported as its own state and not as kUnset, so the reader of the
    // filter can tell it from a filter that names no chains. The handle is filled in only for
    // kPattern.
    out.chains_through_state = GraphIndexFilter::ChainsThrough::kRefused;
  } else {
    out.chains_through_state = GraphIndexFilter::ChainsThrough::kPattern;
    out.chains_through = chains.pattern;
  }
  return out;
}

AnalysisRule analysis_rule_of(const config::Rule& rule) {
  AnalysisRule out;
  out.name = rule.name;
  // Compares the whole restriction with a default one, not just the fields copied below.
  out.from_sets_any_key = !(rule.from == config::FromRestriction{});
  out.from_path = joined(rule.from.path);
  out.from_path_not = joined(rule.from.path_not);
  // Records that the key is present, not its value: orphan set to false counts too. The circular
  // key below is treated the same way, while reachable is copied with its value.
  out.from_sets_orphan = rule.from.orphan.has_value();
  if (rule.module) {
    out.has_module = true;
    out.module_path = joined(rule.module->path);
    out.module_path_not = joined(rule.module->path_not);
    // Either bound alone is enough, and the numbers themselves are not passed on.
    out.module_sets_dependents_bound = rule.module->number_of_dependents_less_than.has_value() ||
                                       rule.module->number_of_dependents_more_than.has_value();
  }
  out.to_path = joined(rule.to.path);
  out.to_path_not = joined(rule.to.path_not);
  out.to_reachable = rule.to.reachable;
  out.to_sets_circular = rule.to.circular.has_value();
  if (rule.graph) {
    // The key text and the filter must come from the same graph settings, so they are set
    // together; without a graph filter both keep their defaults.
    out.graph_key = rules_graph_filter_key_text(*rule.graph);
    out.graph_filter = std::make_shared<GraphIndexFilter>(make_graph_index_filter(*rule.graph));
  }
  return out;
}

AnalysisRuleSet analysis_rule_set_of(const std::vector<config::Rule>& forbidden,
                                     const std::vector<config::Rule>& allowed,
                                     const std::vector<config::Rule>& required) {
  AnalysisRuleSet out;
  for (const auto& r : forbidden) {
    out.forbidden.push_back(analysis_rule_of(r));
  }
  for (const auto& r : allowed) {
    out.allowed.push_back(analysis_rule_of(r));
  }
  for (const auto& r : required) {
    out.required.push_back(analysis_rule_of(r));
  }
  return out;
}

}  // namespace aw::rules
