// The neighbourhoods of focus and reaches are sets of names; without a depth limit each is one
// walk from all matching modules at once.
#include "rules/report_filters.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "rules/graph/indexed.h"
#include "rules/pattern_cache.h"

namespace aw::rules {
namespace {

using NameSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// An absent and an empty path both switch a filter off, and its modules pass through unchanged.
// Highlighting does not ask this.
bool has_path(const PathDepthFilter& filter) { return filter.path && !filter.path->empty(); }

// Edits the module in place and keeps the order of the remaining entries. The view given to `keep`
// points into one buffer reused for each dependency, so `keep` must not hold on to it.
template <class Keep>
void filter_dependencies(JsonValue& module, Keep&& keep) {
  JsonArray* deps = json_array_property(module, "dependencies");
  if (deps == nullptr) {
    return;
  }
  std::string text;
  auto end = std::remove_if(deps->begin(), deps->end(), [&](const JsonValue& d) {
    text.clear();
    append_json_property_text(text, d, "resolved");
    return !keep(text);
  });
  deps->erase(end, deps->end());
}

// `decide` may change the module before it answers; the filters trim dependencies and set their
// flags there. Kept modules are moved, in their old order.
template <class Decide>
JsonArray keep_modules(JsonArray modules, Decide&& decide) {
  JsonArray kept;
  kept.reserve(modules.size());
  for (JsonValue& m : modules) {
    if (decide(m)) {
      kept.push_back(std::move(m));
    }
  }
  return kept;
}

// The names in K and whether a text is one of them.
struct Neighbourhood {
  // Not owned: the graph must outlive this object. Null means that `names` holds the answer.
  const IndexedModuleGraph* index = nullptr;
  std::vector<std::uint8_t> flags;  // over index nodes, when walked without a limit
  NameSet names;                    // otherwise
  bool contains(std::string_view text) const {
    if (index != nullptr) {
      std::uint32_t v = index->node_of(text);
      // A text that is no node has no place in `flags`, so `kNoNode` must be ruled out before the
      // lookup.
      return v != kNoNode && flags[v] != 0;
    }
    return names.find(text) != names.end();
  }
};

}  // namespace

// Gives one entry per matching module, so a source that occurs twice is listed twice.
std::vector<std::string> matching_sources(const JsonArray& modules, std::string_view pattern) {
  std::vector<std::string> out;
  for (const JsonValue& m : modules) {
    std::string source = get_json_property_text(m, "source");
    if (test_cached_pattern(pattern, source)) {
      out.push_back(std::move(source));
    }
  }
  return out;
}

JsonArray apply_exclude_filter(JsonArray modules, const PathDepthFilter& filter) {
  if (!has_path(filter)) {
    return modules;
  }
  const std::string& path = *filter.path;
  return keep_modules(std::move(modules), [&](JsonValue& m) {
    if (test_cached_pattern(path, get_json_property_text(m, "source"))) {
      return false;
    }
    // The same pattern is tested on the targets, so no kept module still points at an excluded
    // one.
    filter_dependencies(m, [&](std::string_view t) { return !test_cached_pattern(path, t); });
    return true;
  });
}

JsonArray apply_include_only_filter(JsonArray modules, const PathDepthFilter& filter) {
  if (!has_path(filter)) {
    return modules;
  }
  const std::string& path = *filter.path;
  return keep_modules(std::move(modules), [&](JsonValue& m) {
    if (!test_cached_pattern(path, get_json_property_text(m, "source"))) {
      return false;
    }
    // Both ends must match: a kept module loses its dependencies on modules outside the pattern.
    filter_dependencies(m, [&](std::string_view t) { return test_cached_pattern(path, t); });
    return true;
  });
}

JsonArray apply_focus_filter(JsonArray modules, const PathDepthFilter& filter) {
  if (!has_path(filter)) {
    return modules;
  }
  // Without a depth, focus takes direct neighbours only, while reaches defaults to 0, which means
  // no limit.
  std::uint32_t depth = filter.depth.value_or(1);
  std::vector<std::string> matched = matching_sources(modules, *filter.path);
  NameSet matched_set(matched.begin(), matched.end());
  IndexedModuleGraph index = build_graph_index(modules, "source");
  Neighbourhood k;
  if (depth == 0) {
    std::vector<std::uint32_t> starts;
    starts.reserve(matched.size());
    for (const std::string& name : matched) {
      starts.push_back(index.node_of(name));
    }
    k.index = &index;
    k.flags = reach_all_dependencies(index, starts);
    // Each walk keeps to one direction and the results are joined afterwards. With a → b and c →
    // b, focusing on a keeps b but not c, which could be met only by turning round at b.
    std::vector<std::uint8_t> up = reach_all_dependents(index, starts);
    for (std::size_t i = 0; i < up.size(); ++i) {
      k.flags[i] |= up[i];
    }
  } else {
    NameSet walked;
    // A limit counts from each match separately, so every distinct name gets its own two walks and
    // the results are merged.
    for (const std::string& name : matched) {
      if (!walked.insert(name).second) {
        continue;  // the same walks again
      }
      for (std::string& n : findTransitiveDependents(index, name, depth)) {
        k.names.insert(std::move(n));
      }
      for (std::string& n : findTransitiveDependencies(index, name, depth)) {
        k.names.insert(std::move(n));
      }
    }
  }
  JsonArray kept = keep_modules(std::move(modules), [&](JsonValue& m) {
    std::string source = get_json_property_text(m, "source");
    if (!k.contains(source)) {
      return false;
    }
    filter_dependencies(m, [&](std::string_view t) { return k.contains(t); });
    // Set on each kept module: true for a match, false for a neighbour that was only walked to.
    set_json_property(m, "matchesFocus", JsonValue(matched_set.count(source) != 0));
    return true;
  });
  return kept;
}

JsonArray apply_reaches_filter(JsonArray modules, const PathDepthFilter& filter) {
  if (!has_path(filter)) {
    return modules;
  }
  std::uint32_t depth = filter.depth.value_or(0);
  std::vector<std::string> matched = matching_sources(modules, *filter.path);
  NameSet matched_set(matched.begin(), matched.end());
  Neighbourhood k;
  // Declared outside the branch because `k` points to it until the last module has been decided.
  IndexedModuleGraph index;
  if (depth == 0) {
    index = build_graph_index(modules, "source");
    std::vector<std::uint32_t> starts;
    starts.reserve(matched.size());
    for (const std::string& name : matched) {
      starts.push_back(index.node_of(name));
    }
    k.index = &index;
    k.flags = reach_all_dependents(index, starts);
  } else {
    // The edges turned round: from a `resolved` text to the sources that depend on it, so that
    // each step below goes from a module to its dependents.
    std::unordered_map<std::string, std::vector<std::string>, TextHash, std::equal_to<>> importers;
    for (const JsonValue& m : modules) {
      const JsonArray* deps = json_array_property(m, "dependencies");
      if (deps == nullptr) {
        continue;
      }
      std::string source = get_json_property_text(m, "source");
      for (const JsonValue& d : *deps) {
        importers[get_json_property_text(d, "resolved")].push_back(source);
      }
    }
    // The matches belong to the result themselves, and having them in the set from the start keeps
    // a cycle from queuing them again.
    k.names = matched_set;
    std::vector<std::string> frontier = matched;
    // Each round goes one step further. With c → b → a and a matched, depth 1 adds b and depth 2
    // also c; the loop ends early once a round finds nothing new.
    for (std::uint32_t level = 0; level < depth && !frontier.empty(); ++level) {
      std::vector<std::string> next;
      for (const std::string& name : frontier) {
        auto it = importers.find(name);
        if (it == importers.end()) {
          continue;
        }
        for (const std::string& s : it->second) {
          // Only a name seen for the first time is queued, which also absorbs a dependency listed
          // twice.
          if (k.names.insert(s).second) {
            next.push_back(s);
          }
        }
      }
      frontier = std::move(next);
    }
  }
  return keep_modules(std::move(modules), [&](JsonValue& m) {
    std::string source = get_json_property_text(m, "source");
    if (!k.contains(source)) {
      return false;
    }
    set_json_property(m, "matchesReaches", JsonValue(matched_set.count(source) != 0));
    filter_dependencies(m, [&](std::string_view t) { return k.contains(t); });
    return true;
  });
}

// Removes nothing: each module gets the flag, true or false, and a missing path is passed on as an
// empty pattern.
JsonArray apply_highlight_filter(JsonArray modules, const PathDepthFilter& filter) {
  std::string pattern = filter.path.value_or("");
  for (JsonValue& m : modules) {
    bool hit = test_cached_pattern(pattern, get_json_property_text(m, "source"));
    set_json_property(m, "matchesHighlight", JsonValue(hit));
  }
  return modules;
}

// Each stage sees only what the earlier ones left, so the order shapes the result. With a → x → b
// and x excluded, an unlimited focus on a no longer finds b. Highlighting comes last and marks
// only the modules that remain.
JsonArray apply_report_filters(JsonArray modules, const ReportFilters& filters) {
  if (filters.exclude) {
    modules = apply_exclude_filter(std::move(modules), *filters.exclude);
  }
  if (filters.include_only) {
    modules = apply_include_only_filter(std::move(modules), *filters.include_only);
  }
  if (filters.focus) {
    modules = apply_focus_filter(std::move(modules), *filters.focus);
  }
  if (filters.reaches) {
    modules = apply_reaches_filter(std::move(modules), *filters.reaches);
  }
  if (filters.highlight) {
    modules = apply_highlight_filter(std::move(modules), *filters.highlight);
  }
  return modules;
}

}  // namespace aw::rules
