// Lookups that read a node's children in one pass: several fields at once, the named children,
// all children, and the first named child of a wanted kind.
//
// `ts_node_child_by_field_id` walks a node's children once for every field asked, and
// `ts_node_child(n, i)` / `ts_node_named_child(n, i)` start over from the first child for every
// index. These read the library's own layout instead and give exactly what it gives. For fields:
// the node's field map is read once and its children walked once, keeping for each wanted field
// the place the library's lookup would have reached: a field is found at the first non-extra
// child at or past its next entry's index; an entry inherited from a hidden child is looked up
// inside that child (the fields inherited from one child together, in one pass over it; deeper
// ones by the library), and a later entry is tried when it is not there; a hidden child with
// visible children gives its first visible child; a hidden child without children moves on to
// the field's next entry. For children: hidden children are read through in place, with a stack.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "extract-ts/syntax.h"

extern "C" {
#include "language.h"
#include "subtree.h"
#include "tree.h"
}

#include "extract-ts/internal/tree_layout.h"

namespace aw::ts {

namespace {

constexpr std::size_t kMostFields = static_cast<std::size_t>(Field::kCount);

// What is left to do for one wanted field: its entries in the field map not yet passed.
struct Pending {
  const TSFieldMapEntry* entry;
  const TSFieldMapEntry* end;
  TSFieldId id;
  std::uint8_t slot;  // where its answer goes
};

// Whether the fields a node inherits from one hidden child are looked up here in one pass over
// that child too, or by the library (one level of this is enough: hidden children rarely nest).
enum class Inherited : std::uint8_t { kOnePass, kByLibrary };

// What `ts_node_child(n, 0)` gives: the first visible child, read through hidden ones.
TSNode first_child(TSNode n) {
  if (n.id == nullptr) {
    return TSNode{};
  }
  const TSLanguage* language = n.tree->language;
  const auto has_visible = [](const Subtree& t) {
    return ts_subtree_child_count(t) > 0 && t.ptr->visible_child_count > 0;
  };
  const Subtree& self = *static_cast<const Subtree*>(n.id);
  if (!has_visible(self)) {
    return TSNode{};
  }
  // A hidden child that counts visible children holds the first of them: the walk goes down into
  // it and never has to come back.
  internal::LayoutChildren children(language, self, {n.context[0], {n.context[1], n.context[2]}});
  internal::LayoutChild kid;
  while (children.next(kid)) {
    if (kid.visible()) {
      return kid.node(n.tree);
    }
    if (has_visible(*kid.subtree)) {
      children = internal::LayoutChildren(language, *kid.subtree, kid.position);
    }
  }
  return TSNode{};
}

// Sets out[i] to what `ts_node_child_by_field_id(n, ids[i])` gives; out starts all null.
void scan_fields(TSNode n,
                 const TSFieldId* ids,
                 std::size_t count,
                 TSNode* out,
                 Inherited inherited) {
  const Subtree self = *static_cast<const Subtree*>(n.id);
  // A node whose children are all hidden counts as childless to the field lookup too.
  if (ts_subtree_child_count(self) == 0 || self.ptr->visible_child_count == 0) {
    return;
  }
  const TSLanguage* language = n.tree->language;
  const TSFieldMapEntry* map = nullptr;
  const TSFieldMapEntry* map_end = nullptr;
  ts_language_field_map(language, self.ptr->production_id, &map, &map_end);
  if (map == map_end) {
    return;
  }
  // The fields still open, in the order asked; settled ones are taken out.
  Pending pending[kMostFields];
  std::size_t open = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const TSFieldId id = ids[i];
    // The map is sorted by field id: this field's entries are a run of it.
    const TSFieldMapEntry* b = map;
    while (b != map_end && b->field_id < id) {
      ++b;
    }
    const TSFieldMapEntry* e = b;
    while (e != map_end && e->field_id == id) {
      ++e;
    }
    if (id != 0 && b != e) {
      pending[open++] = Pending{b, e, id, static_cast<std::uint8_t>(i)};
    }
  }
  if (open == 0) {
    return;
  }
  internal::LayoutChildren children(language, self, {n.context[0], {n.context[1], n.context[2]}});
  internal::LayoutChild kid;
  while (open > 0 && children.next(kid)) {
    if (kid.extra()) {
      continue;
    }
    const Subtree* child = kid.subtree;
    const std::uint32_t index = kid.structural_child_index;
    const TSSymbol alias = kid.alias;
    const TSNode node = kid.node(n.tree);
    // The fields this child passes on from its own children, looked up together.
    TSFieldId group_ids[kMostFields];
    std::size_t group_of[kMostFields];
    std::size_t grouped = 0;
    for (std::size_t k = 0; k < open;) {
      Pending& p = pending[k];
      bool settled = false;
      if (index < p.entry->child_index) {
        // not there yet
      } else if (p.entry->inherited) {
        if (inherited == Inherited::kOnePass) {
          group_ids[grouped] = p.id;
          group_of[grouped] = k;
          ++grouped;
        } else {
          const TSNode found = ts_node_child_by_field_id(node, p.id);
          if (found.id != nullptr || p.entry + 1 == p.end) {
            out[p.slot] = found;
            settled = true;
          } else {
            ++p.entry;
          }
        }
      } else if (ts_subtree_visible(*child) || alias != 0) {
        out[p.slot] = node;
        settled = true;
      } else if (const TSNode first = first_child(node); first.id != nullptr) {
        out[p.slot] = first;
        settled = true;
      } else {
        settled = ++p.entry == p.end;
      }
      if (settled) {
        p = pending[--open];
      } else {
        ++k;
      }
    }
    if (grouped > 0) {
      TSNode found[kMostFields];
      for (std::size_t g = 0; g < grouped; ++g) {
        found[g] = TSNode{};
      }
      scan_fields(node, group_ids, grouped, found, Inherited::kByLibrary);
      // Settle from the back, so that taking one out moves no field still to be seen here.
      for (std::size_t g = grouped; g-- > 0;) {
        Pending& p = pending[group_of[g]];
        if (found[g].id != nullptr || p.entry + 1 == p.end) {
          out[p.slot] = found[g];
          p = pending[--open];
        } else {
          ++p.entry;
        }
      }
    }
  }
}

}  // namespace

