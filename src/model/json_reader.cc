// The JSON text reader. Its steps, messages and error positions follow one model: a step that
// looks at a byte without taking it reports just behind that byte, a step that took bytes
// reports behind them, and errors above the syntax are placed where the enclosing value ends.
#include "model/json_reader.h"

#include <fmt/format.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/byte_order_mark.h"
#include "base/message_text.h"
#include "base/utf8.h"
#include "model/json_utf8.h"
#include "model/number_text.h"

namespace aw::model {

using namespace json_text;

// Lines count from 1, so 0 is free to mean that the error has no place; the bare message is
// returned then.
std::string JsonError::text() const {
  if (line == 0) {
    return message;
  }
  return fmt::format("{} at line {} column {}", message, line, column);
}

JsonError JsonError::from_text(std::string_view text) {
  JsonError e;
  e.message.assign(text);
  // Searches from the end, since the message itself may quote input that contains the same words.
  std::size_t at = text.rfind(" at line ");
  if (at == std::string_view::npos) {
    return e;
  }
  std::string_view tail = text.substr(at + 9);
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  auto r1 = std::from_chars(tail.data(), tail.data() + tail.size(), line);
  std::string_view rest(r1.ptr, static_cast<std::size_t>(tail.data() + tail.size() - r1.ptr));
  constexpr std::string_view kColumn = " column ";
  if (r1.ec != std::errc() || line == 0 || rest.substr(0, kColumn.size()) != kColumn) {
    return e;
  }
  rest.remove_prefix(kColumn.size());
  auto r2 = std::from_chars(rest.data(), rest.data() + rest.size(), column);
  // The column must run to the end of the text; with anything behind it, this is not a place that
  // text() wrote.
  if (r2.ec != std::errc() || r2.ptr != rest.data() + rest.size()) {
    return e;
  }
  e.message.assign(text.substr(0, at));
  e.line = line;
  e.column = column;
  return e;
}

// For steps that have already taken the offending bytes: the place is the current position. The
// fail functions return false so that a step can fail and return in one statement.
bool JsonReader::fail_here(std::string_view message) {
  failed_ = true;
  placed_ = true;
  error_offset_ = pos_;
  error_message_.assign(message);
  return false;
}

// For steps that looked at a byte without taking it: the place is one further on, but not past the
// end. In `[1 2]` the `2` lies at offset 3 and is reported at column 4.
bool JsonReader::fail_peek(std::string_view message) {
  failed_ = true;
  placed_ = true;
  error_offset_ = pos_ < size_ ? pos_ + 1 : size_;
  error_message_.assign(message);
  return false;
}

// Records an error whose place is not known yet. The next fix_position() supplies it, normally
// once the enclosing container has been closed.
bool JsonReader::fail_unplaced(std::string message) {
  failed_ = true;
  placed_ = false;
  error_message_ = std::move(message);
  return false;
}

// Does nothing once an error has a place, so while nested containers unwind the innermost one
// decides and the outer calls change nothing.
void JsonReader::fix_position() {
  if (failed_ && !placed_) {
    placed_ = true;
    error_offset_ = pos_;
  }
}

JsonError JsonReader::error() const {
  JsonError e;
  e.message = error_message_;
  if (!placed_) {
    return e;
  }
  std::size_t line_start = 0;
  std::uint32_t line = 1;
  for (std::size_t i = 0; i < error_offset_; ++i) {
    if (data_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  e.line = line;
  e.column = static_cast<std::uint32_t>(error_offset_ - line_start);
  return e;
}

Error JsonReader::to_error() const {
  return Error{ErrorKind::kInvalidInput, error().text(), {}};
}

// The caller has taken the first letter already, so `rest` is `ull`, `rue` or `alse`. A wrong byte
// is taken before failing, which places the error behind it.
bool JsonReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= size_) {
      return fail_here(kEofValue);
    }
    char c = data_[pos_++];
    if (c != expected) {
      return fail_here(kExpectedIdent);
    }
  }
  return true;
}

bool JsonReader::parse_colon() {
  int c = peek_ws();
  if (c == ':') {
    eat();
    return true;
  }
  return c == -1 ? fail_peek(kEofObject) : fail_peek(kExpectedColon);
}

