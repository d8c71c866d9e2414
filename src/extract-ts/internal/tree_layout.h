// The children of a parse-tree node read from the library's own layout, as its child iterators
// read them. Included only by the files compiled with the library's private headers (see
// CMakeLists.txt), after those headers.
//
// A node's children lie side by side in its subtree, each a word that either holds a small leaf
// in place or points at the subtree. A step to the next child moves to the next word and adds the
// sizes passed to a place kept as three numbers (bytes, row, column): kept apart, they stay in
// registers, where a `Length` goes through memory.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>

namespace aw::ts::internal {

// A place in the text, as `Length` holds it.
struct Place {
  std::uint32_t bytes = 0;
  std::uint32_t row = 0;
  std::uint32_t column = 0;
};

inline Place place_of(TSNode n) {
  return Place{n.context[0], n.context[1], n.context[2]};
}

// Moves `at` past a child's padding, as `length_add(at, ts_subtree_padding(t))` does.
inline void pass_padding(const Subtree t, Place& at) {
  std::uint32_t bytes = 0;
  std::uint32_t rows = 0;
  std::uint32_t columns = 0;
  if (t.data.is_inline) {
    bytes = t.data.padding_bytes;
    rows = t.data.padding_rows;
    columns = t.data.padding_columns;
  } else {
    bytes = t.ptr->padding.bytes;
    rows = t.ptr->padding.extent.row;
    columns = t.ptr->padding.extent.column;
  }
  at.bytes += bytes;
  if (rows > 0) {
    at.row += rows;
    at.column = columns;
  } else {
    at.column += columns;
  }
}

// Moves `at` past a child's size, as `length_add(at, ts_subtree_size(t))` does.
inline void pass_size(const Subtree t, Place& at) {
  if (t.data.is_inline) {
    // A leaf kept in place spans no line.
    at.bytes += t.data.size_bytes;
    at.column += t.data.size_bytes;
    return;
  }
  const Length& size = t.ptr->size;
  at.bytes += size.bytes;
  if (size.extent.row > 0) {
    at.row += size.extent.row;
    at.column = size.extent.column;
  } else {
    at.column += size.extent.column;
  }
}

inline std::uint32_t size_bytes(const Subtree t) {
  return t.data.is_inline ? t.data.size_bytes : t.ptr->size.bytes;
}

// Whether a subtree has children of its own that the library shows (read through hidden ones).
inline bool has_visible_children(const Subtree t) {
  return !t.data.is_inline && t.ptr->child_count > 0 && t.ptr->visible_child_count > 0;
}

inline TSNode node_at(const Subtree* subtree, const Place& at, TSSymbol alias, const TSTree* tree) {
  return TSNode{{at.bytes, at.row, at.column, alias}, subtree, tree};
}

// One child: its subtree, where it starts, its index among the children that are not extras,
// and the parent's alias for it (an extra has none).
struct LayoutChild {
  const Subtree* subtree = nullptr;
  Place position{};
  std::uint32_t structural_child_index = 0;
  TSSymbol alias = 0;

  bool extra() const { return ts_subtree_extra(*subtree); }
  // Whether the library shows the child as a node of its own.
  bool visible() const { return alias != 0 || ts_subtree_visible(*subtree); }
  TSNode node(const TSTree* tree) const { return node_at(subtree, position, alias, tree); }
};

// The children of one node in order, from the first. Plain data, so that a walk can keep the
// children it is reading in registers and the ones it left on a stack.
class LayoutChildren {
 public:
  LayoutChildren() = default;  // no children
  // The children of `parent`, which starts at `start`.
  LayoutChildren(const TSLanguage* language, const Subtree parent, Place start) : at_(start) {
    if (!parent.data.is_inline && parent.ptr->child_count > 0) {
      next_ = ts_subtree_children(parent);
      end_ = next_ + parent.ptr->child_count;
      aliases_ = ts_language_alias_sequence(language, parent.ptr->production_id);
      // The first child starts where its parent does: their padding is the same.
      skip_padding_ = true;
    }
  }

  // Passes over the children before the first that is not an extra and whose index among
  // those is `index` (or over all of them when there is none), so that `next` reads it.
  void skip_to(std::uint32_t index) {
    for (; next_ != end_; ++next_) {
      const Subtree t = *next_;
      const bool extra = ts_subtree_extra(t);
      if (!extra && structural_ >= index) {
        return;
      }
      if (!skip_padding_) {
        pass_padding(t, at_);
      }
      skip_padding_ = false;
      pass_size(t, at_);
      structural_ += extra ? 0 : 1;
    }
  }

  // Whether every child has been read.
  bool done() const { return next_ == end_; }

  // Reads the next child into `out`; false when none is left.
  bool next(LayoutChild& out) {
    if (next_ == end_) {
      return false;
    }
    const Subtree* child = next_++;
    const Subtree t = *child;
    if (!skip_padding_) {
      pass_padding(t, at_);
    }
    skip_padding_ = false;
    out.subtree = child;
    out.position = at_;
    out.structural_child_index = structural_;
    out.alias = 0;
    if (!ts_subtree_extra(t)) {
      if (aliases_ != nullptr) {
        out.alias = aliases_[structural_];
      }
      ++structural_;
    }
    pass_size(t, at_);
    return true;
  }

 private:
  const Subtree* next_ = nullptr;
  const Subtree* end_ = nullptr;
  const TSSymbol* aliases_ = nullptr;
  Place at_{};  // the end of the child read last (the parent's start before the first)
  std::uint32_t structural_ = 0;
  bool skip_padding_ = false;
};

}  // namespace aw::ts::internal
