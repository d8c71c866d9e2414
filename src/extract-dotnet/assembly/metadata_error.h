// The one error of the assembly and PDB reader, the result type that carries it, and the checked
// little-endian loads every reader uses.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/result.h"

namespace aw::dotnet {

using Bytes = std::span<const std::uint8_t>;

// A structural fault: a fixed label naming the structure and an offset (a byte offset within the
// file, stream, heap or blob the label names; a 1-based row for the nesting guards).
struct MetadataError {
  std::string_view label;  // always a static text
  std::uint64_t offset = 0;

  // "malformed {label} at offset 0x{offset}".
  std::string text() const;
  friend bool operator==(const MetadataError& a, const MetadataError& b) {
    return a.label == b.label && a.offset == b.offset;
  }
};

inline MetadataError fault(std::string_view label, std::uint64_t offset) { return {label, offset}; }

// A value or a MetadataError.
template <class T>
class [[nodiscard]] Md {
 public:
  Md(const T& v) : state_(std::in_place_index<0>, v) {}  // NOLINT(implicit)
  Md(T&& v) : state_(std::in_place_index<0>, std::move(v)) {}  // NOLINT(implicit)
  Md(MetadataError e) : state_(std::in_place_index<1>, e) {}  // NOLINT(implicit)
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Md> &&
                                              !std::is_same_v<std::decay_t<U>, MetadataError> &&
                                              !std::is_same_v<std::decay_t<U>, T>>>
  Md(U&& v) : state_(std::in_place_index<0>, std::forward<U>(v)) {}  // NOLINT(implicit)

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const MetadataError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, MetadataError> state_;
};

template <>
class [[nodiscard]] Md<void> {
 public:
  Md() = default;
  Md(MetadataError e) : error_(e), failed_(true) {}  // NOLINT(implicit)
  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  const MetadataError& error() const { return error_; }

 private:
  MetadataError error_;
  bool failed_ = false;
};

inline Md<void> md_ok() { return {}; }

// True when `length` bytes at `offset` lie inside a range of `size` bytes (64-bit, no overflow).
inline bool fits(std::uint64_t size, std::uint64_t offset, std::uint64_t length) {
  return offset <= size && length <= size - offset;
}

inline std::uint16_t load_u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t load_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t load_u64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(load_u32(p)) | (static_cast<std::uint64_t>(load_u32(p + 4)) << 32);
}

// Checked loads: false when the bytes do not fit.
inline bool read_u8(Bytes b, std::uint64_t off, std::uint8_t& out) {
  if (!fits(b.size(), off, 1)) {
    return false;
  }
  out = b[off];
  return true;
}
inline bool read_u16(Bytes b, std::uint64_t off, std::uint16_t& out) {
  if (!fits(b.size(), off, 2)) {
    return false;
  }
  out = load_u16(b.data() + off);
  return true;
}
inline bool read_u32(Bytes b, std::uint64_t off, std::uint32_t& out) {
  if (!fits(b.size(), off, 4)) {
    return false;
  }
  out = load_u32(b.data() + off);
  return true;
}

}  // namespace aw::dotnet

#define AW_MD_TRY_1(expr)                          \
  do {                                             \
    auto&& aw_md_result_ = (expr);                 \
    if (!aw_md_result_.has_value()) {              \
      return aw_md_result_.error();                \
    }                                              \
  } while (false)
#define AW_MD_TRY_2(decl, expr) AW_MD_TRY_IMPL(decl, expr, AW_CONCAT(aw_md_tmp_, __LINE__))
#define AW_MD_TRY_IMPL(decl, expr, tmp) \
  auto tmp = (expr);                    \
  if (!tmp.has_value()) {               \
    return tmp.error();                 \
  }                                     \
  decl = std::move(tmp).value()
#define AW_MD_TRY_PICK(_1, _2, name, ...) name
// AW_MD_TRY(expr) or AW_MD_TRY(decl, expr): passes a MetadataError up.
#define AW_MD_TRY(...) AW_MD_TRY_PICK(__VA_ARGS__, AW_MD_TRY_2, AW_MD_TRY_1, unused)(__VA_ARGS__)
