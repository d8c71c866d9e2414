// Texts that their copies share, for texts that many records repeat (a file path, the name of
// the type that declares a member): an optional one and one that is always there.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "model/block_table.h"

namespace aw::model {

namespace shared_text_internal {

// A text's block: this header, then `size` characters and a NUL. A fixed word's count holds
// kFixed alone and is only ever read.
struct Held {
  std::atomic<std::uint32_t> holders;
  std::uint32_t size;

  const char* chars() const noexcept { return reinterpret_cast<const char*>(this + 1); }
  std::string_view view() const noexcept { return std::string_view(chars(), size); }
};

// Each text has a number, its handle, by which the records that share it hold it: four bytes
// rather than a pointer's eight, in records that hold many texts. The handles are those of the
// process's table of blocks, read without a lock. 0 is no text.
using Handle = block_table::Handle;

inline Held* held_at(Handle handle) noexcept {
  return static_cast<Held*>(block_table::block_at(handle));
}

// Whether the `n` bytes at `a` and at `b` are equal. Short runs, as names mostly are, are read
// as two words that overlap rather than through memcmp.
inline bool same_bytes(const char* a, const char* b, std::size_t n) noexcept {
  const auto same = [&](auto word, std::size_t at) {
    decltype(word) x;
    decltype(word) y;
    std::memcpy(&x, a + at, sizeof x);
    std::memcpy(&y, b + at, sizeof y);
    return x == y;
  };
  if (n > 16) {
    return std::memcmp(a, b, n) == 0;
  }
  if (n >= 8) {
    return same(std::uint64_t{}, 0) && same(std::uint64_t{}, n - 8);
  }
  if (n >= 4) {
    return same(std::uint32_t{}, 0) && same(std::uint32_t{}, n - 4);
  }
  // Up to three bytes: the first, the middle and the last are all of them.
  return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

}  // namespace shared_text_internal

// Reads like std::optional<std::string>: absent, or a text that never changes once made. A copy
// shares the text (a four-byte handle in the record, a count of holders beside the text), so a path
// repeated by every element of a file is held once. Texts are interned: a text made from
// characters equal to a text that some record holds, wherever and on whatever thread it was
// made, is that same text, so a type name that a thousand dependencies name is held once (but
// for the unlisted texts, which only their copies share). The process's one table of texts
// frees a text with its last holder. Copies may be made and dropped on any threads at once;
// == compares the texts.
//
// The few words that name an element's kind, visibility and dependency kind ("method",
// "public", "signature", ...) are fixed: held for the whole process and never counted, so
// threads that copy them all the time never write to one shared count.
//
// A text is one block on the heap: its count of holders and its length, then its characters and
// a NUL. It is read as a std::string_view, whose characters are followed by that NUL.
class SharedText {
 public:
  using value_type = std::string;

