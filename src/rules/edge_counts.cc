// Edge selection by two restrictions.
#include "rules/edge_counts.h"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <tuple>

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
  // All four texts are compiled as written before a module is looked at, so a bad pattern is
  // refused even when the graph has no modules or the from side would select none. The order of
  // this list decides which key is reported when several are bad.
  for (const auto& [key, text] :
       {std::pair{"from.path", &p.from_path}, std::pair{"from.pathNot", &p.from_path_not},
        std::pair{"to.path", &p.to_path}, std::pair{"to.pathNot", &p.to_path_not}}) {
    if (*text && !get_cached_pattern(**text)) {
      return RefusedEdgePattern{key, **text};
    }
  }
  const model::CodeLayer* code = document.code ? &*document.code : nullptr;
  // The language facts are looked at only by a side with scope keys.
  const LanguageGroups lang =
      p.from_scope || p.to_scope ? build_language_groups(document.modules, code) : LanguageGroups{};
  // Null means that `lang` has no entry for the source, which holds for every source when neither
  // side has scope keys. The pointers lead into `lang`, which is const and outlives the parallel
  // loop.
  auto facts = [&](std::string_view source) -> const ModuleScopeFacts* {
    auto it = lang.find(source);
    return it == lang.end() ? nullptr : &it->second;
  };
  auto listed = [](const auto& words, std::string_view word) {
    return std::find(words->begin(), words->end(), word) != words->end();
  };

  // One module's edges appended to `out`; the refused pattern should its filled `to` side not
  // compile.
  auto select = [&](const model::Module& m,
                    std::vector<SelectedEdge>& out) -> std::optional<RefusedEdgePattern> {
    if (p.from_path && !test_cached_pattern(*p.from_path, m.source)) {
      return std::nullopt;
    }
    if (p.from_path_not && test_cached_pattern(*p.from_path_not, m.source)) {
      return std::nullopt;
    }
    if (!matches_scope(p.from_scope, facts(m.source))) {
      return std::nullopt;
    }
    // The captures feed the `to` patterns: with `^src/([^/]+)/` and the source `src/a/x.ts`, a
    // `to.path` of `^src/$1/` becomes `^src/a/`.
    std::vector<std::string> groups;
    if (p.from_path) {
      groups = capture_cached_pattern(*p.from_path, m.source);
    }
    std::optional<PatternHandle> to_path, to_path_not;
    // Filled once for a module, ahead of its dependencies. A filled text that does not compile is
    // therefore refused even when the module has no dependencies.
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
      // A dependency without a kind cannot be tested against a list, so it is dropped as soon as
      // either list is present, even an empty one.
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
    return std::nullopt;
  };

  // The modules are judged in blocks on the pool (the pattern cache is each thread's own); the
  // blocks' edges are joined in document order, and the refusal of the first module that has
  // one wins, as a walk in order would find it.
  const std::vector<model::Module>& modules = document.modules;
  constexpr std::size_t kBlock = 256;
  // Rounds up: 1000 modules give 1255 / 256 = 4 blocks, the last holding 232, and no modules give
  // no blocks.
  const std::size_t blocks = (modules.size() + kBlock - 1) / kBlock;
  // Sized before the loop starts; block `b` writes to slot `b` alone, so the tasks need no lock.
  std::vector<std::vector<SelectedEdge>> selected(blocks);
  std::vector<std::optional<RefusedEdgePattern>> refused(blocks);
  tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) {
    const std::size_t end = std::min(modules.size(), (b + 1) * kBlock);
    // Stopping at a refusal keeps the earliest one of the block, since a later module can no
    // longer overwrite it.
    for (std::size_t i = b * kBlock; i < end && !refused[b]; ++i) {
      refused[b] = select(modules[i], selected[b]);
    }
  });
  std::size_t total = 0;
  // Going up through the blocks returns the refusal with the lowest module index; edges already
  // selected are then discarded.
  for (std::size_t b = 0; b < blocks; ++b) {
    if (refused[b]) {
      return std::move(*refused[b]);
    }
    total += selected[b].size();
  }
  std::vector<SelectedEdge> out;
  out.reserve(total);
  for (std::vector<SelectedEdge>& block : selected) {
    std::move(block.begin(), block.end(), std::back_inserter(out));
  }
  return out;
}

}  // namespace aw::rules
