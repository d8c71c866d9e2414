// The code layer merge.
//
// The joined lists are never built in file order and sorted afterwards: the canonical place of
// every type and member is found first, on light keys that view the records, and each element
// then moves once, straight from its file's record into that place. Among equal keys the file
// order decides, so the layer is exactly what a stable sort of the file-order lists gives.
#include "extract-ts/code_merge.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "base/memory_return.h"
#include "base/pool_room.h"
#include "base/release_arena.h"
#include "base/result.h"
#include "extract-ts/internal/mapped_storage.h"
#include "extract-ts/internal/placed_list.h"
#include "extract-ts/names.h"
#include "model/code_layer_order.h"

namespace aw::ts {

namespace {

using internal::PlacedList;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// A number or place of one element among all elements of a list: the orders below hold several
// of these per type and member, so they take 32 bits (the merge checks that the lists fit).
using Index = std::uint32_t;

// Where the elements of one file start in the file-order numbering of all files' elements.
struct FileOffsets {
  std::size_t types = 0;
  std::size_t members = 0;
  std::size_t attributes = 0;
  std::size_t calls = 0;
};

// Runs `body(i)` for every i below `count` on the pool, in tasks of at least `grain` of them.
template <class Body>
void for_each_index(std::size_t count, std::size_t grain, const Body& body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, grain),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        body(i);
                      }
                    });
}

// Runs `body(i)` for every file on the pool, one task per file.
template <class Body>
void for_each_file(std::size_t count, const Body& body) {
  for_each_index(count, 1, body);
}

// Runs `body(begin, end)` on every run of equal entries of the sorted `list` (equal by
// `same(a, b)`) that is longer than one entry. The runs are found first, then handled on the
// pool, each by one task; a body may reorder its own run.
template <class T, class Same, class Body>
void for_each_run(std::vector<T>& list, const Same& same, const Body& body) {
  std::mutex found_lock;
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, list.size(), 4096),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      // A chunk finds the runs that start in it, to their end.
                      std::vector<std::pair<std::size_t, std::size_t>> found;
                      std::size_t i = range.begin();
                      while (i != range.end()) {
                        if (i > 0 && same(list[i - 1], list[i])) {
                          ++i;
                          continue;
                        }
                        std::size_t end = i + 1;
                        while (end < list.size() && same(list[i], list[end])) {
                          ++end;
                        }
                        if (end - i > 1) {
                          found.emplace_back(i, end);
                        }
                        i = std::min(end, range.end());
                      }
                      const std::lock_guard<std::mutex> hold(found_lock);
                      runs.insert(runs.end(), found.begin(), found.end());
                    });
  // Each run is handled alone, so the order in which they were found does not matter.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, runs.size(), 16),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t r = range.begin(); r != range.end(); ++r) {
                        body(runs[r].first, runs[r].second);
                      }
                    });
}

// Three-way comparison, in byte order, of `a` and `b`, each followed by "#" when its `marked`
// says so: the prefixes below are file paths with that mark, compared without being copied.
int compare_marked(std::string_view a, bool a_marked, std::string_view b, bool b_marked) {
  const std::size_t common = std::min(a.size(), b.size());
  if (const int c = a.substr(0, common).compare(b.substr(0, common)); c != 0) {
    return c;
  }
  // One is a prefix of the other: past it, the shorter has at most its mark left.
  auto at = [](std::string_view text, bool marked, std::size_t i) {
    if (i < text.size()) {
      return static_cast<int>(static_cast<unsigned char>(text[i]));
    }
    return marked && i == text.size() ? static_cast<int>('#') : -1;
  };
  const std::size_t end = std::max(a.size() + (a_marked ? 1 : 0), b.size() + (b_marked ? 1 : 0));
  for (std::size_t i = common; i < end; ++i) {
    const int x = at(a, a_marked, i);
    const int y = at(b, b_marked, i);
    if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  return 0;
}

// Whether `text` starts with `path` and "#".
bool starts_with_marked(std::string_view text, std::string_view path) {
  return text.size() > path.size() && text[path.size()] == '#' && text.starts_with(path);
}

// Coarse ranks that order texts as their bytes do. The full names a file declares start with
// its path and "#"; each such prefix is one odd rank, 2p + 1 for the p-th prefix in byte order,
// shared by every text that starts with it, and a text that starts with none has the even rank
// between its neighbours. So a list sorted by rank and then, among equal ranks, by the texts
// themselves is sorted by the texts, and texts of one odd rank compare past their common prefix.
// A prefix that extends another is dropped: its texts take the shorter one's rank. A prefix is
// held as the path alone, a view of the record's own path (the records outlive the ranks).
class PrefixRanks {
 public:
  // `files` holds each record's path, in record order.
  explicit PrefixRanks(const std::vector<std::string_view>& files)
      : file_prefix_(files.size()) {
    // Each path with its record: the pass that keeps the prefixes gives every record its own.
    std::vector<std::pair<std::string_view, std::size_t>> sorted(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      sorted[i] = {files[i], i};
    }
    tbb::parallel_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
      const int c = compare_marked(a.first, true, b.first, true);
      return c != 0 ? c < 0 : a.second < b.second;
    });
    for (const auto& [path, record] : sorted) {
      // The extensions of a kept prefix, and its repeats, follow it directly in byte order: a
      // record whose path is one of them has the kept prefix's rank.
      if (prefixes_.empty() ||
          (path != prefixes_.back() && !starts_with_marked(path, prefixes_.back()))) {
        prefixes_.push_back(path);
      }
      file_prefix_[record] = prefixes_.size() - 1;
    }
  }

  // The rank of the texts that start with the path of record `file` and "#".
  std::size_t own_rank(std::size_t file) const { return 2 * file_prefix_[file] + 1; }

  // The number of ranks: every rank is below it.
  std::size_t count() const { return 2 * prefixes_.size() + 1; }

  // The length of the prefix that all texts of `rank` share, its mark counted.
  std::size_t common_length(std::size_t rank) const {
    return rank % 2 == 1 ? prefixes_[rank / 2].size() + 1 : 0;
  }

  // The rank of `text`, which mostly stands in the file of record `file` (kNone: no guess).
  std::size_t rank(std::string_view text, std::size_t file) const {
    if (file != kNone && starts_with_marked(text, prefixes_[file_prefix_[file]])) {
      return 2 * file_prefix_[file] + 1;
    }
    auto it = std::upper_bound(prefixes_.begin(), prefixes_.end(), text,
                               [](std::string_view a, std::string_view path) {
                                 return compare_marked(a, false, path, true) < 0;
                               });
    const auto after = static_cast<std::size_t>(it - prefixes_.begin());
    if (after > 0 && starts_with_marked(text, prefixes_[after - 1])) {
      return 2 * (after - 1) + 1;
    }
    return 2 * after;
  }

 private:
  std::vector<std::string_view> prefixes_;  // in byte order with their marks, none the prefix
                                            // of another
  std::vector<std::size_t> file_prefix_;    // record to the prefix its own full names have
};

