// Glob translation, edge generalisation and the names of drafted rules.
#include "cli/commands/author/rule_patterns.h"

#include <algorithm>

#include "base/text.h"
#include "cli/commands/relative_path.h"
#include "cli/output_target.h"

namespace aw::cli {
namespace {

// Counts without overlap, since the search resumes past each hit. The piece must not be empty: the
// search would then find it at the same place for ever.
std::size_t count_of(std::string_view text, std::string_view piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string_view::npos;
       at = text.find(piece, at + piece.size())) {
    ++n;
  }
  return n;
}

// The added slash keeps src/ui from matching src/ui.ts. An empty folder becomes "/" and so matches
// sources with an absolute path.
bool some_source_under(const std::vector<std::string>& sources, std::string_view folder) {
  const std::string prefix = std::string(folder) + "/";
  return std::any_of(sources.begin(), sources.end(),
                     [&](const std::string& s) { return s.starts_with(prefix); });
}

// Empty parts are kept, so "a//b" gives three and an empty path gives one. The result is therefore
// never empty, which generalise_edge relies on when it subtracts one from a size. The views point
// into the caller's text.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) {
      return out;
    }
    start = slash + 1;
  }
}

std::string join_first(const std::vector<std::string_view>& parts, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) {
      out += '/';
    }
    out += parts[i];
  }
  return out;
}

// The search resumes at the cut itself, because the text after it has moved down to that place.
// The piece must not be empty, or the loop would not end.
void erase_all(std::string& text, std::string_view piece) {
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) {
    text.erase(at, piece.size());
  }
}

}  // namespace

// Also gives none when there is no arrow at all. A later arrow stays in the second side.
std::optional<std::pair<std::string, std::string>> parse_edge_text(std::string_view text) {
  const std::size_t arrow = text.find("->");
  if (arrow == std::string_view::npos) {
    return std::nullopt;
  }
  std::string from(base::trim_unicode_white_space(text.substr(0, arrow)));
  std::string to(base::trim_unicode_white_space(text.substr(arrow + 2)));
  if (from.empty() || to.empty()) {
    return std::nullopt;
  }
  return std::make_pair(std::move(from), std::move(to));
}

std::string forward_slashes(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string escape_regex(std::string_view text) {
  // The backslash is in the set, and one pass over the input means that added backslashes are not
  // escaped again. All of these are ASCII, so the bytes of a UTF-8 letter pass unchanged.
  static constexpr std::string_view kSpecial = "\\.+*?()|[]{}^$";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) {
      out += '\\';
    }
    out += c;
  }
  return out;
}

std::string glob_to_pattern(std::string_view glob, const std::vector<std::string>& sources) {
  if (!glob.empty() && glob.front() == '^') {
    return std::string(glob);
  }
  while (glob.starts_with("./")) {
    glob.remove_prefix(2);
  }
  if (glob.find_first_of("*?{") != std::string_view::npos) {
    std::string out = "^";
    for (std::size_t i = 0; i < glob.size();) {
      const std::string_view rest = glob.substr(i);
      if (rest.starts_with("**/")) {
        out += "(?:.*/)?";
        i += 3;
      } else if (rest.starts_with("**")) {
        out += ".*";
        i += 2;
      } else {
        const char c = glob[i++];
        if (c == '*') {
          out += "[^/]*";
        } else if (c == '?') {
          out += "[^/]";
        } else if (c == '{') {
          out += "(?:";
        } else if (c == '}') {
          out += ")";
        } else if (c == ',') {
          out += count_of(out, "(?:") > count_of(out, ")") ? "|" : ",";
        } else {
          out += escape_regex(std::string_view(&c, 1));
        }
      }
    }
    if (out.ends_with("/.*")) {
      out.resize(out.size() - 2);
    } else {
      out += '$';
    }
    return out;
  }
  std::string_view plain = glob;
  while (plain.ends_with('/')) {
    plain.remove_suffix(1);
  }
  // A typed slash marks a folder even when no source lies under it. Without one the sources
  // decide: src/ui is a folder if src/ui/a.ts is among them, else the pattern ends in "$" and
  // names one file.
  const bool folder = (!glob.empty() && glob.ends_with('/')) || some_source_under(sources, plain);
  return "^" + escape_regex(plain) + (folder ? "/" : "$");
}

