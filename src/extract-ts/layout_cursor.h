// A cursor over a parse tree that moves exactly as the library's own tree cursor does, reading
// the tree's layout directly.
//
// The library's cursor answers each step through its public functions, which rebuild the state
// of the children they pass (positions, aliases, visibility) on every call: a step to the next
// sibling costs several hundred instructions, and the walks over method bodies take hundreds of
// thousands of steps. This one keeps that state between steps. It visits the same nodes in the
// same order, hidden nodes read through in place, and its jump to the first child at a byte goes
// where the library's goes.
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace aw::ts {

namespace internal {

// One node on a cursor's path: the node (a `Subtree` among its parent's children, which lie side
// by side up to `siblings_end`) with its place in the text and among the parent's children, and
// the parent's alias sequence (or null). The path's first node has no siblings and counts as
// shown.
struct CursorEntry {
  const void* subtree;
  const void* siblings_end;
  const TSSymbol* aliases;
  std::uint32_t bytes;
  std::uint32_t row;
  std::uint32_t column;
  std::uint32_t structural_child_index;
  TSSymbol alias;
  bool visible;  // shown by the library as a node of its own
};

}  // namespace internal

class LayoutCursor {
 public:
  explicit LayoutCursor(TSNode root);
  ~LayoutCursor();
  LayoutCursor(const LayoutCursor&) = delete;
  LayoutCursor& operator=(const LayoutCursor&) = delete;

  TSNode current() const {
    const internal::CursorEntry& e = path_[depth_ - 1];
    return TSNode{{e.bytes, e.row, e.column, e.alias}, e.subtree, tree_};
  }
  // Each gives whether it moved; a cursor that did not move stays where it was.
  bool goto_first_child();
  bool goto_next_sibling();
  bool goto_parent() {
    for (std::size_t i = depth_ - 1; i-- > 0;) {
      if (path_[i].visible) {
        depth_ = i + 1;
        return true;
      }
    }
    return false;
  }
  // To the first child that ends after `goal` (reading through hidden children as the library's
  // `ts_tree_cursor_goto_first_child_for_byte` does).
  bool goto_first_child_for_byte(std::uint32_t goal);
  // The field under which the current node stands in its visible parent, read through hidden
  // parents (0 for none), as `ts_tree_cursor_current_field_id` gives it.
  TSFieldId field_id() const;

 private:
  // What a step from one child to the next finds: a visible node, a hidden one with visible
  // nodes inside, or nothing more.
  enum class Step : std::uint8_t { kVisible, kHidden, kNone };
  Step sibling_internal();
  // Goes down to the first child of the path's last node that `wanted(start, child)` accepts
  // and that is shown or has shown children.
  template <class Wanted>
  Step descend(Wanted&& wanted);

  // Room for one more node on the path.
  void grow();

  const TSTree* tree_ = nullptr;
  const TSLanguage* language_ = nullptr;
  // The path from the root, hidden nodes included; the root is the node the cursor was made
  // from, with its own alias. Paths as deep as `kInlineDepth` stay in the cursor itself (a walk
  // makes a cursor for every body it reads); deeper ones move to `heap_`.
  static constexpr std::size_t kInlineDepth = 24;
  internal::CursorEntry* path_ = inline_;
  std::size_t depth_ = 0;
  std::size_t capacity_ = kInlineDepth;
  std::unique_ptr<internal::CursorEntry[]> heap_;
  internal::CursorEntry inline_[kInlineDepth];
};

}  // namespace aw::ts
