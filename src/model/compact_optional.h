// Optional values of the code layer's records held small: a flag in one byte, a line or column
// in five bytes aligned to one.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>

namespace aw::model {

// Reads like std::optional<bool> (absent, false or true) in one byte, where the optional takes
// two. Converts to and from std::optional<bool>; == and <=> as std::optional<bool>'s. Convert by
// copy (`std::optional<bool> b = flag;`): `std::optional<bool>(flag)` takes the explicit bool,
// which says whether the flag is present.
class OptionalFlag {
 public:
  using value_type = bool;

  constexpr OptionalFlag() = default;
  constexpr OptionalFlag(std::nullopt_t) {}  // NOLINT: reads like an optional
  constexpr OptionalFlag(bool value) : state_(value ? kTrue : kFalse) {}  // NOLINT
  constexpr OptionalFlag(const std::optional<bool>& value)                // NOLINT
      : state_(value ? (*value ? kTrue : kFalse) : kAbsent) {}
  constexpr OptionalFlag& operator=(std::nullopt_t) {
    state_ = kAbsent;
    return *this;
  }
  constexpr OptionalFlag& operator=(bool value) {
    state_ = value ? kTrue : kFalse;
    return *this;
  }
  constexpr OptionalFlag& operator=(const std::optional<bool>& value) {
    *this = OptionalFlag(value);
    return *this;
  }

  constexpr bool has_value() const { return state_ != kAbsent; }
  constexpr explicit operator bool() const { return state_ != kAbsent; }
  // Only when present, as with the optional.
  constexpr bool operator*() const { return state_ == kTrue; }
  constexpr bool value() const { return state_ == kTrue; }
  constexpr bool value_or(bool fallback) const {
    return state_ == kAbsent ? fallback : state_ == kTrue;
  }
  constexpr void reset() { state_ = kAbsent; }
  constexpr operator std::optional<bool>() const {  // NOLINT: reads like an optional
    return state_ == kAbsent ? std::nullopt : std::optional<bool>(state_ == kTrue);
  }

  friend constexpr bool operator==(OptionalFlag a, OptionalFlag b) { return a.state_ == b.state_; }
  friend constexpr bool operator==(OptionalFlag a, bool b) { return a == OptionalFlag(b); }
  friend constexpr bool operator==(OptionalFlag a, std::nullopt_t) { return !a.has_value(); }
  friend constexpr bool operator==(OptionalFlag a, const std::optional<bool>& b) {
    return a == OptionalFlag(b);
  }
  // Absent first, then false, then true.
  friend constexpr std::strong_ordering operator<=>(OptionalFlag a, OptionalFlag b) {
    return a.state_ <=> b.state_;
  }

 private:
  static constexpr std::uint8_t kAbsent = 0;
  static constexpr std::uint8_t kFalse = 1;
  static constexpr std::uint8_t kTrue = 2;
  std::uint8_t state_ = kAbsent;
};

// Reads like std::optional<std::uint32_t> in five bytes aligned to one, where the optional takes
// eight aligned to four: a record can put one-byte fields right after it. Converts to and from
// std::optional<std::uint32_t>; == and <=> as the optional's.
class OptionalPosition {
 public:
  using value_type = std::uint32_t;

  constexpr OptionalPosition() = default;
  constexpr OptionalPosition(std::nullopt_t) {}                    // NOLINT: reads like an optional
  constexpr OptionalPosition(std::uint32_t value) { set(value); }  // NOLINT
  constexpr OptionalPosition(const std::optional<std::uint32_t>& value) {  // NOLINT
    if (value) {
      set(*value);
    }
  }
  constexpr OptionalPosition& operator=(std::nullopt_t) {
    reset();
    return *this;
  }
  constexpr OptionalPosition& operator=(std::uint32_t value) {
    set(value);
    return *this;
  }
  constexpr OptionalPosition& operator=(const std::optional<std::uint32_t>& value) {
    *this = OptionalPosition(value);
    return *this;
  }

  constexpr bool has_value() const { return present_ != 0; }
  constexpr explicit operator bool() const { return present_ != 0; }
  // Only when present, as with the optional.
  constexpr std::uint32_t operator*() const { return get(); }
  constexpr std::uint32_t value() const { return get(); }
  constexpr std::uint32_t value_or(std::uint32_t fallback) const {
    return present_ != 0 ? get() : fallback;
  }
  constexpr void reset() { *this = OptionalPosition(); }
  constexpr operator std::optional<std::uint32_t>() const {  // NOLINT: reads like an optional
    return present_ != 0 ? std::optional<std::uint32_t>(get()) : std::nullopt;
  }

  friend constexpr bool operator==(OptionalPosition a, OptionalPosition b) {
    return a.present_ == b.present_ && (a.present_ == 0 || a.get() == b.get());
  }
  friend constexpr bool operator==(OptionalPosition a, std::uint32_t b) {
    return a.present_ != 0 && a.get() == b;
  }
  friend constexpr bool operator==(OptionalPosition a, std::nullopt_t) { return a.present_ == 0; }
  friend constexpr bool operator==(OptionalPosition a, const std::optional<std::uint32_t>& b) {
    return a == OptionalPosition(b);
  }
  // Absent first, then by number.
  friend constexpr std::strong_ordering operator<=>(OptionalPosition a, OptionalPosition b) {
    if (a.present_ != b.present_) {
      return a.present_ != 0 ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    return a.present_ == 0 ? std::strong_ordering::equal : a.get() <=> b.get();
  }

 private:
  constexpr void set(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      bytes_[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    present_ = 1;
  }
  constexpr std::uint32_t get() const {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      value |= static_cast<std::uint32_t>(bytes_[i]) << (8 * i);
    }
    return value;
  }

  std::uint8_t bytes_[4] = {0, 0, 0, 0};
  std::uint8_t present_ = 0;
};

static_assert(sizeof(OptionalFlag) == 1 && sizeof(OptionalPosition) == 5 &&
              alignof(OptionalPosition) == 1);

}  // namespace aw::model
