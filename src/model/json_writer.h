// JSON text writers: compact (no white space) and pretty (two-space indentation), appending to a
// byte buffer in one pass, or handing the text to a sink in pieces as it is made.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/result.h"
#include "model/json_value.h"

namespace aw::model {

enum class JsonStyle : std::uint8_t { kCompact, kPretty };

// Message of a text that cannot be written because it is not valid UTF-8.
inline constexpr std::string_view kInvalidUtf8Text = "string contains invalid UTF-8 characters";

namespace json_writer_internal {
// A comma, a line break and room for 64 levels of indentation, copied in steps of kStep bytes.
inline constexpr std::size_t kMaxIndent = 128;
inline constexpr std::size_t kStep = 16;
struct BreakText {
  char text[2 + kMaxIndent + kStep];
  constexpr BreakText() : text() {
    text[0] = ',';
    text[1] = '\n';
    for (std::size_t i = 2; i < sizeof text; ++i) {
      text[i] = ' ';
    }
  }
};
inline constexpr BreakText kBreak;

// Copies the n bytes of the break text from `from` in fixed steps, which are cheaper than a copy
// of a size known only at run time; writes up to kStep - 1 bytes past p + n.
inline void put_break(char* p, const char* from, std::size_t n) {
  for (std::size_t i = 0; i < n; i += kStep) {
    std::memcpy(p + i, from + i, kStep);
  }
}

// The longest break that put_short_break writes, and how many bytes it always writes.
inline constexpr std::size_t kShortBreak = 2 * kStep;
// The break of at most kShortBreak bytes from `from`, in two fixed steps: writes kShortBreak
// bytes at p, whatever the break's length.
[[gnu::always_inline]] inline void put_short_break(char* p, const char* from) {
  std::memcpy(p, from, kShortBreak);
}

// Copies the n bytes at `from` to `to` and tells whether they can stand between quotes as they
// are (else the copy is of no use). Writes nothing past to + n.
bool copy_if_plain(char* to, const char* from, std::size_t n);

// Writes the decimal digits of u at p (room for 20 bytes) and returns their end.
[[gnu::always_inline]] inline char* put_unsigned(char* p, std::uint64_t u) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  if (u < 10) {
    *p = static_cast<char>('0' + u);
    return p + 1;
  }
  if (u < 100) {
    std::memcpy(p, kPairs + u * 2, 2);
    return p + 2;
  }
  std::size_t digits = 3;
  for (std::uint64_t bound = 1000; digits < 20 && u >= bound; bound *= 10) {
    ++digits;
  }
  char* end = p + digits;
  char* q = end;
  while (u >= 100) {
    q -= 2;
    std::memcpy(q, kPairs + (u % 100) * 2, 2);
    u /= 100;
  }
  if (u >= 10) {
    std::memcpy(q - 2, kPairs + u * 2, 2);
  } else {
    q[-1] = static_cast<char>('0' + u);
  }
  return end;
}

// Writes i in decimal, after a '-' when it is negative, at p (room for 21 bytes) and returns the
// end.
[[gnu::always_inline]] inline char* put_signed(char* p, std::int64_t i) {
  if (i < 0) {
    *p++ = '-';
    return put_unsigned(p, std::uint64_t{0} - static_cast<std::uint64_t>(i));
  }
  return put_unsigned(p, static_cast<std::uint64_t>(i));
}
}  // namespace json_writer_internal

class JsonTextWriter;

// The text of a block of elements made apart (see JsonTextWriter's block constructor). Its room
// is kept from one use to the next as it is, so that a block written again into it does not
// first fill it with zeros.
class JsonBlockText {
 public:
  std::string_view text() const { return std::string_view(room_.data(), size_); }
  // How many bytes the room holds.
  std::size_t room() const { return room_.size(); }
  // Takes room for n bytes at once, so that a block that grows to that size is not moved.
  void reserve(std::size_t n) { room_.reserve(n); }
  // Gives the room back.
  void release() {
    std::string().swap(room_);
    size_ = 0;
  }

 private:
  friend class JsonTextWriter;
  std::string room_;
  std::size_t size_ = 0;
};

// Where a streaming writer sends its text, in order, in pieces of any size. A sink that fails
// keeps its first error and may drop what follows; the writer does not stop.
class JsonSink {
 public:
  virtual ~JsonSink() = default;
  virtual void write(std::string_view text) = 0;
};