// The file-order numbers 0 … n-1 grouped by their ranks, `rank_of(i)` (below `count`, read twice
// for each number unless `same_as_before(i)` tells that i has the rank of i - 1); `starts[r]` is
// where rank r begins, `starts[count]` the end. Counted and placed on the pool, so the order of
// the numbers within a rank depends on the threads: `refine_ranks` puts them in order.
template <class RankOf, class SameAsBefore>
std::vector<Index> sort_by_rank(std::size_t n,
                                const RankOf& rank_of,
                                const SameAsBefore& same_as_before,
                                std::size_t count,
                                std::vector<std::size_t>& starts) {
  constexpr std::size_t kChunk = 1 << 14;
  // Numbers of one file mostly share a rank, so each chunk takes its runs of one rank at once.
  auto for_each_run_of_rank = [&](const auto& body) {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, n, kChunk),
        [&](const tbb::blocked_range<std::size_t>& range) {
          std::size_t i = range.begin();
          std::size_t rank = i == range.end() ? 0 : rank_of(i);
          while (i != range.end()) {
            std::size_t end = i + 1;
            std::size_t next = 0;
            while (end != range.end() && (same_as_before(end) || (next = rank_of(end)) == rank)) {
              ++end;
            }
            body(rank, i, end);
            i = end;
            rank = next;
          }
        });
  };
  starts.assign(count + 1, 0);
  for_each_run_of_rank([&](std::size_t r, std::size_t begin, std::size_t end) {
    std::atomic_ref<std::size_t>(starts[r + 1]).fetch_add(end - begin, std::memory_order_relaxed);
  });
  for (std::size_t r = 0; r < count; ++r) {
    starts[r + 1] += starts[r];
  }
  std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
  std::vector<Index> sorted;
  internal::resize_mapped(sorted, n);
  for_each_run_of_rank([&](std::size_t r, std::size_t begin, std::size_t end) {
    std::size_t at =
        std::atomic_ref<std::size_t>(next[r]).fetch_add(end - begin, std::memory_order_relaxed);
    for (std::size_t seq = begin; seq != end; ++seq) {
      sorted[at++] = static_cast<Index>(seq);
    }
  });
  return sorted;
}

// Sorts each rank's part of `sorted` by `compare(rank, a, b)` (negative, zero or positive, as
// a before, beside or after b) on the pool; equal entries are put in file order, which is also
// the order of their numbers. One three-way comparison per step: these sorts compare long
// texts, most of them alike far into their bytes. A rank whose numbers all lie in one record
// that lists its elements in the merged order, as `in_one_record(first, last)` tells of its
// least and greatest number, is in order once its numbers are.
template <class Compare, class InOneRecord>
void refine_ranks(std::vector<Index>& sorted,
                  const std::vector<std::size_t>& starts,
                  const Compare& compare,
                  const InOneRecord& in_one_record) {
  constexpr std::size_t kParallelFrom = 1 << 14;
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, starts.size() - 1, 64),
      [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t r = range.begin(); r != range.end(); ++r) {
          auto begin = sorted.begin() + static_cast<std::ptrdiff_t>(starts[r]);
          auto end = sorted.begin() + static_cast<std::ptrdiff_t>(starts[r + 1]);
          auto in_order = [&](std::size_t a, std::size_t b) {
            const int c = compare(r, a, b);
            return c != 0 ? c < 0 : a < b;
          };
          if (end - begin < 2) {
            continue;
          }
          if (static_cast<std::size_t>(end - begin) < kParallelFrom) {
            // A rank's numbers mostly come from one file, so they mostly stand in
            // order already; a stable sort then compares far less than a sort
            // with the number as its last key.
            if (!std::is_sorted(begin, end)) {
              std::sort(begin, end);
            }
            if (in_one_record(*begin, *(end - 1))) {
              continue;
            }
            std::stable_sort(begin, end,
                             [&](std::size_t a, std::size_t b) { return compare(r, a, b) < 0; });
          } else if (in_one_record(*std::min_element(begin, end), *std::max_element(begin, end))) {
            tbb::parallel_sort(begin, end);
          } else {
            tbb::parallel_sort(begin, end, in_order);
          }
        }
      });
}

