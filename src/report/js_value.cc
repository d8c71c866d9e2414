// JavaScript value conversions over JSON values.
#include "report/js_value.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "base/utf8.h"
#include "model/json_writer.h"
#include "model/number_text.h"
#include "report/big_decimal.h"

namespace aw::report {
namespace {

// Turns JSON values into booleans, texts, numbers and copies by JavaScript's rules, with free
// functions that keep no state between calls. A conversion checks for nullptr and then switches on
// the kind. js_value_to_number turns an array into text with js_value_to_string and reads it with
// js_string_to_number, which trims, handles prefixes and infinities and leaves the rest to
// read_decimal_literal. Text is held as UTF-8 but ordered and counted by UTF-16 units. Pointers
// and views handed out refer into the caller's value, which must outlive them.
constexpr std::string_view kUndefined = "undefined";

// The JavaScript white-space and line-terminator set that StringToNumber trims.
bool is_js_number_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// The first UTF-16 unit of a scalar value, which decides the order against any other scalar.
char32_t first_unit(char32_t c) {
  // The shift keeps the upper ten bits of the offset, so the result lies between 0xD800 (U+10000)
  // and 0xDBFF (U+10FFFF: 0xFFFFF >> 10 is 0x3FF). Any scalar above U+FFFF therefore orders before
  // U+E000 to U+FFFF, unlike in plain scalar order.
  return c < 0x10000 ? c : 0xD800 + ((c - 0x10000) >> 10);
}

// Digits of an unsigned number in a base, refusing anything else and values of 2^64 or more.
double read_prefixed_integer(std::string_view digits, int base) {
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
  }
  if (digits.empty()) {
    return std::nan("");
  }
  std::uint64_t value = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // from_chars stops at the first character that is no digit of the base, so the end pointer has
  // to be checked as well as the error: 12 in base 2 stops after the 1 and gives NaN.
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
    return std::nan("");
  }
  return static_cast<double>(value);
}

// A decimal literal: [sign] (digits [. [digits]] | . digits) [(e|E) [sign] digits].
double read_decimal_literal(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // The sign is left out of the text parsed below and put back at the end. from_chars takes no
  // leading plus, and negating the result turns the 0 of -0 into a negative zero.
  const std::size_t body = i;
  std::size_t int_digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    ++i;
    ++int_digits;
  }
  std::size_t frac_digits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      ++i;
      ++frac_digits;
    }
  }
  if (int_digits + frac_digits == 0) {
    return std::nan("");
  }
  const std::size_t mantissa_end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      ++i;
    }
    std::size_t exp_digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      ++i;
      ++exp_digits;
    }
    if (exp_digits == 0) {
      return std::nan("");
    }
  }
  if (i != text.size()) {
    return std::nan("");
  }
  std::string plain(text.substr(body));
  // from_chars does not take "+" after the exponent letter; it is the default anyway.
  for (std::size_t p = 0; p + 1 < plain.size(); ++p) {
    if ((plain[p] == 'e' || plain[p] == 'E') && plain[p + 1] == '+') {
      plain.erase(p + 1, 1);
      break;
    }
  }
  double value = 0;
  auto r =
      std::from_chars(plain.data(), plain.data() + plain.size(), value, std::chars_format::general);
  // from_chars reports overflow and underflow with the same code and leaves value untouched, so
  // the direction has to be worked out from the text.
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: infinity or zero, told apart by the decimal
    // exponent of the first non-zero digit.
    std::string_view mantissa = text.substr(body, mantissa_end - body);
    // Power of ten that belongs to the mantissa written as 0.d with d not zero. 12 gives 2 (0.12
    // times 10^2), and 0.001 gives -2: the two zeros after the point each take one off, and the 1
    // then stops the count.
    long position = 0;
    bool seen_point = false;
    bool found = false;
    for (char c : mantissa) {
      if (c == '.') {
        seen_point = true;
        continue;
      }
      if (!found && c != '0') {
        found = true;
        if (!seen_point) {
          position = 1;
        }
      } else if (found && !seen_point) {
        ++position;
      } else if (!found && seen_point) {
        --position;
      }
    }
    long exponent = 0;
    if (mantissa_end < text.size()) {
      std::string_view e = text.substr(mantissa_end + 1);
      bool exp_negative = false;
      if (!e.empty() && (e.front() == '+' || e.front() == '-')) {
        exp_negative = e.front() == '-';
        e.remove_prefix(1);
      }
      for (char c : e) {
        // Stops growing once it has six digits, so a very long exponent can't overflow long. The
        // sum below is used for its sign, not its size.
        if (exponent < 100000) {
          exponent = exponent * 10 + (c - '0');
        }
      }
      if (exp_negative) {
        exponent = -exponent;
      }
    }
    // 1e400 gives 1 + 400, which is positive and so infinity; 1e-400 gives 1 - 400 and so zero. A
    // mantissa without a non-zero digit is zero whatever its exponent.
    value = found && position + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc() || r.ptr != plain.data() + plain.size()) {
    return std::nan("");
  }
  return negative ? -value : value;
}

}  // namespace

