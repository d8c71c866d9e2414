// The documentation-comment reader: tags as text, with no JSDoc grammar beyond what the module
// references need.
#include "extract-ts/jsdoc.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "base/utf8.h"

namespace aw::ts {

using model::DependencyType;

namespace {

// Cuts a comment's text into tags, collects the type expressions that some tags carry, and
// searches those for `import("x")`. `extract_jsdoc_imports` drives two passes over the output of
// `jsdoc_tags`: one for `@import` tags, one that picks braced or bare types by tag name and hands
// them to `bracket_imports`. Tags and types are views into the caller's comment, so that text must
// outlive them; specifiers are copied into strings. Nothing is kept between calls.
bool is_tag_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_ascii_ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Leading white space in the Unicode sense.
std::string_view skip_ws(std::string_view s) {
  while (!s.empty()) {
    auto st = base::decode_utf8_step(s, 0);
    char32_t c = st.scalar;
    bool ws = (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
              (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
              c == 0x205F || c == 0x3000;
    // Bytes that do not decode end the run, whatever scalar the decoder reports for them.
    if (!st.valid || !ws) {
      break;
    }
    s.remove_prefix(st.length);
  }
  return s;
}

// The front loses Unicode white space, the back only the ASCII kind, so a trailing U+00A0 stays.
std::string_view trim(std::string_view s) {
  s = skip_ws(s);
  while (!s.empty() && is_ascii_ws(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

// Whether the scalar that ends just before `pos` is a letter, digit, `$`, `_` or `.`.
bool blocks_import_before(std::string_view s, std::size_t pos) {
  if (pos == 0) {
    return false;
  }
  // Steps back over UTF-8 continuation bytes to the lead byte: with `é` (C3 A9) before `pos`, `b`
  // moves from A9 to C3, and the whole letter is decoded.
  std::size_t b = pos - 1;
  while (b > 0 && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) {
    --b;
  }
  auto st = base::decode_utf8_step(s, b);
  char32_t c = st.scalar;
  if (c == '$' || c == '_' || c == '.') {
    return true;
  }
  // Malformed bytes do not block; the property lookups below get only decoded scalars.
  if (!st.valid) {
    return false;
  }
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) {
    return true;
  }
  auto t = u_charType(static_cast<UChar32>(c));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// The `import("x")` references of one type expression, each specifier once.
void bracket_imports(std::string_view type, std::vector<std::string>& out) {
  std::vector<std::string> seen;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = type.find("import", from);
    if (at == std::string_view::npos) {
      return;
    }
    // Set before the checks, so that a rejected match resumes the search one byte on instead of
    // finding itself again.
    from = at + 1;
    if (blocks_import_before(type, at)) {
      continue;
    }
    std::string_view rest = skip_ws(type.substr(at + 6));
    if (rest.empty() || rest.front() != '(') {
      continue;
    }
    rest = skip_ws(rest.substr(1));
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) {
      continue;
    }
    char q = rest.front();
    std::size_t close = rest.find(q, 1);
    if (close == std::string_view::npos) {
      continue;
    }
    std::string_view spec = rest.substr(1, close - 1);
    std::string_view after = skip_ws(rest.substr(close + 1));
    // The `)` must follow the string, apart from white space: `import("./a", b)` is passed over,
    // and so is an empty specifier.
    if (after.empty() || after.front() != ')' || spec.empty()) {
      continue;
    }
    std::string s(spec);
    if (std::find(seen.begin(), seen.end(), s) != seen.end()) {
      continue;
    }
    seen.push_back(s);
    out.push_back(std::move(s));
  }
}

// Strips array suffixes one at a time: `Object[][]` becomes `Object[]`, then `Object`.
bool is_object_type(std::string_view t) {
  t = trim(t);
  while (t.size() >= 2 && t.substr(t.size() - 2) == "[]") {
    t.remove_suffix(2);
    t = trim(t);
  }
  return t == "Object" || t == "object";
}

// Braces win. The bare reading also takes over when they never close: `{a b` comes back whole,
// since its space lies inside an open bracket.
std::optional<std::string_view> braced_or_bare(std::string_view body) {
  if (auto b = jsdoc_braced_type(body)) {
    return b;
  }
  return jsdoc_bare_type(body);
}

// The braced type after the name of a `@param`-like tag, or the braced type right away.
std::optional<std::string_view> param_type(std::string_view body) {
  std::string_view b = skip_ws(body);
  if (!b.empty() && b.front() == '{') {
    return jsdoc_braced_type(b);
  }
  if (!b.empty() && b.front() == '[') {
    std::size_t close = b.find(']');
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    return jsdoc_braced_type(b.substr(close + 1));
  }
  // A plain name runs to the first ASCII white space; in `x {T}` the braced type is read from `
  // {T}`.
  std::size_t end = 0;
  while (end < b.size() && !is_ascii_ws(b[end])) {
    ++end;
  }
  return jsdoc_braced_type(b.substr(end));
}

}  // namespace

std::vector<JsdocTag> jsdoc_tags(std::string_view c) {
  std::vector<JsdocTag> tags;
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i] != '@') {
      continue;
    }
    // An `@` inside a word or right after a brace starts no tag, so `x@type` and `{@link y}` stay
    // part of the body around them.
    if (i == 0 || c[i - 1] == '\t' || c[i - 1] == '\n' || c[i - 1] == '\r' || c[i - 1] == ' ' ||
        c[i - 1] == '*') {
      starts.push_back(i);
    }
  }
  for (std::size_t k = 0; k < starts.size(); ++k) {
    std::size_t at = starts[k] + 1;
    std::size_t name_end = at;
    while (name_end < c.size() && is_tag_name_char(c[name_end])) {
      ++name_end;
    }
    // A body ends where the next tag starts, which is why the starts are gathered first. `@a x @b`
    // has starts 0 and 5, giving `a` the body ` x `.
    std::size_t end = k + 1 < starts.size() ? starts[k + 1] : c.size();
    tags.push_back({c.substr(at, name_end - at), c.substr(name_end, end - name_end)});
  }
  return tags;
}

std::optional<std::string> jsdoc_import_tag_specifier(std::string_view body) {
  // The last `from` divides the body, so a binding of that name does no harm: `{ from } from
  // "./x"` divides at the second.
  std::size_t from = body.rfind("from");
  if (from == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view before = trim(body.substr(0, from));
  if (before.empty() || before.find("import(") != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view after = skip_ws(body.substr(from + 4));
  if (after.empty() || (after.front() != '"' && after.front() != '\'')) {
    return std::nullopt;
  }
  std::size_t close = after.find(after.front(), 1);
  // `close` counts from the opening quote, so 1 means there is nothing between the quotes.
  if (close == std::string_view::npos || close == 1) {
    return std::nullopt;
  }
  return std::string(after.substr(1, close - 1));
}

std::optional<std::string_view> jsdoc_braced_type(std::string_view text) {
  std::string_view t = skip_ws(text);
  if (t.empty() || t.front() != '{') {
    return std::nullopt;
  }
  // In `{a{b}c} d` the depth goes 1, 2, 1 and reaches 0 at index 6, which yields the five
  // characters `a{b}c`. Text that ends before depth 0 yields none.
  int depth = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '{') {
      ++depth;
    } else if (t[i] == '}') {
      if (--depth == 0) {
        return t.substr(1, i - 1);
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> jsdoc_bare_type(std::string_view text) {
  std::string_view t = text;
  // White space and `*` may alternate, as at the start of comment lines, so rounds repeat until
  // one removes nothing.
  for (;;) {
    std::string_view before = t;
    t = skip_ws(t);
    while (!t.empty() && t.front() == '*') {
      t.remove_prefix(1);
    }
    if (t.size() == before.size()) {
      break;
    }
  }
  int depth = 0;
  std::size_t i = 0;
  while (i < t.size()) {
    auto st = base::decode_utf8_step(t, i);
    char32_t c = st.scalar;
    bool ws = st.valid && ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 ||
                           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
                           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000);
    // White space inside brackets belongs to the type: `Map<a, b> rest` ends after `>`, not after
    // the comma.
    if (ws && depth == 0) {
      break;
    }
    if (c == '(' || c == '<' || c == '[' || c == '{') {
      // A closing bracket at depth 0 is kept as text and leaves the depth alone, so it never goes
      // negative.
      ++depth;
    } else if ((c == ')' || c == '>' || c == ']' || c == '}') && depth > 0) {
      --depth;
    }
    i += st.length;
  }
  if (i == 0) {
    return std::nullopt;
  }
  return t.substr(0, i);
}

std::vector<std::pair<std::string, std::vector<DependencyType>>> extract_jsdoc_imports(
    std::string_view comment) {
  std::vector<std::pair<std::string, std::vector<DependencyType>>> out;
  auto tags = jsdoc_tags(comment);
  for (const auto& tag : tags) {
    if (tag.name == "import") {
      if (auto spec = jsdoc_import_tag_specifier(tag.body)) {
        out.emplace_back(
            std::move(*spec),
            std::vector<DependencyType>{DependencyType::kTypeOnly, DependencyType::kImport,
                                        DependencyType::kJsdoc, DependencyType::kJsdocImportTag});
      }
    }
  }
  std::vector<std::string_view> types;
  auto add = [&](std::optional<std::string_view> t) {
    if (t) {
      types.push_back(*t);
    }
  };
  for (std::size_t i = 0; i < tags.size(); ++i) {
    std::string_view n = tags[i].name;
    std::string_view body = tags[i].body;
    if (n == "arg" || n == "argument" || n == "param" || n == "prop" || n == "property") {
      add(param_type(body));
    } else if (n == "type" || n == "this" || n == "enum" || n == "satisfies") {
      add(braced_or_bare(body));
    } else if (n == "return" || n == "returns" || n == "throws" || n == "exception") {
      // These tags need braces: `@returns import("./a").A` gives nothing, while `@type` accepts
      // the same text bare.
      add(jsdoc_braced_type(body));
    } else if (n == "typedef") {
      auto own = jsdoc_braced_type(body);
      std::size_t j = i + 1;
      bool followed = false;
      std::optional<std::string_view> first_type;
      bool have_type = false;
      // The property and type tags right after a typedef belong to it. Property types are passed
      // over, and of several `@type` tags only the first is read.
      while (j < tags.size() &&
             (tags[j].name == "prop" || tags[j].name == "property" || tags[j].name == "type")) {
        followed = true;
        if (tags[j].name == "type" && !have_type) {
          have_type = true;
          first_type = braced_or_bare(tags[j].body);
        }
        ++j;
      }
      if (followed) {
        if (own && !is_object_type(*own)) {
          types.push_back(*own);
        }
        if (first_type && !is_object_type(*first_type)) {
          types.push_back(*first_type);
        }
        // The loop's own `++i` then lands on `j`. With the typedef at 0 and properties at 1 and 2,
        // `j` is 3 and `i` becomes 2.
        i = j - 1;
      } else {
        add(own);
      }
    } else if (n == "callback" || n == "overload") {
      // Consumes the signature that follows without collecting its types: parameters and templates
      // in a row, then at most one return tag. A later `@param` after that return is read as an
      // ordinary tag.
      std::size_t j = i + 1;
      while (j < tags.size() && (tags[j].name == "arg" || tags[j].name == "argument" ||
                                 tags[j].name == "template" || tags[j].name == "param")) {
        ++j;
      }
      if (j < tags.size() && (tags[j].name == "return" || tags[j].name == "returns")) {
        ++j;
      }
      i = j - 1;
    }
  }
  for (auto t : types) {
    // A fresh list for each type: a specifier repeated within one type counts once, but two tags
    // that name it give two entries.
    std::vector<std::string> specs;
    bracket_imports(t, specs);
    for (auto& s : specs) {
      out.emplace_back(
          std::move(s),
          std::vector<DependencyType>{DependencyType::kTypeOnly, DependencyType::kImport,
                                      DependencyType::kJsdoc, DependencyType::kJsdocBracketImport});
    }
  }
  return out;
}

}  // namespace aw::ts
