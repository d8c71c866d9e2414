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
#include <vector>

namespace aw::ts {

namespace internal {
struct LayoutChild;
class LayoutChildren;
}  // namespace internal

class LayoutCursor {
 public:
  explicit LayoutCursor(TSNode root);
  ~LayoutCursor();
  LayoutCursor(const LayoutCursor&) = delete;
  LayoutCursor& operator=(const LayoutCursor&) = delete;

  TSNode current() const;
  // Each gives whether it moved; a cursor that did not move stays where it was.
  bool goto_first_child();
  bool goto_next_sibling();
  bool goto_parent();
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
  Step first_child_internal();
  Step sibling_internal();
  // Whether the path's node at `at` is shown by the library (the root always is).
  bool visible_at(std::size_t at) const;

  const TSTree* tree_ = nullptr;
  // The path from the root, hidden nodes included; the root is the node the cursor was made
  // from, with its own alias.
  std::vector<internal::LayoutChild> stack_;
};

}  // namespace aw::ts
