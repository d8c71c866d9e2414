// The shared texts' room on the heap.
#include "model/shared_text.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace aw::model {

namespace {

// The kinds and visibilities that the extractors write, each held once for the process.
constexpr std::string_view kFixedWords[] = {
    "attribute",   "class",
    "constructor", "enum",
    "field",       "function",
    "interface",   "method",
    "property",    "struct",
    "type-alias",  "internal",
    "private",     "private-protected",
    "protected",   "protected-internal",
    "public",
};
constexpr std::size_t kFixedWordCount = std::size(kFixedWords);
constexpr std::size_t kLongestFixedWord = [] {
  std::size_t n = 0;
  for (std::string_view w : kFixedWords) {
    n = std::max(n, w.size());
  }
  return n;
}();

}  // namespace

SharedText::Held* SharedText::make(std::string_view text) {
  // Made once and never freed, so that records dropped late at exit still find their words.
  static Held* const kFixedHeld = [] {
    Held* out = new Held[kFixedWordCount];
    for (std::size_t i = 0; i < kFixedWordCount; ++i) {
      out[i].holders.store(kFixed, std::memory_order_relaxed);
      out[i].text = kFixedWords[i];
    }
    return out;
  }();
  if (text.size() <= kLongestFixedWord) {
    for (std::size_t i = 0; i < kFixedWordCount; ++i) {
      if (kFixedWords[i] == text) {
        return &kFixedHeld[i];
      }
    }
  }
  return new Held{1, std::string(text)};
}

void SharedText::drop(Held* held) noexcept {
  // The last holder sees every earlier holder's release before it frees the text.
  if (held != nullptr && !fixed(held) &&
      held->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete held;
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
