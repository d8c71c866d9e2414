// The compact and pretty JSON text writers and their escaping table.
#include "model/json_writer.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "model/json_utf8.h"
#include "model/number_text.h"

namespace aw::model {
namespace {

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

bool append_json_string(std::string& out, std::string_view text) {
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

void JsonTextWriter::newline_indent() {
  out_ += '\n';
  out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
}

void JsonTextWriter::open(char c) {
  out_ += c;
  ++depth_;
}

void JsonTextWriter::close(char c) {
  --depth_;
  if (style_ == JsonStyle::kPretty) {
    char last = out_.back();
    if (last != '[' && last != '{') {
      newline_indent();
    }
  }
  out_ += c;
}

void JsonTextWriter::element() {
  // The previous byte tells whether this is the first element of its level: nothing else
  // written by this writer ends in an opening bracket.
  char last = out_.back();
  bool first = last == '[' || last == '{';
  if (!first) {
    out_ += ',';
  }
  if (style_ == JsonStyle::kPretty) {
    newline_indent();
  }
}

void JsonTextWriter::key(std::string_view k) {
  element();
  if (!append_json_string(out_, k)) {
    bad_utf8_ = true;
  }
  if (style_ == JsonStyle::kPretty) {
    out_ += ": ";
  } else {
    out_ += ':';
  }
}

void JsonTextWriter::unsigned_number(std::uint64_t u) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  out_.append(buf, r.ptr);
}

void JsonTextWriter::signed_number(std::int64_t i) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out_.append(buf, r.ptr);
}

void JsonTextWriter::double_field(double d) {
  append_json_double_field(out_, d);
}

void JsonTextWriter::float_number(double d) {
  append_json_float(out_, d);
}

void JsonTextWriter::string(std::string_view s) {
  if (!append_json_string(out_, s)) {
    bad_utf8_ = true;
  }
}

Status JsonTextWriter::status() const {
  if (bad_utf8_) {
    return fail(std::string(kInvalidUtf8Text));
  }
  return ok();
}

void JsonTextWriter::value(const JsonValue& root) {
  // Each frame is an open array or object and the position of its next element.
  struct Frame {
    const JsonValue* container;
    std::size_t next;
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
      case JsonKind::kArray:
        begin_array();
        stack.push_back({v, 0});
        break;
      case JsonKind::kObject:
        begin_object();
        stack.push_back({v, 0});
        break;
    }
    // Find the next value to write, closing finished containers.
    v = nullptr;
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.container->is_array()) {
        const JsonArray& a = top.container->as_array();
        if (top.next < a.size()) {
          element();
          v = &a[top.next++];
          break;
        }
        end_array();
      } else {
        const JsonObject& o = top.container->as_object();
        if (top.next < o.size()) {
          const JsonMember& m = o.at(top.next++);
          key(m.key());
          v = &m.value();
          break;
        }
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