// The canonical places of the types: sorted by full name, equal names in file order. The merge
// holds these from its start to its end, so they keep only what is read after the sort.
struct TypeOrder {
  static constexpr Index kNotLast = std::numeric_limits<Index>::max();
  std::vector<Index> slot;       // file-order number to canonical position (until resolved)
  std::vector<Index> last_rank;  // canonical position to the rank of its full name, if it is
                                 // the last of its run of equal full names; else kNotLast
  std::vector<Index> group_end;  // run to one past its last position
  TextTable full_names;  // for the resolution of names; its keys are those of `FullNameKeys`
};

// Where the table of the types' full names reads its keys, by file-order number: the views that
// the types' order makes while the types stand in their records, then the types in their places.
struct FullNameKeys {
  const std::string_view* names = nullptr;
  const model::TypeElement* placed = nullptr;
  const Index* slot = nullptr;  // file-order number to place

  static std::string_view read(const void* context, std::size_t seq) {
    const auto& keys = *static_cast<const FullNameKeys*>(context);
    return keys.names != nullptr ? keys.names[seq] : keys.placed[keys.slot[seq]].full_name.view();
  }
  static const model::SharedString* shared(const void* context, std::size_t seq) {
    const auto& keys = *static_cast<const FullNameKeys*>(context);
    return keys.names != nullptr ? nullptr : &keys.placed[keys.slot[seq]].full_name;
  }
};

TypeOrder order_types(const FileCodes& records,
                      const std::vector<FileOffsets>& offsets,
                      const PrefixRanks& ranks,
                      std::size_t count,
                      FullNameKeys& keys) {
  TypeOrder order;
  std::vector<std::string_view> names;
  internal::resize_mapped(names, count);
  std::vector<Index> rank;  // file-order number to the rank of its full name
  internal::resize_mapped(rank, count);
  for_each_file(records.size(), [&](std::size_t i) {
    const auto& types = records[i].types;
    for (std::size_t j = 0; j < types.size(); ++j) {
      const std::size_t seq = offsets[i].types + j;
      names[seq] = types[j].full_name.view();
      rank[seq] = static_cast<Index>(ranks.rank(names[seq], i));
    }
  });
  std::vector<std::size_t> starts;
  std::vector<Index> sorted;  // canonical position to file-order number
  // The record of a type's number: the last whose types start at or before it.
  auto record_of = [&](std::size_t seq) {
    return std::upper_bound(offsets.begin(), offsets.end(), seq,
                            [](std::size_t n, const FileOffsets& at) { return n < at.types; }) -
           offsets.begin() - 1;
  };
  tbb::task_group sort;
  sort.run([&] {
    sorted = sort_by_rank(
        count, [&](std::size_t seq) { return rank[seq]; }, [](std::size_t) { return false; },
        ranks.count(), starts);
    base::release_room(rank);
    refine_ranks(
        sorted, starts,
        [&](std::size_t r, std::size_t a, std::size_t b) {
          const std::size_t common = ranks.common_length(r);
          return names[a].substr(common).compare(names[b].substr(common));
        },
        [&](std::size_t a, std::size_t b) {
          const auto i = record_of(a);
          return i == record_of(b) &&
                 records[static_cast<std::size_t>(i)].type_order != PackedOrder::kWalk;
        });
  });
  // The table is built beside the sort, from the views just made (read through a type's
  // element, each name takes three reads from far apart in memory), and on this thread, which
  // frees it.
  keys.names = names.data();
  order.full_names = TextTable(TextKeys{count, &FullNameKeys::read, &keys, &FullNameKeys::shared});
  sort.wait();
  // The slots are made once the names are freed, so that the table is held beside the names or
  // beside the slots, never beside both.
  internal::resize_mapped(order.last_rank, count);
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, count, 4096),
      [&](const tbb::blocked_range<std::size_t>& range) {
        // The rank of position k: the last whose part starts at or before it.
        auto r = static_cast<std::size_t>(
            std::upper_bound(starts.begin(), starts.end(), range.begin()) - starts.begin() - 1);
        for (std::size_t k = range.begin(); k != range.end(); ++k) {
          while (starts[r + 1] <= k) {
            ++r;
          }
          const bool last = k + 1 == count || names[sorted[k]] != names[sorted[k + 1]];
          order.last_rank[k] = last ? static_cast<Index>(r) : TypeOrder::kNotLast;
        }
      });
  keys.names = nullptr;  // until the types stand in their places, nothing reads the table
  base::release_room(names);
  internal::resize_mapped(order.slot, count);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 4096),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t k = range.begin(); k != range.end(); ++k) {
                        order.slot[sorted[k]] = static_cast<Index>(k);
                      }
                    });
  base::release_room(sorted);
  std::size_t groups = 0;
  for (std::size_t k = 0; k < count; ++k) {
    groups += order.last_rank[k] != TypeOrder::kNotLast ? 1 : 0;
  }
  order.group_end.resize(groups);
  for (std::size_t k = 0, g = 0; k < count; ++k) {
    if (order.last_rank[k] != TypeOrder::kNotLast) {
      order.group_end[g++] = static_cast<Index>(k + 1);
    }
  }
  return order;
}