const JsonValue* member(const JsonValue* holder, std::string_view key) {
  if (holder == nullptr || !holder->is_object()) {
    return nullptr;
  }
  return holder->find(key);
}

const JsonValue* member_path(const JsonValue* holder,
                             std::initializer_list<std::string_view> keys) {
  const JsonValue* v = holder;
  for (std::string_view key : keys) {
    v = member(v, key);
  }
  return v;
}

std::optional<std::size_t> list_size(const JsonValue* value) {
  if (value == nullptr || !value->is_array()) {
    return std::nullopt;
  }
  if (const model::StepPath* path = value->as_path()) {
    return path->size();
  }
  return value->as_array().size();
}

const JsonArray* as_array(const JsonValue* value) {
  return value != nullptr && value->is_array() ? &value->as_array() : nullptr;
}

std::optional<std::string_view> as_string(const JsonValue* value) {
  if (value != nullptr && value->is_string()) {
    return value->as_string();
  }
  return std::nullopt;
}

bool is_js_truthy(const JsonValue* value) {
  if (value == nullptr) {
    return false;
  }
  switch (value->kind()) {
    case model::JsonKind::kNull:
      return false;
    case model::JsonKind::kBool:
      return value->as_bool();
    case model::JsonKind::kUnsigned:
      return value->as_unsigned() != 0;
    case model::JsonKind::kSigned:
      // Holds as long as this kind carries negative numbers alone; a zero stored as kSigned would
      // count as truthy here.
      return true;
    case model::JsonKind::kDouble: {
      double d = value->as_double();
      return d != 0 && !std::isnan(d);
    }
    case model::JsonKind::kString:
      return !value->as_string().empty();
    case model::JsonKind::kArray:
    case model::JsonKind::kObject:
      return true;
  }
  return true;
}

std::pair<bool, std::optional<double>> js_truthiness_with_number(const JsonValue* value) {
  std::optional<double> number;
  if (value != nullptr && value->is_number()) {
    number = value->number_as_double();
  }
  return {is_js_truthy(value), number};
}

std::string js_value_to_string(const JsonValue* value) {
  if (value == nullptr) {
    return std::string(kUndefined);
  }
  switch (value->kind()) {
    case model::JsonKind::kNull:
      return "null";
    case model::JsonKind::kBool:
      return value->as_bool() ? "true" : "false";
    case model::JsonKind::kUnsigned:
    case model::JsonKind::kSigned:
    case model::JsonKind::kDouble:
      return model::js_number_to_string(value->number_as_double());
    case model::JsonKind::kString:
      return std::string(value->as_string());
    case model::JsonKind::kObject:
      return "[object Object]";
    case model::JsonKind::kArray:
      break;
  }
  // Arrays join their elements with ","; nested arrays are joined the same way in place, walked
  // with an explicit stack.
  std::string out;
  struct Frame {
    const JsonArray* array;
    std::size_t next;
  };
  std::vector<Frame> stack{{&value->as_array(), 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.array->size()) {
      stack.pop_back();
      continue;
    }
    // The comma goes in before the null test, so a null element still leaves its separator:
    // [1,null,2] becomes 1,,2.
    if (top.next > 0) {
      out += ',';
    }
    // next moves on before a nested array is pushed, because push_back may move the frames and
    // leave top dangling.
    const JsonValue& element = (*top.array)[top.next++];
    if (element.is_null()) {
      continue;
    }
    if (element.is_array()) {
      stack.push_back({&element.as_array(), 0});
      continue;
    }
    out += js_value_to_string(&element);
  }
  return out;
}

