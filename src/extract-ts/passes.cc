// The per-file passes. Every result lands in the slot of its input, and the only shared choice
// (the resolution marker) is taken from the first batch in collection order, so the output is
// the same whatever the number of threads.
#include "extract-ts/passes.h"

#include <sys/stat.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "base/held_folder.h"
#include "extract-ts/internal/mapped_storage.h"
#include "extract-ts/internal/placed_list.h"

namespace aw::ts {

model::Box<PackedFileCode>* JsExtractionRecord::code() {
  if (auto* o = std::get_if<SourceFileOutcome>(&outcome)) {
    if (auto* f = std::get_if<ExtractedFile>(o)) {
      return &f->code;
    }
  }
  return nullptr;
}

const std::vector<std::string>& JsExtractionRecord::declarations_read() const {
  static const std::vector<std::string> kNone;
  if (const auto* o = std::get_if<SourceFileOutcome>(&outcome)) {
    if (const auto* f = std::get_if<ExtractedFile>(o)) {
      return f->declarations_read;
    }
  }
  return kNone;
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

// The targets an outcome follows, in list order, as views of its dependencies' names.
void add_follow_targets(const SourceFileOutcome& outcome, std::vector<std::string_view>& out) {
  if (const auto* f = std::get_if<ExtractedFile>(&outcome)) {
    for (const JsFileDependency& d : f->dependencies) {
      if (d.followable && !d.matches_do_not_follow) {
        out.push_back(d.resolved);
      }
    }
  }
}

// The outcomes of one stretch of a batch, as placed in the run's map, and the targets they
// follow that the map lacks.
struct Stretch {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<const SourceFileOutcome*> placed;
  std::set<std::string, std::less<>> targets;
};

// The stretches of a batch of `size` paths, small enough for the pool to balance its tasks.
constexpr std::size_t kPathsPerStretch = 16;
std::vector<Stretch> cut_into_stretches(std::size_t size) {
  std::vector<Stretch> stretches((size + kPathsPerStretch - 1) / kPathsPerStretch);
  for (std::size_t s = 0; s < stretches.size(); ++s) {
    stretches[s].begin = s * kPathsPerStretch;
    stretches[s].end = std::min(size, (s + 1) * kPathsPerStretch);
  }
  return stretches;
}

// The size in bytes of the file at `path` (0 when it cannot be told), and in `regular` the same
// when the path names a regular file: its read then asks for no status again.
std::uint64_t file_size(const std::string& path,
                        const base::HeldFolder& from,
                        std::optional<std::uint64_t>& regular) {
  struct stat st {};
  const base::PathFrom at = from.from(path);
  if (path.find('\0') != std::string::npos || ::fstatat(at.folder, at.path, &st, 0) != 0) {
    return 0;
  }
  if (S_ISREG(st.st_mode)) {
    regular = static_cast<std::uint64_t>(st.st_size);
  }
  return static_cast<std::uint64_t>(st.st_size);
}

// The order in which the pool takes up the paths of a batch: the large files first, largest
// first, so that no large file starts late and leaves the other workers idle at the end of the
// batch (a run often holds bundles a hundred times the size of a typical file); then the others
// in the order of `paths`, so that files taken up one after the other lie near each other in
// the listing, and so do the records that each worker builds one after the other (the code
// layer's merge gives their room back in that order while its lists fill in the listing's).
// Known outcomes (`known[i]` set) are only copied and go last. `regular` gets the size of each
// path that names a regular file, for its read.
std::vector<std::size_t> large_first(const std::vector<std::string>& paths,
                                     const JsExtractionContext& context,
                                     const std::vector<char>& known,
                                     std::vector<std::optional<std::uint64_t>>& regular) {
  std::vector<std::uint64_t> sizes(paths.size());
  regular.assign(paths.size(), std::nullopt);
  const base::HeldFolder& from = context.state->file_system().listings().held();
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, paths.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        sizes[i] = known[i] != 0 ? 0
                                                 : file_size(join_under_base_dir(context, paths[i]),
                                                             from, regular[i]);
                      }
                    });
  // Large: sixteen times the typical (median) size, and 64 KiB at least.
  constexpr std::uint64_t kLargeAtLeast = 64 << 10;
  std::uint64_t large = kLargeAtLeast;
  if (!sizes.empty()) {
    std::vector<std::uint64_t> sorted = sizes;
    auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    large = std::max(large, *middle * 16);
  }
  std::vector<std::size_t> order(paths.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  auto rank = [&](std::size_t i) {
    // Known outcomes (size 0) go last; the small files share one rank.
    return sizes[i] >= large ? sizes[i] : sizes[i] == 0 ? 0 : 1;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return rank(a) > rank(b); });
  return order;
}

