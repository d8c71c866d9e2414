// An optional value kept on the heap, for record fields that are seldom set.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "model/block_table.h"

namespace aw::model {

// Reads like std::optional<T> but takes four bytes in its record (the handle of its value in
// the process's table of blocks), and room on the heap only while it holds a value. Copies copy
// the value; == compares values (absent equals absent).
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
  requires kTakes<U> Box(U&& value)  // NOLINT
      : handle_(hold(std::make_unique<T>(std::forward<U>(value)))) {}
  Box(const std::optional<T>& value)  // NOLINT
      : handle_(value ? hold(std::make_unique<T>(*value)) : 0) {}
  Box(const Box& other) : handle_(other ? hold(std::make_unique<T>(*other)) : 0) {}
  Box(Box&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
  Box& operator=(const Box& other) {
    if (this != &other) {
      if (other && *this) {
        **this = *other;
      } else if (other) {
        handle_ = hold(std::make_unique<T>(*other));
      } else {
        reset();
      }
    }
    return *this;
  }
  Box& operator=(Box&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
  }
  Box& operator=(std::nullopt_t) {
    reset();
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
      reset();
    }
    return *this;
  }
  ~Box() { reset(); }

  bool has_value() const { return handle_ != 0; }
  explicit operator bool() const { return handle_ != 0; }
  T& operator*() { return *get(); }
  const T& operator*() const { return *get(); }
  T* operator->() { return get(); }
  const T* operator->() const { return get(); }
  const T& value() const { return *get(); }
  template <class U>
  T value_or(U&& fallback) const {
    return handle_ != 0 ? *get() : static_cast<T>(std::forward<U>(fallback));
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    if (handle_ == 0) {
      handle_ = hold(std::make_unique<T>(std::forward<Args>(args)...));
      return *get();
    }
    T& value = *static_cast<T*>(block_table::block_at(handle_));
    value = T(std::forward<Args>(args)...);
    return value;
  }
  void reset() noexcept {
    if (handle_ != 0) {
      T* value = get();
      block_table::give_back(std::exchange(handle_, 0));
      delete value;
    }
  }
  // The value as an optional of its own.
  std::optional<T> to_optional() const {
    return handle_ != 0 ? std::optional<T>(*get()) : std::nullopt;
  }

  friend bool operator==(const Box& a, const Box& b) {
    return a.handle_ == 0 || b.handle_ == 0 ? a.handle_ == b.handle_ : *a == *b;
  }
  friend bool operator==(const Box& a, std::nullopt_t) { return a.handle_ == 0; }
  friend bool operator==(const Box& a, const T& b) { return a.handle_ != 0 && *a == b; }
  // Against anything the value compares with (a string literal for a boxed string, say).
  template <class U>
  requires(!std::is_same_v<U, Box> && !std::is_same_v<U, std::nullopt_t> &&
           !std::is_same_v<U, std::optional<T>> && !std::is_same_v<U, T> &&
           requires(const T& t, const U& u) { t == u; }) friend bool
  operator==(const Box& a, const U& b) {
    return a.handle_ != 0 && *a == b;
  }

 private:
  // The value, or null when there is none.
  T* get() const noexcept {
    return handle_ == 0 ? nullptr : static_cast<T*>(block_table::block_at(handle_));
  }
  // A handle for `value`, which the box then owns.
  static block_table::Handle hold(std::unique_ptr<T> value) {
    const block_table::Handle handle = block_table::take(value.get());
    value.release();
    return handle;
  }

  block_table::Handle handle_ = 0;
};

}  // namespace aw::model
