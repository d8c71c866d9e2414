// Depth-first traversal of a syntax tree with a layout cursor: no recursion, whatever the depth.
#pragma once

#include <tree_sitter/api.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "extract-ts/layout_cursor.h"
#include "extract-ts/source_words.h"
#include "extract-ts/syntax.h"

namespace aw::ts::internal {

// What a skip test answers: enter the node, pass over it, or pass over it and every later
// sibling (a test that knows none of them is wanted saves the steps to each).
enum class Pass : std::uint8_t { kEnter, kNode, kRest };

// No child is known to be passed over: every child of an entered node goes to the skip test.
inline constexpr std::uint32_t kNoGoal = 0;

// Calls `enter(node, cursor)` for every node in document order; when it returns true the node's
// children are visited next. `leave(node)` follows for every entered node once its children
// (if visited) are done. A node for which `skip(node)` holds is passed over with its subtree:
// neither `enter` nor `leave` sees it. `skip` answers with a bool or a `Pass`; `Pass::kRest`
// passes over the node's later siblings too (never asked of `root`, whose answer is taken as
// `kNode`). `goal()`, asked right after an `enter` that returned true, may name a byte offset
// such that `skip` would pass over every child that ends at or before it: the cursor then goes
// straight to the first child that ends after it, and when there is none the node is left as if
// it had no children. `kNoGoal` names none.
template <class Enter, class Leave, class Skip, class Goal>
void traverse(TSNode root, Enter&& enter, Leave&& leave, Skip&& skip, Goal&& goal) {
  auto answer = [&](TSNode n) {
    if constexpr (std::is_same_v<std::decay_t<decltype(skip(n))>, Pass>) {
      return skip(n);
    } else {
      return skip(n) ? Pass::kNode : Pass::kEnter;
    }
  };
  // A `leave` that returns bool ends the walk when it returns true: the cursor climbs no
  // further and the nodes still entered are not left (the caller closes them).
  auto left = [&](TSNode n) {
    if constexpr (std::is_same_v<std::decay_t<decltype(leave(n))>, bool>) {
      return leave(n);
    } else {
      leave(n);
      return false;
    }
  };
  if (is_null(root) || answer(root) != Pass::kEnter) {
    return;
  }
  LayoutCursor cursor(root);
  bool descend = enter(root, std::as_const(cursor));
  for (;;) {
    bool fresh = false;
    if (descend) {
      const std::uint32_t g = goal();
      if (g == kNoGoal) {
        fresh = cursor.goto_first_child();
      } else if (cursor.goto_first_child_for_byte(g)) {
        fresh = true;
      } else if (g < end_of(cursor.current())) {
        // Some child ends after the goal, but the jump gave up inside a hidden child whose
        // visible children all end before it: the children are stepped through instead.
        fresh = cursor.goto_first_child();
      }
    }
    if (!fresh && left(cursor.current())) {
      return;
    }
    // Find the next node to enter: a fresh one not skipped, climbing out of finished parents.
    TSNode next{};
    for (;;) {
      if (fresh) {
        next = cursor.current();
        const Pass pass = answer(next);
        if (pass == Pass::kEnter) {
          break;
        }
        if (pass == Pass::kRest) {
          // A fresh node's parent lies within the walk: the climb cannot leave it.
          cursor.goto_parent();
          if (left(cursor.current())) {
            return;
          }
          fresh = false;
          continue;
        }
      }
      if (cursor.goto_next_sibling()) {
        fresh = true;
        continue;
      }
      if (!cursor.goto_parent() || left(cursor.current())) {
        return;
      }
      fresh = false;
    }
    descend = enter(next, std::as_const(cursor));
  }
}

template <class Enter, class Leave, class Skip>
void traverse(TSNode root, Enter&& enter, Leave&& leave, Skip&& skip) {
  traverse(root, enter, leave, skip, [] { return kNoGoal; });
}

template <class Enter, class Leave>
void traverse(TSNode root, Enter&& enter, Leave&& leave) {
  traverse(root, enter, leave, [](TSNode) { return false; });
}

// Sorted byte offsets at which a walk has something to look at. A subtree that holds none of
// them is passed over whole.
class Candidates {
 public:
  Candidates() = default;
  explicit Candidates(std::vector<std::uint32_t> offsets) : offsets_(std::move(offsets)) {}
  // Every subtree is looked at.
  static Candidates everywhere() {
    Candidates c;
    c.all_ = true;
    return c;
  }
  bool any_in(TSNode n) const {
    if (all_) {
      return true;
    }
    const std::uint32_t start = start_of(n);
    auto it = std::lower_bound(offsets_.begin(), offsets_.end(), start);
    return it != offsets_.end() && *it < end_of(n);
  }
  bool empty() const { return !all_ && offsets_.empty(); }
  // How many offsets are listed (none when every subtree is looked at).
  std::size_t size() const { return all_ ? 0 : offsets_.size(); }
  // For an entered node that starts at `start`: a goal for `traverse` (the first offset at or
  // after it; past the node's end when it holds none), or `kNoGoal` when every subtree is
  // looked at.
  std::uint32_t goal(std::uint32_t start) const {
    if (all_) {
      return kNoGoal;
    }
    auto it = std::lower_bound(offsets_.begin(), offsets_.end(), start);
    return it == offsets_.end() ? UINT32_MAX : *it;
  }
  // For a node inside a parent that ends at `parent_end`: whether to enter it, pass over it, or
  // pass over it with its later siblings (none of them holds an offset either).
  Pass pass(TSNode n, std::uint32_t parent_end) const {
    if (all_) {
      return Pass::kEnter;
    }
    auto it = std::lower_bound(offsets_.begin(), offsets_.end(), start_of(n));
    if (it == offsets_.end() || *it >= parent_end) {
      return Pass::kRest;
    }
    return *it < end_of(n) ? Pass::kEnter : Pass::kNode;
  }