// Finds the targets of each stretch's outcomes that `in_run(target)` does not tell to be in the
// run already, on the pool.
template <class InRun>
void find_stretch_targets(std::vector<Stretch>& stretches, const InRun& in_run) {
  tbb::parallel_for(std::size_t{0}, stretches.size(), [&](std::size_t s) {
    Stretch& stretch = stretches[s];
    std::vector<std::string_view> targets;
    for (const SourceFileOutcome* o : stretch.placed) {
      targets.clear();
      add_follow_targets(*o, targets);
      for (std::string_view t : targets) {
        if (!in_run(t) && !stretch.targets.contains(t)) {
          stretch.targets.emplace(t);
        }
      }
    }
  });
}

// Whether the targets of the batch's outcomes are wanted: the wave after it is to be processed.
enum class BatchTargets : std::uint8_t { kSkip, kFind };

// Processes `paths` (each once, none of them in `map`) on the pool, known outcomes copied, and
// links the outcomes into `map`. With `seed`, the first marker in the order of `paths` fixes the
// shared one. With `BatchTargets::kFind`, each stretch also gets the targets its outcomes follow
// that `map` lacks once the batch is linked.
std::vector<Stretch> process_batch(const std::vector<std::string>& paths,
                                   JsExtractionContext& context,
                                   const JsRunSettings& settings,
                                   const OutcomeMap& known,
                                   bool seed,
                                   BatchTargets find_targets,
                                   OutcomeMap& map,
                                   OutcomeMap* movable = nullptr) {
  // Each outcome is built in a map node of its own on the thread that processes it, so that
  // joining the batch to the run's map only links nodes: no outcome is moved on one thread.
  std::vector<OutcomeMap::node_type> nodes(paths.size());
  std::vector<std::optional<std::uint64_t>> stated;
  // A node keeps its place when it is linked, so `placed` stays valid in the run's map.
  std::vector<Stretch> stretches = cut_into_stretches(paths.size());
  for (Stretch& stretch : stretches) {
    stretch.placed.resize(stretch.end - stretch.begin);
  }
  // Each path's known outcome, looked up once: in `movable` when given (it is the map `known`
  // is), so that the value can be moved, else in `known`, to be copied.
  std::vector<SourceFileOutcome*> to_move(movable != nullptr ? paths.size() : 0, nullptr);
  std::vector<const SourceFileOutcome*> to_copy(movable != nullptr ? 0 : paths.size(), nullptr);
  std::vector<char> is_known(paths.size(), 0);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, paths.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        if (movable != nullptr) {
                          if (auto it = movable->find(paths[i]); it != movable->end()) {
                            to_move[i] = &it->second;
                            is_known[i] = 1;
                          }
                        } else if (auto it = known.find(paths[i]); it != known.end()) {
                          to_copy[i] = &it->second;
                          is_known[i] = 1;
                        }
                      }
                    });
  auto process = [&](std::size_t i) {
    const std::string& path = paths[i];
    OutcomeMap one;
    if (movable != nullptr && to_move[i] != nullptr) {
      // Each path is processed once, and a value moved leaves the map's shape alone.
      one.emplace(path, std::move(*to_move[i]));
    } else if (movable == nullptr && to_copy[i] != nullptr) {
      one.emplace(path, *to_copy[i]);
    } else {
      one.emplace(path, process_js_file(path, context, settings, settings.code_layer,
                                        stated.empty() ? std::nullopt : stated[i]));
    }
    nodes[i] = one.extract(one.begin());
    Stretch& stretch = stretches[i / kPathsPerStretch];
    stretch.placed[i - stretch.begin] = &nodes[i].mapped();
  };
  // The threads that may take part: the arena's, unless the process allows fewer.
  const std::size_t workers = std::max<std::size_t>(
      1, std::min({static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()),
                   tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism),
                   paths.size()}));
  if (workers == 1) {
    // One thread takes the paths in their order: no order to find.
    for (std::size_t i = 0; i != paths.size(); ++i) {
      process(i);
    }
  } else {
    // Every worker takes the next path of the order until none is left: a file is one task,
    // whatever its size, and the last to finish is small.
    const std::vector<std::size_t> order = large_first(paths, context, is_known, stated);
    std::atomic<std::size_t> next{0};
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, workers, 1),
        [&](const tbb::blocked_range<std::size_t>&) {
          for (std::size_t k = next.fetch_add(1, std::memory_order_relaxed); k < order.size();
               k = next.fetch_add(1, std::memory_order_relaxed)) {
            process(order[k]);
          }
        },
        tbb::simple_partitioner());
  }
  if (seed) {
    // The same choice as seeding from the outcomes one by one in the order of `paths`.
    for (const OutcomeMap::node_type& node : nodes) {
      if (const auto* f = std::get_if<ExtractedFile>(&node.mapped()); f != nullptr && f->marker) {
        context.state->init_substitution_choice(*f->marker);
        break;
      }
    }
  }
  auto link = [&](std::size_t i) { map.insert(map.end(), std::move(nodes[i])); };
  if (map.empty()) {
    // Linked in the paths' order, each node goes right behind the one before: the map compares
    // no path on the one thread that links them.
    std::vector<std::size_t> order(paths.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    tbb::parallel_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return paths[a] < paths[b]; });
    // The map then holds exactly the batch: the pool finds the targets by halving over the
    // sorted paths while this thread links, rather than in the map after it.
    tbb::task_group targets;
    if (find_targets == BatchTargets::kFind) {
      targets.run([&] {
        find_stretch_targets(stretches, [&](std::string_view t) {
          auto it =
              std::lower_bound(order.begin(), order.end(), t,
                               [&](std::size_t a, std::string_view b) { return paths[a] < b; });
          return it != order.end() && paths[*it] == t;
        });
      });
    }
    // Each node was made on the thread that processed its file: it is fetched a few links
    // ahead of its own.
    constexpr std::size_t kAhead = 8;
    for (std::size_t k = 0; k < order.size(); ++k) {
      if (k + kAhead < order.size()) {
        __builtin_prefetch(&nodes[order[k + kAhead]].key(), 1);
      }
      link(order[k]);
    }
    targets.wait();
  } else {
    for (std::size_t i = 0; i != paths.size(); ++i) {
      link(i);
    }
    if (find_targets == BatchTargets::kFind) {
      find_stretch_targets(stretches, [&](std::string_view t) { return map.contains(t); });
    }
  }
  return stretches;
}