// Appends JSON text to a buffer. Keys and elements go through key() and element(), which write
// the separators and, in the pretty style, the line breaks and indentation. Texts that are not
// valid UTF-8 are still written but mark the writer failed (status()).
//
// While a value is open the writer works ahead of the buffer's size; the buffer holds exactly
// the text written so far whenever no array or object is open (and after destruction).
//
// Given a sink instead, the writer keeps only a window of the text of about kSinkWindow bytes
// and hands everything before it to the sink as it goes; flush() (or destruction) hands over the
// rest. The bytes the sink receives are exactly those a buffer would hold.
class JsonTextWriter {
 public:
  static constexpr std::size_t kSinkWindow = std::size_t{1} << 20;
  // A raw() text at least this long goes to the sink as it is, without a copy into the window:
  // the blocks of a long array are joined on one thread, and copying them all would make that
  // thread the slowest part of writing them.
  static constexpr std::size_t kDirectRaw = std::size_t{1} << 12;

  JsonTextWriter(std::string& out, JsonStyle style) : out_(out), style_(style), size_(out.size()) {}
  JsonTextWriter(JsonSink& sink, JsonStyle style)
      : out_(window_), style_(style), size_(0), sink_(&sink) {}
  // Writes elements of an array that another writer has open at `depth`, into the block's room
  // from its start, so that blocks of one array can be made apart (in parallel) and joined with
  // raw() in order. Each element starts with element(first). The block holds the text once the
  // writer is gone.
  JsonTextWriter(JsonBlockText& block, JsonStyle style, std::uint32_t depth)
      : out_(block.room_), style_(style), depth_(depth), size_(0), synced_(false), block_(&block) {}
  ~JsonTextWriter() {
    sync();
    flush();
  }
  JsonTextWriter(const JsonTextWriter&) = delete;
  JsonTextWriter& operator=(const JsonTextWriter&) = delete;

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // Before each member: the separator, the key and the colon.
  void key(std::string_view k);
  // The same for a key known to need no escape (a record's own field names). Inline, so that a
  // key the caller names by a literal is copied in a few moves of a size known when compiling
  // (always inline: the compiler leaves it out of line otherwise).
  [[gnu::always_inline]] void plain_key(std::string_view k) { plain_key(k, first_in_level()); }
  // The same where the caller knows whether the member is its object's first.
  [[gnu::always_inline]] void plain_key(std::string_view k, bool first) {
    namespace in = json_writer_internal;
    const std::size_t indent = static_cast<std::size_t>(depth_) * 2;
    if (style_ != JsonStyle::kPretty || indent > in::kMaxIndent) {
      other_plain_key(k, first);
      return;
    }
    // The separator, the quoted key and the colon in one piece of room.
    const std::size_t n = k.size();
    const std::size_t lead = (first ? 1 : 2) + indent;
    char* p = room(lead + n + 4 + in::kStep);
    in::put_break(p, in::kBreak.text + (first ? 1 : 0), lead);
    p += lead;
    p[0] = '"';
    if (n != 0) {
      std::memcpy(p + 1, k.data(), n);
    }
    std::memcpy(p + n + 1, "\": ", 3);
    size_ -= in::kStep;
  }
  // Before each array element: the separator.
  void element();
  // The same where the writer cannot see whether the element is its array's first.
  [[gnu::always_inline]] void element(bool first) {
    namespace in = json_writer_internal;
    const std::size_t indent = static_cast<std::size_t>(depth_) * 2;
    if (style_ != JsonStyle::kPretty || indent + 2 > in::kShortBreak) {
      separator(first);
      return;
    }
    in::put_short_break(room(in::kShortBreak), in::kBreak.text + (first ? 1 : 0));
    size_ -= in::kShortBreak - (first ? 1 : 2) - indent;
  }
  // Text another writer made for this place (see the block constructor), copied as it is.
  void raw(std::string_view text);
  // How many arrays and objects are open.
  std::uint32_t depth() const { return depth_; }
  JsonStyle style() const { return style_; }