std::string value_to_text(const JsonValue* value) {
  if (value == nullptr) {
    return std::string(kUndefined);
  }
  switch (value->kind()) {
    case model::JsonKind::kNull:
      return "null";
    case model::JsonKind::kString:
      return std::string(value->as_string());
    case model::JsonKind::kUnsigned:
    case model::JsonKind::kSigned:
    case model::JsonKind::kDouble: {
      double d = value->number_as_double();
      // Whole numbers below the limit keep all their digits. NaN fails the first test, being
      // unequal to itself, and infinity the second, so exact_whole_digits sees finite values only.
      if (d == std::trunc(d) && std::fabs(d) < 1e21) {
        // Zero is taken out first because d < 0 is false for -0 and the sign would be lost.
        if (d == 0) {
          return std::signbit(d) ? "-0" : "0";
        }
        std::string digits = exact_whole_digits(std::fabs(d));
        return d < 0 ? "-" + digits : digits;
      }
      char buf[40];
      std::size_t n = model::format_json_float(buf, d);
      std::string out;
      for (std::size_t i = 0; i < n; ++i) {
        if (buf[i] != '+') {
          out += buf[i];
        }
      }
      return out;
    }
    case model::JsonKind::kBool:
    case model::JsonKind::kArray:
    case model::JsonKind::kObject:
      return compact_json(*value);
  }
  return std::string(kUndefined);
}

double js_value_to_number(const JsonValue* value) {
  if (value == nullptr) {
    return std::nan("");
  }
  switch (value->kind()) {
    case model::JsonKind::kNull:
      return 0;
    case model::JsonKind::kBool:
      return value->as_bool() ? 1 : 0;
    case model::JsonKind::kUnsigned:
    case model::JsonKind::kSigned:
    case model::JsonKind::kDouble:
      return value->number_as_double();
    case model::JsonKind::kString:
      return js_string_to_number(value->as_string());
    case model::JsonKind::kArray:
      return js_string_to_number(js_value_to_string(value));
    case model::JsonKind::kObject:
      return std::nan("");
  }
  return std::nan("");
}

double js_string_to_number(std::string_view text) {
  // Trim the JavaScript white space at both ends, scalar by scalar.
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    base::Utf8Step step = base::decode_utf8_step(text, begin);
    if (!step.valid || !is_js_number_space(step.scalar)) {
      break;
    }
    begin += step.length;
  }
  while (end > begin) {
    std::size_t start = end - 1;
    // Bytes of the form 10xxxxxx continue a scalar, so the search steps back to its first byte.
    // For a trailing U+FEFF (EF BB BF) start moves back two bytes, from BF to EF.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    base::Utf8Step step = base::decode_utf8_step(text, start);
    // The length test refuses a stray continuation byte after a complete scalar: the scalar would
    // decode well but not reach end.
    if (!step.valid || step.length != end - start || !is_js_number_space(step.scalar)) {
      break;
    }
    end = start;
  }
  std::string_view s = text.substr(begin, end - begin);
  if (s.empty()) {
    return 0;
  }
  if (s.size() >= 2 && s[0] == '0') {
    switch (s[1]) {
      case 'x':
      case 'X':
        return read_prefixed_integer(s.substr(2), 16);
      case 'o':
      case 'O':
        return read_prefixed_integer(s.substr(2), 8);
      case 'b':
      case 'B':
        return read_prefixed_integer(s.substr(2), 2);
      default:
        break;
    }
  }
  if (s == "Infinity" || s == "+Infinity") {
    return std::numeric_limits<double>::infinity();
  }
  if (s == "-Infinity") {
    return -std::numeric_limits<double>::infinity();
  }
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) {
      return std::nan("");
    }
  }
  return read_decimal_literal(s);
}

std::optional<std::uint64_t> whole_count(const JsonValue* value) {
  if (value != nullptr && value->is_unsigned()) {
    return value->as_unsigned();
  }
  return std::nullopt;
}

