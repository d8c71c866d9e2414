// The shared texts' room on the heap.
#include "model/shared_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "base/result.h"

namespace aw::model {

namespace {

using shared_text_internal::Handle;
using shared_text_internal::held_at;

// The kinds and visibilities that the extractors write, each held once for the process.
constexpr std::string_view kFixedWords[] = {
    "attribute",
    "class",
    "constructor",
    "enum",
    "field",
    "function",
    "interface",
    "method",
    "property",
    "struct",
    "type-alias",
    "internal",
    "private",
    "private-protected",
    "protected",
    "protected-internal",
    "public",
    // The kinds of element dependencies.
    "import",
    "inherits",
    "implements",
    "signature",
    "body",
    "generic-argument",
    "typeof",
    "call",
};

}  // namespace

// The table of the process's shared texts: every text made from characters is looked up here
// first, so that equal texts made anywhere (by any extractor, reader or thread) are held once.
// An unlisted text is made beside the table and never enters it; its last holder frees it.
// The table is split in parts by hash, each with its own lock, so that threads making texts at
// once seldom wait for each other. A text whose last holder let go is dead: it is never held
// again (a lookup that finds it makes a fresh one in its place), so the thread that let go may
// free it once it has taken it out of the table, if it is still there.
//
// Each part is an open-addressed table probed linearly: an array of handles, each beside 32 bits
// of its text's hash, so that a probe reads a text only when those bits are equal, and a slot
// costs 8 bytes rather than a node of its own and a bucket. A text taken out moves the texts
// after it back towards their home slots, so no slot is ever marked removed.
//
// A text's handle is taken from the process's table of blocks when it is made and given back
// when it is freed, for the next text or list on that thread: handles stay few, and the chunks of
// the table stay full.
class SharedText::Table {
  // A text this thread made, with its whole hash.
  struct Recent {
    std::size_t hash;
    Handle handle;
  };

 public:
  static Table& get() {
    // Made once and never freed, so that records dropped late at exit still find it.
    static Table* const kTable = new Table();
    return *kTable;
  }

  Handle make(std::string_view text) {
    const std::size_t hash = std::hash<std::string_view>()(text);
    // The texts held for the process that this thread made last, looked at without a lock.
    thread_local Recent recent[kRecent] = {};
    Recent& slot = recent[(hash / kParts) % kRecent];
    if (slot.handle != 0 && slot.hash == hash && held_at(slot.handle)->view() == text) {
      return slot.handle;
    }
    return make_in_part(text, hash, &slot);
  }

  // `text` (of hash `hash`) found or made in its part; a text found to be held for the process
  // is kept in `recent` when there is one.
  Handle make_in_part(std::string_view text, std::size_t hash, Recent* recent) {
    Part& part = parts_[hash % kParts];
    const std::uint32_t tag = tag_of(hash);
    std::lock_guard<std::mutex> lock(part.mutex);
    const std::size_t at = part.find(tag, text);
    if (at != Part::kNone) {
      const Handle handle = part.slots[at].text;
      Held* held = held_at(handle);
      if (fixed(held)) {
        if (recent != nullptr) {
          *recent = Recent{hash, handle};
        }
        return handle;
      }
      std::uint32_t holders = held->holders.load(std::memory_order_relaxed);
      while (holders != 0) {
        // A text that very many records hold is held for the process from then on, as the
        // fixed words are: the threads that make and copy it then share no count and no lock.
        // (A copy or drop racing with this may leave the count a little off kFixed; the text
        // is then counted again from there, far from zero, and still never freed.)
        const std::uint32_t next = holders + 1 >= kHeldForProcess ? kFixed : holders + 1;
        if (held->holders.compare_exchange_weak(holders, next, std::memory_order_relaxed)) {
          return handle;
        }
      }
      // Dead: its last holder frees it and gives its handle back, and the fresh text takes its
      // slot under a handle of its own.
      const Handle fresh = block_table::take(allocate(text, 1));
      part.slots[at].text = fresh;
      return fresh;
    }
    const Handle handle = block_table::take(allocate(text, 1));
    part.insert(tag, handle);
    return handle;
  }

  // A text of one holder that the table does not list.
  static Handle make_unlisted(std::string_view text) {
    return block_table::take(allocate(text, kUnlisted | 1));
  }

  // The unlisted text of `handle` has no holders left.
  static void free_unlisted(Handle handle) noexcept {
    Held* held = held_at(handle);
    block_table::give_back(handle);
    release(held);
  }

  // The text of `handle` has no holders left.
  void forget(Handle handle) noexcept {
    Held* held = held_at(handle);
    const std::size_t hash = std::hash<std::string_view>()(held->view());
    Part& part = parts_[hash % kParts];
    {
      std::lock_guard<std::mutex> lock(part.mutex);
      part.erase(tag_of(hash), handle);
      block_table::give_back(handle);
    }
    release(held);
  }

