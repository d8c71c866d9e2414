// Lookups that read a node's children in one pass: several fields at once, the named children,
// all children, and the first named child of a wanted kind.
//
// `ts_node_child_by_field_id` walks a node's children once for every field asked, and
// `ts_node_child(n, i)` / `ts_node_named_child(n, i)` start over from the first child for every
// index. These read the library's own layout instead and give exactly what it gives. For fields:
// a table made once per grammar lists each production's field map entries as steps in the order
// of the children they look at, and the children are walked once, up to the last step of a field
// still asked. The library takes a field at the first child that is not an extra at or past its
// next entry's index; an entry that finds nothing there passes the field on to its next entry,
// no earlier than the next child, and the table gives each step that child already. At a step's
// child: a field inherited from a hidden child is looked up inside that child (the fields
// inherited from one child together, in one pass over it; deeper ones by the library), a visible
// child is the field, a hidden child with visible children gives its first visible child, and a
// hidden child without children leaves the field to its next step. For children: hidden
// children are read through in place, with a stack.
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

// The entries of one field in a node's field map.
struct Entries {
  const TSFieldMapEntry* entry;
  const TSFieldMapEntry* end;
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
                   Entries& out) {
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
  out = Entries{b, e};
  return true;
}

// A grammar's field steps (see `field_steps`) and its id of each of our fields.
struct StepTables {
  const internal::ProductionSteps* productions;
  const internal::FieldStep* steps;
  const TSFieldId* ids;
};

// Finds the fields of the set `want` (bit f for `Field` f) among the children of `n`, which has
// visible children: out[slot[f]] becomes what `ts_node_child_by_field_id` gives for field f
// where that is a node. Gives the set of the fields found. With `Inherited::kOnePass` the
// fields inherited from one hidden child are found in it by the other form.
template <Inherited kInherited>
std::uint32_t find_fields(TSNode n,
                          std::uint32_t want,
                          const std::uint8_t* slot,
                          TSNode* out,
                          const StepTables& tables) {
  const Subtree self = subtree_of(n);
  const internal::ProductionSteps* const production = tables.productions + self.ptr->production_id;
  const std::uint32_t asked = want & production->fields;
  if (asked == 0) {
    return 0;
  }
  std::uint32_t open = asked;
  const internal::FieldStep* step = tables.steps + production->first;
  const internal::FieldStep* const steps_end = tables.steps + production[1].first;
  internal::LayoutChildren children(n.tree->language, self, internal::place_of(n));
  internal::LayoutChild kid;
  kid.structural_child_index = UINT32_MAX;  // none read yet
  for (; step != steps_end && open != 0; ++step) {
    const std::uint32_t bit = 1u << step->field;
    if ((open & bit) == 0) {
      continue;
    }
    // Structural indices count up one by one: the first child at or past the step's is its own.
    if (kid.structural_child_index != step->child) {
      children.skip_to(step->child);
      if (!children.next(kid)) {
        break;
      }
    }
    const TSNode node = kid.node(n.tree);
    if (step->inherited) {
      if constexpr (kInherited == Inherited::kByLibrary) {
        const TSNode found = ts_node_child_by_field_id(node, tables.ids[step->field]);
        if (found.id != nullptr) {
          out[slot[step->field]] = found;
          open &= ~bit;
        }
      } else {
        // The inherited steps of one child stand together: their fields are looked up at once.
        std::uint32_t group = bit;
        while (step + 1 != steps_end && step[1].child == step->child && step[1].inherited) {
          ++step;
          group |= (1u << step->field) & open;
        }
        if (internal::has_visible_children(*kid.subtree)) {
          open &= ~find_fields<Inherited::kByLibrary>(node, group, slot, out, tables);
        }
      }
    } else if (kid.visible()) {
      out[slot[step->field]] = node;
      open &= ~bit;
    } else if (internal::has_visible_children(*kid.subtree)) {
      // A hidden field node is most often a wrapper whose first child is shown, and starts
      // where it does; any other is read through by `first_child`.
      const Subtree hidden = *kid.subtree;
      const Subtree* const inner = ts_subtree_children(hidden);
      const TSSymbol* const aliases =
          ts_language_alias_sequence(n.tree->language, hidden.ptr->production_id);
      const TSSymbol alias = aliases != nullptr && !ts_subtree_extra(*inner) ? aliases[0] : 0;
      const TSNode first = alias != 0 || ts_subtree_visible(*inner)
                               ? internal::node_at(inner, kid.position, alias, n.tree)
                               : first_child(node);
      if (first.id != nullptr) {
        out[slot[step->field]] = first;
        open &= ~bit;
      }
    }
  }
  return asked & ~open;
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

internal::FieldSteps field_steps(const TSLanguage* language, const TSFieldId* ids) {
  constexpr std::uint8_t kNotOurs = 0xFF;
  std::vector<std::uint8_t> ours(static_cast<std::size_t>(language->field_count) + 1, kNotOurs);
  for (std::size_t f = 0; f < kMostFields; ++f) {
    if (ids[f] != 0 && ids[f] <= language->field_count) {
      ours[ids[f]] = static_cast<std::uint8_t>(f);
    }
  }
  internal::FieldSteps out;
  std::vector<internal::FieldStep> steps;
  for (std::uint32_t production = 0; production < language->production_id_count; ++production) {
    const TSFieldMapEntry* map = nullptr;
    const TSFieldMapEntry* map_end = nullptr;
    ts_language_field_map(language, production, &map, &map_end);
    steps.clear();
    // The entries of one field stand together in the map, in the order the library tries them.
    std::uint32_t child = 0;
    for (const TSFieldMapEntry* e = map; e != map_end; ++e) {
      const bool same_field = e != map && e[-1].field_id == e->field_id;
      child = same_field ? std::max<std::uint32_t>(e->child_index, child + 1) : e->child_index;
      if (e->field_id == 0 || ours[e->field_id] == kNotOurs) {
        continue;
      }
      AW_CHECK(child < 256);
      steps.push_back(internal::FieldStep{static_cast<std::uint8_t>(child), ours[e->field_id],
                                          static_cast<std::uint8_t>(e->inherited ? 1 : 0)});
    }
    // By child, and at one child the inherited steps after the others, together.
    std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) {
      return a.child != b.child ? a.child < b.child : a.inherited < b.inherited;
    });
    std::uint32_t fields = 0;
    for (const internal::FieldStep& step : steps) {
      fields |= 1u << step.field;
    }
    out.productions.push_back({static_cast<std::uint32_t>(out.steps.size()), fields});
    out.steps.insert(out.steps.end(), steps.begin(), steps.end());
  }
  out.productions.push_back({static_cast<std::uint32_t>(out.steps.size()), 0});
  return out;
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
        // The level is kept only when children follow the hidden one in it (a repeat's last
        // part is another repeat, read in its place).
        if (!level.done()) {
          outer.push(level);
        }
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

