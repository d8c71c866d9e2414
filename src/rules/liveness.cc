// The liveness check.
#include "rules/liveness.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

namespace aw::rules {

namespace {

// An empty result means that no pattern is set. The tests below treat that differently from a set
// text whose pattern is missing.
template <class Holder>  // an optional or a box
JoinedPattern joined(const Holder& patterns) {
  return join_optional_patterns(patterns);
}

// A to-side text that refers to the captures of the from side cannot be tested on its own.
template <class Holder>  // an optional or a box
JoinedPattern to_side_text(const Holder& patterns) {
  JoinedPattern text = joined(patterns);
  // A shortcut: a single character cannot hold a `$` followed by a digit, and the loop would
  // return the text unchanged as well.
  if (!text || text->size() == 1) {
    return text;
  }
  for (std::size_t i = 0; i + 1 < text->size(); ++i) {
    // In `^src/$1/` the `$` at 5 is followed by a digit, so the whole text is dropped. In `[.]ts$`
    // it ends the text and is an ordinary anchor, so the text is kept.
    if ((*text)[i] == '$' && (*text)[i + 1] >= '0' && (*text)[i + 1] <= '9') {
      return std::nullopt;
    }
  }
  return text;
}

// A set text whose pattern was refused matches nothing.
bool matches(const JoinedPattern& text, const PatternHandle& pattern, std::string_view subject) {
  return text && pattern != nullptr && pattern->is_match(subject);
}

// An unset path lets every subject through, whereas a set path whose pattern was refused lets none
// through. A refused exclusion excludes nothing.
bool from_passes(const LivenessProbe& probe, std::string_view subject) {
  return (!probe.from_path || matches(probe.from_path, probe.from_path_pattern, subject)) &&
         !matches(probe.from_path_not, probe.from_path_not_pattern, subject);
}

// Unlike the from side, an unset path passes nothing here. A rule with no to path, or with one
// dropped for its captures, therefore keeps a to-side count of 0, which does not mean that its
// targets were tested and missed.
bool to_passes(const LivenessProbe& probe, std::string_view subject) {
  return matches(probe.to_path, probe.to_path_pattern, subject) &&
         !matches(probe.to_path_not, probe.to_path_not_pattern, subject);
}

// Whether testing the probe's sides could leave a subject unchecked, and so a warning.
bool counting_may_reach_cap(const LivenessProbe& probe) {
  // One such pattern among the probes is enough for `check_rule_liveness` to count both sides,
  // even for a report that does not read the counts.
  for (const PatternHandle* h : {&probe.from_path_pattern, &probe.from_path_not_pattern,
                                 &probe.to_path_pattern, &probe.to_path_not_pattern}) {
    if (*h != nullptr && (*h)->may_reach_cap()) {
      return true;
    }
  }
  return false;
}

// A null handle has two causes, no text or a refused pattern, which is why the tests look at the
// text along with the handle.
PatternHandle handle_of(const JoinedPattern& text) {
  return text ? get_cached_pattern(*text) : nullptr;
}

// Allowed rules are shown by their place in their own list, such as `allowed[0]` for the first;
// the other lists use the rule's display name.
std::string display_name(const LivenessProbe& probe) {
  if (probe.list == RuleList::kAllowed) {
    return "allowed[" + std::to_string(probe.position) + "]";
  }
  return std::string(probe.rule->display_name());
}

// The result is a view into `value`, so it must not outlive it. A missing key and a value that is
// not a string both give nothing.
std::optional<std::string_view> string_of(const JsonValue& value, std::string_view key) {
  const JsonValue* v = value.find(key);
  if (v == nullptr || !v->is_string()) {
    return std::nullopt;
  }
  return v->as_string();
}

using Counts = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Adds one module to the counts, where `first` belongs to the from side and `second` to the to
// side. The second is touched only for probes whose to side is tested on modules; `count_target`
// handles the rest.
void count_module(const JsonValue& m,
                  const std::vector<LivenessProbe>& probes,
                  const LanguageGroups& lang,
                  ProbeSides sides,
                  Counts& counts) {
  PropertyText source(m, "source");
  std::optional<std::string_view> project = string_of(m, "project");
  // Language facts are looked up by source, even for probes that test the project text. A module
  // without facts passes a null pointer on to the scope test.
  auto facts_it = lang.find(source.view);
  const ModuleScopeFacts* facts = facts_it == lang.end() ? nullptr : &facts_it->second;
  for (std::size_t p = 0; p < probes.size(); ++p) {
    const LivenessProbe& probe = probes[p];
    // A module without a project counts for neither side of a project-scoped probe.
    if (probe.project_scoped && !project) {
      continue;
    }
    std::string_view subject = probe.project_scoped ? *project : source.view;
    if (from_passes(probe, subject) && matches_scope(probe.from_scope, facts)) {
      ++counts[p].first;
    }
    if (sides == ProbeSides::kBoth && probe.probe_to_side && to_passes(probe, subject)) {
      ++counts[p].second;
    }
  }
}

// The dependency side of the counts of one target text that `occurrences` dependencies name.
void count_target(std::string_view target,
                  std::uint64_t occurrences,
                  const std::vector<LivenessProbe>& probes,
                  const SourceProjects& projects,
                  Counts& counts) {
  for (std::size_t p = 0; p < probes.size(); ++p) {
    const LivenessProbe& probe = probes[p];
    if (probe.probe_to_side) {
      // These probes had their to side counted over the modules already; counting it here too
      // would mix two kinds of subject in one number.
      continue;
    }
    std::string_view subject = target;
    if (probe.project_scoped) {
      auto it = projects.find(target);
      // A target with no known project, such as one that is not among the modules, is left out for
      // this probe.
      if (it == projects.end()) {
        continue;
      }
      subject = it->second;
    }
    if (to_passes(probe, subject)) {
      // The patterns run once per distinct text: a target named by five dependencies adds 5 after
      // a single test.
      counts[p].second += occurrences;
    }
  }
}

// Joins partial results of the parallel reductions. Both sides must hold one pair per probe.
// Because it is a plain sum, the way the range was split cannot change the result.
Counts add_counts(Counts a, const Counts& b) {
  for (std::size_t p = 0; p < a.size(); ++p) {
    a[p].first += b[p].first;
    a[p].second += b[p].second;
  }
  return a;
}

}  // namespace

// Makes one probe per rule, in the order forbidden, allowed, required. The counts are later
// matched to the probes by position, so this order has to stay the same between the two.
std::vector<LivenessProbe> liveness_probes(std::span<const config::Rule> forbidden,
                                           std::span<const config::Rule> allowed,
                                           std::span<const config::Rule> required) {
  std::vector<LivenessProbe> probes;
  probes.reserve(forbidden.size() + allowed.size() + required.size());
  for (auto [list, rules] :
       {std::pair{RuleList::kForbidden, forbidden}, std::pair{RuleList::kAllowed, allowed},
        std::pair{RuleList::kRequired, required}}) {
    for (std::size_t i = 0; i < rules.size(); ++i) {
      const config::Rule& r = rules[i];
      LivenessProbe probe;
      // A rule with a module part is tested by that part's paths instead of those of its from
      // side.
      if (r.module) {
        probe.from_path = joined(r.module->path);
        probe.from_path_not = joined(r.module->path_not);
      } else {
        probe.from_path = joined(r.from.path);
        probe.from_path_not = joined(r.from.path_not);
      }
      probe.to_path = to_side_text(r.to.path);
      probe.to_path_not = to_side_text(r.to.path_not);
      // Handles are taken from the finished texts, so a to-side text dropped for its captures gets
      // no pattern either.
      probe.from_path_pattern = handle_of(probe.from_path);
      probe.from_path_not_pattern = handle_of(probe.from_path_not);
      probe.to_path_pattern = handle_of(probe.to_path);
      probe.to_path_not_pattern = handle_of(probe.to_path_not);
      // Points into the caller's list, so the rules must outlive the probes and must not be moved
      // meanwhile.
      probe.rule = &r;
      probe.from_scope = prepare_side_scope(r.from.language_scope);
      probe.project_scoped = r.scope == config::RuleScope::kProject;
      // Required rules and rules with `reachable` have their to side tested against the modules
      // themselves; for other rules it is tested against dependency targets.
      probe.probe_to_side = r.to.reachable.has_value() || list == RuleList::kRequired;
      probe.list = list;
      probe.position = i;
      probes.push_back(std::move(probe));
    }
  }
  return probes;
}

// Works in two passes, first over the modules and then over the distinct dependency targets, and
// returns the sum with one pair per probe in probe order.
std::vector<std::pair<std::uint64_t, std::uint64_t>> count_probe_matches_parallel(
    const JsonArray& modules,
    const std::vector<LivenessProbe>& probes,
    const LanguageGroups& lang,
    const SourceProjects& projects,
    ProbeSides sides) {
  const Counts zero(probes.size(), {0, 0});
  if (probes.empty()) {
    return zero;
  }
  // Each chunk works on its own copy of the zero counts, so the tasks share no counter and need no
  // lock.
  Counts module_counts = tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, modules.size(), 64), zero,
      [&](const tbb::blocked_range<std::size_t>& r, Counts counts) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
          count_module(modules[i], probes, lang, sides, counts);
        }
        return counts;
      },
      add_counts);
  // A dependency's tests depend on its target text alone, so each distinct text is tested once
  // and counts as often as dependencies name it.
  bool dependency_probes = false;
  for (const LivenessProbe& probe : probes) {
    dependency_probes = dependency_probes || !probe.probe_to_side;
  }
  if (!dependency_probes || sides == ProbeSides::kFromOnly) {
    return module_counts;
  }
  // The target texts of all dependencies with their hashes, gathered on the pool; equal texts
  // then meet in a table of hashes, and each distinct text counts as often as it is named. The
  // counts are sums, so the order of the distinct texts does not matter.
  std::vector<std::size_t> first_dependency(modules.size() + 1, 0);
  // Running totals give each module its own stretch of the arrays below. Modules with 2, 0 and 3
  // dependencies yield 0, 2, 2, 5, so the third one writes places 2 to 4 and parallel tasks never
  // share a place.
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const JsonArray* deps = json_array_property(modules[i], "dependencies");
    first_dependency[i + 1] = first_dependency[i] + (deps == nullptr ? 0 : deps->size());
  }
  std::vector<std::string_view> texts(first_dependency.back());
  std::vector<std::size_t> hashes(texts.size());
  std::vector<std::string> owned(texts.size());  // the texts of targets that are no strings
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, modules.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        const JsonArray* deps = json_array_property(modules[i], "dependencies");
                        if (deps == nullptr) {
                          continue;
                        }
                        std::size_t at = first_dependency[i];
                        for (const JsonValue& d : *deps) {
                          const JsonValue* resolved = d.find("resolved");
                          if (resolved != nullptr && resolved->is_string()) {
                            texts[at] = resolved->as_string();
                          } else {
                            PropertyText text(d, "resolved");
                            // The text is copied because `PropertyText` ends with this block while
                            // the view must last. `owned` has its full size from the start, so its
                            // strings do not move under the views.
                            owned[at].assign(text.view);
                            texts[at] = owned[at];
                          }
                          hashes[at] = std::hash<std::string_view>{}(texts[at]);
                          ++at;
                        }
                      }
                    });
  // Equal texts have equal hashes, so the texts fall into shards by the top bits of their
  // hashes and each shard finds its distinct texts on its own, on the pool.
  constexpr std::size_t kShardBits = 6;
  constexpr std::size_t kShards = std::size_t{1} << kShardBits;
  auto shard_of = [](std::size_t hash) {
    // The top bits choose the shard and the low bits the table slot further down. Using the same
    // bits for both would crowd the entries of a shard into few slots.
    return hash >> (std::numeric_limits<std::size_t>::digits - kShardBits);
  };
  std::vector<std::size_t> shard_begin(kShards + 1, 0);
  for (std::size_t hash : hashes) {
    // Counting one place to the right turns the running sum into start positions: shards of 2, 0
    // and 3 texts give 0, 2, 0, 3 and then 0, 2, 2, 5.
    ++shard_begin[shard_of(hash) + 1];
  }
  for (std::size_t s = 1; s <= kShards; ++s) {
    shard_begin[s] += shard_begin[s - 1];
  }
  std::vector<std::size_t> by_shard(texts.size());
  {
    // A separate set of write positions, because `shard_begin` must keep its bounds for the
    // parallel loop.
    std::vector<std::size_t> next(shard_begin.begin(), shard_begin.end() - 1);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      by_shard[next[shard_of(hashes[i])]++] = i;
    }
  }
  using Targets = std::vector<std::pair<std::string_view, std::uint64_t>>;
  std::vector<Targets> shard_targets(kShards);
  tbb::parallel_for(std::size_t{0}, kShards, [&](std::size_t s) {
    const std::size_t begin = shard_begin[s];
    const std::size_t end = shard_begin[s + 1];
    std::size_t slots = 16;
    // The size stays a power of two so that the mask works, and at least twice the number of
    // texts: 20 texts give 64 slots. A free slot therefore remains, which is what ends the search
    // below.
    while (slots < (end - begin) * 2) {
      slots *= 2;
    }
    std::vector<std::uint32_t> table(slots, 0);  // a target's position + 1
    const std::size_t mask = slots - 1;
    Targets& targets = shard_targets[s];
    std::vector<std::size_t> target_hashes;
    for (std::size_t k = begin; k < end; ++k) {
      const std::size_t i = by_shard[k];
      // Linear probing from the slot of the low bits, wrapping round at the end of the table. Zero
      // marks a free slot, hence the positions stored one higher.
      for (std::size_t h = hashes[i] & mask;; h = (h + 1) & mask) {
        const std::uint32_t t = table[h];
        if (t == 0) {
          table[h] = static_cast<std::uint32_t>(targets.size() + 1);
          targets.emplace_back(texts[i], 1);
          target_hashes.push_back(hashes[i]);
          break;
        }
        // The hash is compared first because it is cheap; the text still decides, since different
        // texts can share a hash.
        if (target_hashes[t - 1] == hashes[i] && targets[t - 1].first == texts[i]) {
          ++targets[t - 1].second;
          break;
        }
      }
    }
  });
  Targets targets;
  for (const Targets& shard : shard_targets) {
    // Equal texts share a shard, so joining the lists brings in no duplicates.
    targets.insert(targets.end(), shard.begin(), shard.end());
  }
  Counts target_counts = tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, targets.size(), 64), zero,
      [&](const tbb::blocked_range<std::size_t>& r, Counts counts) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
          count_target(targets[i].first, targets[i].second, probes, projects, counts);
        }
        return counts;
      },
      add_counts);
  // The two passes fill the second count for different probes, so this sum does not count a to
  // side twice.
  return add_counts(std::move(module_counts), target_counts);
}

