// JSON text writers: compact (no white space) and pretty (two-space indentation), appending to a
// byte buffer in one pass.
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

// Appends JSON text to a buffer. Keys and elements go through key() and element(), which write
// the separators and, in the pretty style, the line breaks and indentation. Texts that are not
// valid UTF-8 are still written but mark the writer failed (status()).
//
// While a value is open the writer works ahead of the buffer's size; the buffer holds exactly
// the text written so far whenever no array or object is open (and after destruction).
class JsonTextWriter {
 public:
  JsonTextWriter(std::string& out, JsonStyle style) : out_(out), style_(style), size_(out.size()) {}
  ~JsonTextWriter() { sync(); }
  JsonTextWriter(const JsonTextWriter&) = delete;
  JsonTextWriter& operator=(const JsonTextWriter&) = delete;

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // Before each member: the separator, the key and the colon.
  void key(std::string_view k);
  // Before each array element: the separator.
  void element();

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

  std::string& out_;
  JsonStyle style_;
  bool bad_utf8_ = false;
  std::uint32_t depth_ = 0;
  std::size_t size_;    // the end of the text written so far; out_ may hold room beyond it
  bool synced_ = true;  // out_ holds exactly the text; size_ is refreshed before writing more
};

// Appends the text as a JSON string literal. Returns false when the text is not valid UTF-8
// (its bytes are then written unchanged).
bool append_json_string(std::string& out, std::string_view text);

// The text as a JSON string literal; an error when it is not valid UTF-8.
Result<std::string> quote_json_string(std::string_view text);

// A whole value as text. Fails only on strings that are not valid UTF-8.
Result<std::string> write_json_value(const JsonValue& value, JsonStyle style);

}  // namespace aw::model