 private:
  static constexpr std::size_t kParts = 256;
  static constexpr std::size_t kRecent = 256;
  static constexpr std::uint32_t kHeldForProcess = 4096;

  // The room of a text of `size` characters: its header, its characters and a NUL.
  static std::size_t room(std::size_t size) noexcept { return sizeof(Held) + size + 1; }

  // A block holding `text`, with `holders` as its count. The length is held in 32 bits: a text
  // of 4 GiB or more is never made (no file or name the extractors read comes near it).
  static Held* allocate(std::string_view text, std::uint32_t holders) {
    AW_CHECK(text.size() <= std::numeric_limits<std::uint32_t>::max());
    void* block = ::operator new(room(text.size()));
    Held* held = ::new (block) Held{{holders}, static_cast<std::uint32_t>(text.size())};
    char* chars = static_cast<char*>(block) + sizeof(Held);
    std::copy(text.begin(), text.end(), chars);
    chars[text.size()] = '\0';
    return held;
  }
  static void release(Held* held) noexcept {
    const std::size_t size = room(held->size);
    held->~Held();
    ::operator delete(static_cast<void*>(held), size);
  }

  // The bits of a hash kept beside its text: those above the ones that chose the part, which
  // also give the text's home slot in its part.
  static std::uint32_t tag_of(std::size_t hash) noexcept {
    return static_cast<std::uint32_t>(hash / kParts);
  }

  // A slot of a part: a text's handle (0: free) and beside it its hash's tag, so that a probe
  // reads both from one line of memory.
  struct Slot {
    Handle text;
    std::uint32_t tag;
  };

  struct alignas(64) Part {
    static constexpr std::size_t kNone = ~std::size_t{0};
    static constexpr std::size_t kFirstSize = 16;

    std::mutex mutex;
    std::unique_ptr<Slot[]> slots;
    std::size_t size = 0;   // slots, or none at all
    std::size_t count = 0;  // texts held

    // The tag scaled to the slots: any number of slots will do, so the part grows by half.
    std::size_t home(std::uint32_t tag) const noexcept {
      return static_cast<std::size_t>((std::uint64_t{tag} * size) >> 32);
    }
    std::size_t next(std::size_t i) const noexcept { return i + 1 == size ? 0 : i + 1; }

    // The slot of `text`, or kNone.
    std::size_t find(std::uint32_t tag, std::string_view text) const noexcept {
      if (size == 0) {
        return kNone;
      }
      for (std::size_t i = home(tag);; i = next(i)) {
        const Slot slot = slots[i];
        if (slot.text == 0) {
          return kNone;
        }
        if (slot.tag == tag && held_at(slot.text)->view() == text) {
          return i;
        }
      }
    }

    // `handle`, whose text the part does not hold.
    void insert(std::uint32_t tag, Handle handle) {
      // At most four slots in five are taken, so that a probe for a text not held soon meets
      // a free slot; growing by half keeps at least half of them taken.
      if ((count + 1) * 5 > size * 4) {
        grow();
      }
      std::size_t i = home(tag);
      while (slots[i].text != 0) {
        i = next(i);
      }
      slots[i] = Slot{handle, tag};
      ++count;
    }

    // Takes `handle` out if the part still holds it (a fresh text may have taken its slot).
    void erase(std::uint32_t tag, Handle handle) noexcept {
      if (size == 0) {
        return;
      }
      std::size_t hole = home(tag);
      while (slots[hole].text != handle) {
        if (slots[hole].text == 0) {
          return;
        }
        hole = next(hole);
      }
      // Each text after the hole, up to the next free slot, moves into the hole unless its
      // home lies cyclically after the hole, up to where it is.
      for (std::size_t i = next(hole); slots[i].text != 0; i = next(i)) {
        const std::size_t at_home = home(slots[i].tag);
        const bool stays =
            hole <= i ? (hole < at_home && at_home <= i) : (hole < at_home || at_home <= i);
        if (!stays) {
          slots[hole] = slots[i];
          hole = i;
        }
      }
      slots[hole].text = 0;
      --count;
    }

    void grow() {
      const std::size_t old_size = size;
      std::unique_ptr<Slot[]> old = std::move(slots);
      size = old_size == 0 ? kFirstSize : old_size + old_size / 2;
      slots = std::make_unique<Slot[]>(size);  // all free
      for (std::size_t j = 0; j < old_size; ++j) {
        if (old[j].text != 0) {
          std::size_t i = home(old[j].tag);
          while (slots[i].text != 0) {
            i = next(i);
          }
          slots[i] = old[j];
        }
      }
    }
  };