TSNode Syntax::first_code_child(TSNode n) const {
  if (is_null(n)) {
    return TSNode{};
  }
  // Whether a subtree has named children, as `each_child` tells it.
  auto gives = [](const Subtree t) {
    return !t.data.is_inline && t.ptr->child_count > 0 && t.ptr->named_child_count > 0;
  };
  const Subtree self = subtree_of(n);
  if (!gives(self)) {
    return TSNode{};
  }
  const TSLanguage* language = n.tree->language;
  internal::LayoutChildren children(language, self, internal::place_of(n));
  internal::LayoutChild kid;
  while (children.next(kid)) {
    // A hidden child with one child of its own is read through in place, as `each_child` does.
    for (;;) {
      const Subtree child = *kid.subtree;
      const bool named = kid.alias != 0 ? language->symbol_metadata[kid.alias].named
                                        : ts_subtree_visible(child) && ts_subtree_named(child);
      if (named) {
        const TSNode c = kid.node(n.tree);
        const Kind k = kind(c);
        if (k != Kind::kComment && k != Kind::kHtmlComment) {
          return c;
        }
      } else if (gives(child)) {
        if (child.ptr->child_count != 1) {
          // Children to come back to: the full walk keeps them.
          return first_child_where(
              *this, n, Which::kNamed,
              [](Kind c, Kind) { return c != Kind::kComment && c != Kind::kHtmlComment; },
              Kind::kOther);
        }
        const Subtree* only = ts_subtree_children(child);
        const TSSymbol* aliases = ts_language_alias_sequence(language, child.ptr->production_id);
        kid.subtree = only;
        kid.alias = aliases != nullptr && !ts_subtree_extra(*only) ? aliases[0] : 0;
        continue;
      }
      break;
    }
  }
  return TSNode{};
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
  Entries e{};
  if (!field_entries(map, map_end, id, e)) {
    return TSNode{};
  }
  return field_at(n, e.entry, e.end);
}

TSNode Syntax::field(TSNode n, Field f) const {
  TSNode out{};
  if (is_null(n)) {
    return out;
  }
  // Most nodes asked for a field lack it: the production tells without a look at the children.
  const Subtree& self = subtree_of(n);
  const std::uint32_t bit = 1u << static_cast<unsigned>(f);
  if (!internal::has_visible_children(self) ||
      (productions_[self.ptr->production_id].fields & bit) == 0) {
    return out;
  }
  std::uint8_t slot[kMostFields];
  slot[static_cast<std::size_t>(f)] = 0;
  find_fields<Inherited::kOnePass>(n, bit, slot, &out,
                                   StepTables{productions_, steps_, field_ids_});
  return out;
}

void Syntax::fields_by_slot(TSNode n, const FieldSlots& slots, TSNode* out) const {
  if (slots.want == 0 || is_null(n) || !internal::has_visible_children(subtree_of(n))) {
    return;
  }
  find_fields<Inherited::kOnePass>(n, slots.want, slots.slot, out,
                                   StepTables{productions_, steps_, field_ids_});
}

}  // namespace aw::ts
