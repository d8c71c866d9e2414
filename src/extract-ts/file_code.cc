#include "extract-ts/file_code.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "base/result.h"
#include "model/code_layer_order.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace aw::ts {

namespace {

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// How many bytes of [begin, end) continue a multi-byte character (10xxxxxx), eight at a time:
// shifted left by one, each byte's bit 6 meets its bit 7. The last few bytes of a span of eight
// or more are read as the word that ends at `end`, shifted past the bytes already counted.
std::size_t continuation_bytes(const char* begin, const char* end) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto count_in = [](std::uint64_t word) {
    // mostly nothing: most lines are ASCII
    return (word & kHigh) == 0
               ? std::size_t{0}
               : static_cast<std::size_t>(std::popcount(word & ~(word << 1) & kHigh));
  };
  std::size_t count = 0;
  const char* p = begin;
  if (end - p < 8) {
    for (; p != end; ++p) {
      count += is_continuation(*p) ? 1 : 0;
    }
    return count;
  }
  std::uint64_t word;
  for (; end - p >= 8; p += 8) {
    std::memcpy(&word, p, sizeof word);
    count += count_in(word);
  }
  if (const auto rest = static_cast<unsigned>(end - p); rest != 0) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&word, end - 8, sizeof word);
      count += count_in(word >> (8 * (8 - rest)));  // the last `rest` bytes are the high ones
    } else {
      for (; p != end; ++p) {
        count += is_continuation(*p) ? 1 : 0;
      }
    }
  }
  return count;
}

}  // namespace

LineIndex::LineIndex(std::string_view source) : source_(source) {
  starts_.push_back(0);
  const char* const begin = source.data();
  const char* const end = begin + source.size();
  const char* p = begin;
#if defined(__SSE2__)
  // Sixteen bytes a step, a bit for each line feed among them: lines are short, so this beats
  // a search for each line feed.
  const __m128i lf = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto feeds = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    while (feeds != 0) {
      starts_.push_back(static_cast<std::uint32_t>(p - begin) +
                        static_cast<std::uint32_t>(std::countr_zero(feeds)) + 1);
      feeds &= feeds - 1;
    }
  }
#endif
  // What is left: the last few bytes, or the whole text where sixteen-byte steps are not built.
  while (p != end) {
    const void* feed = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (feed == nullptr) {
      break;
    }
    p = static_cast<const char*>(feed) + 1;
    starts_.push_back(static_cast<std::uint32_t>(p - begin));
  }
}

LineIndex::LineIndex(std::string_view source, std::uint32_t first_line) : LineIndex(source) {
  first_line_ = first_line;
}

std::pair<std::uint32_t, std::uint32_t> LineIndex::line_column(std::uint32_t offset) const {
  if (starts_.empty()) {
    return {first_line_, 1};
  }
  std::size_t at = std::min<std::size_t>(offset, source_.size());
  while (at > 0 && at < source_.size() && is_continuation(source_[at])) {
    --at;
  }
  const auto at32 = static_cast<std::uint32_t>(at);
  // The line of the last query, or the one after it; else, from there, lines are skipped
  // forwards by steps that double, or an earlier offset is sought among the lines before.
  std::size_t line = last_line_.load(std::memory_order_relaxed);
  const auto holds = [&](std::size_t i) {
    return i < starts_.size() && starts_[i] <= at32 &&
           (i + 1 == starts_.size() || at32 < starts_[i + 1]);
  };
  if (!holds(line) && !holds(++line)) {
    // The line lies in [lo, hi).
    std::size_t lo = 0;
    std::size_t hi = std::min(line, starts_.size());
    if (hi < starts_.size() && starts_[hi] <= at32) {
      lo = hi;
      hi = lo + 1;
      for (std::size_t step = 1; hi < starts_.size() && starts_[hi] <= at32; step *= 2) {
        lo = hi;
        hi = lo + step;
      }
      hi = std::min(hi, starts_.size());
    }
    line = static_cast<std::size_t>(
               std::upper_bound(starts_.begin() + static_cast<std::ptrdiff_t>(lo),
                                starts_.begin() + static_cast<std::ptrdiff_t>(hi), at32) -
               starts_.begin()) -
           1;
  }
  last_line_.store(static_cast<std::uint32_t>(line), std::memory_order_relaxed);
  // A column counts the characters before it on its line: the bytes but those that continue
  // a character.
  const std::uint32_t start = starts_[line];
  const std::size_t continuing = continuation_bytes(source_.data() + start, source_.data() + at);
  const auto column = static_cast<std::uint32_t>(1 + (at - start) - continuing);
  return {static_cast<std::uint32_t>(line + 1) + first_line_ - 1, column};
}