// The waves, with the known outcomes moved out of `movable` (the map `known` is) when given.
OutcomeMap waves_of(const std::vector<std::string>& files,
                    JsExtractionContext& context,
                    const JsRunSettings& settings,
                    const OutcomeMap& known,
                    OutcomeMap* movable) {
  OutcomeMap map;
  // The first wave is the files, each once, in their order. A walk's list is sorted and holds
  // each path once: it is taken as it is.
  std::vector<std::string> worklist;
  const bool distinct_in_order =
      std::adjacent_find(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return !(a < b);
      }) == files.end();
  if (!distinct_in_order) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(files.size());
    for (const std::string& f : files) {
      if (seen.insert(f).second) {
        worklist.push_back(f);
      }
    }
  }
  const std::vector<std::string>* batch = distinct_in_order ? &files : &worklist;
  const bool seeds = !context.state->substitution_choice().has_value();
  for (std::uint32_t wave = 0; !batch->empty(); ++wave) {
    const bool last = settings.max_depth != 0 && wave + 1 >= settings.max_depth;
    std::vector<Stretch> stretches =
        process_batch(*batch, context, settings, known, wave == 0 && seeds,
                      last ? BatchTargets::kSkip : BatchTargets::kFind, map, movable);
    if (last) {
      break;
    }
    // The next wave: every target not processed yet, in the order of the paths.
    std::set<std::string, std::less<>> next;
    for (Stretch& stretch : stretches) {
      next.merge(stretch.targets);
    }
    worklist.clear();
    for (auto it = next.begin(); it != next.end();) {
      worklist.push_back(std::move(next.extract(it++).value()));
    }
    batch = &worklist;
  }
  return map;
}

}  // namespace

