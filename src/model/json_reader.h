// The JSON text reader: strict JSON over a byte buffer, one forward pass, with the syntax
// messages and positions that every document reader reports.
//
// Grammar (RFC 8259 without extensions):
//   document := ws value ws
//   value    := "null" | "true" | "false" | number | string | array | object
//   array    := "[" ws ( value ws ( "," ws value ws )* )? "]"
//   object   := "{" ws ( string ws ":" ws value ws ( "," ws string ws ":" ws value ws )* )? "}"
//   number   := "-"? ( "0" | [1-9][0-9]* ) ( "." [0-9]+ )? ( [eE] [+-]? [0-9]+ )?
//   ws       := ( " " | "\t" | "\n" | "\r" )*
// Numbers fall into three kinds: unsigned (no sign, fraction or exponent, up to 2^64 - 1),
// signed (a minus sign, no fraction or exponent, down to -2^63) and double (everything else,
// -0 and integers outside those ranges included).
//
// Positions: an error sits at a byte offset; its line is 1 plus the line feeds before it and its
// column the bytes between the line's start and it. An error about a byte the reader looked at
// without taking it sits just behind that byte; one about what was taken sits behind that.
// Errors raised above the syntax (wrong types, missing keys) are "unplaced" at first and take
// the position where the enclosing value's reading stops (fix_position()).
//
// Arrays and objects that are read nest at most 127 levels; a skipped value is walked with a
// heap stack and has no limit. Nothing recurses on the input's depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/json_value.h"

namespace aw::model {

// Text is known to be UTF-8; bytes are checked string by string. This reader checks both, so
// that a text that breaks its promise is refused rather than passed on.
enum class JsonInput : std::uint8_t { kText, kBytes };

// A reader error: the message and, when placed, its line and column (line 0: no position).
struct JsonError {
  std::string message;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  // "{message} at line {line} column {column}", or the message alone without a position.
  std::string text() const;
  // The error whose text() is the given text: a trailing " at line L column C" becomes the
  // position again, so that wrapping an error keeps what users see.
  static JsonError from_text(std::string_view text);
};

// One number as read, with its kind.
struct JsonNumber {
  JsonKind kind = JsonKind::kUnsigned;
  union {
    std::uint64_t u;
    std::int64_t i;
    double d;
  };
  JsonNumber() : u(0) {}
};

// The syntax texts of the reader.
namespace json_text {
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidUnicode = "invalid unicode code point";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
}  // namespace json_text

// A cursor over one document. Every reading step returns false on failure, after which
// error() holds the first error; the reader is then done. Not thread-safe; cheap to create.
class JsonReader {
 public:
  explicit JsonReader(std::string_view input, JsonInput kind = JsonInput::kText)
      : data_(input.data()), size_(input.size()), kind_(kind) {}

  // ---- The cursor
  // Skips white space; the next byte, or -1 at the end of the input.
  int peek_ws() {
    while (pos_ < size_) {
      unsigned char c = static_cast<unsigned char>(data_[pos_]);
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
        return c;
      }
      ++pos_;
    }
    return -1;
  }
  int peek() const { return pos_ < size_ ? static_cast<unsigned char>(data_[pos_]) : -1; }
  void eat() { ++pos_; }
  std::size_t offset() const { return pos_; }
  JsonInput input_kind() const { return kind_; }

  // ---- Errors; each returns false.
  // At the current offset (behind what was taken).
  bool fail_here(std::string_view message);
  // Just behind the next byte (the byte looked at but not taken).
  bool fail_peek(std::string_view message);
  // Without a position yet; fix_position() places it.
  bool fail_unplaced(std::string message);
  // Gives an unplaced error the current offset.
  void fix_position();
  bool failed() const { return failed_; }
  // The error with its line and column.
  JsonError error() const;
  // The error as the program's error value, its message being JsonError::text().
  Error to_error() const;

