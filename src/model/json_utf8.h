// UTF-8 checks shared by the JSON reader and writers; header-only so the hot loops inline them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace aw::model::json_internal {

// Length of the well-formed UTF-8 sequence that starts at p (p < end, *p >= 0x80), or 0 when
// the bytes there are not one (overlong forms, surrogates and values above U+10FFFF included).
inline std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  std::size_t avail = static_cast<std::size_t>(end - p);
  auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) {
    return avail >= 2 && cont(p[1]) ? 2 : 0;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (avail < 3 || !cont(p[1]) || !cont(p[2])) {
      return 0;
    }
    if (c == 0xE0 && p[1] < 0xA0) {
      return 0;
    }
    if (c == 0xED && p[1] >= 0xA0) {
      return 0;
    }
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (avail < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) {
      return 0;
    }
    if (c == 0xF0 && p[1] < 0x90) {
      return 0;
    }
    if (c == 0xF4 && p[1] >= 0x90) {
      return 0;
    }
    return 4;
  }
  return 0;
}

inline bool is_valid_utf8(const char* data, std::size_t size) {
  auto* p = reinterpret_cast<const unsigned char*>(data);
  auto* end = p + size;
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    std::size_t n = utf8_sequence_length(p, end);
    if (n == 0) {
      return false;
    }
    p += n;
  }
  return true;
}

}  // namespace aw::model::json_internal