// Counts down and fails on reaching zero, so the starting value is one more than the nesting
// allowed. Call it before taking the bracket: fail_peek then places the error just behind that
// bracket.
bool JsonReader::enter() {
  if (--depth_ == 0) {
    return fail_peek(kRecursionLimit);
  }
  return true;
}

// Moves to the next element. On success the reader stands at its first byte, or at the `]` when
// `more` is false; the bracket is not taken in either case. `first` must start as true and is
// cleared here.
bool JsonReader::next_element(bool& first, bool& more) {
  int c = peek_ws();
  if (c == ']') {
    more = false;
    return true;
  }
  // A comma directly after `[` is not accepted as a separator; it goes to the branch below and is
  // left for the value reader to refuse.
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c != -1) {
    if (!first) {
      return fail_peek(kExpectedListCommaOrEnd);
    }
    first = false;
  } else {
    return fail_peek(kEofList);
  }
  // An empty array has returned above, so a `]` seen here can only stand behind a comma. Likewise
  // an end of input here is a missing value, while one before the comma is an unfinished list.
  if (c == ']') {
    return fail_peek(kTrailingComma);
  }
  if (c == -1) {
    return fail_peek(kEofValue);
  }
  more = true;
  return true;
}

// The object counterpart of next_element(), with the same use of `first` and `more`. When `more`
// is true the reader stands at the key's opening quote, which the caller must take before it calls
// parse_string().
bool JsonReader::next_key(bool& first, bool& more) {
  int c = peek_ws();
  if (c == '}') {
    more = false;
    return true;
  }
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c != -1) {
    if (!first) {
      return fail_peek(kExpectedObjectCommaOrEnd);
    }
    first = false;
  } else {
    return fail_peek(kEofObject);
  }
  if (c == '"') {
    more = true;
    return true;
  }
  if (c == '}') {
    return fail_peek(kTrailingComma);
  }
  if (c == -1) {
    return fail_peek(kEofValue);
  }
  return fail_peek(kKeyMustBeString);
}

// Closes an array whose reader wants no more elements. Whatever follows a comma is then surplus:
// in `[1,2]` read as a single element, the fault is placed behind the `2`, at column 4.
bool JsonReader::end_array() {
  int c = peek_ws();
  if (c == ']') {
    eat();
    return true;
  }
  if (c == ',') {
    eat();
    return peek_ws() == ']' ? fail_peek(kTrailingComma) : fail_peek(kTrailingCharacters);
  }
  return c == -1 ? fail_peek(kEofList) : fail_peek(kTrailingCharacters);
}

bool JsonReader::end_object() {
  int c = peek_ws();
  if (c == '}') {
    eat();
    return true;
  }
  // Unlike in end_array(), the comma is not taken, so the error is placed right behind the comma
  // itself.
  if (c == ',') {
    return fail_peek(kTrailingComma);
  }
  return c == -1 ? fail_peek(kEofObject) : fail_peek(kTrailingCharacters);
}

// Must run after success and failure alike, since leave() is the counterpart of enter(). After a
// failure it first steps over the bracket if that comes next, so an unplaced error lands behind
// the container: `[]` with a missing element is reported at column 2.
bool JsonReader::close_container(char close, bool ok) {
  leave();
  if (ok) {
    ok = close == '}' ? end_object() : end_array();
  } else {
    skip_close_after_error(close);
  }
  if (!ok) {
    fix_position();
  }
  return ok;
}

// Raises no error of its own, as one is already recorded. If the next byte is neither the closing
// bracket nor, in an array, a comma, the position stays where reading stopped. An unknown key is
// therefore placed behind the key.
void JsonReader::skip_close_after_error(char close) {
  int c = peek_ws();
  if (c == close) {
    eat();
  } else if (close == ']' && c == ',') {
    eat();
    peek_ws();
  }
}

bool JsonReader::end_document() {
  return peek_ws() == -1 ? true : fail_peek(kTrailingCharacters);
}

// ---- Strings

