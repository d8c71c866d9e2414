// The tree cursor over the parse tree's own layout (see layout_cursor.h): a stack of the path's
// nodes, hidden ones included, each with its place among its parent's children.
#include "extract-ts/layout_cursor.h"

#include <algorithm>
#include <memory>

extern "C" {
#include "language.h"
#include "subtree.h"
#include "tree.h"
}

#include "extract-ts/internal/tree_layout.h"

namespace aw::ts {

using internal::CursorEntry;
using internal::Place;

namespace {

const Subtree* subtree_of(const CursorEntry& e) {
  return static_cast<const Subtree*>(e.subtree);
}

Place place_of(const CursorEntry& e) {
  return Place{e.bytes, e.row, e.column};
}

CursorEntry entry(const Subtree* subtree,
                  const Subtree* siblings_end,
                  const TSSymbol* aliases,
                  const Place& at,
                  std::uint32_t structural,
                  TSSymbol alias,
                  bool visible) {
  return CursorEntry{subtree,   siblings_end, aliases, at.bytes, at.row, at.column,
                     structural, alias,       visible};
}

}  // namespace

LayoutCursor::LayoutCursor(TSNode root) : tree_(root.tree), language_(root.tree->language) {
  const auto* subtree = static_cast<const Subtree*>(root.id);
  path_[0] = entry(subtree, subtree + 1, nullptr, internal::place_of(root), 0,
                   static_cast<TSSymbol>(root.context[3]), true);
  depth_ = 1;
}

LayoutCursor::~LayoutCursor() = default;

void LayoutCursor::grow() {
  const std::size_t capacity = capacity_ * 2;
  std::unique_ptr<CursorEntry[]> room(new CursorEntry[capacity]);
  std::copy(path_, path_ + depth_, room.get());
  heap_ = std::move(room);
  path_ = heap_.get();
  capacity_ = capacity;
}

template <class Wanted>
LayoutCursor::Step LayoutCursor::descend(Wanted&& wanted) {
  const CursorEntry& parent = path_[depth_ - 1];
  const Subtree self = *subtree_of(parent);
  if (self.data.is_inline || self.ptr->child_count == 0) {
    return Step::kNone;
  }
  const Subtree* const first = ts_subtree_children(self);
  const Subtree* const end = first + self.ptr->child_count;
  const TSSymbol* const aliases = ts_language_alias_sequence(language_, self.ptr->production_id);
  Place at = place_of(parent);
  std::uint32_t structural = 0;
  for (const Subtree* c = first; c != end; ++c) {
    const Subtree t = *c;
    // The first child starts where its parent does: their padding is the same.
    if (c != first) {
      internal::pass_padding(t, at);
    }
    const bool extra = ts_subtree_extra(t);
    if (wanted(at, t)) {
      const TSSymbol alias = !extra && aliases != nullptr ? aliases[structural] : 0;
      const bool visible = alias != 0 || ts_subtree_visible(t);
      if (visible || internal::has_visible_children(t)) {
        if (depth_ == capacity_) {
          grow();
        }
        path_[depth_++] = entry(c, end, aliases, at, structural, alias, visible);
        return visible ? Step::kVisible : Step::kHidden;
      }
    }
    internal::pass_size(t, at);
    structural += extra ? 0 : 1;
  }
  return Step::kNone;
}

bool LayoutCursor::goto_first_child() {
  const std::size_t initial = depth_;
  for (;;) {
    switch (descend([](const Place&, const Subtree) { return true; })) {
      case Step::kHidden:
        continue;
      case Step::kVisible:
        return true;
      case Step::kNone:
        depth_ = initial;
        return false;
    }
  }
}

LayoutCursor::Step LayoutCursor::sibling_internal() {
  // The path is only cut back once a sibling is found, so that a step that finds none leaves
  // the cursor where it was.
  for (std::size_t depth = depth_ - 1; depth > 0; --depth) {
    CursorEntry& e = path_[depth];
    // The node left is a visible ancestor of where the step began: the step ends there.
    if (depth + 1 < depth_ && e.visible) {
      break;
    }
    const Subtree* const left = subtree_of(e);
    const Subtree* const end = static_cast<const Subtree*>(e.siblings_end);
    Place at = place_of(e);
    internal::pass_size(*left, at);
    std::uint32_t structural = e.structural_child_index + (ts_subtree_extra(*left) ? 0 : 1);
    for (const Subtree* c = left + 1; c < end; ++c) {
      const Subtree t = *c;
      internal::pass_padding(t, at);
      const bool extra = ts_subtree_extra(t);
      const TSSymbol alias = !extra && e.aliases != nullptr ? e.aliases[structural] : 0;
      const bool visible = alias != 0 || ts_subtree_visible(t);
      if (visible || internal::has_visible_children(t)) {
        e = entry(c, end, e.aliases, at, structural, alias, visible);
        depth_ = depth + 1;
        return visible ? Step::kVisible : Step::kHidden;
      }
      internal::pass_size(t, at);
      structural += extra ? 0 : 1;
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

TSFieldId LayoutCursor::field_id() const {
  for (std::size_t i = depth_ - 1; i > 0; --i) {
    const CursorEntry& e = path_[i];
    // Fields name nodes through hidden wrappers, up to the next visible node.
    if (i != depth_ - 1 && e.visible) {
      break;
    }
    if (ts_subtree_extra(*subtree_of(e))) {
      break;
    }
    const TSFieldMapEntry* map = nullptr;
    const TSFieldMapEntry* map_end = nullptr;
    ts_language_field_map(language_, subtree_of(path_[i - 1])->ptr->production_id, &map,
                          &map_end);
    for (; map < map_end; ++map) {
      if (!map->inherited && map->child_index == e.structural_child_index) {
        return map->field_id;
      }
    }
  }
  return 0;
}

bool LayoutCursor::goto_first_child_for_byte(std::uint32_t goal) {
  // A child that ends past the goal ends past the start of the text too, so its end's row and
  // column are never both 0: the bytes alone decide.
  const auto ends_after = [goal](const Place& start, const Subtree child) {
    return start.bytes + internal::size_bytes(child) > goal;
  };
  const std::size_t initial = depth_;
  for (;;) {
    switch (descend(ends_after)) {
      case Step::kHidden:
        continue;
      case Step::kVisible:
        return true;
      case Step::kNone:
        depth_ = initial;
        return false;
    }
  }
}

}  // namespace aw::ts