// The canonical places of the members: sorted by declaring type, full name, name and kind,
// equal keys in file order.
struct MemberOrder {
  std::vector<Index> slot;          // file-order number to canonical position (until placed)
  std::vector<std::size_t> starts;  // rank of the declaring type to where its members begin
};

MemberOrder order_members(const FileCodes& records,
                          const std::vector<FileOffsets>& offsets,
                          const PrefixRanks& ranks,
                          std::size_t count) {
  MemberOrder order;
  // The record of each member: its keys are viewed there when the sort compares them.
  std::vector<Index> file;
  internal::resize_mapped(file, count);
  for_each_file(records.size(), [&](std::size_t i) {
    const std::size_t begin = offsets[i].members;
    std::fill(file.begin() + static_cast<std::ptrdiff_t>(begin),
              file.begin() + static_cast<std::ptrdiff_t>(begin + records[i].members.size()),
              static_cast<Index>(i));
  });
  // The ranks are found again where they are read rather than held: the members are the
  // merge's longest list.
  auto rank_of = [&](std::size_t seq) {
    const std::size_t i = file[seq];
    if (records[i].members_in_file) {
      return static_cast<Index>(ranks.own_rank(i));
    }
    const PackedMember& m = records[i].members[seq - offsets[i].members];
    return static_cast<Index>(ranks.rank(m.declaring_type.view(), i));
  };
  // The members of one type follow each other in their record and hold one text as their
  // declaring type's name: such a member has the rank of the one before it, found without
  // reading the text. So has every member but the first of a record whose members all lie in
  // its own rank.
  auto same_as_before = [&](std::size_t seq) {
    const std::size_t i = file[seq];
    const std::size_t j = seq - offsets[i].members;
    return j > 0 && (records[i].members_in_file ||
                     records[i].members[j].declaring_type.shared_text().is_same_text(
                         records[i].members[j - 1].declaring_type.shared_text()));
  };
  // Canonical position to file-order number, needed only to find each member's slot.
  std::vector<Index> sorted =
      sort_by_rank(count, rank_of, same_as_before, ranks.count(), order.starts);
  auto compare = [&](std::size_t r, std::size_t a, std::size_t b) {
    const std::size_t common = ranks.common_length(r);
    const PackedFileCode& cx = records[file[a]];
    const PackedFileCode& cy = records[file[b]];
    const PackedMember& x = cx.members[a - offsets[file[a]].members];
    const PackedMember& y = cy.members[b - offsets[file[b]].members];
    if (!x.declaring_type.shared_text().is_same_text(y.declaring_type.shared_text())) {
      if (const int c = x.declaring_type.view().substr(common).compare(
              y.declaring_type.view().substr(common));
          c != 0) {
        return c;
      }
    }
    // An absent full name comes first. Two full names whose first parts are one shared text
    // (the declaring type, now known equal) are compared past it.
    const model::FullName fx = packed_member_full_name(cx, x);
    const model::FullName fy = packed_member_full_name(cy, y);
    if (fx.has_value() != fy.has_value()) {
      return fx.has_value() ? 1 : -1;
    }
    if (fx.has_value()) {
      if (const auto c = *fx <=> *fy; c != 0) {
        return c < 0 ? -1 : 1;
      }
    }
    if (const int c = x.name.view().compare(y.name.view()); c != 0) {
      return c;
    }
    return packed_member_kind(cx, x).compare(packed_member_kind(cy, y));
  };
  refine_ranks(sorted, order.starts, compare, [&](std::size_t a, std::size_t b) {
    return file[a] == file[b] && records[file[a]].member_order != PackedOrder::kWalk;
  });
  base::release_room(file);
  internal::resize_mapped(order.slot, count);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 4096),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t k = range.begin(); k != range.end(); ++k) {
                        order.slot[sorted[k]] = static_cast<Index>(k);
                      }
                    });
  return order;
}

// The element dependencies of resolvable pending ones, in order. The pending ones are the
// merge's own and are consumed.
model::ElementDependencies convert(const NameResolutionIndex& index,
                                   PackedFileCode& code,
                                   PackedRange pending) {
  model::ElementDependencies out;
  out.reserve(pending.count);
  for (std::uint32_t k = 0; k < pending.count; ++k) {
    PendingDependency& p = code.dependencies[pending.begin + k];
    PendingItem item{std::move(p.target.target), std::move(p.kind), std::move(p.member),
                     p.target.line};
    if (auto d = resolve_pending_dependency(index, code.file, item)) {
      out.push_back(std::move(*d));
    }
  }
  return out;
}

// What the resolution of names reads of a type once the type has moved to its place. The
// references and dependencies of a record's types lie in type order (see `PackedType`), so the
// counts say where each type's lie; held for every type from its move until names are resolved.
struct TypeReferences {
  static constexpr std::uint32_t kBase = 0x80000000;
  std::uint32_t interfaces = 0;  // their number, with kBase when the base comes before them
  std::uint32_t dependencies = 0;
};