  SharedText() = default;
  SharedText(std::nullopt_t) {}                                 // NOLINT: reads like an optional
  SharedText(std::string_view text) : handle_(make(text)) {}    // NOLINT
  SharedText(const std::string& text) : handle_(make(text)) {}  // NOLINT
  SharedText(const char* text) : handle_(make(text)) {}         // NOLINT
  SharedText(const std::optional<std::string>& text)            // NOLINT
      : handle_(text ? make(*text) : 0) {}
  // The text of `text`, for a caller that has hashed it already to look it up in a table of its
  // own: `hash` is std::hash<std::string_view>()(text). The process's table is searched without
  // first looking among the texts this thread made last, which that caller's table holds.
  static SharedText with_hash(std::string_view text, std::size_t hash) {
    SharedText out;
    out.handle_ = make_hashed(text, hash);
    return out;
  }
  // A text of its own, made without a look-up in the process's table and never found there, for
  // a text that its caller knows to be new and whose copies are all that should share it (a
  // type's full name, which its members and the names resolved to the type copy). An equal
  // text made from characters is another text; == still compares them equal.
  static SharedText unlisted(std::string_view text) {
    SharedText out;
    out.handle_ = make_unlisted(text);
    return out;
  }
  SharedText(const SharedText& other) noexcept : handle_(other.handle_) { hold(handle_); }
  SharedText(SharedText&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
  SharedText& operator=(const SharedText& other) noexcept {
    hold(other.handle_);
    drop(handle_);
    handle_ = other.handle_;
    return *this;
  }
  SharedText& operator=(SharedText&& other) noexcept {
    if (this != &other) {
      drop(handle_);
      handle_ = other.handle_;
      other.handle_ = 0;
    }
    return *this;
  }
  SharedText& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  ~SharedText() { drop(handle_); }

  bool has_value() const { return handle_ != 0; }
  explicit operator bool() const { return handle_ != 0; }
  // Asks the processor to fetch the count of holders of the text whose characters `chars` views
  // (as operator* gave it, and still held), ahead of a copy or drop of it.
  static void prefetch_count(std::string_view chars) noexcept {
    __builtin_prefetch(chars.data() - sizeof(Held), 1);
  }
  // The text whose characters begin at `chars` (as operator* gave them, and still held), read
  // from its block without its handle.
  static std::string_view text_at(const char* chars) noexcept {
    return reinterpret_cast<const shared_text_internal::Held*>(chars - sizeof(Held))->view();
  }
  // Whether the text whose characters begin at `chars` (as for text_at) is `text`.
  static bool is_text_at(const char* chars, std::string_view text) noexcept {
    const std::string_view held = text_at(chars);
    return held.size() == text.size() &&
           shared_text_internal::same_bytes(held.data(), text.data(), text.size());
  }
  // The text, which must be present; its characters are followed by a NUL.
  std::string_view operator*() const { return held()->view(); }
  std::string_view value() const { return held()->view(); }
  std::string value_or(std::string_view fallback) const {
    return std::string(handle_ != 0 ? held()->view() : fallback);
  }
  void reset() noexcept {
    drop(handle_);
    handle_ = 0;
  }
  // The text as an optional of its own.
  std::optional<std::string> to_optional() const {
    return handle_ != 0 ? std::optional<std::string>(held()->view()) : std::nullopt;
  }
  // Whether the two hold one and the same text, or are both absent: then their texts are equal,
  // found without reading either.
  bool is_same_text(const SharedText& other) const { return handle_ == other.handle_; }
  // Whether the text is one of the fixed words, held once for the whole process.
  bool is_fixed() const { return handle_ != 0 && fixed(held()); }
  // How many records hold the text: 0 when absent or a fixed word, which are not counted.
  std::size_t use_count() const {
    return handle_ == 0 || fixed(held())
               ? 0
               : held()->holders.load(std::memory_order_relaxed) & ~kUnlisted;
  }

  friend bool operator==(const SharedText& a, const SharedText& b) {
    if (a.handle_ == b.handle_) {
      return true;
    }
    return a.handle_ != 0 && b.handle_ != 0 && a.held()->view() == b.held()->view();
  }
  // Ordered as std::optional<std::string>: absent first, then by text.
  friend std::strong_ordering operator<=>(const SharedText& a, const SharedText& b) {
    if (a.handle_ == b.handle_) {
      return std::strong_ordering::equal;
    }
    if (a.handle_ == 0 || b.handle_ == 0) {
      return a.handle_ == 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.held()->view().compare(b.held()->view()) <=> 0;
  }
  friend bool operator==(const SharedText& a, std::nullopt_t) { return a.handle_ == 0; }
  friend bool operator==(const SharedText& a, std::string_view b) {
    return a.handle_ != 0 && a.held()->view() == b;
  }
  friend bool operator==(const SharedText& a, const std::string& b) {
    return a == std::string_view(b);
  }
  friend bool operator==(const SharedText& a, const char* b) { return a == std::string_view(b); }
  friend bool operator==(const SharedText& a, const std::optional<std::string>& b) {
    return b ? a == std::string_view(*b) : a.handle_ == 0;
  }

 private:
  using Held = shared_text_internal::Held;
  using Handle = shared_text_internal::Handle;
  static constexpr std::uint32_t kFixed = std::uint32_t{1} << 31;
  // Beside the count of an unlisted text, which no count of holders reaches.
  static constexpr std::uint32_t kUnlisted = std::uint32_t{1} << 30;
  static bool fixed(const Held* held) noexcept {
    return held->holders.load(std::memory_order_relaxed) == kFixed;
  }
  const Held* held() const noexcept { return shared_text_internal::held_at(handle_); }
  class Table;
  static Handle make(std::string_view text);
  static Handle make_hashed(std::string_view text, std::size_t hash);
  static Handle make_unlisted(std::string_view text);
  static void hold(Handle handle) noexcept {
    if (handle != 0) {
      Held* held = shared_text_internal::held_at(handle);
      if (!fixed(held)) {
        held->holders.fetch_add(1, std::memory_order_relaxed);
      }
    }
  }
  // Moved-from and absent texts are the common case of a drop: they take no call.
  static void drop(Handle handle) noexcept {
    if (handle != 0) {
      drop_held(handle);
    }
  }
  static void drop_held(Handle handle) noexcept;

  Handle handle_ = 0;
};

static_assert(sizeof(SharedText) == 4);

// Reads like a std::string that never changes: a text that is always there, empty unless set.
// A copy shares the text, as SharedText's copies do; an empty text holds nothing on the heap.
// Compares as its text, also with std::string, std::string_view and C strings.
class SharedString {
 public:
  SharedString() = default;
  SharedString(std::string_view text) : text_(shared(text)) {}    // NOLINT: reads like a string
  SharedString(const std::string& text) : text_(shared(text)) {}  // NOLINT
  SharedString(const char* text) : text_(shared(text)) {}         // NOLINT
  // The text of `text`, shared with it; an absent text reads as empty.
  explicit SharedString(SharedText text) : text_(std::move(text)) {}

  std::string_view str() const { return text_ ? *text_ : std::string_view(); }
  operator std::string_view() const { return str(); }  // NOLINT: reads like a string
  // The characters, followed by a NUL.
  const char* c_str() const { return text_ ? (*text_).data() : ""; }
  const char* data() const { return c_str(); }
  std::string_view view() const { return str(); }
  std::string_view substr(std::size_t at, std::size_t count = std::string_view::npos) const {
    return view().substr(at, count);
  }
  std::size_t find(std::string_view text, std::size_t at = 0) const {
    return view().find(text, at);
  }
  std::size_t find(char c, std::size_t at = 0) const { return view().find(c, at); }
  std::size_t rfind(std::string_view text, std::size_t at = std::string_view::npos) const {
    return view().rfind(text, at);
  }
  std::size_t rfind(char c, std::size_t at = std::string_view::npos) const {
    return view().rfind(c, at);
  }
  int compare(std::string_view text) const { return view().compare(text); }
  bool starts_with(std::string_view text) const { return view().starts_with(text); }
  bool ends_with(std::string_view text) const { return view().ends_with(text); }
  std::string_view::const_iterator begin() const { return str().begin(); }
  std::string_view::const_iterator end() const { return str().end(); }
  char operator[](std::size_t i) const { return str()[i]; }
  std::size_t size() const { return str().size(); }
  bool empty() const { return str().empty(); }
  void clear() noexcept { text_.reset(); }
  // The text as the optional shared text it is held in (absent when empty).
  const SharedText& shared_text() const { return text_; }

  friend std::ostream& operator<<(std::ostream& out, const SharedString& s) {
    return out << s.str();
  }
  friend bool operator==(const SharedString& a, const SharedString& b) {
    return a.text_ == b.text_ || a.str() == b.str();
  }
  friend bool operator==(const SharedString& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const SharedString& a, const std::string& b) {
    return a.str() == std::string_view(b);
  }
  friend bool operator==(const SharedString& a, const char* b) {
    return a.str() == std::string_view(b);
  }
  // Copies of one text, as the members of one type hold its name, are equal unread.
  friend std::strong_ordering operator<=>(const SharedString& a, const SharedString& b) {
    if (a.text_.is_same_text(b.text_)) {
      return std::strong_ordering::equal;
    }
    return a.str() <=> b.str();
  }
  friend std::strong_ordering operator<=>(const SharedString& a, std::string_view b) {
    return a.str() <=> b;
  }
  friend std::strong_ordering operator<=>(const SharedString& a, const std::string& b) {
    return a.str() <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const SharedString& a, const char* b) {
    return a.str() <=> std::string_view(b);
  }
  // Joined texts are texts of their own.
  friend std::string operator+(const SharedString& a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size());
    out += a.str();
    out += b;
    return out;
  }
  friend std::string operator+(const SharedString& a, const std::string& b) {
    return a + std::string_view(b);
  }
  friend std::string operator+(const SharedString& a, const char* b) {
    return a + std::string_view(b);
  }
  friend std::string operator+(const SharedString& a, char b) {
    return a + std::string_view(&b, 1);
  }
  friend std::string operator+(std::string_view a, const SharedString& b) {
    std::string out;
    out.reserve(a.size() + b.size());
    out += a;
    out += b.str();
    return out;
  }
  friend std::string operator+(const std::string& a, const SharedString& b) {
    return std::string_view(a) + b;
  }
  friend std::string operator+(const char* a, const SharedString& b) {
    return std::string_view(a) + b;
  }

 private:
  static SharedText shared(std::string_view text) {
    return text.empty() ? SharedText() : SharedText(text);
  }

  SharedText text_;
};

// The few words that name an element's kind, visibility and dependency kind, by number: the
// word's number, from 1, or 0 for a text that is not one of them; the word of a number (empty
// for 0 or a number past the last).
std::uint8_t fixed_word_number(std::string_view text) noexcept;
std::string_view fixed_word(std::uint8_t number) noexcept;

// A text in two parts, a head and a tail, with a separator between them when it is not NUL, as a
// record that holds a text after a shared one gives it (a member's full name is its type's
// name, which the type's members share, then "." and the member's name, which the members of
// that name in every type share). Compares as the text the parts join.
struct JoinedView {
  std::string_view head;
  std::string_view tail;
  char separator = '\0';