  Table() {
    // The fixed words: never counted, never dropped, so never freed.
    for (const std::string_view word : kFixedWords) {
      const std::size_t hash = std::hash<std::string_view>()(word);
      Part& part = parts_[hash % kParts];
      part.insert(tag_of(hash), block_table::take(allocate(word, kFixed)));
    }
  }

  Part parts_[kParts];
};

SharedText::Handle SharedText::make(std::string_view text) {
  return Table::get().make(text);
}

SharedText::Handle SharedText::make_hashed(std::string_view text, std::size_t hash) {
  return Table::get().make_in_part(text, hash, nullptr);
}

SharedText::Handle SharedText::make_unlisted(std::string_view text) {
  return Table::make_unlisted(text);
}

void SharedText::drop_held(Handle handle) noexcept {
  // The last holder sees every earlier holder's release before it frees the text.
  Held* held = shared_text_internal::held_at(handle);
  if (fixed(held)) {
    return;
  }
  const std::uint32_t before = held->holders.fetch_sub(1, std::memory_order_acq_rel);
  if (before == 1) {
    Table::get().forget(handle);
  } else if (before == (kUnlisted | 1)) {
    Table::free_unlisted(handle);
  }
}

namespace {

// A fixed word's slot among 64, from its length and its first and last letters: no two words
// share one, so a text is compared with one word at most.
constexpr std::size_t fixed_word_slot(std::string_view text) {
  return (text.size() * 4 + static_cast<unsigned char>(text.front()) * 11 +
          static_cast<unsigned char>(text.back()) * 4) %
         64;
}

constexpr std::size_t kShortestFixedWord = 4;
constexpr std::size_t kLongestFixedWord = 32;

// The numbers of the words in their slots, 0 in a free one; empty when two words share a slot.
constexpr std::array<std::uint8_t, 64> kFixedWordSlots = [] {
  std::array<std::uint8_t, 64> slots{};
  for (std::size_t i = 0; i < std::size(kFixedWords); ++i) {
    const std::string_view word = kFixedWords[i];
    std::uint8_t& slot = slots.at(fixed_word_slot(word));
    if (slot != 0 || word.size() < kShortestFixedWord || word.size() > kLongestFixedWord) {
      return std::array<std::uint8_t, 64>{};
    }
    slot = static_cast<std::uint8_t>(i + 1);
  }
  return slots;
}();
static_assert(kFixedWordSlots[fixed_word_slot(kFixedWords[0])] == 1,
              "each fixed word has a slot of its own");

}  // namespace

std::uint8_t fixed_word_number(std::string_view text) noexcept {
  // Every member and type asks for its kind and visibility: the text is compared only with the
  // word of its slot, and only when their lengths are equal.
  if (text.size() < kShortestFixedWord || text.size() > kLongestFixedWord) {
    return 0;
  }
  const std::uint8_t number = kFixedWordSlots[fixed_word_slot(text)];
  if (number == 0) {
    return 0;
  }
  const std::string_view word = kFixedWords[number - 1];
  return word.size() == text.size() &&
                 shared_text_internal::same_bytes(word.data(), text.data(), text.size())
             ? number
             : 0;
}

std::string_view fixed_word(std::uint8_t number) noexcept {
  return number >= 1 && number <= std::size(kFixedWords) ? kFixedWords[number - 1]
                                                          : std::string_view();
}

std::strong_ordering JoinedView::compare(const JoinedView& a, const JoinedView& b) {
  if (a.head.data() == b.head.data() && a.head.size() == b.head.size() &&
      a.separator == b.separator) {
    return a.tail.compare(b.tail) <=> 0;  // the members of one type share its name
  }
  // Both texts are walked part by part, as far as the shorter of the two current parts.
  const auto parts = [](const JoinedView& v, std::string_view* out) {
    out[0] = v.head;
    out[1] = v.separator != '\0' ? std::string_view(&v.separator, 1) : std::string_view();
    out[2] = v.tail;
  };
  std::string_view xs[3];
  std::string_view ys[3];
  parts(a, xs);
  parts(b, ys);
  std::size_t i = 0;
  std::size_t j = 0;
  std::string_view x = xs[0];
  std::string_view y = ys[0];
  while (true) {
    while (x.empty() && i < 2) {
      x = xs[++i];
    }
    while (y.empty() && j < 2) {
      y = ys[++j];
    }
    if (x.empty() || y.empty()) {
      return !x.empty()   ? std::strong_ordering::greater
             : !y.empty() ? std::strong_ordering::less
                          : std::strong_ordering::equal;
    }
    const std::size_t n = std::min(x.size(), y.size());
    if (const int c = x.substr(0, n).compare(y.substr(0, n)); c != 0) {
      return c <=> 0;
    }
    x.remove_prefix(n);
    y.remove_prefix(n);
  }
}

}  // namespace aw::model