namespace {
// 1 for the bytes that end a fast run inside a string: '"', '\\', control characters and,
// for the UTF-8 check, every byte at or above 0x80.
struct StopTable {
  std::uint8_t stop[256];
  constexpr StopTable() : stop() {
    for (int i = 0; i < 256; ++i) {
      stop[i] = (i < 0x20 || i == '"' || i == '\\' || i >= 0x80) ? 1 : 0;
    }
  }
};
constexpr StopTable kStop;

// Returns -1 for anything that is not a hex digit; decode_hex() relies on that sign.
int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Expects a code point that is not a surrogate; parse_escape() has dealt with those before it
// calls. U+00E9, for example, takes the two-byte branch and becomes C3 A9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
}  // namespace

bool JsonReader::decode_hex(std::uint16_t& out) {
  // With fewer than four bytes left the position jumps to the end of the input, so the error is
  // reported there even if one of the remaining bytes is no hex digit.
  if (size_ - pos_ < 4) {
    pos_ = size_;
    return fail_here(kEofString);
  }
  unsigned n = 0;
  for (int i = 0; i < 4; ++i) {
    int v = hex_value(data_[pos_++]);
    if (v < 0) {
      return fail_here(kInvalidEscape);
    }
    n = (n << 4) | static_cast<unsigned>(v);
  }
  out = static_cast<std::uint16_t>(n);
  return true;
}

// Starts behind the backslash and appends the decoded character to `scratch`. Text in front of the
// escape must already have been appended by the caller.
bool JsonReader::parse_escape(std::string& scratch) {
  if (pos_ >= size_) {
    return fail_here(kEofString);
  }
  char c = data_[pos_++];
  switch (c) {
    case '"':
      scratch += '"';
      return true;
    case '\\':
      scratch += '\\';
      return true;
    case '/':
      scratch += '/';
      return true;
    case 'b':
      scratch += '\b';
      return true;
    case 'f':
      scratch += '\f';
      return true;
    case 'n':
      scratch += '\n';
      return true;
    case 'r':
      scratch += '\r';
      return true;
    case 't':
      scratch += '\t';
      return true;
    case 'u':
      break;
    default:
      return fail_here(kInvalidEscape);
  }
  std::uint16_t n1 = 0;
  if (!decode_hex(n1)) {
    return false;
  }
  // A trailing surrogate that comes first has nothing to pair with.
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) {
    return fail_here(kLoneSurrogate);
  }
  // Outside both surrogate ranges the four digits are the code point itself.
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(scratch, n1);
    return true;
  }
  // A leading surrogate: a trailing one must follow as another \u escape.
  for (char want : {'\\', 'u'}) {
    if (pos_ >= size_) {
      return fail_here(kEofString);
    }
    // The unexpected byte is taken before the failure so that the place lies behind it.
    if (data_[pos_] != want) {
      ++pos_;
      return fail_here(kEndOfHexEscape);
    }
    ++pos_;
  }
  std::uint16_t n2 = 0;
  if (!decode_hex(n2)) {
    return false;
  }
  if (n2 < 0xDC00 || n2 > 0xDFFF) {
    return fail_here(kLoneSurrogate);
  }
  // Each half carries ten bits. For D83D and DE00 that is 0x3D shifted left by ten, 0xF400,
  // combined with 0x200; adding 0x10000 gives U+1F600.
  std::uint32_t cp = ((static_cast<std::uint32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00u)) + 0x10000u;
  append_utf8(scratch, cp);
  return true;
}