std::uint64_t count_or_zero(const JsonValue* value) {
  return whole_count(value).value_or(0);
}

std::strong_ordering compare_js_strings(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    // Equal ASCII bytes are whole scalars and need no decoding. Above 0x7F equal bytes may start
    // different scalars, so both sides are decoded.
    if (a[i] == b[j] && static_cast<unsigned char>(a[i]) < 0x80) {
      ++i;
      ++j;
      continue;
    }
    base::Utf8Step x = base::decode_utf8_step(a, i);
    base::Utf8Step y = base::decode_utf8_step(b, j);
    if (x.scalar != y.scalar) {
      char32_t ux = first_unit(x.scalar);
      char32_t uy = first_unit(y.scalar);
      // Units decide first, then the scalar. Two scalars with the same high surrogate, such as
      // U+1F600 and U+1F601 (both 0xD83D), differ in the low one, which rises with the scalar.
      if (ux != uy) {
        return ux <=> uy;
      }
      return x.scalar <=> y.scalar;
    }
    i += x.length;
    j += y.length;
  }
  // At least one side is used up here. The comparison asks only whether anything is left: abc
  // against abcd is 0 against 1, so less.
  return (a.size() - i == 0 ? 0 : 1) <=> (b.size() - j == 0 ? 0 : 1);
}

int compare_utf16(std::string_view a, std::string_view b) {
  std::strong_ordering o = compare_js_strings(a, b);
  return o < 0 ? -1 : (o > 0 ? 1 : 0);
}

std::size_t utf16_length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++n;
      ++i;
      continue;
    }
    base::Utf8Step step = base::decode_utf8_step(text, i);
    // Scalars from U+10000 take a surrogate pair. The loop moves by step.length, so it needs a
    // length of at least 1 for malformed bytes too.
    n += step.scalar >= 0x10000 ? 2 : 1;
    i += step.length;
  }
  return n;
}

std::string js_pad_start(std::string_view text, std::size_t width) {
  std::size_t n = utf16_length(text);
  std::string out;
  // The test also guards the unsigned subtraction, which would wrap for a text wider than width.
  // Such a text comes back whole, not cut.
  if (n < width) {
    out.assign(width - n, ' ');
  }
  out += text;
  return out;
}

std::string js_pad_end(std::string_view text, std::size_t width) {
  std::size_t n = utf16_length(text);
  std::string out(text);
  if (n < width) {
    out.append(width - n, ' ');
  }
  return out;
}

namespace {

// Walks a replacement text: `piece(text)` for each stretch it stands for.
template <class Piece>
void walk_js_replacement(std::string_view replacement,
                         std::string_view before,
                         std::string_view pattern,
                         std::string_view after,
                         Piece&& piece) {
  std::size_t plain = 0;  // start of the literal stretch not yet handed on
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    if (replacement[i] != '$' || i + 1 == replacement.size()) {
      continue;
    }
    std::string_view insert;
    switch (replacement[i + 1]) {
      case '$':
        insert = "$";
        break;
      case '&':
        insert = pattern;
        break;
      case '`':
        insert = before;
        break;
      case '\'':
        insert = after;
        break;
      default:
        // Goes on with the for loop, so a dollar before another character, as in $1, stays part of
        // the literal stretch.
        continue;
    }
    piece(replacement.substr(plain, i - plain));
    piece(insert);
    // Skips the second character of the pair so that it can't open a new one: $$& gives $ and then
    // a literal &, not the pattern. Inserted text isn't scanned again either.
    ++i;
    plain = i + 1;
  }
  piece(replacement.substr(plain));
}

}  // namespace

void append_js_replacement(std::string& out,
                           std::string_view replacement,
                           std::string_view before,
                           std::string_view pattern,
                           std::string_view after) {
  // Pieces are appended one by one, so none of the views may point into out, whose buffer can move
  // between two of them.
  walk_js_replacement(replacement, before, pattern, after,
                      [&](std::string_view piece) { out.append(piece); });
}

