// Small text services that many components need alike.
#include "base/text.h"

#include "base/utf8.h"

namespace aw::base {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = ascii_lower(c);
  }
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Lower-casing works byte for byte and keeps the length, so texts of different lengths cannot
  // match.
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) {
      return false;
    }
  }
  return true;
}

bool is_ascii_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The result is a view into the caller's bytes, so it is valid only as long as they are; a text of
// white space alone gives an empty view.
std::string_view trim_ascii_white_space(std::string_view text) {
  while (!text.empty() && is_ascii_white_space(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_ascii_white_space(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_white_space_start(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const Utf8Step step = decode_utf8_step(text, start);
    if (!step.valid || !is_unicode_white_space(step.scalar)) {
      break;
    }
    start += step.length;
  }
  return text.substr(start);
}

std::string_view trim_unicode_white_space_end(std::string_view text) {
  // `end` lies just past the last scalar that must stay. For "a", a space and U+3000 it is set to
  // 1 by the "a" and stays there while `pos` goes on to 2 and 5, so one byte is kept. It stays 0
  // when the whole text is white space.
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Step step = decode_utf8_step(text, pos);
    pos += step.length;
    if (!step.valid || !is_unicode_white_space(step.scalar)) {
      end = pos;
    }
  }
  return text.substr(0, end);
}

std::string_view trim_unicode_white_space(std::string_view text) {
  return trim_unicode_white_space_end(trim_unicode_white_space_start(text));
}

bool is_plain_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/') {
    return false;
  }
  for (;;) {
    const std::size_t slash = path.find('/');
    // Without a slash, `slash` is npos and the segment is all that is left. After "a/" what is
    // left is empty, so a trailing slash is refused just as the doubled one in "a//b" is.
    const std::string_view segment = path.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..") {
      return false;
    }
    if (slash == std::string_view::npos) {
      return true;
    }
    path.remove_prefix(slash + 1);
  }
}

std::vector<std::string_view> split_nul(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    out.push_back(text.substr(start, end - start));
    // Steps over the NUL: "a\0\0b" gives "a", "" and "b". After a closing NUL `start` equals the
    // size, and after an unclosed last field it is one more; both end the loop, so no extra empty
    // field is added.
    start = end + 1;
  }
  return out;
}

}  // namespace aw::base
