// A port of V8's array-sort TimSort: run counting, binary insertion up to the minimum run, the
// pending-run stack with its collapse rules, and merging with galloping (MergeAt, MergeLow,
// MergeHigh, GallopLeft, GallopRight). Comparisons happen in the same order as in V8, which is
// what makes the result equal V8's for comparators that are not consistent.
#include "report/js_sort.h"

#include <algorithm>

namespace aw::report {
namespace {

// Sorts keyed items in place and builds the module dependency matrix on top of that sort.
// js_sort_with cuts the list into sorted runs from left to right, pushes each on the stack in
// SortState and merges neighbours until one run is left. The helpers share that state: the items,
// the comparator, the pending runs and the galloping threshold, which carries over from one merge
// to the next. html_matrix_order sorts the modules through js_sort; its result serves as the
// columns given to HtmlMatrixCells, whose row method then fills the cells of one module at a time.
constexpr int kMinGallopWins = 7;

using Order = std::function<int(const SortItem&, const SortItem&)>;

// A sorted stretch of the work list. Neighbours on the stack touch: the base of one plus its
// length is the base of the next, which merge_at relies on.
struct Run {
  std::size_t base;
  std::size_t length;
};

// Holds references to the caller's items and comparator, so it must not outlive the js_sort_with
// call that makes it.
struct SortState {
  std::vector<SortItem>& work;
  const Order& order;
  std::vector<Run> runs;
  std::size_t min_gallop = 7;
};

// Copies count items from src[from] to dst[to]; the range is copied aside first.
void copy_sort_range(const std::vector<SortItem>& src,
                     std::size_t from,
                     std::vector<SortItem>& dst,
                     std::size_t to,
                     std::size_t count) {
  // The copy lets source and destination overlap, as they do when a merge slides items within the
  // work list. Moving directly could overwrite items not yet read.
  std::vector<SortItem> aside(src.begin() + static_cast<std::ptrdiff_t>(from),
                              src.begin() + static_cast<std::ptrdiff_t>(from + count));
  std::move(aside.begin(), aside.end(), dst.begin() + static_cast<std::ptrdiff_t>(to));
}

// The first position p in arr[base, base+length) with key <= arr[p] under the comparator.
std::size_t gallop_left(const SortState& s,
                        const std::vector<SortItem>& arr,
                        const SortItem& key,
                        std::size_t base,
                        std::size_t length,
                        std::size_t hint) {
  // The answer is first bracketed by steps of 1, 3, 7, 15 from the hint, then found by halving.
  // With hint 0, length 10 and the answer at 5, the probes at 1 and 3 are below the key and the
  // one at 7 is not, which leaves 4 to 7 for the binary search.
  std::ptrdiff_t last_ofs = 0;
  std::ptrdiff_t offset = 1;
  const auto h = static_cast<std::ptrdiff_t>(hint);
  const auto len = static_cast<std::ptrdiff_t>(length);
  if (s.order(arr[base + hint], key) < 0) {
    const std::ptrdiff_t max_ofs = len - h;
    while (offset < max_ofs) {
      if (s.order(arr[base + static_cast<std::size_t>(h + offset)], key) >= 0) {
        break;
      }
      last_ofs = offset;
      offset = (offset << 1) + 1;
    }
    // A step can jump past the end of the range, so it is cut back to max_ofs. The offsets then
    // become positions relative to base.
    offset = std::min(offset, max_ofs);
    last_ofs += h;
    offset += h;
  } else {
    const std::ptrdiff_t max_ofs = h + 1;
    while (offset < max_ofs) {
      if (s.order(arr[base + static_cast<std::size_t>(h - offset)], key) < 0) {
        break;
      }
      last_ofs = offset;
      offset = (offset << 1) + 1;
    }
    offset = std::min(offset, max_ofs);
    // Walking left, the larger offset is the lower position, so the two bounds swap. If every item
    // down to the first is not below the key, last_ofs becomes -1, which is why the arithmetic is
    // signed.
    const std::ptrdiff_t tmp = last_ofs;
    last_ofs = h - offset;
    offset = h - tmp;
  }
  // The item at last_ofs is known to be below the key, or lies just before the range, so the
  // search starts one after it.
  ++last_ofs;
  while (last_ofs < offset) {
    const std::ptrdiff_t m = last_ofs + ((offset - last_ofs) >> 1);
    if (s.order(arr[base + static_cast<std::size_t>(m)], key) < 0) {
      last_ofs = m + 1;
    } else {
      offset = m;
    }
  }
  return static_cast<std::size_t>(offset);
}

// The first position p in arr[base, base+length) with key < arr[p] under the comparator.
std::size_t gallop_right(const SortState& s,
                         const std::vector<SortItem>& arr,
                         const SortItem& key,
                         std::size_t base,
                         std::size_t length,
                         std::size_t hint) {
  std::ptrdiff_t last_ofs = 0;
  std::ptrdiff_t offset = 1;
  const auto h = static_cast<std::ptrdiff_t>(hint);
  const auto len = static_cast<std::ptrdiff_t>(length);
  // Mirrors gallop_left with the arguments of the comparator swapped. A key that compares as 0
  // lands after its equals here and before them there, and this keeps such items in their original
  // order across a merge.
  if (s.order(key, arr[base + hint]) < 0) {
    const std::ptrdiff_t max_ofs = h + 1;
    while (offset < max_ofs) {
      if (s.order(key, arr[base + static_cast<std::size_t>(h - offset)]) >= 0) {
        break;
      }
      last_ofs = offset;
      offset = (offset << 1) + 1;
    }
    offset = std::min(offset, max_ofs);
    const std::ptrdiff_t tmp = last_ofs;
    last_ofs = h - offset;
    offset = h - tmp;
  } else {
    const std::ptrdiff_t max_ofs = len - h;
    while (offset < max_ofs) {
      if (s.order(key, arr[base + static_cast<std::size_t>(h + offset)]) < 0) {
        break;
      }
      last_ofs = offset;
      offset = (offset << 1) + 1;
    }
    offset = std::min(offset, max_ofs);
    last_ofs += h;
    offset += h;
  }
  ++last_ofs;
  while (last_ofs < offset) {
    const std::ptrdiff_t m = last_ofs + ((offset - last_ofs) >> 1);
    if (s.order(key, arr[base + static_cast<std::size_t>(m)]) < 0) {
      offset = m;
    } else {
      last_ofs = m + 1;
    }
  }
  return static_cast<std::size_t>(offset);
}

// Merges two touching runs from the left, with the first one set aside in temp. It needs what
// merge_at's trimming provides: both runs non-empty, the first item of B before the first of A,
// and the last of A after all of B. The gap between dest and cursor_b equals the count of A items
// still in temp, so a write never lands on an unread B item.
void merge_low(
    SortState& s, std::size_t base_a, std::size_t len_a, std::size_t base_b, std::size_t len_b) {
  std::vector<SortItem>& work = s.work;
  std::vector<SortItem> temp(work.begin() + static_cast<std::ptrdiff_t>(base_a),
                             work.begin() + static_cast<std::ptrdiff_t>(base_a + len_a));
  std::size_t dest = base_a;
  std::size_t cursor_temp = 0;
  std::size_t cursor_b = base_b;
  work[dest++] = std::move(work[cursor_b++]);
  enum class End { kSucceed, kCopyB };
  End end = End::kSucceed;
  [&] {
    if (--len_b == 0) {
      return;
    }
    // The single A item left is the last one of its run, which belongs after all of B, so no more
    // comparisons are needed.
    if (len_a == 1) {
      end = End::kCopyB;
      return;
    }
    std::size_t min_gallop = s.min_gallop;
    while (true) {
      std::size_t wins_a = 0;
      std::size_t wins_b = 0;
      while (true) {
        // A result of 0 takes the item from A, the earlier run, so such items keep their order.
        if (s.order(work[cursor_b], temp[cursor_temp]) < 0) {
          work[dest++] = std::move(work[cursor_b++]);
          ++wins_b;
          --len_b;
          wins_a = 0;
          if (len_b == 0) {
            return;
          }
          if (wins_b >= min_gallop) {
            break;
          }
        } else {
          work[dest++] = std::move(temp[cursor_temp++]);
          ++wins_a;
          --len_a;
          wins_b = 0;
          if (len_a == 1) {
            end = End::kCopyB;
            return;
          }
          if (wins_a >= min_gallop) {
            break;
          }
        }
      }
      // The extra one cancels the decrement at the top of the galloping loop. Starting from 7, the
      // first pass runs with 7, a second with 6, and so on down to 1, so galloping gets easier to
      // enter while it pays off.
      ++min_gallop;
      bool first = true;
      // The flag forces one pass, since min_gallop may have dropped below kMinGallopWins. With a
      // threshold of 3, the loop would otherwise be skipped after 3 wins in a row.
      while (wins_a >= kMinGallopWins || wins_b >= kMinGallopWins || first) {
        first = false;
        min_gallop = min_gallop > 1 ? min_gallop - 1 : 1;
        s.min_gallop = min_gallop;
        wins_a = gallop_right(s, temp, work[cursor_b], cursor_temp, len_a, 0);
        if (wins_a > 0) {
          copy_sort_range(temp, cursor_temp, work, dest, wins_a);
          dest += wins_a;
          cursor_temp += wins_a;
          len_a -= wins_a;
          if (len_a == 1) {
            end = End::kCopyB;
            return;
          }
          // With a consistent comparator the last A item stays behind, so this is reached only
          // when answers contradict each other. The rest of B is then already in place, because
          // dest has caught up with cursor_b.
          if (len_a == 0) {
            return;
          }
        }
        // The gallop just showed that this B item comes before the next A item, so it moves
        // without another comparison. The A item after the second gallop moves for the same
        // reason.
        work[dest++] = std::move(work[cursor_b++]);
        if (--len_b == 0) {
          return;
        }
        wins_b = gallop_left(s, work, temp[cursor_temp], cursor_b, len_b, 0);
        if (wins_b > 0) {
          copy_sort_range(work, cursor_b, work, dest, wins_b);
          dest += wins_b;
          cursor_b += wins_b;
          len_b -= wins_b;
          if (len_b == 0) {
            return;
          }
        }
        work[dest++] = std::move(temp[cursor_temp++]);
        if (--len_a == 1) {
          end = End::kCopyB;
          return;
        }
      }
      // Leaving galloping raises the threshold by one, which makes it harder to enter again, also
      // in later merges through s.min_gallop.
      ++min_gallop;
      s.min_gallop = min_gallop;
    }
  }();
  if (end == End::kSucceed) {
    if (len_a > 0) {
      copy_sort_range(temp, cursor_temp, work, dest, len_a);
    }
  } else {
    // B must slide down first. The slot for the last A item is the one that holds B's last item
    // until then.
    copy_sort_range(work, cursor_b, work, dest, len_b);
    work[dest + len_b] = std::move(temp[cursor_temp]);
  }
}

// Mirrors merge_low for a shorter second run: B is set aside in temp and the work list is filled
// from the right end. The same preconditions hold, so the last A item goes to the last slot
// without a comparison. Here dest stays ahead of cursor_a by the number of B items left.
void merge_high(
    SortState& s, std::size_t base_a, std::size_t len_a, std::size_t base_b, std::size_t len_b) {
  std::vector<SortItem>& work = s.work;
  std::vector<SortItem> temp(work.begin() + static_cast<std::ptrdiff_t>(base_b),
                             work.begin() + static_cast<std::ptrdiff_t>(base_b + len_b));
  // Cursors may step one below zero at the end; signed arithmetic keeps that well defined.
  std::ptrdiff_t dest = static_cast<std::ptrdiff_t>(base_b + len_b) - 1;
  std::ptrdiff_t cursor_temp = static_cast<std::ptrdiff_t>(len_b) - 1;
  std::ptrdiff_t cursor_a = static_cast<std::ptrdiff_t>(base_a + len_a) - 1;
  auto at = [](std::ptrdiff_t i) { return static_cast<std::size_t>(i); };
  work[at(dest--)] = std::move(work[at(cursor_a--)]);
  enum class End { kSucceed, kCopyA };
  End end = End::kSucceed;
  [&] {
    if (--len_a == 0) {
      return;
    }
    // The one B item left is the first of its run, which belongs before all the A items that
    // remain.
    if (len_b == 1) {
      end = End::kCopyA;
      return;
    }
    std::size_t min_gallop = s.min_gallop;
    while (true) {
      std::size_t wins_a = 0;
      std::size_t wins_b = 0;
      while (true) {
        // A result of 0 takes the item from B, because filling from the right must put the later
        // run's item further right.
        if (s.order(temp[at(cursor_temp)], work[at(cursor_a)]) < 0) {
          work[at(dest--)] = std::move(work[at(cursor_a--)]);
          ++wins_a;
          --len_a;
          wins_b = 0;
          if (len_a == 0) {
            return;
          }
          if (wins_a >= min_gallop) {
            break;
          }
        } else {
          work[at(dest--)] = std::move(temp[at(cursor_temp--)]);
          ++wins_b;
          --len_b;
          wins_a = 0;
          if (len_b == 1) {
            end = End::kCopyA;
            return;
          }
          if (wins_b >= min_gallop) {
            break;
          }
        }
      }
      ++min_gallop;
      bool first = true;
      while (wins_a >= kMinGallopWins || wins_b >= kMinGallopWins || first) {
        first = false;
        min_gallop = min_gallop > 1 ? min_gallop - 1 : 1;
        s.min_gallop = min_gallop;
        // The hint is the last item, since this merge works from the right end. The search returns
        // how many A items stay before the B item, so the others, len_a - k of them, move up as a
        // block.
        std::size_t k = gallop_right(s, work, temp[at(cursor_temp)], base_a, len_a, len_a - 1);
        wins_a = len_a - k;
        if (wins_a > 0) {
          dest -= static_cast<std::ptrdiff_t>(wins_a);
          cursor_a -= static_cast<std::ptrdiff_t>(wins_a);
          copy_sort_range(work, at(cursor_a + 1), work, at(dest + 1), wins_a);
          len_a -= wins_a;
          if (len_a == 0) {
            return;
          }
        }
        work[at(dest--)] = std::move(temp[at(cursor_temp--)]);
        if (--len_b == 1) {
          end = End::kCopyA;
          return;
        }
        k = gallop_left(s, temp, work[at(cursor_a)], 0, len_b, len_b - 1);
        wins_b = len_b - k;
        if (wins_b > 0) {
          dest -= static_cast<std::ptrdiff_t>(wins_b);
          cursor_temp -= static_cast<std::ptrdiff_t>(wins_b);
          copy_sort_range(temp, at(cursor_temp + 1), work, at(dest + 1), wins_b);
          len_b -= wins_b;
          if (len_b == 1) {
            end = End::kCopyA;
            return;
          }
          if (len_b == 0) {
            return;
          }
        }
        work[at(dest--)] = std::move(work[at(cursor_a--)]);
        if (--len_a == 0) {
          return;
        }
      }
      ++min_gallop;
      s.min_gallop = min_gallop;
    }
  }();
  if (end == End::kSucceed) {
    if (len_b > 0) {
      // Here dest is the last free slot, so the block starts len_b - 1 before it: with 3 items
      // left and dest 9, they go to 7, 8 and 9.
      copy_sort_range(temp, 0, work, at(dest - static_cast<std::ptrdiff_t>(len_b - 1)), len_b);
    }
  } else {
    dest -= static_cast<std::ptrdiff_t>(len_a);
    cursor_a -= static_cast<std::ptrdiff_t>(len_a);
    copy_sort_range(work, at(cursor_a + 1), work, at(dest + 1), len_a);
    work[at(dest)] = std::move(temp[at(cursor_temp)]);
  }
}

// Merges runs i and i + 1 of the stack, which must both exist. Only the overlapping middle is
// merged: leading A items that precede B's first, and trailing B items that follow A's last, are
// already in their final places.
void merge_at(SortState& s, std::size_t i) {
  std::size_t base_a = s.runs[i].base;
  std::size_t len_a = s.runs[i].length;
  std::size_t base_b = s.runs[i + 1].base;
  std::size_t len_b = s.runs[i + 1].length;
  // The stack gets the full combined length before the trimming below shrinks len_a and len_b.
  s.runs[i].length = len_a + len_b;
  s.runs.erase(s.runs.begin() + static_cast<std::ptrdiff_t>(i + 1));
  std::size_t k = gallop_right(s, s.work, s.work[base_b], base_a, len_a, 0);
  base_a += k;
  len_a -= k;
  if (len_a == 0) {
    return;
  }
  len_b = gallop_left(s, s.work, s.work[base_a + len_a - 1], base_b, len_b, len_b - 1);
  if (len_b == 0) {
    return;
  }
  // The shorter side is the one copied aside, so the temporary list holds at most half of the
  // items being merged.
  if (len_a <= len_b) {
    merge_low(s, base_a, len_a, base_b, len_b);
  } else {
    merge_high(s, base_a, len_a, base_b, len_b);
  }
}

std::size_t len(const SortState& s, std::size_t i) {
  return s.runs[i].length;
}

// Restores the stack rule after a push: each run checked is longer than the next two together, and
// the second to last is longer than the last. Runs of 30, 20 and 10 break it, as 30 is not above
// 20 + 10, so they become 30 and 30, then 60.
void merge_collapse(SortState& s) {
  while (s.runs.size() > 1) {
    std::size_t n = s.runs.size() - 2;
    bool broken_above = n >= 1 && len(s, n - 1) <= len(s, n) + len(s, n + 1);
    bool broken_below = n >= 2 && len(s, n - 2) <= len(s, n - 1) + len(s, n);
    if (broken_above || broken_below) {
      // The middle run joins its shorter neighbour, which keeps merges balanced. With 10, 12 and
      // 20 the first two merge into 22, and 22 before 20 satisfies the rule.
      if (len(s, n - 1) < len(s, n + 1)) {
        --n;
      }
      merge_at(s, n);
    } else if (len(s, n) <= len(s, n + 1)) {
      merge_at(s, n);
    } else {
      break;
    }
  }
}

// Merges whatever is left once the whole list has been cut into runs, ignoring the length rule. It
// ends with one run that covers the list.
void merge_force_collapse(SortState& s) {
  while (s.runs.size() > 1) {
    std::size_t n = s.runs.size() - 2;
    if (n > 0 && len(s, n - 1) < len(s, n + 1)) {
      --n;
    }
    merge_at(s, n);
  }
}

// Returns the length of the run that starts at low_arg, which must be below high. A descending run
// is reversed in place, so the caller always receives an ascending one.
std::size_t count_and_make_run(SortState& s, std::size_t low_arg, std::size_t high) {
  std::size_t low = low_arg + 1;
  if (low == high) {
    return 1;
  }
  std::size_t run_length = 2;
  // Under js_sort equal keys answer -1 and so count as descending. Two equal items therefore form
  // a descending run and come out swapped.
  const bool descending = s.order(s.work[low], s.work[low - 1]) < 0;
  for (std::size_t idx = low + 1; idx < high; ++idx) {
    int order = s.order(s.work[idx], s.work[idx - 1]);
    if (descending ? order >= 0 : order < 0) {
      break;
    }
    ++run_length;
  }
  if (descending) {
    std::reverse(s.work.begin() + static_cast<std::ptrdiff_t>(low_arg),
                 s.work.begin() + static_cast<std::ptrdiff_t>(low_arg + run_length));
  }
  return run_length;
}

// Extends the sorted stretch from low to start_arg until it reaches high. The pivot is lifted out
// before the shift, which leaves its slot free for the items moving right.
void binary_insertion_sort(SortState& s, std::size_t low, std::size_t start_arg, std::size_t high) {
  std::size_t start = low == start_arg ? start_arg + 1 : start_arg;
  for (; start < high; ++start) {
    SortItem pivot = std::move(s.work[start]);
    std::size_t left = low;
    std::size_t right = start;
    while (left < right) {
      std::size_t mid = left + ((right - left) >> 1);
      if (s.order(pivot, s.work[mid]) < 0) {
        right = mid;
      } else {
        left = mid + 1;
      }
    }
    for (std::size_t p = start; p > left; --p) {
      s.work[p] = std::move(s.work[p - 1]);
    }
    s.work[left] = std::move(pivot);
  }
}

}  // namespace

void js_sort_with(std::vector<SortItem>& items, const Order& order) {
  const std::size_t n = items.size();
  if (n < 2) {
    return;
  }
  SortState s{items, order, {}, 7};
  std::size_t m = n;
  std::size_t r = 0;
  // Halves the length until it is below 64 and adds one if any dropped bit was set, so longer
  // lists get a minimum run of 32 to 64. A length of 65 gives 32 + 1 = 33, and 128 gives 32. Lists
  // under 64 are done entirely by insertion.
  while (m >= 64) {
    r |= m & 1;
    m >>= 1;
  }
  const std::size_t min_run = m + r;
  std::size_t low = 0;
  std::size_t remaining = n;
  while (remaining != 0) {
    std::size_t run = count_and_make_run(s, low, low + remaining);
    if (run < min_run) {
      // The last stretch may have fewer items left than the minimum run.
      std::size_t forced = std::min(min_run, remaining);
      binary_insertion_sort(s, low, low + run, low + forced);
      run = forced;
    }
    s.runs.push_back({low, run});
    merge_collapse(s);
    low += run;
    remaining -= run;
  }
  merge_force_collapse(s);
}

void js_sort(std::vector<SortItem>& items) {
  js_sort_with(items, [](const SortItem& a, const SortItem& b) {
    return compare_js_strings(a.key, b.key) > 0 ? 1 : -1;
  });
}

std::vector<const JsonValue*> html_matrix_order(const JsonArray& modules) {
  std::vector<SortItem> items;
  items.reserve(modules.size());
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const JsonValue* m = &modules[i];
    // The prefix puts core modules after all others, whatever their names: "1-fs" sorts after
    // "0-undefined", the key of an ordinary module without a source.
    std::string key = is_js_truthy(member(m, "coreModule")) ? "1-" : "0-";
    key += js_value_to_string(member(m, "source"));
    items.push_back({std::move(key), i});
  }
  js_sort(items);
  std::vector<const JsonValue*> order;
  order.reserve(items.size());
  for (const SortItem& item : items) {
    // The pointers refer into the caller's array, which must stay alive and unresized while they
    // are used.
    order.push_back(&modules[item.index]);
  }
  return order;
}