  // ---- Grammar pieces
  // After the first letter of null, true or false was taken: the rest must follow.
  bool parse_ident(std::string_view rest);
  // After the opening quote was taken: the decoded text. The view points into the input or
  // into a scratch buffer and stays valid until the next string is read.
  bool parse_string(std::string_view& out);
  // At a '-' or a digit: the number and its kind.
  bool parse_number(JsonNumber& out);
  // The colon after a key.
  bool parse_colon();
  // Enters an array or object at the cursor (before taking its bracket): the nesting budget.
  bool enter();
  void leave() { ++depth_; }

  // Walking an array after its '[' was taken: more=false when ']' is next (not taken).
  bool next_element(bool& first, bool& more);
  // Walking an object after its '{' was taken: more=true with the cursor at a key's quote
  // (not taken), more=false with '}' next (not taken).
  bool next_key(bool& first, bool& more);
  // Closing an array or object whose reader took what it wanted: "]" or "}" must follow.
  bool end_array();
  bool end_object();
  // After a failure inside an array or object: moves over what the close would have taken so
  // that the failure gets the position the close reaches.
  void skip_close_after_error(char close);
  // Ends an array (close ']') or object ('}') entered with enter(), after its reader succeeded
  // (ok) or failed: leaves the level, takes the close or moves over it after the failure, and
  // places an unplaced failure there. Returns whether the whole container read.
  bool close_container(char close, bool ok);
  // Only white space may follow the document's value.
  bool end_document();

  // Skips one value of any shape without building it; no depth limit.
  bool skip_value();
  // Reads one value of any shape; duplicate keys keep the first place and the last value.
  bool read_value(JsonValue& out);
  // Fails with "invalid type: {found}, expected {expected}" for the value at the cursor,
  // taking a literal, number or string first so that the error sits behind it.
  bool fail_invalid_type(std::string_view expected);

 private:
  bool parse_number_token(JsonNumber* out);
  bool parse_escape(std::string& scratch);
  bool decode_hex(std::uint16_t& out);
  bool skip_string();
  bool scan_string(std::string_view& out, bool decode);

  const char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  JsonInput kind_;
  std::uint8_t depth_ = 128;
  bool failed_ = false;
  bool placed_ = false;
  std::size_t error_offset_ = 0;
  std::string error_message_;
  std::string scratch_;
  // The stacks of read_value, kept between calls so that their room is reused.
  struct Frame {
    bool is_object;
    bool first;
    std::size_t start;
  };
  std::vector<Frame> frames_;
  std::vector<JsonValue> values_;
  std::vector<JsonMember> members_;
};

// Reads a whole document into a value.
Result<JsonValue> parse_json(std::string_view text, JsonInput kind = JsonInput::kText);

// ---- Texts of what was found, for "invalid type: {}, expected {}" and its kin.
std::string found_text(const JsonValue& value);  // null, boolean `x`, integer `x`, string "x", ...
std::string found_number_text(const JsonNumber& number);
std::string found_string_text(std::string_view text);  // string "..." with escapes
// The record-layer messages.
std::string invalid_type_message(std::string_view found, std::string_view expected);
std::string invalid_value_message(std::string_view found, std::string_view expected);
std::string invalid_length_message(std::size_t length, std::string_view expected);
std::string missing_field_message(std::string_view key);
std::string duplicate_field_message(std::string_view key);
std::string unknown_field_message(std::string_view key, const std::string& expected_list);
std::string unknown_variant_message(std::string_view word, const std::string& expected_list);
std::string invalid_word_message(std::string_view word, std::string_view vocabulary_name);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"; empty for no names.
template <class Names>
std::string name_list(const Names& names) {
  std::string out;
  std::size_t n = std::size(names);
  if (n >= 3) {
    out += "one of ";
  }
  std::size_t i = 0;
  for (const auto& name : names) {
    if (i > 0) {
      out += n == 2 ? " or " : ", ";
    }
    out += '`';
    out += std::string_view(name);
    out += '`';
    ++i;
  }
  return out;
}

}  // namespace aw::model
