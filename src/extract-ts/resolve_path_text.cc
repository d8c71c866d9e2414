// Path texts of the JavaScript and TypeScript extraction.
#include "extract-ts/resolve_path_text.h"

#include "base/utf8.h"

namespace aw::ts {
namespace {

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string simplify_path_prefix(std::string_view path) {
  std::string text = base::utf8_lossy(path);
  constexpr std::string_view kUnc = "\\\\?\\UNC\\";
  constexpr std::string_view kVerbatim = "\\\\?\\";
  if (text.starts_with(kUnc)) {
    return "\\\\" + text.substr(kUnc.size());
  }
  if (text.starts_with(kVerbatim)) {
    text.erase(0, kVerbatim.size());
  }
  if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':' && text[0] >= 'a') {
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
  }
  return text;
}

namespace {

// Whether simplify_path_prefix gives the path back as it is.
bool prefix_is_simple(std::string_view path) {
  if (path.starts_with("\\\\?\\")) {
    return false;
  }
  if (path.size() >= 2 && path[1] == ':' && path[0] >= 'a' && path[0] <= 'z') {
    return false;
  }
  return base::is_valid_utf8(path);
}

// The normal form of a text whose prefix is simple, in one pass and one allocation: the text is
// a root, then ".." components that nothing folded, then normal components, and a ".." folds the
// last of these back to where it began.
std::string normalize_simple_path(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const bool rooted = !text.empty() && text[0] == '/';
  if (rooted) {
    out = "/";
  }
  std::size_t normal = 0;  // normal components at the end of `out`
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t slash = text.find('/', i);
    if (slash == std::string_view::npos) {
      slash = text.size();
    }
    const std::string_view part = text.substr(i, slash - i);
    i = slash + 1;
    if (part.empty() || part == ".") {
      continue;
    }
    if (part == ".." && normal > 0) {
      // The component began at its separator, or right after the root.
      const std::size_t last = out.rfind('/');
      out.resize(last == std::string::npos ? 0 : (last == 0 && rooted ? 1 : last));
      --normal;
      continue;
    }
    if (!out.empty() && out.back() != '/') {
      out += '/';
    }
    if (part != "..") {
      ++normal;
    }
    out += part;
  }
  return out;
}

// Whether normalize_simple_path gives the text back as it is: no empty or "." component (a
// leading "/" aside) and no ".." after a normal component. Most paths met are normal already,
// and telling so costs less than building their normal form.
bool is_normal_simple_path(std::string_view text) {
  std::size_t i = !text.empty() && text[0] == '/' ? 1 : 0;
  if (i == text.size()) {
    return true;
  }
  bool normal = false;
  for (;;) {
    const std::size_t slash = text.find('/', i);
    const std::size_t end = slash == std::string_view::npos ? text.size() : slash;
    const std::string_view part = text.substr(i, end - i);
    if (part.empty() || part == ".") {
      return false;
    }
    if (part != "..") {
      normal = true;
    } else if (normal) {
      return false;
    }
    if (slash == std::string_view::npos) {
      return true;
    }
    i = slash + 1;
  }
}

}  // namespace

std::string normalize_path_text(std::string_view path) {
  if (prefix_is_simple(path)) {
    return is_normal_simple_path(path) ? std::string(path) : normalize_simple_path(path);
  }
  return normalize_simple_path(simplify_path_prefix(path));
}

std::string absolute_normalized_path(std::string_view folder, std::string_view path) {
  if (!path.empty() && path[0] == '/') {
    return normalize_path_text(path);
  }
  std::string joined(folder);
  joined += '/';
  joined += path;
  if (prefix_is_simple(joined) && is_normal_simple_path(joined)) {
    return joined;
  }
  return normalize_path_text(joined);
}

namespace {

// Walks the components of a normal path one at a time, without a list of them.
struct ComponentCursor {
  std::string_view rest;
  std::string_view part;
  bool next() {
    while (!rest.empty()) {
      const std::size_t slash = rest.find('/');
      part = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
      if (!part.empty()) {
        return true;
      }
    }
    return false;
  }
};

}  // namespace

std::string relative_path(std::string_view from_folder, std::string_view to_path) {
  return relative_path_from_normal(normalize_path_text(from_folder), to_path);
}

std::string relative_path_from_normal(std::string_view from, std::string_view to_path) {
  std::string to = normalize_path_text(to_path);
  // Most targets lie below the folder: every component of `from` is matched, and what follows
  // its slash is the answer when it holds no empty component.
  if (!from.empty() && to.size() > from.size() + 1 && to[from.size()] == '/' &&
      std::string_view(to).starts_with(from)) {
    const std::string_view rest = std::string_view(to).substr(from.size() + 1);
    if (rest.front() != '/' && rest.back() != '/' && rest.find("//") == std::string_view::npos) {
      to.erase(0, from.size() + 1);
      return to;
    }
  }
  ComponentCursor a{from, {}};
  ComponentCursor b{to, {}};
  bool more_a = a.next();
  bool more_b = b.next();
  while (more_a && more_b && a.part == b.part) {
    more_a = a.next();
    more_b = b.next();
  }
  std::string out;
  for (; more_a; more_a = a.next()) {
    out += out.empty() ? ".." : "/..";
  }
  for (; more_b; more_b = b.next()) {
    if (!out.empty()) {
      out += '/';
    }
    out += b.part;
  }
  return out;
}

std::string_view split_source_extension(std::string_view path) {
  for (std::string_view whole : {".d.ts", ".d.mts", ".d.cts", ".coffee.md"}) {
    if (path.ends_with(whole)) {
      return path.substr(path.size() - whole.size());
    }
  }
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < start || dot == start) {
    return path.substr(path.size());
  }
  return path.substr(dot);
}

bool is_relative_specifier(std::string_view s) {
  return s.starts_with("./") || s.starts_with("../") || s == "." || s == "..";
}

}  // namespace aw::ts
