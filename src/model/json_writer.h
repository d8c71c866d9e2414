// JSON text writers: compact (no white space) and pretty (two-space indentation), appending to a
// byte buffer in one pass, or handing the text to a sink in pieces as it is made.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "model/json_value.h"

namespace aw::model {

enum class JsonStyle : std::uint8_t { kCompact, kPretty };

// Message of a text that cannot be written because it is not valid UTF-8.
inline constexpr std::string_view kInvalidUtf8Text = "string contains invalid UTF-8 characters";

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
  // Writes elements of an array that another writer has open at `depth`, into `out`, so that
  // blocks of one array can be made apart (in parallel) and joined with raw() in order. Each
  // element starts with element(first).
  JsonTextWriter(std::string& out, JsonStyle style, std::uint32_t depth)
      : out_(out), style_(style), depth_(depth), size_(out.size()) {}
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
  // The same for a key known to need no escape (a record's own field names).
  void plain_key(std::string_view k);
  // Before each array element: the separator.
  void element();
  // The same where the writer cannot see whether the element is its array's first.
  void element(bool first) { separator(first); }
  // Text another writer made for this place (see the block constructor), copied as it is.
  void raw(std::string_view text);
  // How many arrays and objects are open.
  std::uint32_t depth() const { return depth_; }
  // Whether the writer has met no text that is not valid UTF-8.
  bool valid() const { return !bad_utf8_; }

  void null() { literal("null"); }
  void boolean(bool b) { literal(b ? std::string_view("true") : std::string_view("false")); }
  void unsigned_number(std::uint64_t u);
  void signed_number(std::int64_t i);
  // A double field by the number rule (null, whole number or shortest form).
  void double_field(double d);
  // A double held as a floating-point JSON number (2.0 stays 2.0).
  void float_number(double d);
  void string(std::string_view s);
  // A whole JSON value, without recursion.
  void value(const JsonValue& v);

  // The buffer, holding exactly the text written so far.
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
  void literal(std::string_view text);
  // Room for n more bytes at the end of the text; the caller fills all of them.
  char* room(std::size_t n) {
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
  void escaped_key(std::string_view k);

  std::string window_;  // the text not yet handed to the sink (streaming only)
  std::string& out_;
  JsonStyle style_;
  bool bad_utf8_ = false;
  std::uint32_t depth_ = 0;
  std::size_t size_;    // the end of the text written so far; out_ may hold room beyond it
  bool synced_ = true;  // out_ holds exactly the text; size_ is refreshed before writing more
  JsonSink* sink_ = nullptr;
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
