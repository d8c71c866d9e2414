// The children of a parse-tree node read from the library's own layout, as its child iterators
// read them. Included only by the files compiled with the library's private headers (see
// CMakeLists.txt), after those headers.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>

namespace aw::ts::internal {

// One child: its subtree, where it starts, its index among all children and among those that
// are not extras, and the parent's alias for it (an extra has none).
struct LayoutChild {
  const Subtree* subtree = nullptr;
  Length position{};
  std::uint32_t child_index = 0;
  std::uint32_t structural_child_index = 0;
  TSSymbol alias = 0;

  bool extra() const { return ts_subtree_extra(*subtree); }
  // Whether the library shows the child as a node of its own.
  bool visible() const { return ts_subtree_visible(*subtree) || alias != 0; }
  TSNode node(const TSTree* tree) const {
    return TSNode{{position.bytes, position.extent.row, position.extent.column, alias}, subtree,
                  tree};
  }
};

// The children of one node in order, from the first or from the one after a given child.
class LayoutChildren {
 public:
  LayoutChildren() = default;  // no children
  // The children of `parent`, which starts at `start`.
  LayoutChildren(const TSLanguage* language, const Subtree& parent, Length start)
      : count_(ts_subtree_child_count(parent)), position_(start) {
    if (count_ > 0) {
      children_ = ts_subtree_children(parent);
      aliases_ = ts_language_alias_sequence(language, parent.ptr->production_id);
    }
  }
  // The children of `parent` that follow `child`, one of them.
  LayoutChildren(const TSLanguage* language, const Subtree& parent, const LayoutChild& child)
      : LayoutChildren(language, parent,
                       length_add(child.position, ts_subtree_size(*child.subtree))) {
    next_ = child.child_index + 1;
    structural_ = child.structural_child_index + (child.extra() ? 0 : 1);
  }

  // Reads the next child into `out`; false when none is left.
  bool next(LayoutChild& out) {
    if (next_ == count_) {
      return false;
    }
    const Subtree& child = children_[next_];
    if (next_ > 0) {
      position_ = length_add(position_, ts_subtree_padding(child));
    }
    out.subtree = &child;
    out.position = position_;
    out.child_index = next_;
    out.structural_child_index = structural_;
    out.alias = 0;
    if (!ts_subtree_extra(child)) {
      if (aliases_ != nullptr) {
        out.alias = aliases_[structural_];
      }
      ++structural_;
    }
    position_ = length_add(position_, ts_subtree_size(child));
    ++next_;
    return true;
  }

 private:
  const Subtree* children_ = nullptr;
  std::uint32_t count_ = 0;
  const TSSymbol* aliases_ = nullptr;
  std::uint32_t next_ = 0;
  std::uint32_t structural_ = 0;
  Length position_{};
};

}  // namespace aw::ts::internal