// Starts behind the opening quote and ends behind the closing one. When decoding, `out` is a view
// of the input if the string has no escapes and of scratch_ otherwise, so it may go stale with the
// next string decoded. When skipping, `out` is left alone.
bool JsonReader::scan_string(std::string_view& out, bool decode) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data_);
  bool copied = false;
  bool bad_utf8 = false;
  // Marks the beginning of the run that has not been copied to scratch_ yet; it moves forward
  // after each escape.
  std::size_t start = pos_;
  if (decode) {
    scratch_.clear();
  }
  while (true) {
    // Eight bytes at a time while none of them is a quote, a backslash, a control character or
    // above 0x7F; the byte loop below finds which one stopped the word.
    constexpr std::uint64_t k01 = 0x0101010101010101ULL;
    constexpr std::uint64_t k80 = 0x8080808080808080ULL;
    // A whole word must remain, so the copy never reads past the end; the last bytes are left to
    // the loop below.
    while (size_ - pos_ >= 8) {
      std::uint64_t v;
      std::memcpy(&v, data_ + pos_, 8);
      // After the XOR, a byte is zero exactly where the text has the character searched for.
      std::uint64_t quote = v ^ (k01 * '"');
      std::uint64_t slash = v ^ (k01 * '\\');
      // Subtracting one and masking with the complement sets the top bit of a zero byte; the same
      // trick with 0x20 finds control characters, and `v` itself flags bytes from 0x80. A borrow
      // can flag a higher byte wrongly, but only above a real hit, so a result of zero reliably
      // means there is no stop.
      std::uint64_t stop =
          (((quote - k01) & ~quote) | ((slash - k01) & ~slash) | ((v - k01 * 0x20) & ~v) | v) & k80;
      if (stop != 0) {
        break;
      }
      pos_ += 8;
    }
    while (pos_ < size_ && !kStop.stop[bytes[pos_]]) {
      ++pos_;
    }
    if (pos_ >= size_) {
      return fail_here(kEofString);
    }
    unsigned char c = bytes[pos_];
    if (c >= 0x80) {
      std::size_t n = json_internal::utf8_sequence_length(bytes + pos_, bytes + size_);
      if (n == 0) {
        // A bad sequence does not stop the scan. It is remembered and one byte is stepped over, so
        // a broken escape or missing quote further on is reported in its place.
        bad_utf8 = true;
        n = 1;
      }
      pos_ += n;
      continue;
    }
    if (c == '"') {
      if (decode) {
        // An earlier escape means the front part is in scratch_, so the last run has to join it
        // there. Without escapes nothing is copied.
        if (copied) {
          scratch_.append(data_ + start, pos_ - start);
          out = scratch_;
        } else {
          out = std::string_view(data_ + start, pos_ - start);
        }
      }
      ++pos_;
      // Checked after the closing quote has been taken, so the error is placed behind the string.
      // Skipping does not report bad UTF-8.
      if (bad_utf8 && decode) {
        return fail_here(kInvalidUnicode);
      }
      return true;
    }
    if (c == '\\') {
      if (decode) {
        // Saves the plain run in front of the backslash before the decoded character is appended,
        // which keeps the two in order.
        scratch_.append(data_ + start, pos_ - start);
        copied = true;
      }
      ++pos_;
      if (decode) {
        if (!parse_escape(scratch_)) {
          return false;
        }
      } else {
        // Skipping still checks the escape's form, not what it encodes.
        if (pos_ >= size_) {
          return fail_here(kEofString);
        }
        char e = data_[pos_++];
        if (e == 'u') {
          std::uint16_t ignored = 0;
          if (!decode_hex(ignored)) {
            return false;
          }
        } else if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') {
          // A zero byte needs its own test in the condition above because strchr also finds the
          // terminator of its list.
          return fail_here(kInvalidEscape);
        }
      }
      start = pos_;
      continue;
    }
    // Table and word test stop at four kinds of byte; with the other three handled above, this one
    // is a control character.
    ++pos_;
    return fail_here(kControlCharacter);
  }
}

bool JsonReader::parse_string(std::string_view& out) {
  return scan_string(out, true);
}

bool JsonReader::skip_string() {
  std::string_view ignored;
  return scan_string(ignored, false);
}

// ---- Numbers

bool JsonReader::parse_number(JsonNumber& out) {
  return parse_number_token(&out);
}

namespace {
// Takes an int so that the -1 that stands for the end of input can be passed in and counts as no
// digit.
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
}  // namespace

