// Glob translation, edge generalisation and the names of drafted rules.
#include "cli/commands/author/rule_patterns.h"

#include <algorithm>

#include "base/text.h"
#include "cli/commands/relative_path.h"
#include "cli/output_target.h"

namespace aw::cli {
namespace {

std::size_t count_of(std::string_view text, std::string_view piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string_view::npos;
       at = text.find(piece, at + piece.size())) {
    ++n;
  }
  return n;
}

bool some_source_under(const std::vector<std::string>& sources, std::string_view folder) {
  const std::string prefix = std::string(folder) + "/";
  return std::any_of(sources.begin(), sources.end(),
                     [&](const std::string& s) { return s.starts_with(prefix); });
}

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

void erase_all(std::string& text, std::string_view piece) {
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) {
    text.erase(at, piece.size());
  }
}

}  // namespace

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
  const bool folder = (!glob.empty() && glob.ends_with('/')) || some_source_under(sources, plain);
  return "^" + escape_regex(plain) + (folder ? "/" : "$");
}

std::pair<std::string, std::string> generalise_edge(std::string_view from,
                                                    std::string_view to,
                                                    const std::vector<std::string>& sources) {
  const std::vector<std::string_view> f = components(from);
  const std::vector<std::string_view> t = components(to);
  const std::size_t a = f.size();
  const std::size_t m = std::min(a, t.size()) - 1;
  std::size_t c = 0;
  while (c < m && f[c] == t[c]) {
    ++c;
  }
  std::string from_pattern;
  std::string last;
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
    from_pattern = a - 1 >= c + 1 ? "^" + escape_regex(last) + "/" : "^" + escape_regex(from) + "$";
  }
  std::string to_pattern;
  const std::size_t slash = to.rfind('/');
  if (slash != std::string_view::npos) {
    const std::string_view folder = to.substr(0, slash);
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

}  // namespace aw::cli