// Lists one edge per dependency, repeats included. A source or target that is missing or not a
// string becomes an empty text.
std::vector<std::pair<std::string, std::string>> list_graph_edges(const JsonArray& modules) {
  std::vector<std::pair<std::string, std::string>> edges;
  for (const JsonValue& m : modules) {
    const JsonArray* deps = json_array_property(m, "dependencies");
    if (deps == nullptr) {
      continue;
    }
    std::string source(string_of(m, "source").value_or(""));
    for (const JsonValue& d : *deps) {
      edges.emplace_back(source, std::string(string_of(d, "resolved").value_or("")));
    }
  }
  return edges;
}

LivenessOutcome check_rule_liveness(std::span<const config::Rule> forbidden,
                                    std::span<const config::Rule> allowed,
                                    std::span<const config::Rule> required,
                                    const JsonArray& modules,
                                    const LanguageGroups& lang,
                                    const JsonArray& violations,
                                    LivenessReport report) {
  const std::vector<LivenessProbe> probes = liveness_probes(forbidden, allowed, required);
  const bool counts_read =
      report == LivenessReport::kCountsOnly || report == LivenessReport::kVacuousRules;
  const bool vacuous =
      report == LivenessReport::kVacuousRules || report == LivenessReport::kVacuousRulesOnly;
  // The to side is normally needed just for the counts. It is tested anyway when a pattern may
  // reach its cap, so that the warning does not depend on the chosen report.
  const bool every_side =
      counts_read || std::any_of(probes.begin(), probes.end(), counting_may_reach_cap);
  if (!every_side && !vacuous) {
    return {};
  }
  // The projects are read by the dependency side alone.
  SourceProjects projects;
  // The first project-scoped probe triggers one pass over the modules, and the break keeps further
  // ones from repeating it. If a source occurs twice, the later project wins.
  for (const LivenessProbe& probe : probes) {
    if (every_side && probe.project_scoped) {
      for (const JsonValue& m : modules) {
        std::optional<std::string_view> source = string_of(m, "source");
        std::optional<std::string_view> project = string_of(m, "project");
        if (source && project) {
          projects.insert_or_assign(std::string(*source), std::string(*project));
        }
      }
      break;
    }
  }
  const Counts counts = count_probe_matches_parallel(
      modules, probes, lang, projects, every_side ? ProbeSides::kBoth : ProbeSides::kFromOnly);

  // Violations per rule name, counted once over the list.
  std::map<std::string, std::uint64_t, std::less<>> by_name;
  if (counts_read) {
    for (const JsonValue& v : violations) {
      const JsonValue* rule = v.find("rule");
      if (rule != nullptr) {
        if (std::optional<std::string_view> name = string_of(*rule, "name")) {
          // Counted by name, so two rules that share a name are each reported with the total of
          // both.
          ++by_name[std::string(*name)];
        }
      }
    }
  }

  LivenessOutcome out;
  std::optional<std::vector<std::pair<std::string, std::string>>> edges;
  // Every rule of a large list may be vacuous: both lists are made at their size, not grown.
  if (counts_read) {
    out.rules.reserve(probes.size());
  }
  if (vacuous) {
    std::size_t unmatched_sides = 0;
    for (std::size_t p = 0; p < probes.size(); ++p) {
      // Counts just the unmatched from and module sides; entries for `graph.ignore` come on top
      // and may still make the list grow.
      unmatched_sides += counts[p].first == 0 && !probes[p].rule->allow_empty ? 1 : 0;
    }
    out.vacuous.reserve(unmatched_sides);
  }
  for (std::size_t p = 0; p < probes.size(); ++p) {
    const LivenessProbe& probe = probes[p];
    const config::Rule& rule = *probe.rule;
    std::string name = display_name(probe);
    auto count_it = by_name.find(rule.display_name());
    std::uint64_t violation_count = count_it == by_name.end() ? 0 : count_it->second;
    if (vacuous && counts[p].first == 0 && !rule.allow_empty) {
      out.vacuous.push_back({name, rule.module ? "module" : "from", std::nullopt});
    }
    if (vacuous && rule.graph && !rule.graph->ignore.empty() && !rule.allow_empty) {
      if (!edges) {
        // Built by the first rule that needs it and reused by later ones, since the edges are the
        // same for every rule.
        edges = list_graph_edges(modules);
      }
      CompiledGraphFilter filter = compile_graph_filter(*rule.graph);
      std::vector<std::size_t> unmatched(filter.ignore.size());
      for (std::size_t i = 0; i < unmatched.size(); ++i) {
        unmatched[i] = i;
      }
      auto matches = [](const CompiledOptional& pattern, std::string_view text) {
        // An unset side accepts any text, while a side whose pattern was refused accepts none.
        return !pattern || (*pattern && (*pattern)->is_match(text));
      };
      for (const auto& edge : *edges) {
        const std::string& source = edge.first;
        const std::string& resolved = edge.second;
        if (unmatched.empty()) {
          break;
        }
        std::string_view target = resolved;
        for (const auto& [to, into] : filter.redirect) {
          // The first redirect that fits replaces the target, and the ignore entries are tested
          // against the replacement. Redirects do not chain, because each is compared with the
          // resolved text of the edge.
          if (to && *to && (*to)->is_match(resolved)) {
            target = into;
            break;
          }
        }
        // An ignore entry is dropped from the list once a single edge fits both its sides; sides
        // met by two different edges do not count.
        std::erase_if(unmatched, [&](std::size_t i) {
          return matches(filter.ignore[i].first, source) &&
                 matches(filter.ignore[i].second, target);
        });
      }
      for (std::size_t i : unmatched) {
        // The list holds original positions, so the reported index still points at the right
        // ignore entry after others were removed.
        out.vacuous.push_back({name, "graph.ignore[" + std::to_string(i) + "]", std::nullopt});
      }
    }
    if (counts_read) {
      // Moves the name away, so this has to come after the vacuous entries that copy it.
      out.rules.push_back(
          {std::move(name), counts[p].first, counts[p].second, violation_count, probe.list});
    }
  }
  return out;
}

}  // namespace aw::rules