  // For a caller that writes a run of text itself, straight into the room: room for at least n
  // more bytes, from the returned end of the text to `limit`. Call end_run with the new end of
  // the text before any other call; only inside an open array or object.
  [[gnu::always_inline]] char* begin_run(std::size_t n, char*& limit) {
    char* p = room(n);
    size_ -= n;
    limit = out_.data() + out_.size();
    return p;
  }
  [[gnu::always_inline]] void end_run(const char* end) {
    size_ = static_cast<std::size_t>(end - out_.data());
  }
  // After a run that wrote the opening bracket of an array or object, or the closing one.
  void opened_in_run() { ++depth_; }
  void closed_in_run() {
    --depth_;
    sync_at_top();
  }
  // Whether the writer has met no text that is not valid UTF-8.
  bool valid() const { return !bad_utf8_; }

  [[gnu::always_inline]] void null() {
    std::memcpy(room(4), "null", 4);
    sync_at_top();
  }
  [[gnu::always_inline]] void boolean(bool b) {
    // Five bytes either way (the NUL after "true"), then the size of the word.
    std::memcpy(room(5), b ? "true" : "false", 5);
    size_ -= b ? 1 : 0;
    sync_at_top();
  }
  void unsigned_number(std::uint64_t u);
  void signed_number(std::int64_t i);
  // A double field by the number rule (null, whole number or shortest form).
  void double_field(double d);
  // A double held as a floating-point JSON number (2.0 stays 2.0).
  void float_number(double d);
  void string(std::string_view s);
  // The text of `head`, then `separator` unless it is NUL, then `tail`, as one string.
  void joined_string(std::string_view head, char separator, std::string_view tail);
  // A whole JSON value, without recursion.
  void value(const JsonValue& v);

  // The buffer, holding exactly the text written so far (a block's text is the block's own).
  std::string& buffer() {
    sync();
    return out_;
  }
  // ok, or the error of the first text that was not valid UTF-8.
  Status status() const;
  // With a sink: hands the text written so far to it (inside an open value, all but its last
  // byte). Without one it does nothing.
  void flush();

 private:
  void open(char c);
  void close(char c);
  void separator(bool first);
  // Room for n more bytes at the end of the text; the caller fills all of them.
  [[gnu::always_inline]] char* room(std::size_t n) {
    if (synced_) {
      // The caller may have appended to the buffer since the last value ended.
      size_ = out_.size();
      synced_ = false;
    }
    if (out_.size() - size_ < n) {
      grow(n);
    }
    char* p = out_.data() + size_;
    size_ += n;
    return p;
  }
  void grow(std::size_t n);
  // With a sink: hands all but the last byte written to it (the last byte tells whether the
  // next element is the first of its level) and keeps that byte at the window's start.
  void drain();
  void sync() {
    if (block_ != nullptr) {
      block_->size_ = size_;
      return;
    }
    if (!synced_) {
      out_.resize(size_);
      synced_ = true;
    }
  }
  void sync_at_top() {
    if (depth_ == 0) {
      sync();
    }
  }
  bool first_in_level() const {
    char last = out_[size_ - 1];
    return last == '[' || last == '{';
  }
  void put_string(std::string_view s);
  // A key with its separator and colon, each piece written on its own.
  void escaped_key(std::string_view k, bool first);
  // plain_key in the compact style, or deeper than the break text reaches.
  void other_plain_key(std::string_view k, bool first);

  std::string window_;  // the text not yet handed to the sink (streaming only)
  std::string& out_;
  JsonStyle style_;
  bool bad_utf8_ = false;
  std::uint32_t depth_ = 0;
  std::size_t size_;    // the end of the text written so far; out_ may hold room beyond it
  bool synced_ = true;  // out_ holds exactly the text; size_ is refreshed before writing more
  JsonSink* sink_ = nullptr;
  JsonBlockText* block_ = nullptr;  // the block written into, which keeps its room as it is
};

// A sink that collects the text in a string.
class StringJsonSink final : public JsonSink {
 public:
  explicit StringJsonSink(std::string& out) : out_(out) {}
  void write(std::string_view text) override { out_.append(text); }

 private:
  std::string& out_;
};

// Appends the text as a JSON string literal. Returns false when the text is not valid UTF-8
// (its bytes are then written unchanged).
bool append_json_string(std::string& out, std::string_view text);

// The text as a JSON string literal; an error when it is not valid UTF-8.
Result<std::string> quote_json_string(std::string_view text);

// A whole value as text. Fails only on strings that are not valid UTF-8.
Result<std::string> write_json_value(const JsonValue& value, JsonStyle style);

}  // namespace aw::model