KeyNumbers::Slot& KeyNumbers::slot_of(std::string_view key, std::uint64_t hash) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.at == kFree ||
        (slot.hash == hash && std::string_view(bytes_).substr(slot.at, slot.size) == key)) {
      return slot;
    }
  }
}

std::pair<std::size_t, bool> KeyNumbers::find_or_add(std::string_view key, std::size_t fresh) {
  if ((count_ + 1) * 2 > slots_.size()) {
    grow();
  }
  const std::uint64_t hash = std::hash<std::string_view>()(key);
  Slot& slot = slot_of(key, hash);
  if (slot.at != kFree) {
    return {slot.number, false};
  }
  AW_CHECK(bytes_.size() + key.size() < kFree);
  slot = Slot{hash, static_cast<std::uint32_t>(bytes_.size()),
              static_cast<std::uint32_t>(key.size()), fresh};
  bytes_.append(key);
  ++count_;
  return {fresh, true};
}

void KeyNumbers::renumber(std::string_view key, std::size_t number) {
  if (slots_.empty()) {
    return;
  }
  if (Slot& slot = slot_of(key, std::hash<std::string_view>()(key)); slot.at != kFree) {
    slot.number = number;
  }
}

void KeyNumbers::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.at != kFree) {
      std::size_t i = slot.hash & mask;
      while (slots_[i].at != kFree) {
        i = (i + 1) & mask;
      }
      slots_[i] = slot;
    }
  }
}

LineIndex build_line_index(std::string_view source) {
  return LineIndex(source);
}

std::string qualify_name(const ModuleWalkState& state, std::string_view name) {
  std::string out;
  for (const std::string& part : state.namespace_path) {
    out += part;
    out += '.';
  }
  out += name;
  return out;
}

model::Location location_at(const ModuleWalkState& state, std::uint32_t offset) {
  auto [line, column] = state.lines->line_column(offset);
  // Every place in the module shares one copy of its path.
  if (!state.shared_file || *state.shared_file != state.code.file) {
    state.shared_file = state.code.file;
  }
  return model::Location{state.language, state.shared_file, line, column};
}

// Each slot holds its text, so a text found is alive, and keeps where its characters lie: a hit
// reads them there rather than through the table of blocks, and their length in the block's
// header just before them. A slot takes 16 bytes, so that the slots keep little of the cache
// from the parse between two walks.
model::SharedText recent_text(std::string_view text) {
  return recent_text(text, std::hash<std::string_view>()(text));
}

model::SharedText recent_text(std::string_view text, std::size_t hash) {
  struct Slot {
    const char* chars = nullptr;
    std::uint32_t tag = 0;  // the bits of the text's hash above those that chose the slot
    model::SharedText text;
  };
  constexpr std::size_t kSlots = 1024;
  // One object for the thread, so that a call looks up one thread-local variable.
  struct Recent {
    std::array<Slot, kSlots> slots;
    // The texts that slots let go of last. Each is dropped a few misses later, once the count
    // that the drop writes, fetched when it was let go, is in the cache.
    std::array<model::SharedText, 4> leaving;
    std::uint32_t next_leaving = 0;
  };
  thread_local Recent recent;
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  Slot& slot = recent.slots[hash % kSlots];
  if (slot.chars != nullptr && slot.tag == tag &&
      model::SharedText::is_text_at(slot.chars, text)) {
    return slot.text;
  }
  if (slot.chars != nullptr) {
    model::SharedText::prefetch_count(std::string_view(slot.chars, 0));
    recent.leaving[recent.next_leaving++ % recent.leaving.size()] = std::move(slot.text);
  }
  slot.text = model::SharedText::with_hash(text, hash);
  slot.tag = tag;
  slot.chars = (*slot.text).data();
  return slot.text;
}