OutcomeMap extract_js_files_in_waves(const std::vector<std::string>& files,
                                     JsExtractionContext& context,
                                     const JsRunSettings& settings,
                                     const OutcomeMap& known) {
  return waves_of(files, context, settings, known, nullptr);
}

namespace {

// The depth-first walk from `roots` in order, over keys of any kind (paths, or numbers of
// files): `visit(key, depth, targets)` is called the first time a key is met, sets the targets to
// follow from it (a list, or a view of one) and returns false to end the walk there; `mark(key)`
// marks a key met. Returns false when a visit ended it.
template <class Targets, class Roots, class Mark, class Met, class Visit>
bool walk_depth_first(const Roots& roots, Mark mark, Met met, Visit visit) {
  using Key = std::remove_cvref_t<decltype(std::declval<const Targets&>()[0])>;
  struct Frame {
    Targets targets;
    std::size_t next = 0;
    std::uint32_t depth = 0;
  };
  std::vector<Frame> stack;
  auto enter = [&](Key key, std::uint32_t depth) {
    mark(key);
    Frame frame{{}, 0, depth};
    if (!visit(key, depth, frame.targets)) {
      return false;
    }
    stack.push_back(std::move(frame));
    return true;
  };
  for (const auto& root : roots) {
    if (met(root)) {
      continue;
    }
    if (!enter(root, 0)) {
      return false;
    }
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == top.targets.size()) {
        stack.pop_back();
        continue;
      }
      // Read before `enter`, which may grow the stack.
      const Key target = top.targets[top.next++];
      const std::uint32_t depth = top.depth + 1;
      if (met(target)) {
        continue;
      }
      if (!enter(target, depth)) {
        return false;
      }
    }
  }
  return true;
}

