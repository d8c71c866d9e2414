// Edge selection by two restrictions.
#include "rules/edge_counts.h"

#include <fmt/format.h>

#include <algorithm>

#include "rules/pattern_cache.h"
#include "rules/validate.h"

namespace aw::rules {

std::string RefusedEdgePattern::message() const {
  return fmt::format("`{}` is not a valid pattern: `{}`", key, pattern);
}

EdgeSelection count_dependencies_by_kind(const model::GraphDocument& document,
                                         const config::FromRestriction& from,
                                         const config::ToRestriction& to) {
  config::Rule rule;
  rule.from = from;
  rule.to = to;
  const PreparedRule p = prepare_rule(rule);
  for (const auto& [key, text] :
       {std::pair{"from.path", &p.from_path}, std::pair{"from.pathNot", &p.from_path_not},
        std::pair{"to.path", &p.to_path}, std::pair{"to.pathNot", &p.to_path_not}}) {
    if (*text && !get_cached_pattern(**text)) {
      return RefusedEdgePattern{key, **text};
    }
  }
  const model::CodeLayer* code = document.code ? &*document.code : nullptr;
  const LanguageGroups lang = build_language_groups(document.modules, code);
  auto facts = [&](std::string_view source) -> const ModuleScopeFacts* {
    auto it = lang.find(source);
    return it == lang.end() ? nullptr : &it->second;
  };
  auto listed = [](const auto& words, std::string_view word) {
    return std::find(words->begin(), words->end(), word) != words->end();
  };

  std::vector<SelectedEdge> out;
  for (const model::Module& m : document.modules) {
    if (p.from_path && !test_cached_pattern(*p.from_path, m.source)) {
      continue;
    }
    if (p.from_path_not && test_cached_pattern(*p.from_path_not, m.source)) {
      continue;
    }
    if (!matches_scope(p.from_scope, facts(m.source))) {
      continue;
    }
    std::vector<std::string> groups;
    if (p.from_path) {
      groups = capture_cached_pattern(*p.from_path, m.source);
    }
    std::optional<PatternHandle> to_path, to_path_not;
    for (const auto& [key, text, handle] :
         {std::tuple{"to.path", &p.to_path, &to_path},
          std::tuple{"to.pathNot", &p.to_path_not, &to_path_not}}) {
      if (*text) {
        std::string filled = substitute_capture_references(**text, groups);
        *handle = get_cached_pattern(filled);
        if (!**handle) {
          return RefusedEdgePattern{key, filled};
        }
      }
    }
    for (const model::Dependency& d : m.dependencies) {
      if (to_path && !(*to_path)->is_match(d.resolved)) {
        continue;
      }
      if (to_path_not && (*to_path_not)->is_match(d.resolved)) {
        continue;
      }
      if (d.dependency_kind) {
        std::string_view word = model::word_of(*d.dependency_kind);
        if (p.dependency_kind && !listed(p.dependency_kind, word)) {
          continue;
        }
        if (p.dependency_kind_not && !p.dependency_kind_not->empty() &&
            listed(p.dependency_kind_not, word)) {
          continue;
        }
      } else if (p.dependency_kind || p.dependency_kind_not) {
        continue;
      }
      if (!matches_scope(p.to_scope, facts(d.resolved))) {
        continue;
      }
      out.emplace_back(m.source, d.resolved);
    }
  }
  return out;
}

}  // namespace aw::rules