std::optional<JsonValue> get_truthy_value_at_path(const JsonValue* value, std::string_view path) {
  if (path.empty() || !is_js_truthy(value)) {
    return std::nullopt;
  }
  // A step may land on a text built here (one code unit of a string, or a length).
  std::optional<JsonValue> built;
  // Points into the caller's value or at built, which is declared outside the loop so that the
  // pointer survives into the next step.
  const JsonValue* at = value;
  auto canonical_index = [](std::string_view piece) -> std::optional<std::size_t> {
    // One spelling per index, as for JavaScript property names: 0 passes but 01 does not. Signs,
    // trailing characters and overflow fail the from_chars check.
    if (piece.empty() || (piece.size() > 1 && piece[0] == '0')) {
      return std::nullopt;
    }
    std::size_t n = 0;
    auto r = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    if (r.ec != std::errc() || r.ptr != piece.data() + piece.size()) {
      return std::nullopt;
    }
    return n;
  };
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find_first_of(".[]", i);
    if (j == std::string_view::npos) {
      j = path.size();
    }
    std::string_view piece = path.substr(i, j - i);
    i = j + 1;
    // Two separators in a row leave an empty piece: rules[0].severity splits into rules, 0, an
    // empty piece and severity.
    if (piece.empty()) {
      continue;
    }
    if (at == nullptr) {
      return std::nullopt;
    }
    if (at->is_object()) {
      at = at->find(piece);
    } else if (at->is_array()) {
      const JsonArray& a = at->as_array();
      if (piece == "length") {
        built = JsonValue(a.size());
        at = &*built;
      } else if (auto index = canonical_index(piece); index && *index < a.size()) {
        at = &a[*index];
      } else {
        at = nullptr;
      }
    } else if (at->is_string() && !at->as_string().empty()) {
      std::string_view s = at->as_string();
      if (piece == "length") {
        built = JsonValue(utf16_length(s));
        at = &*built;
      } else if (auto index = canonical_index(piece); index && *index < utf16_length(s)) {
        // Find the code unit at the index; half of a surrogate pair becomes U+FFFD.
        std::size_t unit = 0;
        std::string one;
        for (std::size_t p = 0; p < s.size();) {
          base::Utf8Step step = base::decode_utf8_step(s, p);
          std::size_t width = step.scalar >= 0x10000 ? 2 : 1;
          if (*index < unit + width) {
            base::append_utf8(one, width == 2 ? base::kReplacementCharacter : step.scalar);
            break;
          }
          unit += width;
          p += step.length;
        }
        // one is a separate string, so built can be replaced even when s views the text held in
        // built, as in name[0][0]. s must not be used after this.
        built = JsonValue(one);
        at = &*built;
      } else {
        at = nullptr;
      }
    } else {
      at = nullptr;
    }
  }
  if (!is_js_truthy(at)) {
    return std::nullopt;
  }
  // A copy, since at may point into built, which ends with this call.
  return JsonValue(*at);
}

JsonValue merge_json_objects(const JsonValue* first, const JsonValue* second) {
  JsonObject out;
  // Anything but an object adds nothing, so two absent values give an empty object. first has to
  // go in before second, whose value is to win for a shared key.
  if (first != nullptr && first->is_object()) {
    out = first->as_object();
  }
  if (second != nullptr && second->is_object()) {
    for (const auto& m : second->as_object()) {
      out.insert(m.key(), m.value());
    }
  }
  return JsonValue(std::move(out));
}

JsonValue report_json_value_to_value(const JsonValue& value) {
  return JsonValue(value);
}

JsonValue json_array_to_value(const JsonArray& values) {
  return JsonValue(JsonArray(values));
}

std::string negative_integer_text(std::int64_t value) {
  // Negating INT64_MIN directly would overflow. Adding 1 first gives 9223372036854775807 after
  // negation, and the last 1 is added in unsigned arithmetic. value must be negative, as the minus
  // sign is written regardless.
  std::uint64_t magnitude = static_cast<std::uint64_t>(-(value + 1)) + 1;
  return "-" + std::to_string(magnitude);
}

std::string compact_json(const JsonValue& value) {
  std::string out;
  {
    model::JsonTextWriter w(out, model::JsonStyle::kCompact);
    w.value(value);
  }
  return out;
}

std::string pretty_json(const JsonValue& value) {
  std::string out;
  {
    model::JsonTextWriter w(out, model::JsonStyle::kPretty);
    w.value(value);
  }
  return out;
}

}  // namespace aw::report