model::TypeElement new_type_element(const ModuleWalkState& state,
                                    const std::string& qualified_name,
                                    std::string_view name,
                                    std::string_view kind,
                                    std::uint32_t offset,
                                    std::string_view visibility) {
  model::TypeElement e;
  fill_type_element(e, state, qualified_name, name, kind, offset, visibility);
  return e;
}

void fill_type_element(model::TypeElement& e,
                       const ModuleWalkState& state,
                       const std::string& qualified_name,
                       std::string_view name,
                       std::string_view kind,
                       std::uint32_t offset,
                       std::string_view visibility) {
  // Made in one buffer of the thread's: the full name is a text of its own for every type.
  thread_local std::string full_name;
  full_name.assign(state.code.file).append(1, '#').append(qualified_name);
  // Each is new, and what names the type shares it by copying it (its members, the names the
  // merge resolves to it), so it is not looked up, hashed or listed among the process's texts.
  e.full_name = model::SharedString(model::SharedText::unlisted(full_name));
  e.name = model::SharedString(recent_text(name));
  e.set_kind(kind);
  e.location = location_at(state, offset);
  e.namespace_name = e.location.file;  // the module's path, as its places share it
  e.set_visibility(visibility);
  e.is_nested = false;
}

void add_pending_type(ModuleWalkState& state, PendingType&& type) {
  const std::string_view full_name = type.element.full_name.view();
  const std::size_t fresh = state.code.types.size();
  const auto [number, added] = state.types_by_full_name.find_or_add(full_name, fresh);
  if (!added && number < fresh) {
    PendingType& existing = state.code.types[number];
    for (NameReference& r : type.interfaces) {
      existing.interfaces.push_back(std::move(r));
    }
    for (PendingDependency& d : type.dependencies) {
      existing.dependencies.push_back(std::move(d));
    }
    if (!existing.base) {
      existing.base = std::move(type.base);
    }
    return;
  }
  if (!added) {
    state.types_by_full_name.renumber(full_name, fresh);
  }
  state.code.types.push_back(std::move(type));
}

std::string_view visibility_of(const ModuleWalkState& state, std::string_view qualified_name) {
  return dotted_name_is_known(state.declarations, qualified_name) ? "public" : "internal";
}