// Moves the type elements of `code` into their places and frees the record's types, keeping
// what their references need in `references`. The references are resolved once every type
// stands in its place, since the names they resolve to are looked up there.
void move_types(PackedFileCode& code,
                const FileOffsets& at,
                const TypeOrder& types,
                PlacedList<model::TypeElement>& placed,
                std::vector<TypeReferences>& references) {
  references.reserve(code.types.size());
  std::uint32_t next_reference = 0;
  std::uint32_t next_dependency = 0;
  for (std::size_t i = 0; i < code.types.size(); ++i) {
    PackedType& t = code.types[i];
    const bool based = t.base != PackedType::kNone;
    AW_CHECK((!based || t.base == next_reference) &&
             t.interfaces.begin == next_reference + (based ? 1 : 0) &&
             t.dependencies.begin == next_dependency && t.interfaces.count < TypeReferences::kBase);
    references.push_back(TypeReferences{t.interfaces.count | (based ? TypeReferences::kBase : 0),
                                        t.dependencies.count});
    next_reference = t.interfaces.begin + t.interfaces.count;
    next_dependency += t.dependencies.count;
    placed.build(types.slot[at.types + i], [&] { return take_type_element(code, t); });
  }
  base::release_room(code.types);
  base::release_room(code.rare_types);
}

// The records in the order in which the lists `list` of them lie in the room they share, so
// that records consumed in this order give that room back to the system one chunk after
// another while the merged lists grow.
template <class List>
std::vector<std::size_t> in_room_order(const FileCodes& records, List PackedFileCode::*list) {
  std::vector<std::pair<std::uint64_t, std::size_t>> places(records.size());
  for_each_file(records.size(), [&](std::size_t i) {
    places[i] = {base::ReleaseArena::place_of((records[i].*list).data()), i};
  });
  tbb::parallel_sort(places.begin(), places.end());
  std::vector<std::size_t> order(records.size());
  for (std::size_t k = 0; k < places.size(); ++k) {
    order[k] = places[k].second;
  }
  return order;
}

// The resolved dependencies of the members of one record that have any, by member number.
using MemberDependencies = std::vector<std::pair<std::uint32_t, model::ElementDependencies>>;

// Resolves every name of `code` that the index serves: the references of its types in their
// places, the attribute types of its attributes and the typed receivers of its calls where they
// stand (a receiver that resolves becomes the class it names; one that does not stays typed),
// and the dependencies of its members, in order, into `member_dependencies`. Frees the types'
// references and the pending references and dependencies. Says whether a member has
// dependencies.
bool resolve_names(const NameResolutionIndex& index,
                   PackedFileCode& code,
                   const FileOffsets& at,
                   const TypeOrder& types,
                   std::vector<TypeReferences>& references,
                   model::CodeLayer& layer,
                   MemberDependencies& member_dependencies) {
  std::uint32_t next_reference = 0;
  std::uint32_t next_dependency = 0;
  for (std::size_t i = 0; i < references.size(); ++i) {
    const TypeReferences& t = references[i];
    model::TypeElement& e = layer.types[types.slot[at.types + i]];
    if ((t.interfaces & TypeReferences::kBase) != 0) {
      NameReference& base = code.references[next_reference++];
      auto full = resolve_name_reference(index, code.file, base.target);
      e.base_type = full ? std::move(full) : model::SharedText(base.text);
    } else {
      e.base_type.reset();
    }
    const std::uint32_t interfaces = t.interfaces & ~TypeReferences::kBase;
    e.interfaces.clear();
    e.interfaces.reserve(interfaces);
    for (std::uint32_t k = 0; k < interfaces; ++k) {
      NameReference& r = code.references[next_reference++];
      auto full = resolve_name_reference(index, code.file, r.target);
      e.interfaces.push_back(full ? model::SharedString(std::move(full))
                                  : model::SharedString(r.text));
    }
    e.dependencies = convert(index, code, PackedRange{next_dependency, t.dependencies});
    next_dependency += t.dependencies;
  }
  base::release_room(references);
  base::release_room(code.references);
  for (PendingAttribute& a : code.attributes) {
    if (auto full = resolve_name_reference(index, code.file, a.attribute.target)) {
      a.element.attribute_type = *full;
    }
  }
  for (FileCall& call : code.calls) {
    if (const auto* typed = std::get_if<ReceiverTyped>(&call.receiver)) {
      if (auto full = resolve_name_reference(index, code.file, typed->type.target)) {
        call.receiver = ReceiverThis{std::string(*full)};
      }
    }
  }
  // The members' dependencies follow the types' (see `PackedMember`).
  for (std::size_t i = 0; i < code.members.size(); ++i) {
    const std::uint32_t count = code.members[i].dependency_count;
    model::ElementDependencies dependencies =
        convert(index, code, PackedRange{next_dependency, count});
    next_dependency += count;
    if (!dependencies.empty()) {
      model::canonicalize_dependencies(dependencies);
      member_dependencies.emplace_back(static_cast<std::uint32_t>(i), std::move(dependencies));
    }
  }
  AW_CHECK(next_dependency == code.dependencies.size());
  base::release_room(code.dependencies);
  return !member_dependencies.empty();
}