// The from side climbs from its deepest folder to the first that holds at least two sources,
// staying below the folders both paths share. The to side takes its own folder without counting.
// For src/ui/button/x.ts -> src/db/conn.ts, with one source in button and more in src/ui, this
// gives ^src/ui/ and ^src/db/.
std::pair<std::string, std::string> generalise_edge(std::string_view from,
                                                    std::string_view to,
                                                    const std::vector<std::string>& sources) {
  const std::vector<std::string_view> f = components(from);
  const std::vector<std::string_view> t = components(to);
  const std::size_t a = f.size();
  // File names are left out of the comparison, so c counts shared leading folders only.
  const std::size_t m = std::min(a, t.size()) - 1;
  std::size_t c = 0;
  while (c < m && f[c] == t[c]) {
    ++c;
  }
  std::string from_pattern;
  std::string last;
  // k is the number of parts in the folder tried. It stops at c + 1, which is at least 1, so the
  // unsigned counter cannot wrap.
  for (std::size_t k = a - 1; k >= c + 1; --k) {
    const std::string folder = join_first(f, k);
    last = folder;
    const std::string prefix = folder + "/";
    std::size_t under = 0;
    for (const std::string& s : sources) {
      under += s.starts_with(prefix);
      if (under >= 2) {
        break;
      }
    }
    if (under >= 2) {
      from_pattern = "^" + escape_regex(folder) + "/";
      break;
    }
  }
  if (from_pattern.empty()) {
    // When no folder held two sources, the widest one tried is used. When there was none to try,
    // because the file sits at the root or directly in the shared folder, the pattern is that
    // exact file.
    from_pattern = a - 1 >= c + 1 ? "^" + escape_regex(last) + "/" : "^" + escape_regex(from) + "$";
  }
  std::string to_pattern;
  const std::size_t slash = to.rfind('/');
  if (slash != std::string_view::npos) {
    const std::string_view folder = to.substr(0, slash);
    // If the from file lies under the to file's folder, a folder pattern would cover the from side
    // as well, so only the to file is named.
    to_pattern = from.starts_with(std::string(folder) + "/") ? "^" + escape_regex(to) + "$"
                                                             : "^" + escape_regex(folder) + "/";
  } else {
    to_pattern = "^" + escape_regex(to) + "$";
  }
  return {from_pattern, to_pattern};
}

std::string side_name(std::string_view pattern) {
  std::string text(pattern);
  erase_all(text, "[^/]");
  erase_all(text, ".*");
  std::string slug = slugify_title(text);
  return slug.empty() ? "any" : slug;
}