namespace {

PackedFlag pack_flag(const std::optional<bool>& flag) {
  return flag ? (*flag ? 2 : 1) : 0;
}

std::optional<bool> unpack_flag(PackedFlag flag) {
  return flag == 0 ? std::nullopt : std::optional<bool>(flag == 2);
}

std::uint32_t narrow(std::size_t n) {
  AW_CHECK(n < std::numeric_limits<std::uint32_t>::max());
  return static_cast<std::uint32_t>(n);
}

PackedLocation pack_location(model::Location&& l) {
  PackedLocation out;
  out.file = std::move(l.file);
  out.line = l.line.value_or(0);
  out.column = l.column.value_or(0);
  out.language = l.language;
  out.present = static_cast<std::uint8_t>((l.line ? 1 : 0) | (l.column ? 2 : 0));
  return out;
}

// `from` moved into `to` when `kTake`, else copied.
template <bool kTake, class T, class U>
void put(T& to, U& from) {
  if constexpr (kTake) {
    to = std::move(from);
  } else {
    to = from;
  }
}

// The place; `l`'s file is moved out when `kTake`.
template <bool kTake, class Location>
model::Location unpack_location(Location& l) {
  model::Location out;
  out.language = l.language;
  put<kTake>(out.file, l.file);
  if ((l.present & 1) != 0) {
    out.line = l.line;
  }
  if ((l.present & 2) != 0) {
    out.column = l.column;
  }
  return out;
}

template <class T>
PackedRange append_range(std::vector<T>& list, std::vector<T>&& items) {
  PackedRange out{narrow(list.size()), narrow(items.size())};
  for (T& item : items) {
    list.push_back(std::move(item));
  }
  return out;
}

template <class T>
std::vector<T> copy_range(const std::vector<T>& list, PackedRange range) {
  return std::vector<T>(list.begin() + range.begin, list.begin() + range.begin + range.count);
}

// The fields of `e` that the packed form holds, moved out; `e` is left with only the others
// set, so that what remains of it is empty for most elements.
PackedType pack_type(model::TypeElement& e) {
  PackedType out;
  out.full_name = std::move(e.full_name);
  out.name = std::move(e.name);
  out.namespace_name = std::move(e.namespace_name);
  out.kind_word = e.kind_word;
  out.visibility_word = e.visibility_word;
  out.base_type = std::move(e.base_type);
  out.location = pack_location(std::move(e.location));
  out.is_sealed = pack_flag(e.is_sealed);
  out.is_abstract = pack_flag(e.is_abstract);
  out.is_static = pack_flag(e.is_static);
  out.is_record = pack_flag(e.is_record);
  out.is_nested = pack_flag(e.is_nested);
  out.is_generic = pack_flag(e.is_generic);
  out.immutable = pack_flag(e.immutable);
  out.value_type = pack_flag(e.value_type);
  out.referenced = pack_flag(e.referenced);
  e.full_name.clear();
  e.name.clear();
  e.namespace_name.reset();
  e.kind_word = 0;
  e.visibility_word = 0;
  e.base_type.reset();
  e.location = model::Location{};
  e.is_sealed.reset();
  e.is_abstract.reset();
  e.is_static.reset();
  e.is_record.reset();
  e.is_nested.reset();
  e.is_generic.reset();
  e.immutable.reset();
  e.value_type.reset();
  e.referenced.reset();
  return out;
}

// As `pack_type`; the parameter types go to the end of `lists`.
// A field added to the element is taken here, or kept by `pack_file_code` with the box.
static_assert(sizeof(model::MemberElement) == 48,
              "the member's fields, as pack_member takes them");
PackedMember pack_member(std::vector<model::SharedString>& lists, model::MemberElement& e) {
  PackedMember out;
  out.declaring_type = std::move(e.declaring_type);
  out.name = std::move(e.name);
  out.kind_word = e.kind_word;
  out.visibility_word = e.visibility_word;
  out.return_type = std::move(e.return_type);
  out.full_name_form = e.full_name_form;
  out.location = pack_location(std::move(e.location));
  out.is_static = pack_flag(e.is_static);
  out.is_virtual = pack_flag(e.is_virtual);
  out.is_abstract = pack_flag(e.is_abstract);
  out.is_readonly = pack_flag(e.is_readonly);
  out.parameter_type_count = narrow(e.parameter_types.size());
  for (model::SharedString& p : e.parameter_types) {
    lists.push_back(std::move(p));
  }
  // The box, which holds whatever of the kind, the visibility and the full name the bytes do not,
  // stays with the element.
  e.declaring_type.clear();
  e.name.clear();
  e.kind_word = 0;
  e.visibility_word = 0;
  e.location = model::Location{};
  e.is_static.reset();
  e.is_virtual.reset();
  e.is_abstract.reset();
  e.is_readonly.reset();
  e.return_type.reset();
  e.parameter_types.clear();
  e.full_name_form = model::FullNameForm::kAbsent;
  return out;
}

// The element: `rest` (the fields kept out of line) with the packed ones put back, moved out of
// `t` when `kTake`.
template <bool kTake, class Type, class TypeBase>
model::TypeElement build_type(Type& t, TypeBase&& rest) {
  model::TypeElement e = std::forward<TypeBase>(rest);
  put<kTake>(e.full_name, t.full_name);
  put<kTake>(e.name, t.name);
  put<kTake>(e.namespace_name, t.namespace_name);
  e.kind_word = t.kind_word;
  e.location = unpack_location<kTake>(t.location);
  e.visibility_word = t.visibility_word;
  e.is_sealed = unpack_flag(t.is_sealed);
  e.is_abstract = unpack_flag(t.is_abstract);
  e.is_static = unpack_flag(t.is_static);
  e.is_record = unpack_flag(t.is_record);
  e.is_nested = unpack_flag(t.is_nested);
  e.is_generic = unpack_flag(t.is_generic);
  put<kTake>(e.base_type, t.base_type);
  e.immutable = unpack_flag(t.immutable);
  e.value_type = unpack_flag(t.value_type);
  e.referenced = unpack_flag(t.referenced);
  return e;
}

template <bool kTake, class Code, class Member, class MemberBase>
model::MemberElement build_member(Code& code,
                                  Member& m,
                                  std::uint32_t first_parameter_type,
                                  MemberBase&& rest) {
  model::MemberElement e = std::forward<MemberBase>(rest);
  put<kTake>(e.declaring_type, m.declaring_type);
  put<kTake>(e.name, m.name);
  e.kind_word = m.kind_word;
  e.location = unpack_location<kTake>(m.location);
  e.visibility_word = m.visibility_word;
  e.is_static = unpack_flag(m.is_static);
  e.is_virtual = unpack_flag(m.is_virtual);
  e.is_abstract = unpack_flag(m.is_abstract);
  e.is_readonly = unpack_flag(m.is_readonly);
  put<kTake>(e.return_type, m.return_type);
  e.parameter_types.reserve(m.parameter_type_count);
  for (std::uint32_t i = 0; i < m.parameter_type_count; ++i) {
    if constexpr (kTake) {
      e.parameter_types.push_back(std::move(code.texts[first_parameter_type + i]));
    } else {
      e.parameter_types.push_back(code.texts[first_parameter_type + i]);
    }
  }
  e.full_name_form = m.full_name_form;
  return e;
}

// Whether `a` stands before `b` in the source; both have a line and a column.
bool placed_before(const model::Location& a, const model::Location& b) {
  return *a.line != *b.line ? *a.line < *b.line : *a.column < *b.column;
}

// The first eight bytes of `text` as a big-endian number, zeros past its end: two texts whose
// numbers differ are in the order of the numbers.
std::uint64_t text_head(std::string_view text) {
  std::array<unsigned char, 8> bytes{};
  std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
  std::uint64_t head = 0;
  for (const unsigned char b : bytes) {
    head = head << 8 | b;
  }
  return head;
}

// A member's place in the merged order, made once for the sort: its declaring type's rank among
// the file's types by name, and for a full name of that type, "." and the name (the usual
// form), the name's first bytes. Members of one rank and that form are ordered by name and
// kind; the others as `member_order_less` orders them.
struct MemberSortKey {
  std::uint32_t type_rank = 0;
  bool dotted = false;
  std::uint64_t name_head = 0;
  const model::MemberElement* element = nullptr;

