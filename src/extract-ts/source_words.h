// The words of a source text found in one pass: what the module walks, the binder and the body
// walks of the code layer look for before they decide which subtrees to enter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace aw::ts {

// Every identifier-like word of a text (a run of letters, digits, `_`, `$` and non-ASCII bytes)
// and every `(` and backtick (what opens a call's arguments or a template), in text order. Word
// `k` runs from `bounds[2k]` to `bounds[2k + 1]`; words are whole runs, never followed by a word
// byte.
struct SourceWords {
  std::vector<std::uint32_t> bounds;
  std::vector<std::uint32_t> openers;
};

// Calls `each(start, word)` for every word of `words`, scanned from `text`, in order.
template <class Each>
void for_each_word(const SourceWords& words, std::string_view text, Each&& each) {
  const std::uint32_t* b = words.bounds.data();
  const std::uint32_t* const end = b + words.bounds.size();
  for (; b != end; b += 2) {
    each(b[0], std::string_view(text.data() + b[0], b[1] - b[0]));
  }
}

// Scans a text, 16 bytes at a time where the processor allows it.
SourceWords scan_source_words(std::string_view text);
// The same scan a byte at a time; the fast scan gives exactly what this gives.
SourceWords scan_source_words_bytewise(std::string_view text);

// How often `byte` occurs in `text`, 16 bytes at a time where the processor allows it; the count
// stops once it reaches `enough`, so a result of `enough` means at least that many.
std::size_t count_byte(std::string_view text, char byte, std::size_t enough);

}  // namespace aw::ts
