// The word scan of a source text: SSE2 compares classify 16 bytes at once, four blocks to a step,
// and the edges between word and non-word bytes give the words; the bytes past the last whole
// block, and every byte where SSE2 is missing, go through the byte table.
#include "extract-ts/source_words.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace aw::ts {
namespace {

// By byte: 1 for a word byte, 2 for an opener, 0 for anything else.
constexpr std::array<std::uint8_t, 256> kByteClass = [] {
  std::array<std::uint8_t, 256> c{};
  for (int b = 0; b < 256; ++b) {
    const bool word = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                      b == '_' || b == '$' || b >= 0x80;
    c[static_cast<std::size_t>(b)] = word ? 1 : (b == '(' || b == '`') ? 2 : 0;
  }
  return c;
}();

// The state the byte scan carries from one byte to the next: whether a word is open.
struct Scan {
  SourceWords out;
  bool in_word = false;

  void edge(std::uint32_t at) {
    out.bounds.push_back(at);
    in_word = !in_word;
  }

  void bytes(const unsigned char* data, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t i = from; i < to; ++i) {
      const std::uint8_t c = kByteClass[data[i]];
      if ((c == 1) != in_word) {
        edge(i);
      }
      if (c == 2) {
        out.openers.push_back(i);
      }
    }
  }

  SourceWords finish(std::uint32_t size) {
    if (in_word) {
      edge(size);
    }
    return std::move(out);
  }
};

// Offsets written straight into room that is not cleared first: `room(n)` makes sure that `n`
// more fit after `end`, and gives `end`.
struct Buffer {
  explicit Buffer(std::size_t size)
      : data(new std::uint32_t[size]), capacity(size), end(data.get()) {}
  std::uint32_t* room(std::size_t n) {
    const auto used = static_cast<std::size_t>(end - data.get());
    if (capacity - used < n) {
      const std::size_t grown = std::max(capacity * 2, used + n);
      std::unique_ptr<std::uint32_t[]> more(new std::uint32_t[grown]);
      std::copy(data.get(), end, more.get());
      data = std::move(more);
      capacity = grown;
      end = data.get() + used;
    }
    return end;
  }
  // Adds `at` plus the place of each set bit among the low `width` bits of `bits`, lowest first.
  void add_bit_places(std::uint64_t bits, std::uint32_t at, std::size_t width) {
    std::uint32_t* out = room(width);
    while (bits != 0) {
      *out++ = at + static_cast<std::uint32_t>(std::countr_zero(bits));
      bits &= bits - 1;
    }
    end = out;
  }

  std::unique_ptr<std::uint32_t[]> data;
  std::size_t capacity;
  std::uint32_t* end;
};

}  // namespace

SourceWords scan_source_words_bytewise(std::string_view text) {
  Scan scan;
  const auto size = static_cast<std::uint32_t>(text.size());
  scan.bytes(reinterpret_cast<const unsigned char*>(text.data()), 0, size);
  return scan.finish(size);
}