  friend bool operator<(const MemberSortKey& a, const MemberSortKey& b) {
    if (a.type_rank != b.type_rank) {
      return a.type_rank < b.type_rank;
    }
    if (!a.dotted || !b.dotted) {
      return model::member_order_less(*a.element, *b.element);
    }
    if (a.name_head != b.name_head) {
      return a.name_head < b.name_head;
    }
    if (const int c = a.element->name.view().compare(b.element->name.view()); c != 0) {
      return c < 0;
    }
    return a.element->kind() < b.element->kind();
  }
};

// The keys of `members`. The walk lists a type's members together, so the types are ranked
// once for each run of members that view one text as their type's name.
std::vector<MemberSortKey> member_sort_keys(const std::vector<PendingMember>& members) {
  std::vector<MemberSortKey> keys(members.size());
  std::vector<std::pair<std::string_view, std::uint32_t>> runs;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const model::MemberElement& m = members[i].element;
    const std::string_view type = m.declaring_type.view();
    if (runs.empty() || runs.back().first.data() != type.data() ||
        runs.back().first.size() != type.size()) {
      runs.emplace_back(type, narrow(runs.size()));
    }
    MemberSortKey& key = keys[i];
    key.type_rank = narrow(runs.size() - 1);
    key.dotted = m.full_name_form == model::FullNameForm::kDotted;
    key.name_head = key.dotted ? text_head(m.name.view()) : 0;
    key.element = &m;
  }
  std::sort(runs.begin(), runs.end());
  std::vector<std::uint32_t> run_ranks(runs.size());
  std::uint32_t rank = 0;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    if (k > 0 && runs[k].first != runs[k - 1].first) {
      ++rank;
    }
    run_ranks[runs[k].second] = rank;
  }
  for (MemberSortKey& key : keys) {
    key.type_rank = run_ranks[key.type_rank];
  }
  return keys;
}

