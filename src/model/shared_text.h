// An optional text that its copies share, for texts that many records repeat (a file path).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace aw::model {

// Reads like std::optional<std::string>: absent, or a text that never changes once made. A copy
// shares the text (one pointer in the record, a count of holders beside the text), so a path
// repeated by every element of a file is held once. Copies may be made and dropped on any
// threads at once; == compares the texts.
class SharedText {
 public:
  using value_type = std::string;

  SharedText() = default;
  SharedText(std::nullopt_t) {}                               // NOLINT: reads like an optional
  SharedText(std::string_view text) : held_(make(text)) {}    // NOLINT
  SharedText(const std::string& text) : held_(make(text)) {}  // NOLINT
  SharedText(const char* text) : held_(make(text)) {}         // NOLINT
  SharedText(const std::optional<std::string>& text)          // NOLINT
      : held_(text ? make(*text) : nullptr) {}
  SharedText(const SharedText& other) noexcept : held_(other.held_) { hold(held_); }
  SharedText(SharedText&& other) noexcept : held_(other.held_) { other.held_ = nullptr; }
  SharedText& operator=(const SharedText& other) noexcept {
    hold(other.held_);
    drop(held_);
    held_ = other.held_;
    return *this;
  }
  SharedText& operator=(SharedText&& other) noexcept {
    if (this != &other) {
      drop(held_);
      held_ = other.held_;
      other.held_ = nullptr;
    }
    return *this;
  }
  SharedText& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  ~SharedText() { drop(held_); }

  bool has_value() const { return held_ != nullptr; }
  explicit operator bool() const { return held_ != nullptr; }
  const std::string& operator*() const { return held_->text; }
  const std::string* operator->() const { return &held_->text; }
  const std::string& value() const { return held_->text; }
  std::string value_or(std::string_view fallback) const {
    return held_ != nullptr ? held_->text : std::string(fallback);
  }
  void reset() noexcept {
    drop(held_);
    held_ = nullptr;
  }
  // The text as an optional of its own.
  std::optional<std::string> to_optional() const {
    return held_ != nullptr ? std::optional<std::string>(held_->text) : std::nullopt;
  }

  friend bool operator==(const SharedText& a, const SharedText& b) {
    if (a.held_ == b.held_) {
      return true;
    }
    return a.held_ != nullptr && b.held_ != nullptr && a.held_->text == b.held_->text;
  }
  friend bool operator==(const SharedText& a, std::nullopt_t) { return a.held_ == nullptr; }
  friend bool operator==(const SharedText& a, std::string_view b) {
    return a.held_ != nullptr && a.held_->text == b;
  }
  friend bool operator==(const SharedText& a, const std::string& b) {
    return a == std::string_view(b);
  }
  friend bool operator==(const SharedText& a, const char* b) { return a == std::string_view(b); }
  friend bool operator==(const SharedText& a, const std::optional<std::string>& b) {
    return b ? a == std::string_view(*b) : a.held_ == nullptr;
  }

 private:
  struct Held {
    std::atomic<std::size_t> holders;
    std::string text;
  };
  static Held* make(std::string_view text);
  static void hold(Held* held) noexcept {
    if (held != nullptr) {
      held->holders.fetch_add(1, std::memory_order_relaxed);
    }
  }
  static void drop(Held* held) noexcept;

  Held* held_ = nullptr;
};

}  // namespace aw::model
