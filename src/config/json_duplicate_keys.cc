// A scan of a JSON, JSONC or JSON5 text for keys written twice. The reader keeps the later value,
// as JSON.parse does; a copied block would then drop the first one's contents in silence, so each
// repeat is told with the lines of both.
#include "config/json_duplicate_keys.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <map>

#include "model/json_reader.h"

namespace aw::config {

namespace {

// One open object or array: the keys seen with the line of their last writing, the key whose
// value is being read, or the index of the element being read.
struct Frame {
  bool object = false;
  bool wants_key = false;
  std::map<std::string, int, std::less<>> key_lines;
  std::string key;
  std::size_t index = 0;
};

// "forbidden[0].severity": the place of the value being read in the innermost frame, ending
// with `last` (the key just read).
std::string key_path(const std::vector<Frame>& stack, std::string_view last) {
  std::string path;
  for (std::size_t i = 0; i + 1 < stack.size(); ++i) {
    const Frame& f = stack[i];
    if (f.object) {
      path += path.empty() ? f.key : "." + f.key;
    } else {
      path += fmt::format("[{}]", f.index);
    }
  }
  if (!path.empty()) {
    path += '.';
  }
  path += last;
  return path;
}

// The text of the string token `raw` (quotes included, double or single), escapes decoded.
std::string string_text(std::string_view raw) {
  const std::string_view inner = raw.substr(1, raw.size() - 2);
  if (raw.front() == '"' && inner.find('\\') == std::string_view::npos) {
    return std::string(inner);
  }
  // A single-quoted string is read as the double-quoted one it stands for.
  std::string quoted = "\"";
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\' && i + 1 < inner.size()) {
      if (inner[i + 1] != '\'') {
        quoted += '\\';
      }
      quoted += inner[++i];
    } else if (inner[i] == '"') {
      quoted += "\\\"";
    } else {
      quoted += inner[i];
    }
  }
  quoted += '"';
  Result<model::JsonValue> v = model::parse_json(quoted);
  if (v.has_value() && v->is_string()) {
    return std::string(v->as_string());
  }
  return std::string(inner);
}

// Whether the byte may begin or continue a JSON5 key written without quotes (an ECMAScript
// identifier name; a byte past ASCII is taken as a letter, an escape as one more).
bool starts_bare_key(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c == '\\' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool continues_bare_key(char c) {
  return starts_bare_key(c) || (c >= '0' && c <= '9');
}

// The name of a key written without quotes, its \uXXXX escapes decoded.
std::string bare_key_text(std::string_view raw) {
  if (raw.find('\\') == std::string_view::npos) {
    return std::string(raw);
  }
  return string_text("\"" + std::string(raw) + "\"");
}

}  // namespace

std::vector<std::string> duplicate_json_key_warnings(std::string_view text) {
  std::vector<std::string> out;
  std::vector<Frame> stack;
  int line = 1;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == '/' && i + 1 < n && (text[i + 1] == '/' || text[i + 1] == '*')) {
      const bool block = text[i + 1] == '*';
      std::size_t end = text.find(block ? "*/" : "\n", i + 2);
      end = end == std::string_view::npos ? n : end + (block ? 2 : 0);
      for (std::size_t k = i; k < end; ++k) {
        line += text[k] == '\n' ? 1 : 0;
      }
      i = end;
    } else if (c == '"' || c == '\'' ||
               (starts_bare_key(c) && !stack.empty() && stack.back().object &&
                stack.back().wants_key)) {
      // A key: a JSON string, or in JSON5 a single-quoted string or a bare identifier name.
      const std::size_t start = i;
      const int key_line = line;
      const bool bare = c != '"' && c != '\'';
      if (bare) {
        while (i < n && continues_bare_key(text[i])) {
          i += text[i] == '\\' ? 2 : 1;
        }
        i = std::min(i, n);
      } else {
        ++i;
        while (i < n && text[i] != c) {
          if (text[i] == '\\' && i + 1 < n) {
            line += text[i + 1] == '\n' ? 1 : 0;  // a JSON5 line continuation
            i += 2;
          } else {
            line += text[i] == '\n' ? 1 : 0;
            ++i;
          }
        }
        i = i < n ? i + 1 : n;
      }
      if (!stack.empty() && stack.back().object && stack.back().wants_key) {
        Frame& f = stack.back();
        f.wants_key = false;
        const std::string_view raw = text.substr(start, i - start);
        std::string key = bare ? bare_key_text(raw) : string_text(raw);
        auto [found, fresh] = f.key_lines.try_emplace(key, key_line);
        if (!fresh) {
          out.push_back(fmt::format("`{}` is given twice (lines {} and {}); the later one is used",
                                    key_path(stack, key), found->second, key_line));
          found->second = key_line;
        }
        f.key = std::move(key);
      }
    } else if (c == '{' || c == '[') {
      stack.emplace_back();
      stack.back().object = c == '{';
      stack.back().wants_key = c == '{';
      ++i;
    } else if (c == '}' || c == ']') {
      if (!stack.empty()) {
        stack.pop_back();
      }
      ++i;
    } else if (c == ',') {
      if (!stack.empty()) {
        Frame& f = stack.back();
        f.wants_key = f.object;
        f.index += f.object ? 0 : 1;
      }
      ++i;
    } else {
      ++i;
    }
  }
  return out;
}

}  // namespace aw::config