// Checks the form of a number and, if `out` is given, converts it. Integers that fit stay
// integers; fractions, exponents and larger values become doubles. A null `out` stops after the
// form check, which is what skip_value() uses.
bool JsonReader::parse_number_token(JsonNumber* out) {
  const std::size_t start = pos_;
  bool negative = false;
  if (peek() == '-') {
    negative = true;
    eat();
  }
  if (pos_ >= size_) {
    return fail_here(kEofValue);
  }
  char c = data_[pos_++];
  std::uint64_t mantissa = 0;
  bool overflow = false;
  if (c == '0') {
    // A zero may not be followed by another digit, so `01` fails at column 2.
    if (is_digit(peek())) {
      return fail_peek(kInvalidNumber);
    }
  } else if (c >= '1' && c <= '9') {
    mantissa = static_cast<std::uint64_t>(c - '0');
    while (is_digit(peek())) {
      auto d = static_cast<std::uint64_t>(data_[pos_] - '0');
      // Tests whether the next step would exceed 64 bits before doing it. With 1844674407370955161
      // read so far, a final 5 fits exactly and a 6 does not. Once over the limit, the digits are
      // still taken so that the whole token can be converted as a double.
      if (mantissa > (UINT64_MAX - d) / 10) {
        overflow = true;
      } else if (!overflow) {
        mantissa = mantissa * 10 + d;
      }
      ++pos_;
    }
  } else {
    return fail_here(kInvalidNumber);
  }
  bool is_float = false;
  if (peek() == '.') {
    is_float = true;
    eat();
    if (!is_digit(peek())) {
      return peek() == -1 ? fail_peek(kEofValue) : fail_peek(kInvalidNumber);
    }
    while (is_digit(peek())) {
      ++pos_;
    }
  }
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    eat();
    if (peek() == '+' || peek() == '-') {
      eat();
    }
    if (pos_ >= size_) {
      return fail_here(kEofValue);
    }
    char e = data_[pos_++];
    if (!is_digit(e)) {
      return fail_here(kInvalidNumber);
    }
    while (is_digit(peek())) {
      ++pos_;
    }
  }
  if (out == nullptr) {
    return true;
  }
  if (!is_float && !overflow) {
    if (!negative) {
      out->kind = JsonKind::kUnsigned;
      out->u = mantissa;
      return true;
    }
    // A mantissa of zero is kept out so that `-0` becomes the double -0.0 and does not lose its
    // sign. The upper bound is 2^63, which lets -9223372036854775808 through as an integer.
    if (mantissa != 0 && mantissa <= (static_cast<std::uint64_t>(INT64_MAX) + 1)) {
      out->kind = JsonKind::kSigned;
      // The subtraction is done unsigned, where it wraps; negating a signed value would overflow
      // for the smallest integer.
      out->i = static_cast<std::int64_t>(0 - mantissa);
      return true;
    }
  }
  // Everything else is a double, converted with correct rounding.
  double d = 0;
  const char* first = data_ + start;
  const char* last = data_ + pos_;
  auto r = std::from_chars(first, last, d);
  if (r.ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the decimal exponent of the first significant digit.
    const char* p = first + (negative ? 1 : 0);
    // from_chars gives one error for numbers too large and too small, and leaves `d` unset in both
    // cases. The code below therefore works out the power of ten of the first nonzero digit from
    // the text.
    long long order = -1;
    long long int_digits = 0;
    bool seen_nonzero = false;
    long long frac_zeros = 0;
    for (; p < last && is_digit(*p); ++p) {
      // Leading zeros do not count, so the integer part of `0.5` has no significant digits.
      if (*p != '0' || seen_nonzero) {
        seen_nonzero = true;
        ++int_digits;
      }
    }
    if (p < last && *p == '.') {
      for (++p; p < last && is_digit(*p); ++p) {
        if (!seen_nonzero) {
          if (*p == '0') {
            ++frac_zeros;
          } else {
            seen_nonzero = true;
          }
        }
      }
    }
    long long exp = 0;
    if (p < last && (*p == 'e' || *p == 'E')) {
      ++p;
      bool neg = false;
      if (*p == '+' || *p == '-') {
        neg = *p == '-';
        ++p;
      }
      for (; p < last; ++p) {
        // Stops adding digits once the exponent has passed a billion, which settles the sign of
        // the order for ordinary tokens and keeps a very long exponent from overflowing.
        if (exp < 1000000000LL) {
          exp = exp * 10 + (*p - '0');
        }
      }
      exp = neg ? -exp : exp;
    }
    // `1e400` has one integer digit and gives 0 + 400, which is out of range. `0.001e-400` has two
    // zeros behind the point and gives -3 - 400, which is an underflow.
    order = int_digits > 0 ? int_digits - 1 + exp : -(frac_zeros + 1) + exp;
    if (order > 0) {
      return fail_here(kNumberOutOfRange);
    }
    // A number too small to represent is accepted as zero and keeps its sign.
    d = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != last) {
    return fail_here(kInvalidNumber);
  }
  out->kind = JsonKind::kDouble;
  out->d = d;
  return true;
}