// The depth-first listing's walk from `files` in order: `visit(path, depth, targets)` is called
// the first time a path is met, fills the targets to follow from it and returns false to end the
// walk there. Returns false when a visit ended it. The listing and its plays walk through this one
// function, so a play meets the files in exactly the listing's order. The paths and targets are
// views: what they show must stay in place until the walk ends. `expected` is about the number of
// paths the walk meets.
template <class Visit>
bool walk_listing(const std::vector<std::string>& files, std::size_t expected, Visit visit) {
  std::unordered_set<std::string_view> visited;
  visited.reserve(expected);
  return walk_depth_first<std::vector<std::string_view>>(
      files, [&](std::string_view path) { visited.insert(path); },
      [&](std::string_view path) { return visited.contains(path); }, visit);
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
    walk_listing(
        files, files.size() + map.size(),
        [&](std::string_view path, std::uint32_t depth, std::vector<std::string_view>& targets) {
          if (depth < settings.max_depth) {
            if (auto it = map.find(path); it != map.end()) {
              if (std::holds_alternative<JsIssue>(it->second)) {
                return false;
              }
              add_follow_targets(it->second, targets);
            } else {
              missing.emplace_back(path);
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
    // The first play meets exactly the collected files, in order.
    process_batch(missing, context, settings, known, play == 0 && seeds, BatchTargets::kSkip, map);
  }
}

// One entry of the listing: its path, and its outcome in the map (none beyond the depth limit).
struct Visit {
  std::string_view path;
  SourceFileOutcome* outcome = nullptr;
};

// The listing in order, up to the first issue it meets. An outcome the map lacks is processed
// and kept in the map, so every view stays valid while the map lives and is left unchanged.
std::variant<std::vector<Visit>, JsIssue> list_visits(const std::vector<std::string>& files,
                                                      JsExtractionContext& context,
                                                      const JsRunSettings& settings,
                                                      OutcomeMap& map) {
  std::vector<Visit> visits;
  std::optional<JsIssue> stopped_at;
  visits.reserve(map.size());
  walk_listing(
      files, map.size(),
      [&](std::string_view path, std::uint32_t depth, std::vector<std::string_view>& targets) {
        if (settings.max_depth != 0 && depth >= settings.max_depth) {
          visits.push_back(Visit{path, nullptr});
          return true;
        }
        auto it = map.find(path);
        if (it == map.end()) {
          std::string text(path);
          SourceFileOutcome outcome = process_js_file(text, context, settings, settings.code_layer);
          it = map.emplace(std::move(text), std::move(outcome)).first;
        }
        if (auto* found = std::get_if<JsIssue>(&it->second)) {
          stopped_at = std::move(*found);
          return false;
        }
        visits.push_back(Visit{path, &it->second});
        add_follow_targets(it->second, targets);
        return true;
      });
  if (stopped_at) {
    return std::move(*stopped_at);
  }
  return visits;
}

constexpr std::uint32_t kAbsent = std::numeric_limits<std::uint32_t>::max();

// The outcome map's entries by number, in the map's order, which is the paths' byte order: a
// path's number is found by halving, on any thread.
class NumberedOutcomes {
 public:
  explicit NumberedOutcomes(OutcomeMap& map) {
    entries_.reserve(map.size());
    for (auto& [path, outcome] : map) {
      entries_.push_back({path, &outcome});
    }
  }
  std::size_t size() const { return entries_.size(); }
  std::string_view path(std::uint32_t n) const { return entries_[n].path; }
  SourceFileOutcome* outcome(std::uint32_t n) const { return entries_[n].outcome; }
  // kAbsent for a path the map lacks.
  std::uint32_t number_of(std::string_view path) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                               [](const Entry& e, std::string_view p) { return e.path < p; });
    if (it == entries_.end() || it->path != path) {
      return kAbsent;
    }
    return static_cast<std::uint32_t>(it - entries_.begin());
  }

 private:
  struct Entry {
    std::string_view path;
    SourceFileOutcome* outcome;
  };
  std::vector<Entry> entries_;
};

// Calls body(i, items) for each i below n on the pool, with the items that fill(i, items) put
// in a list of the task's own.
template <class Item, class Fill, class Body>
void each_with_list(std::size_t n, Fill fill, Body body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 64),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      std::vector<Item> items;
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        items.clear();
                        fill(i, items);
                        body(i, items);
                      }
                    });
}