TSSymbol node_symbol(TSNode n) {
  const auto alias = static_cast<TSSymbol>(n.context[3]);
  return alias != 0 ? alias : ts_subtree_symbol(*static_cast<const Subtree*>(n.id));
}

TSSymbol public_symbol(const TSLanguage* language, TSSymbol symbol) {
  return ts_language_public_symbol(language, symbol);
}

namespace {

// Which children a walk over a node's children gives: the named ones (what
// `ts_node_named_child` gives for each index) or all visible ones (what `ts_node_child` gives).
enum class Which : std::uint8_t { kNamed, kAll };

// Calls `each(child)` for the children of `n` in order, with the children of hidden ones in
// their place, until it returns false. A stack of the hidden nodes being read, no recursion.
template <class Each>
void each_child(TSNode n, Which which, Each&& each) {
  if (is_null(n)) {
    return;
  }
  // How many children of the wanted sort a subtree gives, itself not counted.
  auto wanted_below = [which](const Subtree& t) -> std::uint32_t {
    if (ts_subtree_child_count(t) == 0) {
      return 0;
    }
    return which == Which::kNamed ? t.ptr->named_child_count : t.ptr->visible_child_count;
  };
  const TSLanguage* language = n.tree->language;
  auto level_of = [language](const TSNode& node) {
    return internal::LayoutChildren(language, *static_cast<const Subtree*>(node.id),
                                    {node.context[0], {node.context[1], node.context[2]}});
  };
  if (wanted_below(*static_cast<const Subtree*>(n.id)) == 0) {
    return;
  }
  // Room kept between calls; each thread has its own.
  thread_local std::vector<internal::LayoutChildren> levels;
  const std::size_t floor = levels.size();  // a caller's walk may still be open
  levels.push_back(level_of(n));
  while (levels.size() > floor) {
    internal::LayoutChild kid;
    if (!levels.back().next(kid)) {
      levels.pop_back();
      continue;
    }
    const Subtree* child = kid.subtree;
    const TSSymbol alias = kid.alias;
    bool relevant = false;
    if (which == Which::kAll) {
      relevant = kid.visible();
    } else {
      relevant = alias != 0 ? ts_language_symbol_metadata(language, alias).named
                            : ts_subtree_visible(*child) && ts_subtree_named(*child);
    }
    const TSNode node = kid.node(n.tree);
    if (relevant) {
      if (!each(node)) {
        levels.resize(floor);
        return;
      }
    } else if (wanted_below(*child) > 0) {
      levels.push_back(level_of(node));
    }
  }
}

}  // namespace