// Moves the members of `code` into their places with the dependencies `resolve_names` found
// for them. Frees its members and what served them alone.
void place_members(PackedFileCode& code,
                   const FileOffsets& at,
                   const MemberOrder& members,
                   MemberDependencies& member_dependencies,
                   PlacedList<model::MemberElement>& placed) {
  std::size_t next = 0;
  // Each member's parameter types follow the member before's (see `PackedMember`).
  std::uint32_t next_parameter_type = 0;
  for (std::size_t i = 0; i < code.members.size(); ++i) {
    PackedMember& m = code.members[i];
    model::MemberElement& e = placed.build(members.slot[at.members + i], [&] {
      return take_member_element(code, m, next_parameter_type);
    });
    next_parameter_type += m.parameter_type_count;
    if (next < member_dependencies.size() && member_dependencies[next].first == i) {
      e.dependencies = std::move(member_dependencies[next++].second);
    }
  }
  AW_CHECK(next_parameter_type == code.texts.size());
  // The texts served the members alone.
  base::release_room(code.members);
  base::release_room(code.rare_members);
  base::release_room(code.texts);
  base::release_room(member_dependencies);
}

// The attributes of the records (their types resolved) in canonical order, equal keys in file
// order, each moved once; frees the records' attributes.
std::vector<model::AttributeElement> place_attributes(const FileCodes& records,
                                                      const std::vector<FileOffsets>& offsets,
                                                      std::size_t count) {
  std::vector<model::AttributeElement*> elements(count);
  for_each_file(records.size(), [&](std::size_t i) {
    auto& attributes = records[i].attributes;
    for (std::size_t j = 0; j < attributes.size(); ++j) {
      elements[offsets[i].attributes + j] = &attributes[j].element;
    }
  });
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  tbb::parallel_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const model::AttributeElement& x = *elements[a];
    const model::AttributeElement& y = *elements[b];
    if (model::attribute_order_less(x, y)) {
      return true;
    }
    return !model::attribute_order_less(y, x) && a < b;
  });
  PlacedList<model::AttributeElement> placed(count);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1024),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t k = range.begin(); k != range.end(); ++k) {
                        placed.construct(k, std::move(*elements[order[k]]));
                      }
                    });
  for_each_file(records.size(), [&](std::size_t i) { base::release_room(records[i].attributes); });
  return std::move(placed).release();
}

// The full name of each run of equal full names among the types of `layer`, read where the
// run's first type stands.
class RunNames {
 public:
  RunNames(const model::CodeLayer& layer, const TypeOrder& order) : layer_(layer), order_(order) {}

  std::size_t size() const { return order_.group_end.size(); }
  std::string_view operator[](std::size_t g) const {
    return layer_.types[g == 0 ? 0 : order_.group_end[g - 1]].full_name.view();
  }

 private:
  const model::CodeLayer& layer_;
  const TypeOrder& order_;
};

// The names met along one walk of a base chain; a set only once the walk is long.
class SeenNames {
 public:
  bool contains(std::string_view name) const {
    return set_.empty() ? std::find(list_.begin(), list_.end(), name) != list_.end()
                        : set_.contains(name);
  }
  void insert(std::string_view name) {
    constexpr std::size_t kListUpTo = 32;
    if (!set_.empty()) {
      set_.insert(name);
    } else if (list_.size() < kListUpTo) {
      list_.push_back(name);
    } else {
      set_.insert(list_.begin(), list_.end());
      set_.insert(name);
    }
  }

 private:
  std::vector<std::string_view> list_;
  std::unordered_set<std::string_view> set_;
};

// The base of each full name: the base type of the last type of that name, in file order, that
// has one. Reads the layer's types in canonical order.
class BaseMap {
 public:
  BaseMap(const model::CodeLayer& layer, const TypeOrder& order)
      : layer_(layer), names_(layer, order) {
    internal::resize_mapped(bases_, names_.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, names_.size(), 1024),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t g = range.begin(); g != range.end(); ++g) {
                          const std::size_t begin = g == 0 ? 0 : order.group_end[g - 1];
                          const std::size_t end = order.group_end[g];
                          bases_[g] = kNoBase;
                          for (std::size_t k = end; k > begin; --k) {
                            if (layer.types[k - 1].base_type) {
                              bases_[g] = static_cast<Index>(k - 1);
                              break;
                            }
                          }
                        }
                      });
  }

  const model::SharedText* find(std::string_view name) const {
    // The runs lie in the order of their names.
    std::size_t lo = 0;
    std::size_t hi = names_.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (names_[mid] < name) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo == names_.size() || names_[lo] != name) {
      return nullptr;
    }
    const Index k = bases_[lo];
    return k == kNoBase ? nullptr : &layer_.types[k].base_type;
  }

 private:
  static constexpr Index kNoBase = std::numeric_limits<Index>::max();
  const model::CodeLayer& layer_;
  RunNames names_;            // the full name of each run of types
  std::vector<Index> bases_;  // run to the position of its base, if any
};

