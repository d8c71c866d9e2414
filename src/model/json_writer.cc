// The compact and pretty JSON text writers and their escaping table.
#include "model/json_writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "model/step_path.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "model/json_utf8.h"
#include "model/number_text.h"

namespace aw::model {
namespace {

// Copies the characters of `text` to `to`. An empty view may hold no pointer at all (an empty
// SharedString's does not), and memcpy must not be handed a null source even for no bytes.
void copy_text(char* to, std::string_view text) {
  if (!text.empty()) {
    std::memcpy(to, text.data(), text.size());
  }
}

// 0: copied unchanged; 1: escaped; 2: first byte of a multi-byte character (checked).
constexpr std::uint8_t kClass[256] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x00
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x10
    0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x20 '"'
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x30
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x40
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,  // 0x50 '\\'
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x60
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x70
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0x80
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0x90
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xA0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xB0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xC0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xD0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xE0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xF0
};

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case 0x08:
      out += "\\b";
      return;
    case 0x09:
      out += "\\t";
      return;
    case 0x0A:
      out += "\\n";
      return;
    case 0x0C:
      out += "\\f";
      return;
    case 0x0D:
      out += "\\r";
      return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      char buf[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(buf, 6);
    }
  }
}

}  // namespace

using json_writer_internal::copy_if_plain;
using json_writer_internal::kBreak;
using json_writer_internal::kMaxIndent;
using json_writer_internal::kStep;
using json_writer_internal::put_break;

namespace {
// Grows the buffer by n bytes and returns where they start: one call for a run of pieces.
char* grow(std::string& out, std::size_t n) {
  std::size_t old = out.size();
  out.resize(old + n);
  return out.data() + old;
}

// Whether the text can be copied between quotes as it is (the common case).
bool is_plain(std::string_view text) {
  for (char c : text) {
    if (kClass[static_cast<unsigned char>(c)] != 0) {
      return false;
    }
  }
  return true;
}

// The high bit of each byte of x that is a control byte, a quote, a backslash or 0x80 or above.
// Where no byte is 0x80 or above, a borrow that crosses into the next byte comes only from a
// byte that is itself found, so whether any bit is set is exact.
std::uint64_t care_bits(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const std::uint64_t found =
      x | (x - 0x20 * kOnes) | ((x ^ ('"' * kOnes)) - kOnes) | ((x ^ ('\\' * kOnes)) - kOnes);
  return found & kHigh;
}

// Whether eight bytes hold a control byte, a quote, a backslash or a byte of 0x80 or above.
bool word_needs_care(std::uint64_t x) {
  return care_bits(x) != 0;
}

std::uint64_t load_word(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// The same as is_plain, a word or more at a time; the last word may overlap the one before.
bool is_plain_fast(const char* p, std::size_t n) {
  if (n < 8) {
    if (n < 4) {
      return is_plain(std::string_view(p, n));
    }
    // Two halves that may overlap, as one word.
    std::uint32_t lo;
    std::uint32_t hi;
    std::memcpy(&lo, p, sizeof lo);
    std::memcpy(&hi, p + n - 4, sizeof hi);
    return !word_needs_care(lo | (std::uint64_t{hi} << 32));
  }
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    auto odd = [&](const char* at) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      // A signed compare: the bytes from 0x80 on are negative, so below the space as well.
      const __m128i found =
          _mm_or_si128(_mm_cmplt_epi8(c, space),
                       _mm_or_si128(_mm_cmpeq_epi8(c, quote), _mm_cmpeq_epi8(c, backslash)));
      return _mm_movemask_epi8(found) != 0;
    };
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      if (odd(p + i)) {
        return false;
      }
    }
    return i == n || !odd(p + n - 16);
  }
#endif
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    if (word_needs_care(load_word(p + i))) {
      return false;
    }
  }
  return i == n || !word_needs_care(load_word(p + n - 8));
}

}  // namespace

