// locale_compare: keys from a fixed table of ASCII characters, compared on the fly.
#include "model/text_order.h"

#include <array>
#include <cstdint>

#include "base/utf8.h"

namespace aw::model {
namespace {

// Blanks, then punctuation, then digits, then letters; position in this text is the rank.
constexpr std::string_view kOrderTable =
    "\t\n\r _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$0123456789abcdefghijklmnopqrstuvwxyz";
static_assert(kOrderTable.size() == 72);

struct Key {
  std::uint8_t group;
  std::uint32_t number;
  friend auto operator<=>(const Key&, const Key&) = default;
};

constexpr bool is_upper_ascii(char32_t c) {
  return c >= U'A' && c <= U'Z';
}

// Per ASCII character, its position in kOrderTable once folded to lower case, or kUnranked.
constexpr std::uint8_t kUnranked = 0xFF;
constexpr std::array<std::uint8_t, 128> kRanks = [] {
  std::array<std::uint8_t, 128> ranks{};
  for (std::size_t c = 0; c < ranks.size(); ++c) {
    const auto ch = static_cast<char32_t>(c);
    const char32_t folded = is_upper_ascii(ch) ? ch + (U'a' - U'A') : ch;
    const std::size_t at = kOrderTable.find(static_cast<char>(folded));
    ranks[c] = at == std::string_view::npos ? kUnranked : static_cast<std::uint8_t>(at);
  }
  return ranks;
}();

Key key_of(char32_t c) {
  if (c < 0x80 && kRanks[c] != kUnranked) {
    return {0, kRanks[c]};
  }
  return {1, static_cast<std::uint32_t>(c)};
}

// Reads one scalar value and advances; ill-formed bytes read as U+FFFD.
char32_t next_scalar(std::string_view text, std::size_t& pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {
    ++pos;
    return byte;
  }
  const base::Utf8Step step = base::decode_utf8_step(text, pos);
  pos += step.length;
  return step.scalar;
}

}  // namespace

std::strong_ordering locale_compare(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const auto order = key_of(next_scalar(a, i)) <=> key_of(next_scalar(b, j));
    if (order != 0) {
      return order;
    }
  }
  if (i < a.size()) {
    return std::strong_ordering::greater;
  }
  if (j < b.size()) {
    return std::strong_ordering::less;
  }
  // Equal keys throughout: the texts differ at most in the case of ASCII letters.
  i = 0;
  j = 0;
  while (i < a.size() && j < b.size()) {
    const bool upper_a = is_upper_ascii(next_scalar(a, i));
    const bool upper_b = is_upper_ascii(next_scalar(b, j));
    if (upper_a != upper_b) {
      return upper_a ? std::strong_ordering::greater : std::strong_ordering::less;
    }
  }
  // string_view compares bytes as unsigned char.
  return a.compare(b) <=> 0;
}

}  // namespace aw::model