// Base chains (nearest ancestor first, each once, never the type itself) and the dependencies
// of the members gathered onto the last type of each full name, for every type on the pool.
void complete_types(model::CodeLayer& layer,
                    const TypeOrder& types,
                    const MemberOrder& members,
                    const BaseMap& bases,
                    bool members_depend) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, layer.types.size(), 256),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t k = range.begin(); k != range.end(); ++k) {
                        model::TypeElement& t = layer.types[k];
                        t.base_types.clear();
                        if (t.base_type) {
                          std::string_view current = *t.base_type;
                          SeenNames chain;
                          while (current != t.full_name && !chain.contains(current)) {
                            t.base_types.emplace_back(current);
                            chain.insert(current);
                            const model::SharedText* next = bases.find(current);
                            if (next == nullptr) {
                              break;
                            }
                            current = **next;
                          }
                        }
                        if (members_depend && types.last_rank[k] != TypeOrder::kNotLast) {
                          // The members of this full name are among those of its rank, sorted by
                          // it.
                          const std::size_t r = types.last_rank[k];
                          const auto first = static_cast<std::ptrdiff_t>(members.starts[r]);
                          const auto last = static_cast<std::ptrdiff_t>(members.starts[r + 1]);
                          auto begin = layer.members.begin() + first;
                          auto end = layer.members.begin() + last;
                          auto it = std::lower_bound(
                              begin, end, t.full_name,
                              [](const model::MemberElement& m, std::string_view name) {
                                return m.declaring_type < name;
                              });
                          for (; it != end && it->declaring_type == t.full_name; ++it) {
                            t.dependencies.insert(t.dependencies.end(), it->dependencies.begin(),
                                                  it->dependencies.end());
                          }
                        }
                        model::canonicalize_dependencies(t.dependencies);
                      }
                    });
}

// The declaring type of each call's method along the receiver's base chain; the calls come out
// sorted, without adjacent exact repeats.
void resolve_calls(const FileCodes& records,
                   const std::vector<FileOffsets>& offsets,
                   std::size_t count,
                   const BaseMap& bases,
                   model::CodeLayer& layer) {
  // (declaring type, name) of every member, sorted: the members are sorted by declaring type
  // already, so only each type's run is sorted by name.
  using MemberKey = std::pair<std::string_view, std::string_view>;
  std::vector<MemberKey> member_keys(layer.members.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, member_keys.size(), 4096),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        member_keys[i] = {layer.members[i].declaring_type, layer.members[i].name};
                      }
                    });
  for_each_run(
      member_keys, [](const MemberKey& a, const MemberKey& b) { return a.first == b.first; },
      [&](std::size_t begin, std::size_t end) {
        std::sort(member_keys.begin() + static_cast<std::ptrdiff_t>(begin),
                  member_keys.begin() + static_cast<std::ptrdiff_t>(end));
      });
  auto has_member = [&](std::string_view type, std::string_view method) {
    return std::binary_search(member_keys.begin(), member_keys.end(), MemberKey{type, method});
  };

  std::vector<std::optional<model::CallElement>> resolved(count);
  for_each_file(records.size(), [&](std::size_t i) {
    PackedFileCode& code = records[i];
    for (std::size_t j = 0; j < code.calls.size(); ++j) {
      FileCall& call = code.calls[j];
      // A receiver still typed named nothing the index knows.
      auto* self = std::get_if<ReceiverThis>(&call.receiver);
      if (self == nullptr) {
        continue;
      }
      std::string receiver = std::move(self->class_name);
      std::string_view declaring = receiver;
      std::string_view current = receiver;
      SeenNames visited;
      while (true) {
        if (has_member(current, call.method)) {
          declaring = current;
          break;
        }
        if (visited.contains(current)) {
          break;
        }
        visited.insert(current);
        const model::SharedText* next = bases.find(current);
        if (next == nullptr) {
          break;
        }
        current = **next;
      }
      model::CallElement e;
      e.from = std::move(call.from);
      std::string to;
      to.reserve(declaring.size() + 1 + call.method.size());
      to.append(declaring).append(".").append(call.method);
      // The calls of one file to one method find its text among the thread's recent ones.
      e.to = model::SharedString(recent_text(to));
      e.location = std::move(call.location);
      resolved[offsets[i].calls + j] = std::move(e);
    }
    base::release_room(code.calls);
  });

  // Sorted by caller, callee and line, equal keys in file order.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < count; ++i) {
    if (resolved[i]) {
      order.push_back(i);
    }
  }
  tbb::parallel_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const model::CallElement& x = *resolved[a];
    const model::CallElement& y = *resolved[b];
    const auto kx = std::tie(x.from, x.to, x.location.line);
    const auto ky = std::tie(y.from, y.to, y.location.line);
    return kx != ky ? kx < ky : a < b;
  });
  // A call equal to the one before it in caller, callee and position goes.
  std::vector<std::size_t> kept;
  kept.reserve(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k > 0) {
      const model::CallElement& x = *resolved[order[k - 1]];
      const model::CallElement& y = *resolved[order[k]];
      if (x.from == y.from && x.to == y.to && x.location == y.location) {
        continue;
      }
    }
    kept.push_back(order[k]);
  }
  PlacedList<model::CallElement> placed(kept.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, kept.size(), 1024),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t k = range.begin(); k != range.end(); ++k) {
                        placed.construct(k, std::move(*resolved[kept[k]]));
                      }
                    });
  layer.calls = std::move(placed).release();
}

void drop_unbound(std::vector<PendingDependency>& dependencies) {
  const auto dropped = std::erase_if(dependencies, [](const PendingDependency& d) {
    return std::holds_alternative<TargetUnbound>(d.target.target);
  });
  if (dropped > 0) {
    dependencies.shrink_to_fit();
  }
}

}  // namespace

void drop_unmerged_parts(FileCode& code) {
  for (PendingType& t : code.types) {
    drop_unbound(t.dependencies);
  }
  for (PendingMember& m : code.members) {
    drop_unbound(m.dependencies);
  }
  code.specifiers.clear();
}

model::CodeLayer merge_js_code_layer(std::vector<FileCode> records) {
  std::vector<PackedFileCode> packed(records.size());
  for_each_file(records.size(),
                [&](std::size_t i) { packed[i] = pack_file_code(std::move(records[i])); });
  base::release_room(records);
  return merge_packed_code_layer(std::move(packed));
}

