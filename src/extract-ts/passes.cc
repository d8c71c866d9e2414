// The per-file passes. Every result lands in the slot of its input, and the only shared choice
// (the resolution marker) is taken from the first batch in collection order, so the output is
// the same whatever the number of threads.
#include "extract-ts/passes.h"

#include <tbb/parallel_for.h>

#include <set>
#include <unordered_set>
#include <utility>

namespace aw::ts {

std::optional<FileCode>* JsExtractionRecord::code() {
  if (auto* o = std::get_if<SourceFileOutcome>(&outcome)) {
    if (auto* f = std::get_if<ExtractedFile>(o)) {
      return &f->code;
    }
  }
  return nullptr;
}

void seed_resolution_marker(const std::vector<SourceFileOutcome>& outcomes,
                            JsExtractionContext& context) {
  // The batch's own outcomes give the marker that a serial warm-up over the same files would
  // find: resolution never reads the marker for its result (the attempt's own extension list
  // decides what is followed), so no outcome depends on whether it was set yet, and no file is
  // processed twice, nor any on one thread alone.
  for (const SourceFileOutcome& o : outcomes) {
    if (const auto* f = std::get_if<ExtractedFile>(&o); f != nullptr && f->marker) {
      context.state->init_substitution_choice(*f->marker);
      return;
    }
  }
}

namespace {

std::vector<std::string> follow_targets(const SourceFileOutcome& outcome) {
  if (const auto* f = std::get_if<ExtractedFile>(&outcome)) {
    return followable_resolved_names(f->dependencies);
  }
  return {};
}

}  // namespace

OutcomeMap extract_js_files_in_waves(const std::vector<std::string>& files,
                                     JsExtractionContext& context,
                                     const JsRunSettings& settings,
                                     const OutcomeMap& known) {
  OutcomeMap map;
  std::vector<std::string> worklist;
  {
    std::set<std::string_view> seen;
    for (const std::string& f : files) {
      if (seen.insert(f).second) {
        worklist.push_back(f);
      }
    }
  }
  const bool seeds = !context.state->substitution_choice().has_value();
  for (std::uint32_t wave = 0; !worklist.empty(); ++wave) {
    std::vector<SourceFileOutcome> outcomes(worklist.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, worklist.size(), 1),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t i = range.begin(); i != range.end(); ++i) {
                          if (auto it = known.find(worklist[i]); it != known.end()) {
                            outcomes[i] = it->second;
                          } else {
                            outcomes[i] = process_js_file(worklist[i], context, settings,
                                                          settings.code_layer);
                          }
                        }
                      });
    if (wave == 0 && seeds) {
      seed_resolution_marker(outcomes, context);
    }
    std::set<std::string> targets;
    for (const SourceFileOutcome& o : outcomes) {
      for (std::string& t : follow_targets(o)) {
        targets.insert(std::move(t));
      }
    }
    for (std::size_t i = 0; i < worklist.size(); ++i) {
      map.emplace(std::move(worklist[i]), std::move(outcomes[i]));
    }
    worklist.clear();
    if (settings.max_depth != 0 && wave + 1 >= settings.max_depth) {
      break;
    }
    for (const std::string& t : targets) {
      if (!map.contains(t)) {
        worklist.push_back(t);
      }
    }
  }
  return map;
}

namespace {

// The depth-first listing's walk from `files` in order: `visit(path, depth, targets)` is called
// the first time a path is met, fills the targets to follow from it and returns false to end the
// walk there. Returns false when a visit ended it. The listing and its plays walk through this one
// function, so a play meets the files in exactly the listing's order.
template <class Visit>
bool walk_listing(const std::vector<std::string>& files, Visit visit) {
  struct Frame {
    std::vector<std::string> targets;
    std::size_t next = 0;
    std::uint32_t depth = 0;
  };
  std::unordered_set<std::string> visited;
  std::vector<Frame> stack;
  auto enter = [&](const std::string& path, std::uint32_t depth) {
    visited.insert(path);
    Frame frame{{}, 0, depth};
    if (!visit(path, depth, frame.targets)) {
      return false;
    }
    stack.push_back(std::move(frame));
    return true;
  };
  for (const std::string& file : files) {
    if (visited.contains(file)) {
      continue;
    }
    if (!enter(file, 0)) {
      return false;
    }
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == top.targets.size()) {
        stack.pop_back();
        continue;
      }
      // Moved out: `enter` may grow the stack, and no frame reads a target twice.
      const std::string target = std::move(top.targets[top.next++]);
      const std::uint32_t depth = top.depth + 1;
      if (visited.contains(target)) {
        continue;
      }
      if (!enter(target, depth)) {
        return false;
      }
    }
  }
  return true;
}