namespace {

// The member a class gives: its first character, or for a negated class the first of a few
// plain characters it leaves out. `at` is just past "["; on success it is left just past "]".
std::optional<char> class_member(std::string_view pattern, std::size_t& at, LiteralChoice choice) {
  const bool negated = at < pattern.size() && pattern[at] == '^';
  at += negated ? 1 : 0;
  std::string members;                        // single characters
  std::vector<std::pair<char, char>> ranges;  // a-z
  bool first = true;
  // A "]" directly after the opening is a member, not the end.
  while (at < pattern.size() && (pattern[at] != ']' || first)) {
    first = false;
    char c = pattern[at++];
    if (c == '\\') {
      if (at >= pattern.size()) {
        return std::nullopt;
      }
      const char e = pattern[at++];
      switch (e) {
        case 'd':
          ranges.emplace_back('0', '9');
          continue;
        case 'w':
          ranges.emplace_back('a', 'z');
          ranges.emplace_back('A', 'Z');
          ranges.emplace_back('0', '9');
          members += '_';
          continue;
        case 's':
          members += " \t";
          continue;
        // These sets and code points are not worked out, so the whole pattern yields no literal.
        case 'D':
        case 'W':
        case 'S':
        case 'u':
        case 'x':
        case 'p':
        case 'P':
          return std::nullopt;
        case 'n':
          c = '\n';
          break;
        case 't':
          c = '\t';
          break;
        default:
          c = e;
      }
    }
    // A "-" just before the closing "]" is a plain member: [a-] holds "a" and "-".
    if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
      const char high = pattern[at + 1];
      if (high == '\\') {
        return std::nullopt;
      }
      ranges.emplace_back(c, high);
      at += 2;
    } else {
      members += c;
    }
  }
  if (at >= pattern.size()) {
    return std::nullopt;  // no closing "]"
  }
  ++at;
  auto holds = [&](char c) {
    return members.find(c) != std::string::npos ||
           std::any_of(ranges.begin(), ranges.end(),
                       [c](const auto& r) { return r.first <= c && c <= r.second; });
  };
  const bool last = choice == LiteralChoice::kLast;
  if (!negated) {
    // Ranges win over single characters wherever they stand: [xa-c] gives "a" first and "c" last.
    if (!ranges.empty()) {
      return last ? ranges.back().second : ranges.front().first;
    }
    if (!members.empty()) {
      return last ? members.back() : members.front();
    }
    return std::nullopt;
  }
  // The two orders start differently, so [^/] gives "a" for the first choice and "z" for the last.
  // If the class shuts out all six, there is no member.
  for (char c : std::string_view(last ? "zxa0_-" : "axz0_-")) {
    if (!holds(c)) {
      return c;
    }
  }
  return std::nullopt;
}

// Just past the ")" that closes the group whose body starts at `at`, escapes and classes
// skipped; npos when it is not closed.
std::size_t past_group_end(std::string_view pattern, std::size_t at) {
  // The opening "(" has already been read, so the count starts at one.
  std::size_t depth = 1;
  bool in_class = false;
  while (at < pattern.size()) {
    const char c = pattern[at++];
    if (c == '\\') {
      ++at;
    } else if (in_class) {
      in_class = c != ']';
    } else if (c == '[') {
      in_class = true;
      if (at < pattern.size() && pattern[at] == '^') {
        ++at;
      }
      if (at < pattern.size() && pattern[at] == ']') {
        ++at;
      }
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return at;
    }
  }
  return std::string_view::npos;
}

}  // namespace

