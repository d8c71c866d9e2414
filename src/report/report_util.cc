// Module links and name escaping of the graph formats.
#include "report/report_util.h"

#include <vector>

#include "base/utf8.h"

namespace aw::report {
namespace {

bool has_core_type(const JsonValue* types) {
  if (const JsonArray* list = as_array(types)) {
    for (const JsonValue& t : *list) {
      if (t.is_string() && t.as_string() == "core") {
        return true;
      }
    }
    return false;
  }
  if (auto text = as_string(types)) {
    return text->find("core") != std::string_view::npos;
  }
  return false;
}

bool has_npm_type(const JsonValue* types) {
  if (const JsonArray* list = as_array(types)) {
    for (const JsonValue& t : *list) {
      if (t.is_string() && t.as_string().starts_with("npm")) {
        return true;
      }
    }
  }
  return false;
}

// A prefix such as "https://": lower-case ASCII letters directly followed by "://".
bool is_url_prefix(std::string_view prefix) {
  std::size_t i = 0;
  while (i < prefix.size() && prefix[i] >= 'a' && prefix[i] <= 'z') {
    ++i;
  }
  return i > 0 && prefix.substr(i, 3) == "://";
}

}  // namespace

std::string package_name_of(std::string_view s) {
  constexpr std::string_view kNodeModules = "node_modules/";
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s.substr(i, kNodeModules.size()) == kNodeModules) {
      std::size_t start = i + kNodeModules.size();
      if (start < s.size() && s[start] != '@') {
        std::size_t end = s.find('/', start);
        if (end == std::string_view::npos) {
          end = s.size();
        }
        if (end - start >= 2) {
          return std::string(s.substr(start, end - start));
        }
      }
    }
    if (s[i] == '@') {
      std::size_t slash = s.find('/', i + 1);
      if (slash != std::string_view::npos && slash > i + 1) {
        std::size_t end = s.find('/', slash + 1);
        if (end == std::string_view::npos) {
          end = s.size();
        }
        if (end > slash + 1) {
          return std::string(s.substr(i, end - i));
        }
      }
    }
  }
  return "";
}

std::string posix_join_normalize(std::string_view prefix, std::string_view source) {
  std::string joined(prefix);
  if (!source.empty()) {
    joined += '/';
    joined += source;
  }
  const bool absolute = !joined.empty() && joined.front() == '/';
  const bool trailing = !joined.empty() && joined.back() == '/';
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    std::size_t at = rest.find('/');
    std::string_view seg = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
    if (seg.empty() || seg == ".") {
      continue;
    }
    if (seg == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(seg);
      }
      continue;
    }
    parts.push_back(seg);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      out += '/';
    }
    out += parts[i];
  }
  if (out.empty()) {
    return trailing ? "./" : ".";
  }
  if (trailing && out != "/") {
    out += '/';
  }
  return out;
}

std::string module_url(const JsonValue& module, std::string_view prefix, std::string_view suffix) {
  const std::string source = js_value_to_string(member(&module, "source"));
  const JsonValue* types = member(&module, "dependencyTypes");
  if (has_core_type(types)) {
    std::string name = source.substr(0, source.find('/'));
    if (name.size() >= 4 && name.starts_with("bun:")) {
      return std::string(kBunDocsPrefix) + name.substr(4);
    }
    return std::string(kNodeDocsPrefix) + name + std::string(kNodeDocsSuffix);
  }
  if (has_npm_type(types)) {
    return std::string(kPackagePagePrefix) + package_name_of(source);
  }
  if (!prefix.empty() && is_url_prefix(prefix)) {
    return std::string(prefix) + source + std::string(suffix);
  }
  std::string link = prefix.empty() ? source + std::string(suffix)
                                    : posix_join_normalize(prefix, source) + std::string(suffix);
  // A link such as "javascript:alert(1)" would run as a script where the link is followed.
  std::size_t colon = link.find(':');
  if (colon != std::string::npos && colon < link.find('/')) {
    link.insert(0, "./");
  }
  return link;
}

namespace {

void append_dot_string_plain(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
    }
    if (c == '&') {
      // Graphviz reads "&lt;" and its kind in any string as a character entity.
      out += "&amp;";
      continue;
    }
    out += c;
  }
}

}  // namespace

std::string escape_dot_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_dot_string(out, text);
  return out;
}

void append_dot_string(std::string& out, std::string_view text) {
  if (base::may_hold_control_characters(text)) {
    // A control character is not allowed in the SVG and XML Graphviz writes, which refuses the
    // whole graph for one: it is written as the console shows it, its backslash doubled so that
    // Graphviz shows "\x1b" rather than reading an escape.
    append_dot_string_plain(out, base::escape_control_characters(text));
    return;
  }
  append_dot_string_plain(out, text);
}

std::string escape_dot_url(std::string_view url) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '"' || c == '&' || c == '\'' || c == '<' || c == '>' ||
        c == '\\') {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string escape_dot_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A backslash is no escape in an HTML-like label, so the console's form of a control
  // character ("\x1b") shows as it is.
  for (char c : base::escape_control_characters(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace aw::report