// The listing without a depth limit, when the map holds every file it can meet (the waves
// processed them all): the same walk over the entries' numbers, each visit's number put in
// `numbers`. Each entry's targets are found by number on the pool, so the walk on one thread
// neither hashes nor compares a path. None when a root or a target is not in the map: the
// listing by path processes it then.
std::optional<std::variant<std::vector<Visit>, JsIssue>> list_visits_by_number(
    const std::vector<std::string>& files,
    const NumberedOutcomes& entries,
    std::vector<std::uint32_t>& numbers) {
  // Entry i follows targets[first[i]..first[i + 1]), in its list's order: counted in one pass
  // over the entries, numbered in a second.
  const auto follows = [&](std::size_t i, std::vector<std::string_view>& paths) {
    add_follow_targets(*entries.outcome(static_cast<std::uint32_t>(i)), paths);
  };
  std::vector<std::uint32_t> first(entries.size() + 1, 0);
  each_with_list<std::string_view>(entries.size(), follows,
                                   [&](std::size_t i, const std::vector<std::string_view>& paths) {
                                     first[i + 1] = static_cast<std::uint32_t>(paths.size());
                                   });
  std::partial_sum(first.begin(), first.end(), first.begin());
  std::vector<std::uint32_t> targets(first.back());
  std::atomic<bool> complete = true;
  each_with_list<std::string_view>(entries.size(), follows,
                                   [&](std::size_t i, const std::vector<std::string_view>& paths) {
                                     for (std::size_t k = 0; k < paths.size(); ++k) {
                                       const std::uint32_t n = entries.number_of(paths[k]);
                                       if (n == kAbsent) {
                                         complete.store(false, std::memory_order_relaxed);
                                       }
                                       targets[first[i] + k] = n;
                                     }
                                   });
  std::vector<std::uint32_t> roots(files.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, files.size(), 256),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        roots[i] = entries.number_of(files[i]);
                        if (roots[i] == kAbsent) {
                          complete.store(false, std::memory_order_relaxed);
                        }
                      }
                    });
  if (!complete) {
    return std::nullopt;
  }

  // The walk of the listing by path, over numbers.
  std::vector<Visit> visits;
  visits.reserve(entries.size());
  numbers.clear();
  numbers.reserve(entries.size());
  std::vector<bool> visited(entries.size(), false);
  std::optional<JsIssue> stopped_at;
  walk_depth_first<std::span<const std::uint32_t>>(
      roots, [&](std::uint32_t n) { visited[n] = true; },
      [&](std::uint32_t n) { return visited[n]; },
      [&](std::uint32_t n, std::uint32_t, std::span<const std::uint32_t>& out) {
        SourceFileOutcome* outcome = entries.outcome(n);
        if (auto* found = std::get_if<JsIssue>(outcome)) {
          stopped_at = std::move(*found);
          return false;
        }
        visits.push_back(Visit{entries.path(n), outcome});
        numbers.push_back(n);
        out = std::span<const std::uint32_t>(targets).subspan(first[n], first[n + 1] - first[n]);
        return true;
      });
  if (stopped_at) {
    return std::move(*stopped_at);
  }
  return visits;
}

// Where the records of the listing go: entry `i` at `first_slot[i]`, followed by a target
// entry for each of its dependencies `targets[first_target[i]..first_target[i + 1])` (indexes
// into its dependency list). A dependency that is not followed makes a target entry behind the
// first entry that names it, unless an entry of that path came before.
struct Layout {
  std::vector<std::size_t> first_slot;
  std::vector<std::size_t> first_target;
  std::vector<std::uint32_t> targets;
  std::size_t slots = 0;
};

Layout lay_out(const std::vector<Visit>& visits) {
  Layout layout;
  layout.first_slot.reserve(visits.size());
  layout.first_target.reserve(visits.size() + 1);
  std::unordered_set<std::string_view> emitted;
  emitted.reserve(visits.size());
  for (const Visit& v : visits) {
    emitted.insert(v.path);
    layout.first_slot.push_back(layout.slots++);
    layout.first_target.push_back(layout.targets.size());
    if (v.outcome == nullptr) {
      continue;
    }
    const std::vector<JsFileDependency>& deps = std::get<ExtractedFile>(*v.outcome).dependencies;
    for (std::uint32_t j = 0; j < deps.size(); ++j) {
      const JsFileDependency& d = deps[j];
      if (d.followable || !emitted.insert(d.resolved).second) {
        continue;
      }
      layout.targets.push_back(j);
      ++layout.slots;
    }
  }
  layout.first_target.push_back(layout.targets.size());
  return layout;
}

