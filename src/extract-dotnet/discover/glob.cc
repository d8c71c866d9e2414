// Translating globs to RE2 expressions.
//
//   glob  := item*
//   item  := "\" char | "?" | "*"+ | "[" ["!"|"^"] class "]" | "{" glob ("," glob)* "}" | char
//   class := "]"? (char | char "-" char)*
// "**" standing as a whole path component matches any run of folders, also none.
#include "extract-dotnet/discover/glob.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace aw::dotnet {

namespace {

// Scans a glob once from left to right and appends the RE2 source of each item as it is met; the
// first fault ends the scan with its description. Only one level of braces is allowed, so a flag
// takes the place of a stack. A single glob is compiled through `combine` as well, which keeps the
// building of the RE2 object and the wording of its failures in one place.
void append_literal(std::string& out, std::string_view text) {
  out += RE2::QuoteMeta(re2::StringPiece(text.data(), text.size()));
}

// Written as a hexadecimal escape, a character such as "]" (\x{5d}) or "^" has no special meaning
// inside a class.
void append_code_point(std::string& out, char32_t c) { out += fmt::format("\\x{{{:x}}}", static_cast<unsigned>(c)); }

}  // namespace

GlobTranslation translate_glob(std::string_view glob) {
  GlobTranslation t;
  std::string& out = t.regex;
  // Lets "." match a newline too, which a file name may contain.
  out = "(?s)";
  bool in_braces = false;
  std::size_t i = 0;
  // Tells whether a component can start at `pos`: at the start of the glob, after "/", or at the
  // start of an alternative.
  auto at_boundary_before = [&glob](std::size_t pos) {
    return pos == 0 || glob[pos - 1] == '/' || glob[pos - 1] == '{' || glob[pos - 1] == ',';
  };
  while (i < glob.size()) {
    char c = glob[i];
    if (c == '\\') {
      if (i + 1 >= glob.size()) {
        t.error = "dangling '\\'";
        return t;
      }
      base::Utf8Step step = base::decode_utf8_step(glob, i + 1);
      // Takes the whole code point, but at least one byte, so the scan advances even if the
      // decoded length is 0.
      append_literal(out, glob.substr(i + 1, std::max<std::size_t>(step.length, 1)));
      i += 1 + std::max<std::size_t>(step.length, 1);
    } else if (c == '?') {
      out += ".";
      ++i;
    } else if (c == '*') {
      std::size_t run = 0;
      while (i + run < glob.size() && glob[i + run] == '*') {
        ++run;
      }
      bool before = at_boundary_before(i);
      std::size_t next = i + run;
      if (run >= 2 && before && next < glob.size() && glob[next] == '/') {
        out += "(?:.*/)?";
        i = next + 1;
      } else {
        out += ".*";
        i = next;
      }
    } else if (c == '[') {
      std::size_t j = i + 1;
      bool negated = false;
      if (j < glob.size() && (glob[j] == '!' || glob[j] == '^')) {
        negated = true;
        ++j;
      }
      std::string cls = negated ? "[^" : "[";
      bool first = true;
      bool closed = false;
      while (j < glob.size()) {
        // A "]" in first place is a member, so "[]a]" holds "]" and "a", while "[]" is unclosed.
        if (glob[j] == ']' && !first) {
          closed = true;
          ++j;
          break;
        }
        first = false;
        base::Utf8Step lo = base::decode_utf8_step(glob, j);
        j += std::max<std::size_t>(lo.length, 1);
        // A "-" right before the closing "]" is no range: "[a-]" holds "a" and "-".
        if (j + 1 < glob.size() && glob[j] == '-' && glob[j + 1] != ']') {
          base::Utf8Step hi = base::decode_utf8_step(glob, j + 1);
          // "[z-a]" is refused here with "invalid range; 'z' > 'a'"; equal ends pass.
          if (hi.scalar < lo.scalar) {
            t.error = fmt::format("invalid range; '{}' > '{}'",
                                  std::string(glob.substr(j - lo.length, lo.length)),
                                  std::string(glob.substr(j + 1, hi.length)));
            return t;
          }
          append_code_point(cls, lo.scalar);
          cls += '-';
          append_code_point(cls, hi.scalar);
          j += 1 + std::max<std::size_t>(hi.length, 1);
        } else {
          append_code_point(cls, lo.scalar);
        }
      }
      if (!closed) {
        t.error = "unclosed character class; missing ']'";
        return t;
      }
      out += cls + "]";
      i = j;
    } else if (c == '{') {
      if (in_braces) {
        t.error = "nested alternate groups are not allowed";
        return t;
      }
      in_braces = true;
      out += "(?:";
      ++i;
    } else if (c == ',' && in_braces) {
      // Outside braces a comma falls through to the literal branch.
      out += "|";
      ++i;
    } else if (c == '}') {
      if (!in_braces) {
        t.error = "unopened alternate group; missing '{'";
        return t;
      }
      in_braces = false;
      out += ")";
      ++i;
    } else {
      base::Utf8Step step = base::decode_utf8_step(glob, i);
      std::size_t n = std::max<std::size_t>(step.length, 1);
      append_literal(out, glob.substr(i, n));
      i += n;
    }
  }
  // `regex` then holds an unfinished expression, so `error` must be looked at first.
  if (in_braces) {
    t.error = "unclosed alternate group; missing '}'";
  }
  return t;
}

std::string regex_error_text(const RE2& re, const RE2::Options& options) {
  if (re.error_code() == RE2::ErrorPatternTooLarge) {
    return fmt::format("Compiled regex exceeds size limit of {} bytes.", options.max_mem());
  }
  return re.error();
}

std::unique_ptr<GlobMatcher> GlobMatcher::compile(std::string_view glob, std::string& error) {
  GlobTranslation t = translate_glob(glob);
  if (t.error.empty()) {
    // `combine` writes its message into `t.error`, so both kinds of fault get the same prefix
    // below.
    std::unique_ptr<GlobMatcher> m = combine({t.regex}, t.error);
    if (m) {
      return m;
    }
  }
  error = fmt::format("error parsing glob '{}': {}", glob, t.error);
  return nullptr;
}

std::unique_ptr<GlobMatcher> GlobMatcher::combine(const std::vector<std::string>& regexes,
                                                  std::string& error) {
  std::string source;
  for (const std::string& r : regexes) {
    if (!source.empty()) {
      source += "|";
    }
    // The group keeps each expression's alternatives and its "(?s)" to itself.
    source += "(?:" + r + ")";
  }
  // An empty expression would match the empty text.
  if (regexes.empty()) {
    source = "[^\\x00-\\x{10FFFF}]";  // matches nothing
  }
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<RE2>(source, options);
  if (!re->ok()) {
    error = regex_error_text(*re, options);
    return nullptr;
  }
  return std::unique_ptr<GlobMatcher>(new GlobMatcher(std::move(source), std::move(re)));
}

bool GlobMatcher::matches(std::string_view text) const {
  // The whole text must match: "*.cs" does not accept "a.cs.bak".
  return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

}  // namespace aw::dotnet