// How packing lists `items`, whose `keys` order them as the merged layer does; for `kByPlace`,
// `order` gets the numbers of the items in that order.
template <class Key, class T>
PackedOrder packed_order(const std::vector<T>& items,
                         const std::vector<Key>& keys,
                         std::vector<std::uint32_t>& order) {
  if (std::is_sorted(keys.begin(), keys.end())) {
    return PackedOrder::kMerged;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const model::Location& at = items[i].element.location;
    if (!at.line || !at.column ||
        (i > 0 && !placed_before(items[i - 1].element.location, at))) {
      return PackedOrder::kWalk;
    }
  }
  order.resize(narrow(items.size()));
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  return PackedOrder::kByPlace;
}

// The item that stands `k`-th in the order that `order` gives (the items' own when empty).
template <class T>
T& nth(std::vector<T>& items, const std::vector<std::uint32_t>& order, std::size_t k) {
  return items[order.empty() ? k : order[k]];
}

// Puts the elements of `items`, listed in the merged order, back in the order of their places.
template <class T>
void order_by_place(std::vector<T>& items) {
  std::sort(items.begin(), items.end(), [](const T& a, const T& b) {
    return placed_before(a.element.location, b.element.location);
  });
}

}  // namespace

PackedFileCode pack_file_code(FileCode code) {
  PackedFileCode out;
  out.file = std::move(code.file);
  // The lists are made at their final size: growing them would move every element already in.
  std::size_t reference_count = 0;
  std::size_t dependency_count = 0;
  std::size_t text_count = 0;
  for (const PendingType& t : code.types) {
    reference_count += (t.base ? 1 : 0) + t.interfaces.size();
    dependency_count += t.dependencies.size();
  }
  for (const PendingMember& m : code.members) {
    dependency_count += m.dependencies.size();
    text_count += m.element.parameter_types.size();
  }
  out.references.reserve(reference_count);
  out.dependencies.reserve(dependency_count);
  out.texts.reserve(text_count);
  std::vector<std::uint32_t> order;
  std::vector<model::TypeOrderKey> type_keys;
  type_keys.reserve(code.types.size());
  for (const PendingType& t : code.types) {
    type_keys.emplace_back(t.element);
  }
  out.type_order = packed_order(code.types, type_keys, order);
  out.types.reserve(code.types.size());
  for (std::size_t k = 0; k < code.types.size(); ++k) {
    PendingType& t = nth(code.types, order, k);
    PackedType packed = pack_type(t.element);
    static const model::TypeElement kEmptyType;
    if (!(t.element == kEmptyType)) {
      packed.rest = narrow(out.rare_types.size());
      out.rare_types.push_back(std::move(t.element));
    }
    if (t.base) {
      packed.base = narrow(out.references.size());
      out.references.push_back(std::move(*t.base));
    }
    packed.interfaces = append_range(out.references, std::move(t.interfaces));
    packed.dependencies = append_range(out.dependencies, std::move(t.dependencies));
    out.types.push_back(std::move(packed));
  }
  order.clear();
  out.member_order = packed_order(code.members, member_sort_keys(code.members), order);
  out.members.reserve(code.members.size());
  out.members_in_file = true;
  for (std::size_t k = 0; k < code.members.size(); ++k) {
    PendingMember& m = nth(code.members, order, k);
    const model::SharedString& type = m.element.declaring_type;
    if (out.members_in_file &&
        (k == 0 ||
         !type.shared_text().is_same_text(out.members.back().declaring_type.shared_text()))) {
      const std::string_view name = type.view();
      out.members_in_file = name.size() > out.file.size() && name.starts_with(out.file) &&
                            name[out.file.size()] == '#';
    }
    PackedMember packed = pack_member(out.texts, m.element);
    // The box may hold what only the packed bytes read (a kind or full name apart), so a member
    // with a box is kept whole. `pack_member` took every other field but the dependencies.
    if (m.element.rest.has_value() || !m.element.dependencies.empty()) {
      packed.rest = narrow(out.rare_members.size());
      out.rare_members.push_back(std::move(m.element));
    }
    packed.dependency_count = append_range(out.dependencies, std::move(m.dependencies)).count;
    out.members.push_back(std::move(packed));
  }
  out.attributes = std::move(code.attributes);
  out.calls = std::move(code.calls);
  out.exports = std::move(code.exports);
  out.exports.shrink_to_fit();
  out.specifiers = std::move(code.specifiers);
  out.resolved = std::move(code.resolved);
  return out;
}