model::CodeLayer merge_packed_code_layer(std::vector<PackedFileCode> records) {
  std::vector<PackedFileCode*> held(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    held[i] = &records[i];
  }
  return merge_file_codes(FileCodes(std::move(held)));
}

model::CodeLayer merge_file_codes(const FileCodes& records) {
  // The records lie spread over the heap: their lengths and paths are read on the pool in one
  // visit, then the lengths summed.
  std::vector<FileOffsets> offsets(records.size());
  std::vector<std::string_view> files(records.size());
  for_each_file(records.size(), [&](std::size_t i) {
    const PackedFileCode& code = records[i];
    offsets[i] = {code.types.size(), code.members.size(), code.attributes.size(),
                  code.calls.size()};
    files[i] = code.file;
  });
  FileOffsets total;
  for (FileOffsets& at : offsets) {
    const FileOffsets lengths = at;
    at = total;
    total.types += lengths.types;
    total.members += lengths.members;
    total.attributes += lengths.attributes;
    total.calls += lengths.calls;
  }
  // The orders number types and members in 32 bits, and the ranks (two per record) too.
  AW_CHECK(total.types < std::numeric_limits<Index>::max() &&
           total.members < std::numeric_limits<Index>::max() &&
           records.size() < std::numeric_limits<Index>::max() / 2);

  // The canonical places of the types and the modules' table are independent of each other. The
  // records' exports and resolved specifiers stay where they are until every name is resolved:
  // the index views them. The members are ordered only once the names are resolved, so that
  // their order is not held beside the index.
  TypeOrder types;
  std::vector<ModuleView> modules(records.size());
  TextTable paths;
  PlacedList<model::TypeElement> placed_types(total.types);
  // The ranks serve the members' order too; they view one path per file (the records keep
  // their paths to the end), so they hold little beside the index of names.
  const PrefixRanks ranks(files);
  FullNameKeys full_name_keys;
  {
    tbb::task_group modules_table;
    modules_table.run([&] {
      for (std::size_t i = 0; i < records.size(); ++i) {
        modules[i] = {&records[i].exports, &records[i].resolved};
      }
      paths = TextTable(std::vector<std::string_view>(files));
    });
    types = order_types(records, offsets, ranks, total.types, full_name_keys);
    modules_table.wait();
  }

  // The merged lists' pages are first touched as their elements are built, while the records
  // they come from give their room back, so that the two are never held whole at once.
  model::CodeLayer layer;
  std::vector<std::vector<TypeReferences>> type_references(records.size());
  {
    const std::vector<std::size_t> order = in_room_order(records, &PackedFileCode::types);
    for_each_file(order.size(), [&](std::size_t k) {
      const std::size_t i = order[k];
      move_types(records[i], offsets[i], types, placed_types, type_references[i]);
    });
  }
  layer.types = std::move(placed_types).release();
  full_name_keys.placed = layer.types.data();
  full_name_keys.slot = types.slot.data();
  std::vector<MemberDependencies> member_dependencies(records.size());
  std::atomic<bool> members_depend = false;
  {
    const NameResolutionIndex index(std::move(modules), std::move(paths),
                                    std::move(types.full_names));
    for_each_file(records.size(), [&](std::size_t i) {
      if (resolve_names(index, records[i], offsets[i], types, type_references[i], layer,
                        member_dependencies[i])) {
        members_depend.store(true, std::memory_order_relaxed);
      }
    });
  }
  base::release_room(type_references);
  base::release_room(types.slot);  // every type stands in its place and is resolved
  for_each_file(records.size(), [&](std::size_t i) {
    PackedFileCode& code = records[i];
    base::release_room(code.exports);
    code.specifiers = {};
    code.resolved = {};
  });
  // What the resolution of names read is freed; the members' order and list are built next.
  base::give_back_free_memory();
  MemberOrder members = order_members(records, offsets, ranks, total.members);
  PlacedList<model::MemberElement> placed_members(total.members);
  {
    const std::vector<std::size_t> order = in_room_order(records, &PackedFileCode::members);
    for_each_file(order.size(), [&](std::size_t k) {
      const std::size_t i = order[k];
      place_members(records[i], offsets[i], members, member_dependencies[i], placed_members);
    });
  }
  base::release_room(member_dependencies);
  base::release_room(members.slot);
  layer.members = std::move(placed_members).release();
  if (total.attributes > 0) {
    layer.attributes = place_attributes(records, offsets, total.attributes);
  }

  const BaseMap bases(layer, types);
  {
    // The calls read the members' names and the base map; completing the types writes only
    // their chains of bases and their dependencies: the two run side by side.
    tbb::task_group calls;
    if (total.calls > 0) {
      calls.run([&] { resolve_calls(records, offsets, total.calls, bases, layer); });
    }
    complete_types(layer, types, members, bases, members_depend.load());
    calls.wait();
  }

  model::CanonicalLists ordered;
  ordered.element_dependencies = true;
  ordered.types = true;
  ordered.members = true;
  ordered.attributes = true;
  ordered.calls = true;
  model::canonicalize_code_layer(layer, ordered);

  // What is left of the records goes on the pool.
  for_each_file(records.size(), [&](std::size_t i) { records[i] = PackedFileCode{}; });
  return layer;
}

}  // namespace aw::ts
