// An optional value kept on the heap, for record fields that are seldom set.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace aw::model {

// Reads like std::optional<T> but takes one pointer in its record, and room on the heap only
// while it holds a value. Copies copy the value; == compares values (absent equals absent).
template <class T>
class Box {
  // What a value may be made from, as for std::optional<T>.
  template <class U>
  static constexpr bool kTakes =
      !std::is_same_v<std::remove_cvref_t<U>, Box> &&
      !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
      !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> && std::is_constructible_v<T, U&&>;

 public:
  using value_type = T;

  Box() = default;
  Box(std::nullopt_t) {}  // NOLINT(google-explicit-constructor): reads like an optional
  template <class U = T>
  requires kTakes<U> Box(U&& value)
      : value_(std::make_unique<T>(std::forward<U>(value))) {}  // NOLINT
  Box(const std::optional<T>& value)                            // NOLINT
      : value_(value ? std::make_unique<T>(*value) : nullptr) {}
  Box(const Box& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) {
      if (other.value_ && value_) {
        *value_ = *other.value_;
      } else {
        value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
      }
    }
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  Box& operator=(std::nullopt_t) {
    value_.reset();
    return *this;
  }
  template <class U = T>
  requires kTakes<U> Box& operator=(U&& value) {
    emplace(std::forward<U>(value));
    return *this;
  }
  Box& operator=(const std::optional<T>& value) {
    if (value) {
      emplace(*value);
    } else {
      value_.reset();
    }
    return *this;
  }
  ~Box() = default;

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return value_ != nullptr; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }
  const T& value() const { return *value_; }
  template <class U>
  T value_or(U&& fallback) const {
    return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    if (value_) {
      *value_ = T(std::forward<Args>(args)...);
    } else {
      value_ = std::make_unique<T>(std::forward<Args>(args)...);
    }
    return *value_;
  }
  void reset() { value_.reset(); }
  // The value as an optional of its own.
  std::optional<T> to_optional() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

  friend bool operator==(const Box& a, const Box& b) {
    return a.value_ == nullptr || b.value_ == nullptr ? a.value_ == b.value_
                                                      : *a.value_ == *b.value_;
  }
  friend bool operator==(const Box& a, std::nullopt_t) { return a.value_ == nullptr; }
  friend bool operator==(const Box& a, const T& b) { return a.value_ != nullptr && *a.value_ == b; }
  // Against anything the value compares with (a string literal for a boxed string, say).
  template <class U>
  requires(!std::is_same_v<U, Box> && !std::is_same_v<U, std::nullopt_t> &&
           !std::is_same_v<U, std::optional<T>> && !std::is_same_v<U, T> &&
           requires(const T& t, const U& u) { t == u; }) friend bool
  operator==(const Box& a, const U& b) {
    return a.value_ != nullptr && *a.value_ == b;
  }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace aw::model