model::TypeElement unpack_type_element(const PackedFileCode& code, const PackedType& type) {
  return type.rest == PackedType::kNone ? build_type<false>(type, model::TypeElement{})
                                        : build_type<false>(type, code.rare_types[type.rest]);
}

model::TypeElement take_type_element(PackedFileCode& code, PackedType& type) {
  return type.rest == PackedType::kNone
             ? build_type<true>(type, model::TypeElement{})
             : build_type<true>(type, std::move(code.rare_types[type.rest]));
}

model::MemberElement unpack_member_element(const PackedFileCode& code,
                                           const PackedMember& member,
                                           std::uint32_t first_parameter_type) {
  return member.rest == PackedMember::kNone
             ? build_member<false>(code, member, first_parameter_type, model::MemberElement{})
             : build_member<false>(code, member, first_parameter_type,
                                   code.rare_members[member.rest]);
}

model::MemberElement take_member_element(PackedFileCode& code,
                                         PackedMember& member,
                                         std::uint32_t first_parameter_type) {
  return member.rest == PackedMember::kNone
             ? build_member<true>(code, member, first_parameter_type, model::MemberElement{})
             : build_member<true>(code, member, first_parameter_type,
                                  std::move(code.rare_members[member.rest]));
}

namespace {

const model::Box<model::MemberRest>& packed_member_rest(const PackedFileCode& code,
                                                        const PackedMember& member) {
  static const model::Box<model::MemberRest> kNone;
  return member.rest == PackedMember::kNone ? kNone : code.rare_members[member.rest].rest;
}

}  // namespace

std::string_view packed_member_kind(const PackedFileCode& code, const PackedMember& member) {
  return model::WordSlot<model::MemberRest, model::SharedString>::of(
             member.kind_word, packed_member_rest(code, member), &model::MemberRest::kind)
      .value_or(std::string_view());
}

model::FullName packed_member_full_name(const PackedFileCode& code, const PackedMember& member) {
  return model::member_full_name(member.full_name_form, member.declaring_type, member.name,
                                 packed_member_rest(code, member));
}

FileCode unpack_file_code(const PackedFileCode& code) {
  FileCode out;
  out.file = code.file;
  out.types.reserve(code.types.size());
  // The members' dependencies follow the types' (see `PackedMember`).
  std::uint32_t next_dependency = 0;
  for (const PackedType& t : code.types) {
    PendingType p;
    p.element = unpack_type_element(code, t);
    if (t.base != PackedType::kNone) {
      p.base = code.references[t.base];
    }
    p.interfaces = copy_range(code.references, t.interfaces);
    p.dependencies = copy_range(code.dependencies, t.dependencies);
    next_dependency = t.dependencies.begin + t.dependencies.count;
    out.types.push_back(std::move(p));
  }
  out.members.reserve(code.members.size());
  std::uint32_t next_parameter_type = 0;
  for (const PackedMember& m : code.members) {
    out.members.push_back(PendingMember{
        unpack_member_element(code, m, next_parameter_type),
        copy_range(code.dependencies, PackedRange{next_dependency, m.dependency_count})});
    next_parameter_type += m.parameter_type_count;
    next_dependency += m.dependency_count;
  }
  if (code.type_order == PackedOrder::kByPlace) {
    order_by_place(out.types);
  }
  if (code.member_order == PackedOrder::kByPlace) {
    order_by_place(out.members);
  }
  out.attributes = code.attributes;
  out.calls = code.calls;
  out.exports = code.exports;
  out.specifiers = code.specifiers;
  out.resolved = code.resolved;
  return out;
}

}  // namespace aw::ts