void Syntax::named_children_into(TSNode n, std::vector<TSNode>& out) const {
  out.clear();
  each_child(n, Which::kNamed, [&](TSNode c) {
    out.push_back(c);
    return true;
  });
}

void Syntax::children_into(TSNode n, std::vector<TSNode>& out) const {
  out.clear();
  each_child(n, Which::kAll, [&](TSNode c) {
    out.push_back(c);
    return true;
  });
}

namespace {

// The first child of the sort `which` whose kind passes `test(kind, k)`, or a null node.
TSNode first_child_where(const Syntax& s, TSNode n, Which which, Syntax::KindTest test, Kind k) {
  TSNode found{};
  each_child(n, which, [&](TSNode c) {
    if (test(s.kind(c), k)) {
      found = c;
      return false;
    }
    return true;
  });
  return found;
}

}  // namespace

TSNode Syntax::first_named_child(TSNode n, KindTest test, Kind k) const {
  return first_child_where(*this, n, Which::kNamed, test, k);
}

TSNode Syntax::first_any_child(TSNode n, KindTest test, Kind k) const {
  return first_child_where(*this, n, Which::kAll, test, k);
}

TSNode child_by_field_id(TSNode n, TSFieldId id) {
  // The same steps as for several fields, for one: only the children up to the field's place are
  // read, and no node is made for the others.
  const Subtree self = *static_cast<const Subtree*>(n.id);
  if (ts_subtree_child_count(self) == 0 || self.ptr->visible_child_count == 0 || id == 0) {
    return TSNode{};
  }
  const TSLanguage* language = n.tree->language;
  const TSFieldMapEntry* entry = nullptr;
  const TSFieldMapEntry* end = nullptr;
  ts_language_field_map(language, self.ptr->production_id, &entry, &end);
  while (entry != end && entry->field_id < id) {
    ++entry;
  }
  const TSFieldMapEntry* last = entry;
  while (last != end && last->field_id == id) {
    ++last;
  }
  if (entry == last) {
    return TSNode{};
  }
  internal::LayoutChildren children(language, self, {n.context[0], {n.context[1], n.context[2]}});
  internal::LayoutChild kid;
  while (children.next(kid)) {
    if (kid.extra() || kid.structural_child_index < entry->child_index) {
      continue;
    }
    const Subtree* child = kid.subtree;
    const TSSymbol alias = kid.alias;
    const TSNode node = kid.node(n.tree);
    if (entry->inherited) {
      const TSNode found = ts_node_child_by_field_id(node, id);
      if (found.id != nullptr || entry + 1 == last) {
        return found;
      }
      ++entry;
    } else if (ts_subtree_visible(*child) || alias != 0) {
      return node;
    } else if (const TSNode first = first_child(node); first.id != nullptr) {
      return first;
    } else if (++entry == last) {
      return TSNode{};
    }
  }
  return TSNode{};
}

void Syntax::fields_into(TSNode n, const Field* wanted, std::size_t count, TSNode* out) const {
  AW_CHECK(count <= kMostFields);
  TSFieldId ids[kMostFields];
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = TSNode{};
    ids[i] = field_ids_[static_cast<std::size_t>(wanted[i])];
  }
  if (count > 0 && !is_null(n)) {
    scan_fields(n, ids, count, out, Inherited::kOnePass);
  }
}

}  // namespace aw::ts
