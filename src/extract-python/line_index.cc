// Line starts and character columns.
#include "extract-python/line_index.h"

#include <algorithm>
#include <limits>

namespace aw::py {

// Offset 0 is stored even for empty text, so there is at least one line. "a\nb" gives the starts 0
// and 2.
LineIndex::LineIndex(std::string_view text) : text_(text) {
  starts_.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      starts_.push_back(i + 1);
    }
  }
}

LineColumn LineIndex::position(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const auto line = static_cast<std::size_t>(after - starts_.begin());
  const std::size_t start = starts_[line - 1];
  constexpr std::size_t kCap = std::numeric_limits<std::uint32_t>::max();
  LineColumn out;
  out.line = static_cast<std::uint32_t>(std::min(line, kCap));
  const auto is_continuation = [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
  };
  if (offset < text_.size() && is_continuation(text_[offset])) {
    out.column = 1;
    return out;
  }
  std::size_t chars = 0;
  // Continuation bytes are not counted: after a two-byte character at the line's start, offset 2
  // is column 2.
  for (std::size_t i = start; i < offset; ++i) {
    if (!is_continuation(text_[i])) {
      ++chars;
    }
  }
  out.column = static_cast<std::uint32_t>(std::min(chars + 1, kCap));
  return out;
}

}  // namespace aw::py