 private:
  std::vector<std::uint32_t> offsets_;
  bool all_ = false;
};

// `traverse` over the subtrees that hold a candidate: a node without one is passed over, and so
// are its later siblings when none of them holds one either.
template <class Enter, class Leave>
void traverse_candidates(TSNode root, Enter&& enter, Leave&& leave, const Candidates& where) {
  // The end of each entered node, for the children met inside it.
  std::vector<std::uint32_t> ends;
  std::uint32_t entered_start = 0;
  traverse(
      root,
      [&](TSNode n, auto& cursor) {
        ends.push_back(end_of(n));
        entered_start = start_of(n);
        return enter(n, cursor);
      },
      [&](TSNode n) {
        ends.pop_back();
        leave(n);
      },
      [&](TSNode n) {
        if (ends.empty()) {
          return where.any_in(n) ? Pass::kEnter : Pass::kNode;
        }
        return where.pass(n, ends.back());
      },
      // A child that ends at or before the first candidate in its parent holds none.
      [&] { return where.goal(entered_start); });
}

// The start offsets of the words of a text (see `SourceWords`) for which `wanted(word)` holds.
template <class Wanted>
Candidates word_candidates(const SourceWords& words, std::string_view text, Wanted&& wanted) {
  std::vector<std::uint32_t> out;
  for_each_word(words, text, [&](std::uint32_t at, std::string_view word) {
    if (wanted(word)) {
      out.push_back(at);
    }
  });
  return Candidates(std::move(out));
}

// The field of the cursor's current node in its parent.
inline Field cursor_field(const Syntax& s, const LayoutCursor& cursor) {
  return s.field_of(cursor.field_id());
}

// `import(...)` as a call expression: in expressions a dynamic import, in types an import type.
inline bool is_import_call(const Syntax& s, TSNode n) {
  return s.kind(n) == Kind::kCallExpression &&
         s.kind(s.field(n, Field::kFunction)) == Kind::kImport;
}

// Whether a node stands where a type is written (its parent is a type node, or it is the type of
// an `as`, `satisfies` or type alias).
bool in_type_position(const Syntax& s, TSNode n);

// For an import call in a type: the whole import type, the call with the member accesses of its
// qualifier (`import("x").A.B`).
TSNode import_type_extent(const Syntax& s, TSNode call);

// When `type` is an import type (an import call, or member accesses on one), the call; else null.
TSNode import_type_call(const Syntax& s, TSNode type);

// The first argument of a call, or null.
TSNode first_argument(const Syntax& s, TSNode call);

// Whether a symbol name is that of a type node.
bool is_type_node(const Syntax& s, TSNode n);

}  // namespace aw::ts::internal
