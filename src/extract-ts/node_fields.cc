// Lookups that read a node's children in one pass: several fields at once, the named children,
// all children, and the first named child of a wanted kind.
//
// `ts_node_child_by_field_id` walks a node's children once for every field asked, and
// `ts_node_child(n, i)` / `ts_node_named_child(n, i)` start over from the first child for every
// index. These read the library's own layout instead and give exactly what it gives. For fields:
// a table made once per grammar gives each wanted field's run of entries in the node's field map
// (by the node's production), and the children are walked once, keeping for each wanted field
// the place the library's lookup would have reached: a field is found at the first non-extra
// child at or past its next entry's index; an entry inherited from a hidden child is looked up
// inside that child (the fields inherited from one child together, in one pass over it; deeper
// ones by the library), and a later entry is tried when it is not there; a hidden child with
// visible children gives its first visible child; a hidden child without children moves on to
// the field's next entry. For children: hidden children are read through in place, with a stack.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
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

const Subtree& subtree_of(TSNode n) {
  return *static_cast<const Subtree*>(n.id);
}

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

// What `ts_node_child(n, 0)` gives: the first visible child, read through hidden ones. A hidden
// child that counts visible children holds the first of them: the walk goes down into it and
// never has to come back.
TSNode first_child(TSNode n) {
  Subtree self = subtree_of(n);
  if (!internal::has_visible_children(self)) {
    return TSNode{};
  }
  const TSLanguage* language = n.tree->language;
  internal::Place at = internal::place_of(n);
  for (;;) {
    const Subtree* const first = ts_subtree_children(self);
    const Subtree* const end = first + self.ptr->child_count;
    const TSSymbol* const aliases = ts_language_alias_sequence(language, self.ptr->production_id);
    std::uint32_t structural = 0;
    bool down = false;
    for (const Subtree* c = first; c != end; ++c) {
      const Subtree t = *c;
      // The first child starts where its parent does: their padding is the same.
      if (c != first) {
        internal::pass_padding(t, at);
      }
      const bool extra = ts_subtree_extra(t);
      const TSSymbol alias = !extra && aliases != nullptr ? aliases[structural] : 0;
      if (alias != 0 || ts_subtree_visible(t)) {
        return internal::node_at(c, at, alias, n.tree);
      }
      if (internal::has_visible_children(t)) {
        self = t;
        down = true;
        break;
      }
      internal::pass_size(t, at);
      structural += extra ? 0 : 1;
    }
    if (!down) {
      return TSNode{};
    }
  }
}

// The entries of field `id` in a node's field map (sorted by field id), into `out`; false when
// it has none.
bool field_entries(const TSFieldMapEntry* map,
                   const TSFieldMapEntry* map_end,
                   TSFieldId id,
                   Pending& out) {
  const TSFieldMapEntry* b = map;
  while (b != map_end && b->field_id < id) {
    ++b;
  }
  const TSFieldMapEntry* e = b;
  while (e != map_end && e->field_id == id) {
    ++e;
  }
  if (id == 0 || b == e) {
    return false;
  }
  out = Pending{b, e, id, 0};
  return true;
}

