// The tree cursor over the parse tree's own layout (see layout_cursor.h): a stack of the path's
// nodes, hidden ones included, each with its place among its parent's children.
#include "extract-ts/layout_cursor.h"

extern "C" {
#include "language.h"
#include "subtree.h"
#include "tree.h"
}

#include "extract-ts/internal/tree_layout.h"

namespace aw::ts {

using internal::LayoutChild;
using internal::LayoutChildren;

namespace {

// The children of `node`, from the first.
LayoutChildren children_of(const TSTree* tree, const LayoutChild& node) {
  return LayoutChildren(tree->language, *node.subtree, node.position);
}

}  // namespace

LayoutCursor::LayoutCursor(TSNode root) : tree_(root.tree) {
  stack_.reserve(16);
  LayoutChild r;
  r.subtree = static_cast<const Subtree*>(root.id);
  r.position = Length{root.context[0], TSPoint{root.context[1], root.context[2]}};
  r.alias = static_cast<TSSymbol>(root.context[3]);
  stack_.push_back(r);
}

LayoutCursor::~LayoutCursor() = default;

TSNode LayoutCursor::current() const {
  return stack_.back().node(tree_);
}

bool LayoutCursor::visible_at(std::size_t at) const {
  return at == 0 || stack_[at].visible();
}

LayoutCursor::Step LayoutCursor::first_child_internal() {
  LayoutChildren children = children_of(tree_, stack_.back());
  LayoutChild c;
  while (children.next(c)) {
    if (c.visible()) {
      stack_.push_back(c);
      return Step::kVisible;
    }
    if (ts_subtree_visible_child_count(*c.subtree) > 0) {
      stack_.push_back(c);
      return Step::kHidden;
    }
  }
  return Step::kNone;
}

bool LayoutCursor::goto_first_child() {
  const std::size_t initial = stack_.size();
  for (;;) {
    switch (first_child_internal()) {
      case Step::kHidden:
        continue;
      case Step::kVisible:
        return true;
      case Step::kNone:
        stack_.resize(initial);
        return false;
    }
  }
}

LayoutCursor::Step LayoutCursor::sibling_internal() {
  // The path is only cut back once a sibling is found, so that a step that finds none leaves
  // the cursor where it was.
  const std::size_t initial = stack_.size();
  for (std::size_t top = initial; top > 1; --top) {
    // The node left is a visible ancestor of where the step began: the step ends there.
    if (top < initial && stack_[top - 1].visible()) {
      break;
    }
    LayoutChildren siblings(tree_->language, *stack_[top - 2].subtree, stack_[top - 1]);
    LayoutChild c;
    while (siblings.next(c)) {
      const bool visible = c.visible();
      if (visible || ts_subtree_visible_child_count(*c.subtree) > 0) {
        stack_.resize(top - 1);
        stack_.push_back(c);
        return visible ? Step::kVisible : Step::kHidden;
      }
    }
  }
  return Step::kNone;
}

bool LayoutCursor::goto_next_sibling() {
  switch (sibling_internal()) {
    case Step::kHidden:
      goto_first_child();
      return true;
    case Step::kVisible:
      return true;
    case Step::kNone:
      return false;
  }
  return false;
}

bool LayoutCursor::goto_parent() {
  for (std::size_t i = stack_.size() - 1; i-- > 0;) {
    if (visible_at(i)) {
      stack_.resize(i + 1);
      return true;
    }
  }
  return false;
}

TSFieldId LayoutCursor::field_id() const {
  for (std::size_t i = stack_.size() - 1; i > 0; --i) {
    const LayoutChild& entry = stack_[i];
    // Fields name nodes through hidden wrappers, up to the next visible node.
    if (i != stack_.size() - 1 && entry.visible()) {
      break;
    }
    if (entry.extra()) {
      break;
    }
    const TSFieldMapEntry* map = nullptr;
    const TSFieldMapEntry* map_end = nullptr;
    ts_language_field_map(tree_->language, stack_[i - 1].subtree->ptr->production_id, &map,
                          &map_end);
    for (; map < map_end; ++map) {
      if (!map->inherited && map->child_index == entry.structural_child_index) {
        return map->field_id;
      }
    }
  }
  return 0;
}

bool LayoutCursor::goto_first_child_for_byte(std::uint32_t goal) {
  const std::size_t initial = stack_.size();
  bool descended = true;
  while (descended) {
    descended = false;
    LayoutChildren children = children_of(tree_, stack_.back());
    LayoutChild c;
    while (children.next(c)) {
      // A child that ends past the goal ends past the start of the text too, so its end's row
      // and column are never both 0: the bytes alone decide.
      if (c.position.bytes + ts_subtree_size(*c.subtree).bytes <= goal) {
        continue;
      }
      if (c.visible()) {
        stack_.push_back(c);
        return true;
      }
      if (ts_subtree_visible_child_count(*c.subtree) > 0) {
        stack_.push_back(c);
        descended = true;
        break;
      }
    }
  }
  stack_.resize(initial);
  return false;
}

}  // namespace aw::ts