// One pass from left to right appends to `out`, while the stack of open groups remembers where
// each began, so that "|" and ")" can cut or copy that part. With the first choice
// ^src/(ui|db)/[^/]+\.ts$ grows through src/ui and src/ui/a to src/ui/a.ts.
std::optional<std::string> pattern_literal(std::string_view pattern, LiteralChoice choice) {
  struct Group {
    std::size_t start;  // where its text begins in `out`
    int number;         // 0 for a group that captures nothing
  };
  std::string out;
  std::vector<Group> open;
  // Slot 0 is a filler, so a group's number is its index. A slot stays empty until its group
  // closes, and a backreference before that yields none.
  std::vector<std::optional<std::string>> captured(1);
  int groups = 0;
  // This is what a following "{n}" repeats. It is npos after an anchor or an opening "(", where
  // there is nothing to repeat and a "{" is read literally.
  std::size_t atom = std::string::npos;  // where the last atom's text begins in `out`
  std::size_t at = 0;
  while (at < pattern.size()) {
    const char c = pattern[at++];
    switch (c) {
      case '^':
      case '$':
        atom = std::string::npos;
        break;
      case '.':
        atom = out.size();
        out += 'x';
        break;
      case '[': {
        std::optional<char> member = class_member(pattern, at, choice);
        if (!member) {
          return std::nullopt;
        }
        atom = out.size();
        out += *member;
        break;
      }
      case '(': {
        int number = 0;
        if (pattern.substr(at).starts_with("?:")) {
          // "?<" opens a named group, which is numbered like a plain one, unless "=" or "!"
          // follows and makes it a lookbehind.
          at += 2;
        } else if (pattern.substr(at).starts_with("?<") && at + 2 < pattern.size() &&
                   pattern[at + 2] != '=' && pattern[at + 2] != '!') {
          const std::size_t close = pattern.find('>', at);
          if (close == std::string_view::npos) {
            return std::nullopt;
          }
          at = close + 1;
          number = ++groups;
        } else if (at < pattern.size() && pattern[at] == '?') {
          return std::nullopt;  // lookaround
        } else {
          number = ++groups;
        }
        if (captured.size() <= static_cast<std::size_t>(number)) {
          captured.resize(static_cast<std::size_t>(number) + 1);
        }
        open.push_back(Group{out.size(), number});
        atom = std::string::npos;
        break;
      }
      case '|': {
        if (choice == LiteralChoice::kLast) {
          // The last alternative is taken: what the ones before it wrote is dropped.
          out.resize(open.empty() ? 0 : open.back().start);
          atom = std::string::npos;
          break;
        }
        // The first alternative is taken: the rest of the group (or the pattern) is passed over.
        if (open.empty()) {
          at = pattern.size();
          break;
        }
        at = past_group_end(pattern, at);
        if (at == std::string_view::npos) {
          return std::nullopt;
        }
        --at;  // at the ")"
        break;
      }
      case ')': {
        if (open.empty()) {
          return std::nullopt;
        }
        const Group group = open.back();
        open.pop_back();
        if (group.number > 0) {
          captured[static_cast<std::size_t>(group.number)] = out.substr(group.start);
        }
        // The whole group becomes the atom, so (ab){2} repeats "ab" and not just "b".
        atom = group.start;
        break;
      }
      case '*':
      case '+':
      case '?':
        // One pass of the part before; a "?" after a quantifier makes it lazy.
        break;
      case '{': {
        const std::size_t close = pattern.find('}', at);
        std::size_t times = 0;
        std::size_t digits = at;
        while (digits < pattern.size() && pattern[digits] >= '0' && pattern[digits] <= '9') {
          times = times * 10 + static_cast<std::size_t>(pattern[digits] - '0');
          ++digits;
          // Checked after each digit, which bounds the output and keeps the number from
          // overflowing.
          if (times > 64) {
            return std::nullopt;
          }
        }
        if (close == std::string_view::npos || digits == at || atom == std::string::npos ||
            digits >= pattern.size() || (pattern[digits] != '}' && pattern[digits] != ',')) {
          // Not a quantifier: a literal brace.
          atom = out.size();
          out += c;
          break;
        }
        // Only the lower bound counts: a{2,} gives "aa" and b{0,1} gives nothing. The part is
        // copied before `out` is cut back to where it began.
        at = close + 1;
        const std::string part = out.substr(atom);
        out.resize(atom);
        for (std::size_t i = 0; i < times; ++i) {
          out += part;
        }
        break;
      }
      case '\\': {
        if (at >= pattern.size()) {
          return std::nullopt;
        }
        const char e = pattern[at++];
        atom = out.size();
        if (e >= '1' && e <= '9') {
          const auto number = static_cast<std::size_t>(e - '0');
          if (number >= captured.size() || !captured[number]) {
            return std::nullopt;
          }
          out += *captured[number];
          break;
        }
        switch (e) {
          case 'd':
            out += '0';
            break;
          case 'w':
          case 'D':
          case 'S':
            out += 'a';
            break;
          case 'W':
            out += '-';
            break;
          case 's':
            out += ' ';
            break;
          case 'n':
            out += '\n';
            break;
          case 't':
            out += '\t';
            break;
          // A word boundary takes no text, so it leaves no atom to repeat.
          case 'b':
          case 'B':
            atom = std::string::npos;
            break;
          case 'k':
          case 'u':
          case 'x':
          case 'p':
          case 'P':
          case 'c':
            return std::nullopt;
          default:
            out += e;
        }
        break;
      }
      default:
        atom = out.size();
        out += c;
    }
  }
  if (!open.empty()) {
    return std::nullopt;
  }
  return out;
}

}  // namespace aw::cli
