// The shared texts' room on the heap.
#include "model/shared_text.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace aw::model {

namespace {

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
constexpr std::size_t kFixedWordCount = std::size(kFixedWords);

}  // namespace

// The table of the process's shared texts: every text made from characters is looked up here
// first, so that equal texts made anywhere (by any extractor, reader or thread) are held once.
// The table is split in parts by hash, each with its own lock, so that threads making texts at
// once seldom wait for each other. A text whose last holder let go is dead: it is never held
// again (a lookup that finds it makes a fresh one in its place), so the thread that let go may
// free it once it has taken it out of the table, if it is still there.
class SharedText::Table {
 public:
  static Table& get() {
    // Made once and never freed, so that records dropped late at exit still find it.
    static Table* const kTable = new Table();
    return *kTable;
  }

  Held* make(std::string_view text) {
    const Key key{text, std::hash<std::string_view>()(text)};
    // The texts held for the process that this thread made last, looked at without a lock.
    thread_local Entry recent[kRecent] = {};
    Entry& slot = recent[(key.hash / kParts) % kRecent];
    if (slot.held != nullptr && slot.hash == key.hash && slot.held->text == text) {
      return slot.held;
    }
    Part& part = parts_[key.hash % kParts];
    std::lock_guard<std::mutex> lock(part.mutex);
    auto found = part.texts.find(key);
    if (found != part.texts.end()) {
      Held* held = found->held;
      if (fixed(held)) {
        slot = *found;
        return held;
      }
      std::size_t holders = held->holders.load(std::memory_order_relaxed);
      while (holders != 0) {
        // A text that very many records hold is held for the process from then on, as the
        // fixed words are: the threads that make and copy it then share no count and no lock.
        // (A copy or drop racing with this may leave the count a little off kFixed; the text
        // is then counted again from there, far from zero, and still never freed.)
        const std::size_t next = holders + 1 >= kHeldForProcess ? kFixed : holders + 1;
        if (held->holders.compare_exchange_weak(holders, next, std::memory_order_relaxed)) {
          return held;
        }
      }
      part.texts.erase(found);  // dead: its last holder frees it
    }
    Held* held = new Held{1, std::string(text)};
    part.texts.insert(Entry{key.hash, held});
    return held;
  }

  // `held` has no holders left.
  void forget(Held* held) noexcept {
    const Key key{held->text, std::hash<std::string_view>()(held->text)};
    Part& part = parts_[key.hash % kParts];
    {
      std::lock_guard<std::mutex> lock(part.mutex);
      auto found = part.texts.find(key);
      if (found != part.texts.end() && found->held == held) {
        part.texts.erase(found);
      }
    }
    delete held;
  }

 private:
  static constexpr std::size_t kParts = 256;
  static constexpr std::size_t kRecent = 256;
  static constexpr std::size_t kHeldForProcess = 4096;

  // A text looked up, with its hash.
  struct Key {
    std::string_view text;
    std::size_t hash;
  };
  // A text of the table beside its hash, so that neither a look-up nor a rehash reads a text to
  // hash it, and texts are compared only when their hashes are equal.
  struct Entry {
    std::size_t hash;
    Held* held;
  };
  struct HashText {
    using is_transparent = void;
    std::size_t operator()(const Key& key) const noexcept { return key.hash; }
    std::size_t operator()(const Entry& entry) const noexcept { return entry.hash; }
  };
  struct SameText {
    using is_transparent = void;
    static Key key(const Key& k) noexcept { return k; }
    static Key key(const Entry& entry) noexcept { return Key{entry.held->text, entry.hash}; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      const Key x = key(a);
      const Key y = key(b);
      return x.hash == y.hash && x.text == y.text;
    }
  };
  struct alignas(64) Part {
    std::mutex mutex;
    std::unordered_set<Entry, HashText, SameText> texts;
  };

  Table() {
    // The fixed words: never counted, never dropped.
    Held* fixed_words = new Held[kFixedWordCount];
    for (std::size_t i = 0; i < kFixedWordCount; ++i) {
      fixed_words[i].holders.store(kFixed, std::memory_order_relaxed);
      fixed_words[i].text = kFixedWords[i];
      const std::size_t hash = std::hash<std::string_view>()(kFixedWords[i]);
      parts_[hash % kParts].texts.insert(Entry{hash, &fixed_words[i]});
    }
  }

  Part parts_[kParts];
};

SharedText::Held* SharedText::make(std::string_view text) {
  return Table::get().make(text);
}

void SharedText::drop(Held* held) noexcept {
  // The last holder sees every earlier holder's release before it frees the text.
  if (held != nullptr && !fixed(held) &&
      held->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    Table::get().forget(held);
  }
}

const std::string& SharedString::empty_text() {
  static const std::string kEmpty;
  return kEmpty;
}

std::strong_ordering JoinedText::View::compare(const View& a, const View& b) {
  if (a.head.data() == b.head.data() && a.head.size() == b.head.size()) {
    return a.tail.compare(b.tail) <=> 0;  // the members of one type share its name
  }
  // Both texts are walked part by part, as far as the shorter of the two current parts.
  std::string_view x = a.head;
  std::string_view x_next = a.tail;
  std::string_view y = b.head;
  std::string_view y_next = b.tail;
  while (true) {
    if (x.empty() && !x_next.empty()) {
      x = std::exchange(x_next, std::string_view());
    }
    if (y.empty() && !y_next.empty()) {
      y = std::exchange(y_next, std::string_view());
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
