// Import pattern translation.
#include "cli/commands/import/pattern.h"

#include <vector>

namespace aw::cli {
namespace {

// Rewrites path text, dotted module patterns and globs as regular expressions that carry their own
// anchors. Literal text goes through escape_regex_text, while wildcards become character sets that
// stop at the separator, "/" for paths and "." for module names. Folder prefixes and globs are
// first brought to "/" form by normalize_slash_path. The functions share no state. Splitting keeps
// empty pieces, so "a//b" yields "a", "" and "b", and the pieces are views that live only as long
// as the text that was split.
std::vector<std::string_view> split_all(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace

std::string escape_regex_text(std::string_view text) {
  // "-" and "/" are not in the set, so "src/app-x" comes back unchanged.
  static constexpr std::string_view kMeta = "$()*+.?[\\]^{|}";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (kMeta.find(c) != std::string_view::npos) {
      out += '\\';
    }
    out += c;
  }
  return out;
}

std::string normalize_slash_path(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c == '\\') {
      c = '/';
    }
  }
  std::size_t start = 0;
  // Runs before the slash loop: ".//a" first loses "./" and then the remaining "/", giving "a".
  while (s.compare(start, 2, "./") == 0) {
    start += 2;
  }
  while (start < s.size() && s[start] == '/') {
    ++start;
  }
  return s.substr(start);
}

std::string join_path_lexically(std::string_view base, std::string_view relative) {
  // Views into both arguments; they are copied into `out` before the function returns.
  std::vector<std::string_view> segments;
  for (std::string_view piece : split_all(base, '/')) {
    if (!piece.empty()) {
      segments.push_back(piece);
    }
  }
  for (std::string_view piece : split_all(relative, '/')) {
    if (piece.empty() || piece == ".") {
      continue;
    }
    if (piece == "..") {
      // A ".." with nothing left to drop is ignored, so "a" joined with "../../b" gives "b".
      if (!segments.empty()) {
        segments.pop_back();
      }
      continue;
    }
    segments.push_back(piece);
  }
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) {
      out += '/';
    }
    out += segments[i];
  }
  return out;
}

std::string convert_path_to_prefix_regex(std::string_view path) {
  std::string p = normalize_slash_path(path);
  // With the slash kept, "src/" would become "^src/(/|$)", which does not match "src/a".
  while (!p.empty() && p.back() == '/') {
    p.pop_back();
  }
  if (p.empty()) {
    return "^";
  }
  return "^" + escape_regex_text(p) + "(/|$)";
}

std::string convert_module_pattern_to_path_regex(std::string_view root,
                                                 std::string_view pattern,
                                                 Descendants descendants) {
  std::string body;
  bool first = true;
  for (std::string_view piece : split_all(pattern, '.')) {
    if (!first) {
      body += '/';
    }
    first = false;
    if (piece == "**") {
      // One or more whole segments, written without a quantifier inside a quantified group so
      // that the pattern passes the unsafe-pattern check.
      body += "[^/](?:[^/]|/[^/])*";
    } else if (piece == "*") {
      body += "[^/]+";
    } else {
      body += escape_regex_text(piece);
    }
  }
  std::string prefix;
  if (!root.empty() && root != ".") {
    std::string_view r = root;
    // Makes "src/" and "src" give the same prefix, with exactly one slash before the body.
    while (!r.empty() && r.back() == '/') {
      r.remove_suffix(1);
    }
    prefix = escape_regex_text(r) + "/";
  }
  if (descendants == Descendants::kYes) {
    return "^" + prefix + body + std::string(kModuleWithDescendantsEnd);
  }
  // Without descendants a package still matches through its own `__init__.py`, but not through
  // other files in its folder.
  return "^" + prefix + body + "(/__init__\\.py|\\.py)$";
}

std::string convert_module_pattern_to_name_regex(std::string_view pattern) {
  std::string body;
  bool first = true;
  for (std::string_view piece : split_all(pattern, '.')) {
    if (!first) {
      body += "\\.";
    }
    first = false;
    if (piece == "**") {
      body += "[^.](?:[^.]|\\.[^.])*";
    } else if (piece == "*") {
      body += "[^.]+";
    } else {
      body += escape_regex_text(piece);
    }
  }
  // The end group accepts the module and names below it: "pkg.sub" matches "pkg.sub.x" but not
  // "pkg.subway".
  return "^" + body + "(\\.|$)";
}

std::optional<std::string> glob_chars_to_regex(std::string_view s, Braces braces) {
  std::string out = "^";
  std::size_t depth = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '*' && i + 1 < s.size() && s[i + 1] == '*') {
      const bool at_segment_start = i == 0 || s[i - 1] == '/';
      if (at_segment_start && i + 2 < s.size() && s[i + 2] == '/') {
        out += "(?:.*/)?";
        i += 3;
      } else {
        out += ".*";
        i += 2;
      }
      continue;
    }
    if (c == '*') {
      out += "[^/]*";
      ++i;
      continue;
    }
    if (c == '?') {
      out += "[^/]";
      ++i;
      continue;
    }
    if (c == '[') {
      // The search starts after the first inside character, so "[]" finds no end and its "[" is
      // written as a literal.
      const std::size_t close = s.find(']', i + 2);
      // A class needs at least one character inside, and "[!]" is no class.
      bool is_class = close != std::string_view::npos;
      std::string_view inside;
      if (is_class) {
        inside = s.substr(i + 1, close - i - 1);
        if (inside == "!") {
          is_class = false;
        }
      }
      if (!is_class) {
        out += "\\[";
        ++i;
        continue;
      }
      out += '[';
      std::size_t j = 0;
      if (inside.size() > 1 && inside[0] == '!') {
        out += '^';
        j = 1;
      }
      for (; j < inside.size(); ++j) {
        const char k = inside[j];
        // Only a leading "!" negates. A "^" is escaped to stay an ordinary member: "[^a]" matches
        // "^" or "a".
        if (k == '[' || k == '\\' || k == '^' || k == '&' || k == '~') {
          out += '\\';
        }
        out += k;
      }
      out += ']';
      i = close + 1;
      continue;
    }
    if (c == '{' && braces == Braces::kOn) {
      out += "(?:";
      ++depth;
      ++i;
      continue;
    }
    // A comma separates alternatives only inside an open brace group; in "a,b" it falls through to
    // the literal case.
    if (c == ',' && depth > 0) {
      out += '|';
      ++i;
      continue;
    }
    if (c == '}' && depth > 0) {
      out += ')';
      --depth;
      ++i;
      continue;
    }
    out += escape_regex_text(std::string_view(&s[i], 1));
    ++i;
  }
  if (depth != 0) {
    return std::nullopt;
  }
  out += '$';
  return out;
}

std::string convert_glob_to_regex(std::string_view glob) {
  const std::string chars = normalize_slash_path(glob);
  if (std::optional<std::string> r = glob_chars_to_regex(chars, Braces::kOn)) {
    return *r;
  }
  // With braces off, depth stays zero, so this call always has a value to dereference. Every brace
  // and comma then becomes literal: "{a" gives "^\{a$".
  return *glob_chars_to_regex(chars, Braces::kOff);
}

}  // namespace aw::cli