// The same layout for a listing walked by number. Every path that a target entry may name is
// numbered on the pool, the map's entries first and then the other paths in byte order, so that
// the pass on one thread marks numbers rather than hashing paths.
Layout lay_out_by_number(const std::vector<Visit>& visits,
                         const std::vector<std::uint32_t>& numbers,
                         const NumberedOutcomes& entries) {
  // Visit i's dependencies that are not followed: candidates[first[i]..first[i + 1]).
  struct Candidate {
    std::string_view path;
    std::uint32_t dependency = 0;
    std::uint32_t number = kAbsent;
  };
  const auto unfollowed = [&](std::size_t i, std::vector<Candidate>& out) {
    if (visits[i].outcome == nullptr) {
      return;
    }
    const auto& deps = std::get<ExtractedFile>(*visits[i].outcome).dependencies;
    for (std::uint32_t j = 0; j < deps.size(); ++j) {
      if (!deps[j].followable) {
        out.push_back({deps[j].resolved, j, kAbsent});
      }
    }
  };
  std::vector<std::uint32_t> first(visits.size() + 1, 0);
  each_with_list<Candidate>(visits.size(), unfollowed,
                            [&](std::size_t i, const std::vector<Candidate>& found) {
                              first[i + 1] = static_cast<std::uint32_t>(found.size());
                            });
  std::partial_sum(first.begin(), first.end(), first.begin());
  std::vector<Candidate> candidates(first.back());
  each_with_list<Candidate>(visits.size(), unfollowed,
                            [&](std::size_t i, const std::vector<Candidate>& found) {
                              for (std::size_t k = 0; k < found.size(); ++k) {
                                Candidate c = found[k];
                                c.number = entries.number_of(c.path);
                                candidates[first[i] + k] = c;
                              }
                            });
  std::vector<std::string_view> others;
  for (const Candidate& c : candidates) {
    if (c.number == kAbsent) {
      others.push_back(c.path);
    }
  }
  tbb::parallel_sort(others.begin(), others.end());
  others.erase(std::unique(others.begin(), others.end()), others.end());
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, candidates.size(), 256),
      [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t k = range.begin(); k != range.end(); ++k) {
          Candidate& c = candidates[k];
          if (c.number == kAbsent) {
            c.number = static_cast<std::uint32_t>(
                entries.size() +
                (std::lower_bound(others.begin(), others.end(), c.path) - others.begin()));
          }
        }
      });

  Layout layout;
  layout.first_slot.reserve(visits.size());
  layout.first_target.reserve(visits.size() + 1);
  std::vector<bool> emitted(entries.size() + others.size(), false);
  for (std::size_t i = 0; i < visits.size(); ++i) {
    emitted[numbers[i]] = true;
    layout.first_slot.push_back(layout.slots++);
    layout.first_target.push_back(layout.targets.size());
    for (std::uint32_t k = first[i]; k != first[i + 1]; ++k) {
      const Candidate& c = candidates[k];
      if (emitted[c.number]) {
        continue;
      }
      emitted[c.number] = true;
      layout.targets.push_back(c.dependency);
      ++layout.slots;
    }
  }
  layout.first_target.push_back(layout.targets.size());
  return layout;
}

