// The UTF-8 byte-order mark, which editors on Windows write at the start of a text file and
// which is no part of the text: every reader of a file takes it off through these, so that
// lines and columns count from after it, as an editor shows them.
#pragma once

#include <string>
#include <string_view>

namespace aw::base {

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// `text` without the mark at its start; text without it is returned whole.
inline std::string_view without_byte_order_mark(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
  }
  return text;
}

// The same, in place, for text read into a string.
inline void drop_byte_order_mark(std::string& text) {
  if (std::string_view(text).starts_with(kByteOrderMark)) {
    text.erase(0, kByteOrderMark.size());
  }
}

}  // namespace aw::base