// The check and the copy share one pass over the text, in pieces that may overlap, as
// is_plain_fast reads it.
bool json_writer_internal::copy_if_plain(char* to, const char* from, std::size_t n) {
  if (n < 8) {
    if (n < 4) {
      bool plain = true;
      for (std::size_t i = 0; i < n; ++i) {
        to[i] = from[i];
        plain = plain && kClass[static_cast<unsigned char>(from[i])] == 0;
      }
      return plain;
    }
    std::uint32_t lo;
    std::uint32_t hi;
    std::memcpy(&lo, from, sizeof lo);
    std::memcpy(&hi, from + n - 4, sizeof hi);
    std::memcpy(to, &lo, sizeof lo);
    std::memcpy(to + n - 4, &hi, sizeof hi);
    return care_bits(lo | (std::uint64_t{hi} << 32)) == 0;
  }
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    __m128i found = _mm_setzero_si128();
    auto step = [&](std::size_t at) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), c);
      const __m128i odd = _mm_or_si128(_mm_cmpeq_epi8(c, quote), _mm_cmpeq_epi8(c, backslash));
      // A signed compare: the bytes from 0x80 on are negative, so below the space as well.
      found = _mm_or_si128(found, _mm_or_si128(_mm_cmplt_epi8(c, space), odd));
    };
    for (std::size_t i = 0; i + 16 < n; i += 16) {
      step(i);
    }
    step(n - 16);
    return _mm_movemask_epi8(found) == 0;
  }
#endif
  std::uint64_t found = 0;
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    const std::uint64_t x = load_word(from + i);
    std::memcpy(to + i, &x, sizeof x);
    found |= care_bits(x);
  }
  const std::uint64_t x = load_word(from + n - 8);
  std::memcpy(to + n - 8, &x, sizeof x);
  return (found | care_bits(x)) == 0;
}