// The ordered list, with the known outcomes moved out of `movable` (the map `known` is) when
// given. The listing under a depth limit plays the known outcomes again and again: it copies.
std::variant<std::vector<JsExtractionRecord>, JsIssue> ordered_of(
    const std::vector<std::string>& files,
    JsExtractionContext& context,
    const JsRunSettings& settings,
    const OutcomeMap& known,
    OutcomeMap* movable,
    OutcomeMap* spent) {
  // Without a limit the waves reach exactly the files the listing reads.
  OutcomeMap map = settings.max_depth == 0
                       ? waves_of(files, context, settings, known, movable)
                       : extract_js_files_listed(files, context, settings, known);

  // The order is found on one thread over views into the map; the records are then filled on
  // the pool, each outcome moved once into its place.
  std::optional<NumberedOutcomes> entries;
  std::vector<std::uint32_t> numbers;
  std::optional<std::variant<std::vector<Visit>, JsIssue>> numbered;
  if (settings.max_depth == 0) {
    entries.emplace(map);
    numbered = list_visits_by_number(files, *entries, numbers);
  }
  const bool by_number = numbered.has_value();
  auto listed = by_number ? std::move(*numbered) : list_visits(files, context, settings, map);
  if (auto* issue = std::get_if<JsIssue>(&listed)) {
    return std::move(*issue);
  }
  const std::vector<Visit>& visits = std::get<std::vector<Visit>>(listed);

  std::vector<FileStatistics> statistics;
  if (settings.experimental_stats) {
    std::vector<std::variant<FileStatistics, JsIssue>> stats(visits.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, visits.size(), 1),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t i = range.begin(); i != range.end(); ++i) {
                          stats[i] = experimental_stats_of_file(
                              std::string(visits[i].path), context, settings.most_source_bytes);
                        }
                      });
    statistics.reserve(visits.size());
    for (auto& s : stats) {
      if (auto* issue = std::get_if<JsIssue>(&s)) {
        return std::move(*issue);
      }
      statistics.push_back(std::get<FileStatistics>(s));
    }
  }

  const Layout layout = by_number ? lay_out_by_number(visits, numbers, *entries) : lay_out(visits);
  // Each record is built in its slot by the task that fills it, rather than every one built
  // empty on this thread first.
  internal::PlacedList<JsExtractionRecord> placed(layout.slots);
  // A task writes only the records of its own entries and reads the dependencies it moved
  // there; a path it copies may show a dependency that another task moves, which leaves the
  // dependency itself in place.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, visits.size(), 16),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        const Visit& v = visits[i];
                        std::size_t slot = layout.first_slot[i];
                        JsExtractionRecord& record = placed.construct(slot, JsExtractionRecord{});
                        record.path = std::string(v.path);
                        if (!statistics.empty()) {
                          record.statistics = statistics[i];
                        }
                        if (v.outcome == nullptr) {
                          continue;
                        }
                        auto& file = std::get<ExtractedFile>(*v.outcome);
                        record.dependencies = std::move(file.dependencies);
                        file.dependencies.clear();
                        record.outcome = std::move(*v.outcome);
                        for (std::size_t k = layout.first_target[i];
                             k != layout.first_target[i + 1]; ++k) {
                          const JsFileDependency& d = record.dependencies[layout.targets[k]];
                          JsExtractionRecord& t = placed.construct(++slot, JsExtractionRecord{});
                          t.path = d.resolved;
                          t.outcome = d;
                        }
                      }
                    });
  std::vector<JsExtractionRecord> out = std::move(placed).release();
  if (settings.exclude_dynamic) {
    const bool dynamic = *settings.exclude_dynamic;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, out.size(), 64),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t i = range.begin(); i != range.end(); ++i) {
                          std::erase_if(out[i].dependencies, [&](const JsFileDependency& d) {
                            return d.dynamic == dynamic;
                          });
                        }
                      });
  }
  if (spent != nullptr) {
    *spent = std::move(map);
  }
  return out;
}

}  // namespace

std::variant<std::vector<JsExtractionRecord>, JsIssue> extract_js_files_ordered(
    const std::vector<std::string>& files,
    JsExtractionContext& context,
    const JsRunSettings& settings,
    const OutcomeMap& known,
    OutcomeMap* spent) {
  return ordered_of(files, context, settings, known, nullptr, spent);
}

std::variant<std::vector<JsExtractionRecord>, JsIssue> extract_js_files_ordered_moving(
    const std::vector<std::string>& files,
    JsExtractionContext& context,
    const JsRunSettings& settings,
    OutcomeMap& known,
    OutcomeMap* spent) {
  return ordered_of(files, context, settings, known, &known, spent);
}

}  // namespace aw::ts
