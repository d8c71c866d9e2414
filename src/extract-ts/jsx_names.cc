// The factory names of JSX: the tsconfig's options and the pragmas at the head of a file.
#include "extract-ts/jsx_names.h"

namespace aw::ts {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_identifier_byte(unsigned char c, bool first) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80 ||
         (!first && c >= '0' && c <= '9');
}

bool same_word_ignoring_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != lower[i]) {
      return false;
    }
  }
  return true;
}

struct Pragmas {
  std::optional<std::string_view> jsx;
  std::optional<std::string_view> fragment;
};

// The pragmas of one block comment, the first of each name kept. A pragma is `@` and a name up
// to white space (compared without case); its argument is the first word after the white space
// that follows, which may cross a line end, and the pragma runs to the end of that word's line,
// so a second `@name` on the same line belongs to the first one's text. One without an
// argument does not count.
void read_pragmas(std::string_view comment, Pragmas& out) {
  std::size_t at = 0;
  while ((at = comment.find('@', at)) != std::string_view::npos) {
    std::size_t end = at + 1;
    while (end < comment.size() && !is_space(comment[end])) {
      ++end;
    }
    if (end == at + 1) {
      ++at;
      continue;
    }
    const std::string_view name = comment.substr(at + 1, end - at - 1);
    std::size_t word = end;
    while (word < comment.size() && is_space(comment[word])) {
      ++word;
    }
    std::size_t line_end = comment.find_first_of("\r\n", word);
    if (line_end == std::string_view::npos) {
      line_end = comment.size();
    }
    const std::string_view rest = comment.substr(word, line_end - word);
    const std::string_view argument = rest.substr(0, rest.find_first_of(" \t\v\f"));
    at = line_end;
    if (argument.empty()) {
      continue;
    }
    if (same_word_ignoring_case(name, "jsx") && !out.jsx) {
      out.jsx = argument;
    } else if (same_word_ignoring_case(name, "jsxfrag") && !out.fragment) {
      out.fragment = argument;
    }
  }
}

// The pragmas of the comments before the first token: after a byte-order mark and a hashbang
// line, only white space and comments. Line comments hold no JSX pragma.
Pragmas leading_pragmas(std::string_view text) {
  Pragmas out;
  std::size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  if (text.substr(pos).starts_with("#!")) {
    pos = text.find('\n', pos);
  }
  while (pos < text.size()) {
    if (is_space(text[pos])) {
      ++pos;
    } else if (text.substr(pos).starts_with("//")) {
      pos = text.find('\n', pos);
    } else if (text.substr(pos).starts_with("/*")) {
      const std::size_t end = text.find("*/", pos + 2);
      const std::size_t stop = end == std::string_view::npos ? text.size() : end + 2;
      read_pragmas(text.substr(pos, stop - pos), out);
      pos = stop;
    } else {
      break;
    }
  }
  return out;
}

// The first name of a dotted factory, or nothing.
std::optional<std::string> first_name(const std::optional<std::string_view>& text) {
  if (!text) {
    return std::nullopt;
  }
  if (std::optional<std::string_view> name = first_name_of_dotted(*text)) {
    return std::string(*name);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> first_name_of_dotted(std::string_view text) {
  std::size_t start = 0;
  std::optional<std::string_view> first;
  while (true) {
    std::size_t end = text.find('.', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view part = text.substr(start, end - start);
    if (part.empty() || !is_identifier_byte(static_cast<unsigned char>(part[0]), true)) {
      return std::nullopt;
    }
    for (char c : part) {
      if (!is_identifier_byte(static_cast<unsigned char>(c), false)) {
        return std::nullopt;
      }
    }
    if (!first) {
      first = part;
    }
    if (end == text.size()) {
      return first;
    }
    start = end + 1;
  }
}

JsxNames jsx_names_for(std::string_view text, const JsxFactoryOptions& options) {
  auto option = [](const std::optional<std::string>& o) -> std::optional<std::string_view> {
    if (!o) {
      return std::nullopt;
    }
    return std::string_view(*o);
  };
  // The run's factory: jsxFactory when given (React when it is no dotted name), else
  // reactNamespace as it is written, else React.
  // An empty text counts as not given.
  std::string global = "React";
  if (options.factory && !options.factory->empty()) {
    global = first_name(option(options.factory)).value_or("React");
  } else if (options.react_namespace && !options.react_namespace->empty()) {
    global = *options.react_namespace;
  }
  JsxNames out;
  const Pragmas pragmas = leading_pragmas(text);
  out.element = first_name(pragmas.jsx).value_or(global);
  if (std::optional<std::string> f = first_name(pragmas.fragment)) {
    out.fragment = std::move(*f);
  } else {
    out.fragment = first_name(option(options.fragment_factory)).value_or(global);
  }
  return out;
}

}  // namespace aw::ts
