// Comment and trailing-comma stripping.
#include "config/jsonc.h"

#include "base/byte_order_mark.h"

namespace aw::config {
namespace {

// Copies a text in one forward pass, leaving out comments and trailing commas. Strings are copied
// whole before comments or commas are looked for, so a `//` or `,]` inside one survives.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string strip_jsonc(std::string_view text) {
  text = base::without_byte_order_mark(text);
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '"') {
      out += c;
      ++i;
      while (i < n) {
        const char s = text[i];
        if (s == '\\') {
          out += s;
          // A backslash takes the next byte with it, so `\"` does not end the string; a backslash
          // at the very end is copied alone.
          if (i + 1 < n) {
            out += text[i + 1];
          }
          i += 2;
          continue;
        }
        out += s;
        ++i;
        if (s == '"') {
          break;
        }
      }
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      const std::size_t end = text.find('\n', i + 2);
      // Stops at the newline, which is then copied, so the following text keeps its own line.
      i = end == std::string_view::npos ? n : end;
      continue;
    }
    if (c == ',') {
      std::size_t j = i + 1;
      while (j < n && is_blank(text[j])) {
        ++j;
      }
      if (j < n && (text[j] == '}' || text[j] == ']')) {
        ++i;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace aw::config
