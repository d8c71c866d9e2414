// Unicode services through ICU.
#include "rules/internal/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/utf8.h"

namespace aw::rules::internal {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    base::Utf8Step step = base::decode_utf8_step(text, pos);
    if (!step.valid || !is_white_space(step.scalar)) {
      break;
    }
    pos += step.length;
  }
  return text.substr(pos);
}

std::string_view trim_white_space(std::string_view text) {
  text = trim_white_space_start(text);
  // Find the end of the last character that is not white space.
  std::size_t pos = 0;
  std::size_t end = 0;
  while (pos < text.size()) {
    base::Utf8Step step = base::decode_utf8_step(text, pos);
    pos += step.length;
    if (!step.valid || !is_white_space(step.scalar)) {
      end = pos;
    }
  }
  return text.substr(0, end);
}

std::string to_lower(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() == b.size()) {
    bool equal = true;
    for (std::size_t i = 0; i < a.size() && equal; ++i) {
      auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
      equal = fold(a[i]) == fold(b[i]);
    }
    if (equal) {
      return true;
    }
  }
  return to_lower(a) == to_lower(b);
}

bool is_upper(char32_t c) {
  if (c < 0x80) {
    return c >= 'A' && c <= 'Z';
  }
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

}  // namespace aw::rules::internal