// ---- Whole values

bool JsonReader::skip_value() {
  // The open arrays and objects, innermost last; no depth limit.
  std::string frames;
  // Each round skips one value, then closes finished levels until another value is due. The levels
  // live in `frames` and not on the call stack, so deep nesting costs memory on the heap instead
  // of recursion.
  while (true) {
    int c = peek_ws();
    if (c == -1) {
      return fail_peek(kEofValue);
    }
    bool opened = false;
    switch (c) {
      case 'n':
        eat();
        if (!parse_ident("ull")) {
          return false;
        }
        break;
      case 't':
        eat();
        if (!parse_ident("rue")) {
          return false;
        }
        break;
      case 'f':
        eat();
        if (!parse_ident("alse")) {
          return false;
        }
        break;
      case '"':
        eat();
        if (!skip_string()) {
          return false;
        }
        break;
      case '[':
      case '{':
        eat();
        frames += static_cast<char>(c);
        opened = true;
        break;
      default:
        if (c == '-' || is_digit(c)) {
          // Null asks for the form check alone, so a number too large for a double is still
          // skipped without an error.
          if (!parse_number_token(nullptr)) {
            return false;
          }
          break;
        }
        return fail_peek(kExpectedValue);
    }
    // After a value (or an opening bracket): close finished levels, then position at the
    // next value of the innermost open level.
    bool accept_comma = !opened;
    while (true) {
      if (frames.empty()) {
        return true;
      }
      char frame = frames.back();
      int n = peek_ws();
      // A comma counts only behind a finished value. Straight after an opening bracket it falls
      // through, and the next round refuses it as a value or key.
      if (n == ',' && accept_comma) {
        eat();
        break;
      }
      // Closing a level makes the container itself a finished value of its parent, so from then on
      // a comma is allowed.
      if ((n == ']' && frame == '[') || (n == '}' && frame == '{')) {
        eat();
        frames.pop_back();
        accept_comma = true;
        continue;
      }
      if (n == -1) {
        return fail_peek(frame == '[' ? kEofList : kEofObject);
      }
      if (accept_comma) {
        return fail_peek(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd);
      }
      break;
    }
    // Inside an object the key and colon are consumed here, so the top of the loop sees nothing
    // but values. A `}` right behind a comma also ends up here and is reported as a key that is
    // not a string.
    if (frames.back() == '{') {
      int k = peek_ws();
      if (k == '"') {
        eat();
      } else if (k == -1) {
        return fail_peek(kEofObject);
      } else {
        return fail_peek(kKeyMustBeString);
      }
      if (!skip_string()) {
        return false;
      }
      if (!parse_colon()) {
        return false;
      }
    }
  }
}