SourceWords scan_source_words(std::string_view text) {
  const auto size = static_cast<std::uint32_t>(text.size());
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  // A block adds at most a bound and an opener a byte, so room is made once a block rather than
  // once an entry; the room is not cleared first.
  Buffer bounds(text.size() / 4 + 32);
  Buffer openers(text.size() / 32 + 32);
  bool in_word = false;
  std::uint32_t i = 0;
#if defined(__SSE2__)
  // Signed compares: bytes from 0x80 up are negative, so they fall outside every ASCII range
  // and are caught by the sign test alone.
  const __m128i a_below = _mm_set1_epi8('a' - 1);
  const __m128i z_above = _mm_set1_epi8('z' + 1);
  const __m128i zero_below = _mm_set1_epi8('0' - 1);
  const __m128i nine_above = _mm_set1_epi8('9' + 1);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i underscore = _mm_set1_epi8('_');
  const __m128i dollar = _mm_set1_epi8('$');
  const __m128i paren = _mm_set1_epi8('(');
  const __m128i backtick = _mm_set1_epi8('`');
  // The classes of one block of 16 bytes, a bit a byte: word bytes and openers.
  auto classify = [&](const unsigned char* at, std::uint32_t& opens) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // Setting the case bit maps A-Z onto a-z and nothing else into a-z.
    const __m128i folded = _mm_or_si128(v, case_bit);
    const __m128i letter =
        _mm_and_si128(_mm_cmpgt_epi8(folded, a_below), _mm_cmplt_epi8(folded, z_above));
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(v, zero_below), _mm_cmplt_epi8(v, nine_above));
    const __m128i sign = _mm_cmplt_epi8(v, _mm_setzero_si128());
    const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(v, underscore), _mm_cmpeq_epi8(v, dollar));
    opens = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, paren), _mm_cmpeq_epi8(v, backtick))));
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), _mm_or_si128(sign, marks))));
  };
  // Four blocks at a time: their bits make one 64-bit word, so the edges, the room and the
  // state carried to the next bytes are handled once for 64 bytes.
  for (; size - i >= 64; i += 64) {
    std::uint64_t word = 0;
    std::uint64_t opens = 0;
    for (unsigned k = 0; k < 4; ++k) {
      std::uint32_t block_opens = 0;
      word |= std::uint64_t{classify(data + i + 16 * k, block_opens)} << (16 * k);
      opens |= std::uint64_t{block_opens} << (16 * k);
    }
    // A bit for each byte whose class differs from the byte before it.
    std::uint64_t changes = word ^ ((word << 1) | (in_word ? 1u : 0u));
    in_word = (word >> 63) != 0;
    bounds.add_bit_places(changes, i, 64);
    if (opens != 0) {
      openers.add_bit_places(opens, i, 64);
    }
  }
  for (; size - i >= 16; i += 16) {
    std::uint32_t opens = 0;
    const std::uint32_t word = classify(data + i, opens);
    // A bit for each byte whose class differs from the byte before it.
    std::uint32_t changes = (word ^ ((word << 1) | (in_word ? 1u : 0u))) & 0xFFFFu;
    in_word = (word & 0x8000u) != 0;
    bounds.add_bit_places(changes, i, 16);
    if (opens != 0) {
      openers.add_bit_places(opens, i, 16);
    }
  }
#endif
  // The last bytes (fewer than 16 when blocks were taken) and the closing edge of a word that
  // runs to the end.
  for (; i < size; ++i) {
    const std::uint8_t c = kByteClass[data[i]];
    if ((c == 1) != in_word) {
      *bounds.room(1) = i;
      ++bounds.end;
      in_word = !in_word;
    }
    if (c == 2) {
      *openers.room(1) = i;
      ++openers.end;
    }
  }
  if (in_word) {
    *bounds.room(1) = size;
    ++bounds.end;
  }
  SourceWords out;
  out.bounds.assign(bounds.data.get(), bounds.end);
  out.openers.assign(openers.data.get(), openers.end);
  return out;
}

std::size_t count_byte(std::string_view text, char byte, std::size_t enough) {
  std::size_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Each byte lane counts its own hits (a hit compares as -1, subtracted) over at most 255
  // blocks before it could wrap; the lanes are then summed at once. No bit count per block: a
  // build for the base instruction set has no instruction for it.
  const __m128i wanted = _mm_set1_epi8(byte);
  while (text.size() - i >= 16 && count < enough) {
    const std::size_t blocks = std::min<std::size_t>((text.size() - i) / 16, 255);
    __m128i lanes = _mm_setzero_si128();
    for (std::size_t b = 0; b < blocks; ++b, i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(block, wanted));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; i < text.size() && count < enough; ++i) {
    count += text[i] == byte ? 1 : 0;
  }
  return std::min(count, enough);
}

}  // namespace aw::ts