// Keeps a reference to the column list, and by_text_ keys are views of the source texts, so both
// must outlive this object. Columns that share a source text are listed together, and each of them
// gets the match.
HtmlMatrixCells::HtmlMatrixCells(const std::vector<const JsonValue*>& columns)
    : columns_(columns), match_(columns.size(), nullptr), cells_(columns.size()) {
  sources_.reserve(columns.size());
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const JsonValue* source = member(columns[c], "source");
    sources_.push_back(source);
    if (source != nullptr && source->is_string()) {
      by_text_[source->as_string()].push_back(c);
    } else {
      other_.push_back(c);
    }
  }
}

const std::vector<HtmlMatrixCell>& HtmlMatrixCells::row(const JsonValue* row_module) {
  // Only the columns matched by the previous row need clearing. Without this, its matches would
  // show up in the current row.
  for (std::size_t c : touched_) {
    match_[c] = nullptr;
  }
  touched_.clear();
  // Dependencies in order: the first one to equal a column's source takes the column.
  if (const JsonArray* deps = as_array(member(row_module, "dependencies"))) {
    for (const JsonValue& d : *deps) {
      const JsonValue* resolved = member(&d, "resolved");
      auto take = [&](std::size_t c) {
        if (match_[c] == nullptr) {
          match_[c] = &d;
          touched_.push_back(c);
        }
      };
      // A text can only equal a text, so the map lookup is enough and other_ is skipped.
      if (resolved != nullptr && resolved->is_string()) {
        auto it = by_text_.find(resolved->as_string());
        if (it != by_text_.end()) {
          for (std::size_t c : it->second) {
            take(c);
          }
        }
        continue;
      }
      for (std::size_t c : other_) {
        const JsonValue* source = sources_[c];
        // An absent resolved value matches an absent source, as two undefined values are equal in
        // JavaScript.
        if ((resolved == nullptr && source == nullptr) ||
            (resolved != nullptr && source != nullptr && *resolved == *source)) {
          take(c);
        }
      }
    }
  }
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    HtmlMatrixCell& cell = cells_[c];
    cell.source = sources_[c];
    cell.incidence = "false";
    // The cells are reused between rows, so a rule left from the previous row must be dropped.
    cell.rule.reset();
    const JsonValue* match = match_[c];
    if (match == nullptr) {
      continue;
    }
    if (is_js_truthy(member(match, "valid"))) {
      cell.incidence = "true";
      continue;
    }
    // An invalid dependency shows its first rule, with the others only counted: two rules starting
    // with r1 give "r1 (+1 others)". Without rules both texts are "undefined".
    const JsonArray* rules = as_array(member(match, "rules"));
    if (rules != nullptr && !rules->empty()) {
      cell.incidence = js_value_to_string(member(&rules->front(), "severity"));
      std::string rule = js_value_to_string(member(&rules->front(), "name"));
      if (rules->size() > 1) {
        rule += " (+" + std::to_string(rules->size() - 1) + " others)";
      }
      cell.rule = std::move(rule);
    } else {
      cell.incidence = "undefined";
      cell.rule = "undefined";
    }
  }
  return cells_;
}

}  // namespace aw::report