bool JsonReader::read_value(JsonValue& out) {
  // Children collect on two shared stacks; a container is built once, at its exact size, when
  // its closing bracket is read. frames_ holds the open containers, innermost last.
  const std::size_t base_values = values_.size();
  // The stacks may already hold items when this is called, so their heights are noted and the code
  // touches nothing below them. On failure `unwind` cuts back to these heights and leaves the
  // earlier items in place.
  const std::size_t base_members = members_.size();
  const std::size_t base_frames = frames_.size();
  auto unwind = [&] {
    values_.resize(base_values);
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(base_members), members_.end());
    frames_.resize(base_frames);
    return false;
  };
  JsonValue current;
  while (true) {
    int c = peek_ws();
    bool have_value = true;
    switch (c) {
      case -1:
        fail_peek(kEofValue);
        return unwind();
      case 'n':
        eat();
        if (!parse_ident("ull")) {
          return unwind();
        }
        current = JsonValue();
        break;
      case 't':
        eat();
        if (!parse_ident("rue")) {
          return unwind();
        }
        current = JsonValue(true);
        break;
      case 'f':
        eat();
        if (!parse_ident("alse")) {
          return unwind();
        }
        current = JsonValue(false);
        break;
      case '"': {
        eat();
        std::string_view s;
        if (!parse_string(s)) {
          return unwind();
        }
        current = JsonValue(s);
        break;
      }
      case '[':
      case '{':
        // Comes before the bracket is taken, as enter() places its error behind the byte still
        // being looked at.
        if (!enter()) {
          return unwind();
        }
        eat();
        // The last field notes how high the matching stack is now: everything above that mark when
        // the bracket closes belongs to this container.
        frames_.push_back(Frame{c == '{', true, c == '{' ? members_.size() : values_.size()});
        // An opening bracket is not yet a value, so the loop below goes straight to looking for a
        // first element or key.
        have_value = false;
        break;
      default: {
        if (c != '-' && !is_digit(c)) {
          fail_peek(kExpectedValue);
          return unwind();
        }
        JsonNumber n;
        if (!parse_number(n)) {
          return unwind();
        }
        switch (n.kind) {
          case JsonKind::kUnsigned:
            current = JsonValue(n.u);
            break;
          case JsonKind::kSigned:
            current = JsonValue(n.i);
            break;
          default:
            current = JsonValue(n.d);
            break;
        }
      }
    }
    // Attach finished values to their parents and find where the next value starts.
    while (true) {
      if (have_value) {
        // No container opened by this call remains, so the finished value is the result.
        if (frames_.size() == base_frames) {
          out = std::move(current);
          return true;
        }
        if (frames_.back().is_object) {
          // The member was pushed with its key and a null value when the key was read; now the
          // real value takes its place.
          members_.back().value() = std::move(current);
        } else {
          values_.push_back(std::move(current));
        }
      }
      Frame& top = frames_.back();
      bool more = false;
      if (!top.is_object) {
        if (!next_element(top.first, more)) {
          return unwind();
        }
        if (more) {
          break;
        }
        eat();  // ']'
        leave();
        auto first = values_.begin() + static_cast<std::ptrdiff_t>(top.start);
        // Moves the children out before their empty shells are erased. For `[1,[2]]` the inner
        // array starts at height 1, takes the 2, and is then pushed back beside the 1 for the
        // outer array to collect.
        JsonArray array(std::make_move_iterator(first), std::make_move_iterator(values_.end()));
        values_.erase(first, values_.end());
        current = JsonValue(std::move(array));
      } else {
        if (!next_key(top.first, more)) {
          return unwind();
        }
        if (more) {
          eat();
          std::string_view key;
          if (!parse_string(key)) {
            return unwind();
          }
          members_.emplace_back(key, JsonValue());
          if (!parse_colon()) {
            return unwind();
          }
          break;
        }
        eat();  // '}'
        leave();
        current = JsonValue(JsonObject::adopt(members_, top.start));
      }
      // `top` refers to this frame and must not be used from here on. The container just built
      // then goes round again as a finished value for its parent.
      frames_.pop_back();
      have_value = true;
    }
  }
}