  std::size_t size() const { return head.size() + (separator != '\0' ? 1 : 0) + tail.size(); }
  bool empty() const { return size() == 0; }
  // Whether the text is the tail alone.
  bool whole() const { return head.empty() && separator == '\0'; }
  std::string str() const {
    std::string out;
    out.reserve(size());
    append_to(out);
    return out;
  }
  void append_to(std::string& out) const {
    out += head;
    if (separator != '\0') {
      out += separator;
    }
    out += tail;
  }
  // The joined text, in `buffer` when it has more than one part.
  std::string_view joined(std::string& buffer) const {
    if (whole()) {
      return tail;
    }
    buffer.clear();
    append_to(buffer);
    return buffer;
  }
  friend std::strong_ordering operator<=>(const JoinedView& a, const JoinedView& b) {
    return compare(a, b);
  }
  friend bool operator==(const JoinedView& a, const JoinedView& b) {
    return a.size() == b.size() && compare(a, b) == 0;
  }
  friend std::strong_ordering operator<=>(const JoinedView& a, std::string_view b) {
    return compare(a, JoinedView{{}, b});
  }
  friend bool operator==(const JoinedView& a, std::string_view b) {
    return a.size() == b.size() && compare(a, JoinedView{{}, b}) == 0;
  }

 private:
  static std::strong_ordering compare(const JoinedView& a, const JoinedView& b);
};

}  // namespace aw::model