// The outcomes that the depth-first listing reads, and no others, for a run with a depth limit.
// Breadth-first waves would parse every file within the limit of its nearest root, although the
// listing meets many of them first along a longer way and drops them. Instead the listing is
// played through with the outcomes known so far: a file it needs and does not know yet is taken
// as having no targets, and every such file of one play is processed together on the pool. The
// play is exact up to its first unknown file, so each round settles at least that one; the last
// play meets none, and is the listing itself. A listing that goes deeper than a few dozen rounds
// would replay too often, so the waves settle the rest, with every outcome known so far.
OutcomeMap extract_js_files_listed(const std::vector<std::string>& files,
                                   JsExtractionContext& context,
                                   const JsRunSettings& settings,
                                   const OutcomeMap& known) {
  OutcomeMap map;
  constexpr int kMostPlays = 24;
  const bool seeds = !context.state->substitution_choice().has_value();
  for (int play = 0;; ++play) {
    std::vector<std::string> missing;
    // The listing ends at the first issue it meets.
    walk_listing(files, [&](const std::string& path, std::uint32_t depth,
                            std::vector<std::string>& targets) {
      if (depth < settings.max_depth) {
        if (auto it = map.find(path); it != map.end()) {
          if (std::holds_alternative<JsIssue>(it->second)) {
            return false;
          }
          targets = follow_targets(it->second);
        } else {
          missing.push_back(path);
        }
      }
      return true;
    });
    if (missing.empty()) {
      return map;
    }
    if (play == kMostPlays) {
      // The waves reach every file the listing can read: none is met first deeper than along
      // its shortest way.
      OutcomeMap all = known;
      for (auto& [path, outcome] : map) {
        all.insert_or_assign(path, std::move(outcome));
      }
      return extract_js_files_in_waves(files, context, settings, all);
    }
    std::vector<SourceFileOutcome> outcomes(missing.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, missing.size(), 1),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t i = range.begin(); i != range.end(); ++i) {
                          if (auto it = known.find(missing[i]); it != known.end()) {
                            outcomes[i] = it->second;
                          } else {
                            outcomes[i] =
                                process_js_file(missing[i], context, settings, settings.code_layer);
                          }
                        }
                      });
    // The first play meets exactly the collected files, in order.
    if (play == 0 && seeds) {
      seed_resolution_marker(outcomes, context);
    }
    for (std::size_t i = 0; i < missing.size(); ++i) {
      map.emplace(std::move(missing[i]), std::move(outcomes[i]));
    }
  }
}

// The step of one visit: the outcome (none beyond the depth limit) and the targets to follow.
struct Step {
  std::optional<SourceFileOutcome> outcome;
  std::vector<std::string> targets;
};

Step js_outcome_at_depth(OutcomeMap& map,
                         JsExtractionContext& context,
                         const JsRunSettings& settings,
                         const std::string& path,
                         std::uint32_t depth) {
  Step step;
  if (settings.max_depth != 0 && depth >= settings.max_depth) {
    return step;
  }
  // Each path is visited once, so its map entry can be taken rather than copied.
  if (auto it = map.find(path); it != map.end()) {
    step.outcome = std::move(it->second);
  } else {
    step.outcome = process_js_file(path, context, settings, settings.code_layer);
  }
  step.targets = follow_targets(*step.outcome);
  return step;
}

}  // namespace

std::variant<std::vector<JsExtractionRecord>, JsIssue> extract_js_files_ordered(
    const std::vector<std::string>& files,
    JsExtractionContext& context,
    const JsRunSettings& settings,
    const OutcomeMap& known) {
  // Without a limit the waves reach exactly the files the listing reads.
  OutcomeMap map = settings.max_depth == 0
                       ? extract_js_files_in_waves(files, context, settings, known)
                       : extract_js_files_listed(files, context, settings, known);

  std::vector<JsExtractionRecord> entries;
  std::optional<JsIssue> stopped_at;
  walk_listing(
      files, [&](const std::string& path, std::uint32_t depth, std::vector<std::string>& targets) {
        Step step = js_outcome_at_depth(map, context, settings, path, depth);
        JsExtractionRecord record;
        record.path = path;
        if (step.outcome) {
          if (auto* found = std::get_if<JsIssue>(&*step.outcome)) {
            stopped_at = std::move(*found);
            return false;
          }
          auto& file = std::get<ExtractedFile>(*step.outcome);
          record.dependencies = std::move(file.dependencies);
          file.dependencies.clear();
          record.outcome = std::move(*step.outcome);
        }
        entries.push_back(std::move(record));
        targets = std::move(step.targets);
        return true;
      });
  if (stopped_at) {
    return std::move(*stopped_at);
  }

  if (settings.experimental_stats) {
    std::vector<std::variant<FileStatistics, JsIssue>> stats(entries.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, entries.size(), 1),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t i = range.begin(); i != range.end(); ++i) {
                          stats[i] = experimental_stats_of_file(entries[i].path, context);
                        }
                      });
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (auto* issue = std::get_if<JsIssue>(&stats[i])) {
        return std::move(*issue);
      }
      entries[i].statistics = std::get<FileStatistics>(stats[i]);
    }
  }

  std::vector<JsExtractionRecord> out;
  out.reserve(entries.size());
  std::unordered_set<std::string> emitted;
  for (JsExtractionRecord& entry : entries) {
    emitted.insert(entry.path);
    std::vector<JsExtractionRecord> targets;
    for (const JsFileDependency& d : entry.dependencies) {
      if (d.followable || emitted.contains(d.resolved)) {
        continue;
      }
      emitted.insert(d.resolved);
      JsExtractionRecord t;
      t.path = d.resolved;
      t.outcome = d;
      targets.push_back(std::move(t));
    }
    out.push_back(std::move(entry));
    for (JsExtractionRecord& t : targets) {
      out.push_back(std::move(t));
    }
  }

  if (settings.exclude_dynamic) {
    const bool dynamic = *settings.exclude_dynamic;
    for (JsExtractionRecord& r : out) {
      std::erase_if(r.dependencies,
                    [&](const JsFileDependency& d) { return d.dynamic == dynamic; });
    }
  }
  return out;
}

}  // namespace aw::ts