// Builds the message for a value of the wrong type. Scalars are read in full, so a malformed one
// reports its own fault first and a sound one is placed behind its last byte: the null in
// `{"modules":null}` gives column 15. Arrays and objects are named from their bracket, which is
// not taken.
bool JsonReader::fail_invalid_type(std::string_view expected) {
  int c = peek_ws();
  std::string found;
  switch (c) {
    case 'n':
      eat();
      if (!parse_ident("ull")) {
        return false;
      }
      found = "null";
      break;
    case 't':
      eat();
      if (!parse_ident("rue")) {
        return false;
      }
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (!parse_ident("alse")) {
        return false;
      }
      found = "boolean `false`";
      break;
    case '"': {
      eat();
      std::string_view s;
      if (!parse_string(s)) {
        return false;
      }
      found = found_string_text(s);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default: {
      if (c != '-' && !is_digit(c)) {
        // What comes next is no value at all, so this is a syntax error and not a type error.
        return c == -1 ? fail_peek(kEofValue) : fail_peek(kExpectedValue);
      }
      JsonNumber n;
      if (!parse_number(n)) {
        return false;
      }
      found = found_number_text(n);
    }
  }
  return fail_here(invalid_type_message(found, expected));
}

// Removes a byte-order mark before the reader sees the text, so places count from behind it.
// Anything but whitespace after the value is an error.
Result<JsonValue> parse_json(std::string_view text, JsonInput kind) {
  JsonReader reader(base::without_byte_order_mark(text), kind);
  JsonValue value;
  if (!reader.read_value(value) || !reader.end_document()) {
    return fail(reader.to_error());
  }
  return value;
}

// ---- Message texts

std::string found_number_text(const JsonNumber& number) {
  switch (number.kind) {
    case JsonKind::kUnsigned:
      return fmt::format("integer `{}`", number.u);
    case JsonKind::kSigned:
      return fmt::format("integer `{}`", number.i);
    default:
      return fmt::format("floating point `{}`", float_message_text(number.d));
  }
}

std::string found_string_text(std::string_view raw) {
  // A text that is not UTF-8 (possible only in a value built by hand) is shown with U+FFFD in
  // place of each bad sequence, so that the message itself stays valid UTF-8.
  std::string lossy;
  std::string_view text = raw;
  // The conversion is made only when needed; `lossy` is declared outside the branch because `text`
  // may point into it.
  if (!json_internal::is_valid_utf8(raw.data(), raw.size())) {
    lossy = base::utf8_lossy(raw);
    text = lossy;
  }
  std::string out = "string \"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
          // The C1 control characters U+0080 to U+009F.
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
          // The two bytes have become one escape, so the second is stepped over. For C2 85 the
          // code point is U+0085, equal to the second byte, which is why that byte can be printed
          // directly.
          ++i;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Describes a value already in memory in the same words that fail_invalid_type() uses for text, so
// both ways of reading a record give matching messages.
std::string found_text(const JsonValue& value) {
  switch (value.kind()) {
    case JsonKind::kNull:
      return "null";
    case JsonKind::kBool:
      return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case JsonKind::kUnsigned:
      return fmt::format("integer `{}`", value.as_unsigned());
    case JsonKind::kSigned:
      return fmt::format("integer `{}`", value.as_signed());
    case JsonKind::kDouble:
      return fmt::format("floating point `{}`", float_message_text(value.as_double()));
    case JsonKind::kString:
      return found_string_text(value.as_string());
    case JsonKind::kArray:
      return "sequence";
    case JsonKind::kObject:
      return "map";
  }
  // Reached only if the kind matches none of the cases above; it also gives the function a return
  // on every path.
  return {};
}

std::string invalid_type_message(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}
std::string invalid_value_message(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}
std::string invalid_length_message(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}
std::string missing_field_message(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}
std::string duplicate_field_message(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}
std::string unknown_field_message(std::string_view key, const std::string& expected_list) {
  // A record without fields gets its own wording, since the text would otherwise end in an empty
  // list.
  if (expected_list.empty()) {
    return fmt::format("unknown field `{}`, there are no fields", key);
  }
  return fmt::format("unknown field `{}`, expected {}", key, expected_list);
}
std::string unknown_variant_message(std::string_view word, const std::string& expected_list) {
  if (expected_list.empty()) {
    // The word comes from the input and goes through echoed_input() in both branches, unlike the
    // keys in the field messages above, which are inserted as they are.
    return fmt::format("unknown variant `{}`, there are no variants", base::echoed_input(word));
  }
  return fmt::format("unknown variant `{}`, expected {}", base::echoed_input(word), expected_list);
}
std::string invalid_word_message(std::string_view word, std::string_view vocabulary_name) {
  return fmt::format("`{}` is not a valid {}", word, vocabulary_name);
}

}  // namespace aw::model
