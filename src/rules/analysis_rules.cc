// Configured rules to what graph analysis reads of them.
#include "rules/analysis_rules.h"

#include "model/json_writer.h"
#include "model/path_text.h"
#include "model/vocabulary.h"

namespace aw::rules {
namespace {

std::optional<std::string> joined(const std::optional<model::Patterns>& patterns) {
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
  bool matches(std::string_view text) const { return pattern != nullptr && pattern->is_match(text); }
};

OptionalPattern compile_optional_pattern(const std::optional<model::Patterns>& patterns) {
  std::optional<std::string> text = joined(patterns);
  if (!text) {
    return {};
  }
  return {true, get_cached_pattern(*text)};
}

struct CompiledFilter {
  OptionalPattern modules_not;
  std::vector<std::pair<OptionalPattern, OptionalPattern>> ignore;
  std::vector<std::string> dependency_types_not;
  std::vector<std::pair<OptionalPattern, std::string>> redirect;

  std::string redirected(std::string_view target) const {
    for (const auto& [to, into] : redirect) {
      if (to.matches(target)) {
        return into;
      }
    }
    return std::string(target);
  }

  bool ignores(std::string_view from, const JsonValue& dep) const {
    std::string target = redirected(get_json_property_text(dep, "resolved"));
    if (target == from) {
      return true;
    }
    if (modules_not.pattern != nullptr &&
        (modules_not.matches(from) || modules_not.matches(target))) {
      return true;
    }
    if (!dependency_types_not.empty()) {
      if (const JsonArray* types = json_array_property(dep, "dependencyTypes")) {
        for (std::string_view t : collect_json_string_items(*types)) {
          for (const std::string& word : dependency_types_not) {
            if (t == word) {
              return true;
            }
          }
        }
      }
    }
    for (const auto& [from_side, to_side] : ignore) {
      if (from_side.set && !from_side.matches(from)) {
        continue;  // a refused `from` never matches
      }
      if (!to_side.set) {
        return true;
      }
      if (to_side.matches(target)) {
        return true;
      }
    }
    return false;
  }
};

}  // namespace

GraphIndexFilter make_graph_index_filter(const config::GraphFilter& filter) {
  auto compiled = std::make_shared<CompiledFilter>();
  compiled->modules_not = compile_optional_pattern(filter.modules_not);
  for (const config::IgnoredEdges& pair : filter.ignore) {
    compiled->ignore.emplace_back(compile_optional_pattern(pair.from),
                                  compile_optional_pattern(pair.to));
  }
  if (filter.dependency_types_not) {
    for (model::DependencyType t : *filter.dependency_types_not) {
      compiled->dependency_types_not.emplace_back(model::word_of(t));
    }
  }
  for (const config::RedirectedImports& r : filter.redirect) {
    compiled->redirect.emplace_back(compile_optional_pattern(r.to), r.into);
  }
  GraphIndexFilter out;
  out.is_edge_ignored = [compiled](std::string_view from, const JsonValue& dep) {
    return compiled->ignores(from, dep);
  };
  out.redirect = [compiled](std::string_view target) { return compiled->redirected(target); };
  OptionalPattern chains = compile_optional_pattern(filter.chains_through);
  if (!chains.set) {
    out.chains_through_state = GraphIndexFilter::ChainsThrough::kUnset;
  } else if (chains.pattern == nullptr) {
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
  out.from_sets_any_key = !(rule.from == config::FromRestriction{});
  out.from_path = joined(rule.from.path);
  out.from_path_not = joined(rule.from.path_not);
  out.from_sets_orphan = rule.from.orphan.has_value();
  if (rule.module) {
    out.has_module = true;
    out.module_path = joined(rule.module->path);
    out.module_path_not = joined(rule.module->path_not);
    out.module_sets_dependents_bound = rule.module->number_of_dependents_less_than.has_value() ||
                                       rule.module->number_of_dependents_more_than.has_value();
  }
  out.to_path = joined(rule.to.path);
  out.to_path_not = joined(rule.to.path_not);
  out.to_reachable = rule.to.reachable;
  out.to_sets_circular = rule.to.circular.has_value();
  if (rule.graph) {
    auto key = model::write_json_value(config::graph_filter_to_value(*rule.graph),
                                       model::JsonStyle::kCompact);
    out.graph_key = key.has_value() ? *key : std::string("{}");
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