bool append_json_string(std::string& out, std::string_view text) {
  if (is_plain_fast(text.data(), text.size())) {
    char* p = grow(out, text.size() + 2);
    p[0] = '"';
    copy_text(p + 1, text);
    p[text.size() + 1] = '"';
    return true;
  }
  bool valid = true;
  out += '"';
  auto* p = reinterpret_cast<const unsigned char*>(text.data());
  auto* end = p + text.size();
  const unsigned char* run = p;
  while (p < end) {
    std::uint8_t cls = kClass[*p];
    if (cls == 0) {
      ++p;
      continue;
    }
    if (cls == 2) {
      std::size_t n = json_internal::utf8_sequence_length(p, end);
      if (n == 0) {
        valid = false;
        n = 1;
      }
      p += n;
      continue;
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    append_escape(out, *p);
    ++p;
    run = p;
  }
  out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
  out += '"';
  return valid;
}

Result<std::string> quote_json_string(std::string_view text) {
  std::string out;
  if (!append_json_string(out, text)) {
    return fail(std::string(kInvalidUtf8Text));
  }
  return out;
}

void JsonTextWriter::drain() {
  sink_->write(std::string_view(out_.data(), size_ - 1));
  out_[0] = out_[size_ - 1];
  size_ = 1;
}

void JsonTextWriter::flush() {
  if (sink_ == nullptr) {
    return;
  }
  sync();
  if (depth_ > 0) {
    if (size_ > 1) {
      drain();
    }
    return;
  }
  if (!out_.empty()) {
    sink_->write(out_);
    out_.clear();
    size_ = 0;
  }
}

void JsonTextWriter::grow(std::size_t n) {
  if (sink_ != nullptr && size_ > 1 && size_ + n > kSinkWindow) {
    drain();
    if (out_.size() - size_ >= n) {
      return;
    }
  }
  // A streaming writer's window reaches kSinkWindow, so its room is taken once at that size
  // rather than moved as it doubles; the steps below still touch only what is written.
  if (sink_ != nullptr && out_.capacity() < kSinkWindow + n) {
    out_.reserve(kSinkWindow + std::max(n, std::size_t{32} << 10));
  }
  // Modest steps: the string's capacity still doubles, but only the bytes about to be written
  // are touched, so that fresh pages are not faulted in ahead of need.
  std::size_t step = std::max({n, std::size_t{32} << 10, out_.size() / 8});
  out_.resize(size_ + step);
}

void JsonTextWriter::open(char c) {
  *room(1) = c;
  ++depth_;
}

void JsonTextWriter::close(char c) {
  --depth_;
  if (style_ == JsonStyle::kPretty && !first_in_level()) {
    std::size_t indent = static_cast<std::size_t>(depth_) * 2;
    if (indent <= kMaxIndent) {
      char* p = room(indent + 2 + kStep);
      put_break(p, kBreak.text + 1, indent + 1);
      p[indent + 1] = c;
      size_ -= kStep;
      sync_at_top();
      return;
    }
    char* p = room(indent + 1);
    *p = '\n';
    std::memset(p + 1, ' ', indent);
  }
  *room(1) = c;
  sync_at_top();
}

// The separator before an element or member; in the pretty style with the line break and the
// indentation.
void JsonTextWriter::separator(bool first) {
  if (style_ == JsonStyle::kPretty) {
    std::size_t indent = static_cast<std::size_t>(depth_) * 2;
    std::size_t lead = (first ? 1 : 2) + indent;
    if (indent <= kMaxIndent) {
      put_break(room(lead + kStep), kBreak.text + (first ? 1 : 0), lead);
      size_ -= kStep;
      return;
    }
    char* p = room(lead);
    if (!first) {
      *p++ = ',';
    }
    *p++ = '\n';
    std::memset(p, ' ', indent);
  } else if (!first) {
    *room(1) = ',';
  }
}

void JsonTextWriter::raw(std::string_view text) {
  if (text.empty()) {
    return;
  }
  if (sink_ != nullptr && text.size() >= kDirectRaw) {
    // A long text goes to the sink as it is rather than through the window; as after a
    // drain, its last byte stays behind.
    room(0);
    if (size_ > 0) {
      sink_->write(std::string_view(out_.data(), size_));
    }
    sink_->write(text.substr(0, text.size() - 1));
    if (out_.empty()) {
      out_.resize(1);
    }
    out_[0] = text.back();
    size_ = 1;
    sync_at_top();
    return;
  }
  copy_text(room(text.size()), text);
  sync_at_top();
}

void JsonTextWriter::element() {
  separator(first_in_level());
}

void JsonTextWriter::put_string(std::string_view s) {
  const std::size_t n = s.size();
  char* p = room(n + 2);
  p[0] = '"';
  if (copy_if_plain(p + 1, s.data(), n)) {
    p[n + 1] = '"';
    return;
  }
  size_ -= n + 2;
  std::string escaped;
  if (!append_json_string(escaped, s)) {
    bad_utf8_ = true;
  }
  std::memcpy(room(escaped.size()), escaped.data(), escaped.size());
}

void JsonTextWriter::key(std::string_view k) {
  if (style_ == JsonStyle::kPretty && is_plain_fast(k.data(), k.size())) {
    plain_key(k);
    return;
  }
  escaped_key(k, first_in_level());
}

void JsonTextWriter::other_plain_key(std::string_view k, bool first) {
  assert(is_plain(k));
  const std::size_t n = k.size();
  if (style_ == JsonStyle::kCompact) {
    // The separator, the quoted key and the colon in one piece of room; the key is written as
    // it is, with no look for bytes to escape.
    char* p = room(n + 4);
    std::size_t at = 0;
    if (!first) {
      p[at++] = ',';
    }
    p[at++] = '"';
    copy_text(p + at, k);
    at += n;
    p[at++] = '"';
    p[at++] = ':';
    size_ -= n + 4 - at;
    return;
  }
  escaped_key(k, first);
}

void JsonTextWriter::escaped_key(std::string_view k, bool first) {
  separator(first);
  put_string(k);
  if (style_ == JsonStyle::kPretty) {
    char* p = room(2);
    p[0] = ':';
    p[1] = ' ';
  } else {
    *room(1) = ':';
  }
}

void JsonTextWriter::unsigned_number(std::uint64_t u) {
  char* p = room(24);
  size_ -= static_cast<std::size_t>(p + 24 - json_writer_internal::put_unsigned(p, u));
  sync_at_top();
}

void JsonTextWriter::signed_number(std::int64_t i) {
  char* p = room(24);
  size_ -= static_cast<std::size_t>(p + 24 - json_writer_internal::put_signed(p, i));
  sync_at_top();
}

void JsonTextWriter::double_field(double d) {
  char* p = room(32);
  size_ -= 32 - format_json_double_field(p, d);
  sync_at_top();
}

void JsonTextWriter::float_number(double d) {
  char* p = room(32);
  size_ -= 32 - format_json_float(p, d);
  sync_at_top();
}

void JsonTextWriter::string(std::string_view s) {
  put_string(s);
  sync_at_top();
}

void JsonTextWriter::joined_string(std::string_view head, char separator, std::string_view tail) {
  const bool has_separator = separator != '\0';
  const std::size_t n = head.size() + (has_separator ? 1 : 0) + tail.size();
  char* p = room(n + 2);
  p[0] = '"';
  std::size_t at = 1 + head.size();
  bool plain = copy_if_plain(p + 1, head.data(), head.size());
  if (has_separator) {
    p[at++] = separator;
    plain = plain && kClass[static_cast<unsigned char>(separator)] == 0;
  }
  if (plain && copy_if_plain(p + at, tail.data(), tail.size())) {
    p[n + 1] = '"';
    sync_at_top();
    return;
  }
  size_ -= n + 2;
  std::string text;
  text.reserve(n);
  text += head;
  if (has_separator) {
    text += separator;
  }
  text += tail;
  string(text);
}

Status JsonTextWriter::status() const {
  if (bad_utf8_) {
    return fail(std::string(kInvalidUtf8Text));
  }
  return ok();
}

void JsonTextWriter::value(const JsonValue& root) {
  // Each frame is an open array or object with the range of its elements still to write.
  struct Frame {
    bool is_array;
    const JsonValue* next_value;
    const JsonValue* end_value;
    const JsonMember* next_member;
    const JsonMember* end_member;
  };
  std::vector<Frame> stack;
  const JsonValue* v = &root;
  while (true) {
    switch (v->kind()) {
      case JsonKind::kNull:
        null();
        break;
      case JsonKind::kBool:
        boolean(v->as_bool());
        break;
      case JsonKind::kUnsigned:
        unsigned_number(v->as_unsigned());
        break;
      case JsonKind::kSigned:
        signed_number(v->as_signed());
        break;
      case JsonKind::kDouble:
        float_number(v->as_double());
        break;
      case JsonKind::kString:
        string(v->as_string());
        break;
      case JsonKind::kArray: {
        if (const StepPath* path = v->as_path()) {
          // Written step by step: the path's elements are never made.
          begin_array();
          for (std::size_t i = 0; i < path->size(); ++i) {
            separator(first_in_level());
            begin_object();
            key("name");
            string(path->name(i));
            key("dependencyTypes");
            value(path->types_value(i));
            end_object();
          }
          end_array();
          break;
        }
        const JsonArray& a = v->as_array();
        begin_array();
        stack.push_back({true, a.data(), a.data() + a.size(), nullptr, nullptr});
        break;
      }
      case JsonKind::kObject: {
        const JsonObject& o = v->as_object();
        begin_object();
        const JsonMember* first = o.empty() ? nullptr : &o.at(0);
        stack.push_back(
            {false, nullptr, nullptr, first, first == nullptr ? nullptr : first + o.size()});
        break;
      }
    }
    // Find the next value to write, closing finished containers.
    v = nullptr;
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next_value != top.end_value) {
        separator(first_in_level());
        v = top.next_value++;
        break;
      }
      if (top.next_member != top.end_member) {
        const JsonMember& m = *top.next_member++;
        key(m.key());
        v = &m.value();
        break;
      }
      if (top.is_array) {
        end_array();
      } else {
        end_object();
      }
      stack.pop_back();
    }
    if (v == nullptr) {
      return;
    }
  }
}

Result<std::string> write_json_value(const JsonValue& value, JsonStyle style) {
  std::string out;
  JsonTextWriter w(out, style);
  w.value(value);
  AW_TRY(w.status());
  return out;
}

}  // namespace aw::model
