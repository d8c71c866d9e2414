// UTF-8 decoding by the table of well-formed byte sequences.
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace aw::base {
namespace {

// The allowed range of the second byte after a lead byte; later bytes are always 80..BF.
// This excludes overlong forms (E0, F0), surrogates (ED) and values past U+10FFFF (F4).
struct LeadInfo {
  std::size_t length;  // 0 for a byte that cannot start a sequence
  std::uint8_t second_lo;
  std::uint8_t second_hi;
};

LeadInfo lead_info(std::uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) {
    return {2, 0x80, 0xBF};
  }
  if (b == 0xE0) {
    return {3, 0xA0, 0xBF};
  }
  if (b == 0xED) {
    return {3, 0x80, 0x9F};
  }
  if (b >= 0xE1 && b <= 0xEF) {
    return {3, 0x80, 0xBF};
  }
  if (b == 0xF0) {
    return {4, 0x90, 0xBF};
  }
  if (b >= 0xF1 && b <= 0xF3) {
    return {4, 0x80, 0xBF};
  }
  if (b == 0xF4) {
    return {4, 0x80, 0x8F};
  }
  return {0, 0, 0};
}

}  // namespace

Utf8Step decode_utf8_step(std::string_view bytes, std::size_t pos) {
  const auto b0 = static_cast<std::uint8_t>(bytes[pos]);
  if (b0 < 0x80) {
    return {b0, 1, true};
  }
  const LeadInfo info = lead_info(b0);
  if (info.length == 0) {
    return {kReplacementCharacter, 1, false};
  }
  char32_t scalar = b0 & (0xFF >> (info.length + 1));
  for (std::size_t i = 1; i < info.length; ++i) {
    if (pos + i >= bytes.size()) {
      return {kReplacementCharacter, i, false};
    }
    const auto b = static_cast<std::uint8_t>(bytes[pos + i]);
    const std::uint8_t lo = i == 1 ? info.second_lo : 0x80;
    const std::uint8_t hi = i == 1 ? info.second_hi : 0xBF;
    if (b < lo || b > hi) {
      return {kReplacementCharacter, i, false};
    }
    scalar = (scalar << 6) | (b & 0x3F);
  }
  return {scalar, info.length, true};
}

bool is_valid_utf8(std::string_view bytes) {
  // Texts are mostly ASCII: whole words of it are passed over eight bytes at a time. A position
  // here always starts a character, so a word without a high bit holds eight of them.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (pos + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + pos, 8);
      if ((word & kHighBits) == 0) {
        pos += 8;
        continue;
      }
    }
    if (static_cast<std::uint8_t>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Utf8Step step = decode_utf8_step(bytes, pos);
    if (!step.valid) {
      return false;
    }
    pos += step.length;
  }
  return true;
}

std::u32string decode_utf8_lossy(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const Utf8Step step = decode_utf8_step(bytes, pos);
    out.push_back(step.scalar);
    pos += step.length;
  }
  return out;
}

namespace {

// `bytes` with each ill-formed sequence replaced by what `replace` appends for it.
template <class Replace>
std::string replace_invalid_utf8(std::string_view bytes, std::size_t room, Replace replace) {
  if (is_valid_utf8(bytes)) {
    return std::string(bytes);
  }
  std::string out;
  out.reserve(bytes.size() + room);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const Utf8Step step = decode_utf8_step(bytes, pos);
    if (step.valid) {
      out.append(bytes.substr(pos, step.length));
    } else {
      replace(out, bytes.substr(pos, step.length));
    }
    pos += step.length;
  }
  return out;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  return replace_invalid_utf8(bytes, 8, [](std::string& out, std::string_view) {
    append_utf8(out, kReplacementCharacter);
  });
}

std::string escape_invalid_utf8(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  return replace_invalid_utf8(bytes, 16, [](std::string& out, std::string_view sequence) {
    for (char c : sequence) {
      const auto b = static_cast<std::uint8_t>(c);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xf];
    }
  });
}

void append_utf8(std::string& out, char32_t scalar) {
  if ((scalar >= 0xD800 && scalar <= 0xDFFF) || scalar > 0x10FFFF) {
    scalar = kReplacementCharacter;
  }
  if (scalar < 0x80) {
    out.push_back(static_cast<char>(scalar));
  } else if (scalar < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else if (scalar < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  }
}

std::string escape_control_characters(std::string_view text, WhiteSpaceControls white_space) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool kept_white_space =
        white_space == WhiteSpaceControls::kKeep && (c == '\t' || c == '\n' || c == '\r');
    if ((c < 0x20 || c == 0x7f) && !kept_white_space) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else if (c == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // U+0080 to U+009F, which some terminals take as escapes of their own.
      const auto d = static_cast<unsigned char>(text[++i]);
      out += "\\u00";
      out += kHex[d >> 4];
      out += kHex[d & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool may_hold_control_characters(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || u == 0xc2) {
      return true;
    }
  }
  return false;
}

std::string escape_for_log_line(std::string_view text) {
  std::string out = escape_control_characters(text);
  // A name stands anywhere in a line, so each marker is broken wherever it is; a leading "::"
  // counts after spaces only, since a tab is already written "\x09".
  const std::size_t first = out.find_first_not_of(' ');
  if (first != std::string::npos && std::string_view(out).substr(first).starts_with("::")) {
    out.replace(first + 1, 1, "\\x3a");
  }
  for (std::size_t at = out.find("##"); at != std::string::npos; at = out.find("##", at + 1)) {
    std::string_view rest = std::string_view(out).substr(at + 2);
    if (rest.starts_with("[")) {
      out.replace(at + 2, 1, "\\x5b");
    } else if (rest.starts_with("vso[")) {
      out.replace(at + 5, 1, "\\x5b");
    }
  }
  return out;
}

}  // namespace aw::base
