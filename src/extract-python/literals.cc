// Python string literal values.
#include "extract-python/literals.h"

#include <unicode/uchar.h>

#include <cstring>
#include <vector>

#include "base/utf8.h"
#include "extract-python/parse.h"

namespace aw::py {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Reads exactly `count` hex digits at `pos`; -1 when they are not all there.
long read_hex(std::string_view body, std::size_t pos, std::size_t count) {
  // The length is checked first, so the loop cannot read past the end of the body.
  if (pos + count > body.size()) {
    return -1;
  }
  long value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int d = hex_digit(body[pos + i]);
    if (d < 0) {
      return -1;
    }
    value = value * 16 + d;
  }
  return value;
}

std::optional<char32_t> char_from_name(const std::string& name) {
  // Control characters have no formal name, so "LINE FEED" is found only in the alias round. The
  // status starts afresh each round because ICU functions do nothing when handed a failed one.
  for (const auto choice : {U_UNICODE_CHAR_NAME, U_CHAR_NAME_ALIAS}) {
    UErrorCode status = U_ZERO_ERROR;
    const UChar32 c = u_charFromName(choice, name.c_str(), &status);
    if (U_SUCCESS(status) && c >= 0) {
      return static_cast<char32_t>(c);
    }
  }
  return std::nullopt;
}

// The line breaks of a literal's body read as line feeds, as the tokenizer reads them.
void append_text(std::string& out, std::string_view piece) {
  // "\r\n" gives one line feed, and so does a lone "\r".
  for (std::size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] == '\r') {
      out += '\n';
      if (i + 1 < piece.size() && piece[i + 1] == '\n') {
        ++i;
      }
    } else {
      out += piece[i];
    }
  }
}

struct Prefix {
  bool raw = false;
  bool bytes = false;
  bool formatted = false;
};

// The node's text also holds the opening quotes, which fall through to the default case together
// with `u`. Letters combine in either order, so "rb" and "br" both set raw and bytes.
Prefix read_prefix(std::string_view start) {
  Prefix p;
  for (const char c : start) {
    switch (c) {
      case 'r':
      case 'R':
        p.raw = true;
        break;
      case 'b':
      case 'B':
        p.bytes = true;
        break;
      case 'f':
      case 'F':
      case 't':
      case 'T':
        p.formatted = true;
        break;
      default:
        break;
    }
  }
  return p;
}

std::optional<std::string> single_string_value(TSNode node, std::string_view text) {
  // A zeroed node is a null node to tree-sitter, so a delimiter that was not found shows up in the
  // check after the loop.
  TSNode start_node{};
  TSNode end_node{};
  const std::uint32_t count = ts_node_child_count(node);
  for (std::uint32_t i = 0; i < count; ++i) {
    const TSNode child = ts_node_child(node, i);
    const char* type = ts_node_type(child);
    if (std::strcmp(type, "string_start") == 0) {
      start_node = child;
    } else if (std::strcmp(type, "string_end") == 0) {
      end_node = child;
    } else if (std::strcmp(type, "interpolation") == 0) {
      return std::nullopt;
    }
  }
  if (ts_node_is_null(start_node) || ts_node_is_null(end_node)) {
    return std::nullopt;
  }
  const auto prefix = read_prefix(node_text(start_node, text));
  if (prefix.bytes || prefix.formatted) {
    return std::nullopt;
  }
  const auto body_start = ts_node_end_byte(start_node);
  const auto body_end = ts_node_start_byte(end_node);
  // The offsets are unsigned, so a reversed pair would wrap to a huge length in the subtraction
  // below.
  if (body_end < body_start || body_end > text.size()) {
    return std::nullopt;
  }
  const std::string_view body = text.substr(body_start, body_end - body_start);
  // Raw strings skip escape decoding, but their line breaks still become line feeds.
  if (prefix.raw) {
    std::string out;
    append_text(out, body);
    return out;
  }
  return decode_string_escapes(body);
}

}  // namespace

// Text between escapes is copied in runs: `plain` marks where the uncopied run starts. Each escape
// flushes the run before it, adds its own value and moves both `i` and `plain` past what it used.
// For a\tb that means "a", a tab, then "b" from the last flush.
std::string decode_string_escapes(std::string_view body) {
  std::string out;
  std::size_t i = 0;
  std::size_t plain = 0;
  const auto flush = [&](std::size_t upto) {
    append_text(out, body.substr(plain, upto - plain));
  };
  while (i < body.size()) {
    // A backslash at the very end has nothing to escape and stays in the run as plain text.
    if (body[i] != '\\' || i + 1 >= body.size()) {
      ++i;
      continue;
    }
    flush(i);
    const char c = body[i + 1];
    std::size_t next = i + 2;
    switch (c) {
      // A backslash before a line break joins the two lines, so nothing is added.
      case '\n':
        break;
      case '\r':
        if (next < body.size() && body[next] == '\n') {
          ++next;
        }
        break;
      case '\\':
        out += '\\';
        break;
      case '\'':
        out += '\'';
        break;
      case '"':
        out += '"';
        break;
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      case 'x':
      case 'u':
      case 'U': {
        const std::size_t digits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
        const long value = read_hex(body, next, digits);
        // A short or out-of-range escape is kept as written. `next` still points just after the
        // letter, so the digits follow as plain text and \x4 stays \x4.
        if (value < 0 || value > 0x10FFFF) {
          out += '\\';
          out += c;
          break;
        }
        base::append_utf8(out, static_cast<char32_t>(value));
        next += digits;
        break;
      }
      case 'N': {
        // Without braces, or with a name ICU does not know, only \N is written here and the rest
        // is copied as plain text.
        const auto close = body.find('}', next);
        if (next < body.size() && body[next] == '{' && close != std::string_view::npos) {
          if (const auto ch = char_from_name(std::string(body.substr(next + 1, close - next - 1)))) {
            base::append_utf8(out, *ch);
            next = close + 1;
            break;
          }
        }
        out += "\\N";
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          unsigned value = 0;
          std::size_t n = 0;
          // Steps back to include `c`, which is the first octal digit. At most three are read:
          // \101 is 65, "A", and \777 is 511, so the value can exceed one byte and is written as
          // UTF-8.
          next = i + 1;
          while (n < 3 && next < body.size() && body[next] >= '0' && body[next] <= '7') {
            value = value * 8 + static_cast<unsigned>(body[next] - '0');
            ++next;
            ++n;
          }
          base::append_utf8(out, static_cast<char32_t>(value));
        } else {
          // An unknown escape keeps its backslash.
          out += '\\';
          // The character after the backslash starts the next run, so \d stays \d and a multi-byte
          // character is copied whole.
          next = i + 1;
        }
        break;
    }
    i = next;
    plain = next;
  }
  flush(body.size());
  return out;
}

std::optional<std::string> string_literal_value(TSNode node, std::string_view text) {
  if (node_is(node, "string")) {
    return single_string_value(node, text);
  }
  if (!node_is(node, "concatenated_string")) {
    return std::nullopt;
  }
  std::string out;
  // Each part is decoded under its own prefix, so a raw part can stand next to an ordinary one.
  // One part without a value leaves the whole literal without one, so no partial text is returned.
  for (const TSNode part : named_children(node)) {
    auto value = single_string_value(part, text);
    if (!value) {
      return std::nullopt;
    }
    out += *value;
  }
  return out;
}

}  // namespace aw::py