// Settles the fields of `pending` (the first `open` of it) in node `n`: out[p.slot] becomes what
// `ts_node_child_by_field_id(n, p.id)` gives. `n` has visible children.
void scan_fields(TSNode n, Pending* pending, std::size_t open, TSNode* out, Inherited inherited) {
  const auto lowest_place = [&] {
    std::uint32_t lowest = UINT32_MAX;
    for (std::size_t k = 0; k < open; ++k) {
      lowest = std::min<std::uint32_t>(lowest, pending[k].entry->child_index);
    }
    return lowest;
  };
  // No child before this index is the place of a field still open.
  std::uint32_t next_place = lowest_place();
  internal::LayoutChildren children(n.tree->language, subtree_of(n), internal::place_of(n));
  internal::LayoutChild kid;
  while (open > 0 && children.next(kid)) {
    if (kid.structural_child_index < next_place || kid.extra()) {
      continue;
    }
    const Subtree* child = kid.subtree;
    const std::uint32_t index = kid.structural_child_index;
    const TSNode node = kid.node(n.tree);
    // The fields this child passes on from its own children, looked up together.
    Pending group[kMostFields];
    std::size_t group_of[kMostFields];
    std::size_t grouped = 0;
    for (std::size_t k = 0; k < open;) {
      Pending& p = pending[k];
      bool settled = false;
      if (index < p.entry->child_index) {
        // not there yet
      } else if (p.entry->inherited) {
        if (inherited == Inherited::kOnePass) {
          group_of[grouped++] = k;
        } else {
          const TSNode found = ts_node_child_by_field_id(node, p.id);
          if (found.id != nullptr || p.entry + 1 == p.end) {
            out[p.slot] = found;
            settled = true;
          } else {
            ++p.entry;
          }
        }
      } else if (kid.visible()) {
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
      std::size_t looked = 0;
      if (internal::has_visible_children(*child)) {
        const TSFieldMapEntry* map = nullptr;
        const TSFieldMapEntry* map_end = nullptr;
        ts_language_field_map(n.tree->language, child->ptr->production_id, &map, &map_end);
        for (std::size_t g = 0; g < grouped; ++g) {
          found[g] = TSNode{};
          const Pending& p = pending[group_of[g]];
          if (field_entries(map, map_end, p.id, group[looked])) {
            group[looked++].slot = static_cast<std::uint8_t>(g);
          }
        }
      } else {
        for (std::size_t g = 0; g < grouped; ++g) {
          found[g] = TSNode{};
        }
      }
      if (looked > 0) {
        scan_fields(node, group, looked, found, Inherited::kByLibrary);
      }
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
    next_place = lowest_place();
  }
}

}  // namespace

// The layout `node_symbol`, `end_of` and `Syntax::text` read.
static_assert(!TS_BIG_ENDIAN && sizeof(Subtree) == sizeof(std::uint64_t));
static_assert(offsetof(SubtreeInlineData, symbol) * 8 == internal::kInlineSymbolShift);
static_assert(offsetof(SubtreeInlineData, size_bytes) * 8 == internal::kInlineSizeShift);
static_assert(offsetof(SubtreeHeapData, size) + offsetof(Length, bytes) ==
              internal::kHeapSizeOffset);
static_assert(offsetof(SubtreeHeapData, symbol) == internal::kHeapSymbolOffset);

TSSymbol public_symbol(const TSLanguage* language, TSSymbol symbol) {
  return ts_language_public_symbol(language, symbol);
}

std::vector<std::uint16_t> field_plans(const TSLanguage* language, const TSFieldId* ids) {
  const std::uint32_t productions = language->production_id_count;
  std::vector<std::uint16_t> plans(static_cast<std::size_t>(productions) * kMostFields, 0);
  for (std::uint32_t production = 0; production < productions; ++production) {
    const TSFieldMapEntry* map = nullptr;
    const TSFieldMapEntry* map_end = nullptr;
    ts_language_field_map(language, production, &map, &map_end);
    for (std::size_t f = 0; f < kMostFields; ++f) {
      Pending p{};
      if (map != map_end && field_entries(map, map_end, ids[f], p)) {
        const auto first = static_cast<std::size_t>(p.entry - map);
        const auto count = static_cast<std::size_t>(p.end - p.entry);
        AW_CHECK(first < 256 && count < 256);
        plans[production * kMostFields + f] = static_cast<std::uint16_t>(first << 8 | count);
      }
    }
  }
  return plans;
}

namespace {

// Which children a walk over a node's children gives: the named ones (what
// `ts_node_named_child` gives for each index) or all visible ones (what `ts_node_child` gives).
enum class Which : std::uint8_t { kNamed, kAll };

// A stack of plain entries that keeps its first `N` in place and moves to the heap past them.
template <class T, std::size_t N>
class InlineStack {
 public:
  InlineStack() : data_(reinterpret_cast<T*>(room_)) {}
  InlineStack(const InlineStack&) = delete;
  InlineStack& operator=(const InlineStack&) = delete;

  bool empty() const { return size_ == 0; }
  T& back() { return data_[size_ - 1]; }
  void pop() { --size_; }
  void push(const T& v) {
    if (size_ == capacity_) {
      grow();
    }
    data_[size_++] = v;
  }

 private:
  void grow() {
    const std::size_t capacity = capacity_ * 2;
    std::unique_ptr<unsigned char[]> room(new unsigned char[capacity * sizeof(T)]);
    auto* data = reinterpret_cast<T*>(room.get());
    std::memcpy(static_cast<void*>(data), data_, size_ * sizeof(T));
    heap_ = std::move(room);
    data_ = data;
    capacity_ = capacity;
  }

  T* data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = N;
  std::unique_ptr<unsigned char[]> heap_;
  alignas(T) unsigned char room_[N * sizeof(T)];
};

// Calls `each(child)` for the children of `n` in order, with the children of hidden ones in
// their place, until it returns false. No recursion: the level being read is kept in `level`,
// the hidden nodes it is inside of on a stack.
template <class Each>
void each_child(TSNode n, Which which, Each&& each) {
  if (is_null(n)) {
    return;
  }
  // Whether a subtree gives children of the wanted sort, itself not counted.
  auto gives = [which](const Subtree t) {
    if (t.data.is_inline || t.ptr->child_count == 0) {
      return false;
    }
    return (which == Which::kNamed ? t.ptr->named_child_count : t.ptr->visible_child_count) > 0;
  };
  const Subtree self = subtree_of(n);
  if (!gives(self)) {
    return;
  }
  const TSLanguage* language = n.tree->language;
  static_assert(std::is_trivially_copyable_v<internal::LayoutChildren>);
  InlineStack<internal::LayoutChildren, 12> outer;
  internal::LayoutChildren level(language, self, internal::place_of(n));
  for (;;) {
    internal::LayoutChild kid;
    if (!level.next(kid)) {
      if (outer.empty()) {
        return;
      }
      level = outer.back();
      outer.pop();
      continue;
    }
    // A hidden child with one child of its own (a wrapper such as an expression around an
    // identifier) is read through in place: that child starts where it does, and nothing
    // follows it inside, so no level is kept for it.
    for (;;) {
      const Subtree child = *kid.subtree;
      bool relevant = false;
      if (which == Which::kAll) {
        relevant = kid.alias != 0 || ts_subtree_visible(child);
      } else {
        // An alias is never the error symbol, whose metadata the library makes up.
        relevant = kid.alias != 0 ? language->symbol_metadata[kid.alias].named
                                  : ts_subtree_visible(child) && ts_subtree_named(child);
      }
      if (relevant) {
        if (!each(kid.node(n.tree))) {
          return;
        }
      } else if (gives(child)) {
        if (child.ptr->child_count == 1) {
          const Subtree* only = ts_subtree_children(child);
          const TSSymbol* aliases = ts_language_alias_sequence(language, child.ptr->production_id);
          kid.subtree = only;
          kid.alias = aliases != nullptr && !ts_subtree_extra(*only) ? aliases[0] : 0;
          continue;
        }
        outer.push(level);
        level = internal::LayoutChildren(language, child, kid.position);
      }
      break;
    }
  }
}

}  // namespace

void Syntax::named_children_into(TSNode n, std::vector<TSNode>& out) const {
  out.clear();
  // The node counts its named children: the list grows once at most.
  if (!is_null(n)) {
    const Subtree self = subtree_of(n);
    if (!self.data.is_inline && self.ptr->child_count > 0) {
      out.reserve(self.ptr->named_child_count);
    }
  }
  each_child(n, Which::kNamed, [&](TSNode c) {
    out.push_back(c);
    return true;
  });
}

void Syntax::children_into(TSNode n, std::vector<TSNode>& out) const {
  out.clear();
  if (!is_null(n)) {
    const Subtree self = subtree_of(n);
    if (!self.data.is_inline && self.ptr->child_count > 0) {
      out.reserve(self.ptr->visible_child_count);
    }
  }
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

// What `ts_node_child_by_field_id` gives for the field whose entries in the field map of `n`
// (which has visible children) are [entry, last): only the children up to the field's place
// are read, and no node is made for the others.
TSNode field_at(TSNode n, const TSFieldMapEntry* entry, const TSFieldMapEntry* last) {
  internal::LayoutChildren children(n.tree->language, subtree_of(n), internal::place_of(n));
  internal::LayoutChild kid;
  while (children.next(kid)) {
    if (kid.structural_child_index < entry->child_index || kid.extra()) {
      continue;
    }
    const TSNode node = kid.node(n.tree);
    if (entry->inherited) {
      const TSNode found = ts_node_child_by_field_id(node, entry->field_id);
      if (found.id != nullptr || entry + 1 == last) {
        return found;
      }
      ++entry;
    } else if (kid.visible()) {
      return node;
    } else if (const TSNode first = first_child(node); first.id != nullptr) {
      return first;
    } else if (++entry == last) {
      return TSNode{};
    }
  }
  return TSNode{};
}

}  // namespace

TSNode Syntax::first_named_child(TSNode n, KindTest test, Kind k) const {
  return first_child_where(*this, n, Which::kNamed, test, k);
}

TSNode Syntax::first_any_child(TSNode n, KindTest test, Kind k) const {
  return first_child_where(*this, n, Which::kAll, test, k);
}

TSNode child_by_field_id(TSNode n, TSFieldId id) {
  // A node whose children are all hidden counts as childless to the field lookup too.
  const Subtree& self = subtree_of(n);
  if (!internal::has_visible_children(self) || id == 0) {
    return TSNode{};
  }
  const TSFieldMapEntry* map = nullptr;
  const TSFieldMapEntry* map_end = nullptr;
  ts_language_field_map(n.tree->language, self.ptr->production_id, &map, &map_end);
  Pending p{};
  if (!field_entries(map, map_end, id, p)) {
    return TSNode{};
  }
  return field_at(n, p.entry, p.end);
}

TSNode Syntax::field(TSNode n, Field f) const {
  if (is_null(n)) {
    return TSNode{};
  }
  const Subtree& self = subtree_of(n);
  if (!internal::has_visible_children(self)) {
    return TSNode{};
  }
  const std::uint16_t plan =
      field_plans_[self.ptr->production_id * kMostFields + static_cast<std::size_t>(f)];
  if (plan == 0) {
    return TSNode{};
  }
  const TSFieldMapEntry* entry = nullptr;
  const TSFieldMapEntry* map_end = nullptr;
  ts_language_field_map(n.tree->language, self.ptr->production_id, &entry, &map_end);
  entry += plan >> 8;
  return field_at(n, entry, entry + (plan & 0xFF));
}

void Syntax::fields_into(TSNode n, const Field* wanted, std::size_t count, TSNode* out) const {
  AW_CHECK(count <= kMostFields);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = TSNode{};
  }
  if (count == 0 || is_null(n)) {
    return;
  }
  const Subtree& self = subtree_of(n);
  if (!internal::has_visible_children(self)) {
    return;
  }
  // The node's production gives each field's run of entries in its field map.
  const std::uint16_t* plans = field_plans_ + self.ptr->production_id * kMostFields;
  const TSFieldMapEntry* map = nullptr;
  const TSFieldMapEntry* map_end = nullptr;
  Pending pending[kMostFields];
  std::size_t open = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t plan = plans[static_cast<std::size_t>(wanted[i])];
    if (plan == 0) {
      continue;
    }
    if (map == nullptr) {
      ts_language_field_map(n.tree->language, self.ptr->production_id, &map, &map_end);
    }
    const TSFieldMapEntry* entry = map + (plan >> 8);
    pending[open++] =
        Pending{entry, entry + (plan & 0xFF), entry->field_id, static_cast<std::uint8_t>(i)};
  }
  if (open > 0) {
    scan_fields(n, pending, open, out, Inherited::kOnePass);
  }
}

}  // namespace aw::ts
