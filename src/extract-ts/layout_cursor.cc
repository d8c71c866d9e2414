// The tree cursor over the parse tree's own layout (see layout_cursor.h): a stack of the path's
// nodes, hidden ones included, each with its place among its parent's children.
#include "extract-ts/layout_cursor.h"

extern "C" {
#include "language.h"
#include "subtree.h"
#include "tree.h"
}

namespace aw::ts {

namespace {

using Entry = LayoutCursor::Entry;

const Subtree& subtree_of(const Entry& e) {
  return *static_cast<const Subtree*>(e.subtree);
}

// The children of one node, read in order from a place among them: the next child's index, its
// index among the children that are not extras, and where it starts.
struct ChildReader {
  const Subtree* children = nullptr;
  std::uint32_t count = 0;
  const TSSymbol* aliases = nullptr;
  std::uint32_t child_index = 0;
  std::uint32_t structural_child_index = 0;
  Length position{};

  // Reads the next child into `out` (its visibility too); false when none is left.
  bool next(Entry& out) {
    if (child_index == count) {
      return false;
    }
    const Subtree& child = children[child_index];
    out.subtree = &child;
    out.bytes = position.bytes;
    out.row = position.extent.row;
    out.column = position.extent.column;
    out.child_index = child_index;
    out.structural_child_index = structural_child_index;
    out.alias = 0;
    out.visible = ts_subtree_visible(child);
    if (!ts_subtree_extra(child)) {
      if (aliases != nullptr) {
        out.alias = aliases[structural_child_index];
        out.visible = out.visible || out.alias != 0;
      }
      ++structural_child_index;
    }
    position = length_add(position, ts_subtree_size(child));
    ++child_index;
    if (child_index < count) {
      position = length_add(position, ts_subtree_padding(children[child_index]));
    }
    out.next_bytes = position.bytes;
    out.next_row = position.extent.row;
    out.next_column = position.extent.column;
    out.next_structural_child_index = structural_child_index;
    return true;
  }
};

Length start_of(const Entry& e) {
  return Length{e.bytes, TSPoint{e.row, e.column}};
}

// A reader of the children of `parent` from its first child on.
ChildReader children_of(const TSLanguage* language, const Entry& parent) {
  const Subtree& self = subtree_of(parent);
  ChildReader r;
  r.count = ts_subtree_child_count(self);
  if (r.count > 0) {
    r.children = ts_subtree_children(self);
    r.aliases = ts_language_alias_sequence(language, self.ptr->production_id);
  }
  r.position = start_of(parent);
  return r;
}

// A reader of the children of `parent` from the child after `entry`.
ChildReader children_after(const TSLanguage* language, const Entry& parent, const Entry& entry) {
  ChildReader r = children_of(language, parent);
  r.child_index = entry.child_index + 1;
  r.structural_child_index = entry.next_structural_child_index;
  r.position = Length{entry.next_bytes, TSPoint{entry.next_row, entry.next_column}};
  return r;
}

}  // namespace

LayoutCursor::LayoutCursor(TSNode root) : tree_(root.tree) {
  stack_.reserve(16);
  Entry e;
  e.subtree = root.id;
  e.bytes = root.context[0];
  e.row = root.context[1];
  e.column = root.context[2];
  e.alias = static_cast<std::uint16_t>(root.context[3]);
  e.visible = true;
  stack_.push_back(e);
}

TSNode LayoutCursor::current() const {
  // The root keeps the alias of the node it was made from; an extra never has one.
  const Entry& e = stack_.back();
  return TSNode{{e.bytes, e.row, e.column, e.alias}, e.subtree, tree_};
}

LayoutCursor::Step LayoutCursor::first_child_internal() {
  ChildReader r = children_of(tree_->language, stack_.back());
  Entry e;
  while (r.next(e)) {
    if (e.visible) {
      stack_.push_back(e);
      return Step::kVisible;
    }
    if (ts_subtree_visible_child_count(subtree_of(e)) > 0) {
      stack_.push_back(e);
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
    const Entry& entry = stack_[top - 1];
    // The node left is a visible ancestor of where the step began: the step ends there.
    if (entry.visible && top < initial) {
      break;
    }
    ChildReader r = children_after(tree_->language, stack_[top - 2], entry);
    Entry e;
    while (r.next(e)) {
      if (e.visible || ts_subtree_visible_child_count(subtree_of(e)) > 0) {
        stack_.resize(top - 1);
        stack_.push_back(e);
        return e.visible ? Step::kVisible : Step::kHidden;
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
    if (stack_[i].visible) {
      stack_.resize(i + 1);
      return true;
    }
  }
  return false;
}

TSFieldId LayoutCursor::field_id() const {
  for (std::size_t i = stack_.size() - 1; i > 0; --i) {
    const Entry& entry = stack_[i];
    // Fields name nodes through hidden wrappers, up to the next visible node.
    if (i != stack_.size() - 1 && entry.visible) {
      break;
    }
    if (ts_subtree_extra(subtree_of(entry))) {
      break;
    }
    const TSFieldMapEntry* map = nullptr;
    const TSFieldMapEntry* map_end = nullptr;
    ts_language_field_map(tree_->language, subtree_of(stack_[i - 1]).ptr->production_id, &map,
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
    ChildReader r = children_of(tree_->language, stack_.back());
    Entry e;
    while (r.next(e)) {
      // A child that ends past the goal ends past the start of the text too, so its end's row
      // and column are never both 0: the bytes alone decide.
      if (e.bytes + ts_subtree_size(subtree_of(e)).bytes <= goal) {
        continue;
      }
      if (e.visible) {
        stack_.push_back(e);
        return true;
      }
      if (ts_subtree_visible_child_count(subtree_of(e)) > 0) {
        stack_.push_back(e);
        descended = true;
        break;
      }
    }
  }
  stack_.resize(initial);
  return false;
}

}  // namespace aw::ts
