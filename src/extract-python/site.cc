// Environments, site-packages folders and distribution files.
#include "extract-python/site.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/text.h"
#include "base/utf8.h"
#include "extract-python/internal/syntax_helpers.h"
#include "extract-python/layout.h"
#include "extract-python/names.h"

namespace aw::py {
namespace {

using internal::read_u32;

namespace fs = std::filesystem;

// The error code overload turns a missing path or a refused lookup into false instead of an
// exception, so callers can probe folders freely.
bool folder_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Component-wise path order.
bool path_less(const fs::path& a, const fs::path& b) {
  // Comparing whole components makes a separator sort ahead of any character: "a/b" comes before
  // "a-b" here, because "a" is less than "a-b", while plain text order would reverse them.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](const fs::path& x, const fs::path& y) {
                                        return x.native() < y.native();
                                      });
}

// The extension of a file name: the text after its last ".", that "." not being its first
// character.
std::string_view extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return {};
  }
  return name.substr(dot + 1);
}

// Cuts a RECORD line at its first comma and strips surrounding quotes, so `"pkg/a.py",,` gives
// `pkg/a.py`. The result is a view into `line` and lives no longer than that text.
std::string_view record_path(std::string_view line) {
  const auto comma = line.find(',');
  auto path = base::trim_unicode_white_space(
      comma == std::string_view::npos ? line : line.substr(0, comma));
  while (!path.empty() && path.front() == '"') {
    path.remove_prefix(1);
  }
  while (!path.empty() && path.back() == '"') {
    path.remove_suffix(1);
  }
  return path;
}

}  // namespace

std::optional<VersionPair> parse_version_pair(std::string_view text) {
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) {
    return std::nullopt;
  }
  const auto major = read_u32(text.substr(0, dot));
  auto second = text.substr(dot + 1);
  second = second.substr(0, second.find('.'));
  // Drops a build suffix such as the "t" of "13t"; only the minor number gets this treatment, the
  // major is read as it stands.
  while (!second.empty() && (second.back() < '0' || second.back() > '9')) {
    second.remove_suffix(1);
  }
  const auto minor = read_u32(second);
  if (!major || !minor) {
    return std::nullopt;
  }
  return VersionPair{*major, *minor};
}

// Unlike `parse_version_pair`, this trims white space around the text and hands the minor to
// `read_u32` with any suffix still on it.
std::optional<std::string> normalize_python_version(std::string_view text) {
  text = base::trim_unicode_white_space(text);
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) {
    return std::nullopt;
  }
  auto second = text.substr(dot + 1);
  second = second.substr(0, second.find('.'));
  const auto major = read_u32(text.substr(0, dot));
  const auto minor = read_u32(second);
  if (!major || !minor) {
    return std::nullopt;
  }
  // Printing the parsed numbers, not slices of the text, is what drops leading zeros.
  return fmt::format("{}.{}", *major, *minor);
}

std::optional<fs::path> site_packages_of_environment(const fs::path& environment,
                                                     std::string_view version) {
  struct Candidate {
    std::optional<VersionPair> version;
    fs::path path;
  };
  std::vector<Candidate> candidates;
  std::error_code ec;
  // A missing or unreadable "lib" sets `ec` and leaves the loop without a candidate; an error
  // midway ends the listing but keeps the candidates found so far.
  for (fs::directory_iterator it(environment / "lib", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = base::utf8_lossy(it->path().filename().native());
    if (name.rfind("python", 0) != 0) {
      continue;
    }
    const fs::path site = it->path() / "site-packages";
    if (!folder_at(site)) {
      continue;
    }
    // 6 is the length of "python": "python3.12" is stored as (3, 12). A bare "python3" has no pair
    // but stays a candidate.
    candidates.push_back({parse_version_pair(std::string_view(name).substr(6)), site});
  }
  if (candidates.empty()) {
    const fs::path windows = environment / "Lib" / "site-packages";
    if (folder_at(windows)) {
      return windows;
    }
    return std::nullopt;
  }
  // Directory listings come in no fixed order, so sorting makes the choice repeatable. Pairs
  // compare as numbers, which puts 3.9 before 3.12.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.version != b.version) {
      return a.version < b.version;  // an absent version orders first
    }
    return path_less(a.path, b.path);
  });
  // A requested version that does not parse skips the exact match and goes straight to the highest
  // candidate.
  if (const auto wanted = parse_version_pair(version)) {
    for (const auto& c : candidates) {
      // "python3.13" and "python3.13t" both parse to (3, 13); the path order puts the plain one
      // first, so it wins here.
      if (c.version == wanted) {
        return c.path;
      }
    }
  }
  // The list is not empty at this point, and its last element has the highest version.
  return candidates.back().path;
}

std::optional<fs::path> find_site_packages(const fs::path& project_dir,
                                           const std::vector<std::string>& roots,
                                           const std::optional<std::string>& active,
                                           std::string_view version) {
  if (active) {
    // An active environment without a site-packages folder does not end the search; the
    // conventional folders are still tried.
    if (auto found = site_packages_of_environment(*active, version)) {
      return found;
    }
  }
  std::vector<fs::path> folders;
  for (const auto& root : roots) {
    // The project folder is appended once after the loop; taking "." here would put it ahead of
    // the roots that follow.
    if (root != ".") {
      folders.push_back(project_dir / root);
    }
  }
  folders.push_back(project_dir);
  for (const auto& folder : folders) {
    for (const char* name : {".venv", "venv", "env"}) {
      if (auto found = site_packages_of_environment(folder / name, version)) {
        return found;
      }
    }
  }
  return std::nullopt;
}

std::map<std::string, std::string> parse_metadata_headers(std::string_view text) {
  std::map<std::string, std::string> headers;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const auto line = text.substr(pos, end - pos);
    pos = end + 1;
    // The first blank line ends the headers, so text in the description that looks like "Name: x"
    // is not read. It also guarantees that `line.front()` below has a character.
    if (base::trim_unicode_white_space(line).empty()) {
      break;
    }
    // Continuation lines are dropped, so a folded value keeps just its first line.
    if (line.front() == ' ' || line.front() == '\t') {
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
      continue;
    }
    // `emplace` leaves an existing key alone, which makes the first value win. Names keep their
    // case, and later lookups must match it exactly.
    headers.emplace(std::string(base::trim_unicode_white_space(line.substr(0, colon))),
                    std::string(base::trim_unicode_white_space(line.substr(colon + 1))));
    if (end == text.size()) {
      break;
    }
  }
  return headers;
}

// Scans the text itself because the map from `parse_metadata_headers` holds one value per name,
// while Classifier may repeat.
std::vector<std::string> licence_classifiers(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const auto line = text.substr(pos, end - pos);
    pos = end + 1;
    if (base::trim_unicode_white_space(line).empty()) {
      break;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos ||
        base::trim_unicode_white_space(line.substr(0, colon)) != "Classifier") {
      continue;
    }
    // "License :: OSI Approved :: MIT License": the last piece names the licence; a classifier
    // that stops at a group ("License :: OSI Approved") names none.
    const auto value = base::trim_unicode_white_space(line.substr(colon + 1));
    const auto first = value.find("::");
    if (first == std::string_view::npos ||
        base::trim_unicode_white_space(value.substr(0, first)) != "License") {
      continue;
    }
    // With a single "::" this is the same position as `first`: "License :: Public Domain" gives
    // "Public Domain".
    const auto last = value.rfind("::");
    const auto name = base::trim_unicode_white_space(value.substr(last + 2));
    if (name.empty() || name == "OSI Approved" || name == "DFSG approved") {
      continue;
    }
    if (std::find(out.begin(), out.end(), name) == out.end()) {
      out.emplace_back(name);
    }
  }
  return out;
}

std::optional<std::string> distribution_licence(const std::map<std::string, std::string>& headers,
                                                const std::vector<std::string>& classifiers) {
  // A licence declared in the headers wins outright; classifiers are neither merged with it nor
  // checked against it.
  if (auto declared = distribution_licence(headers)) {
    return declared;
  }
  if (classifiers.empty()) {
    return std::nullopt;
  }
  std::string joined;
  for (const auto& name : classifiers) {
    if (!joined.empty()) {
      joined += " OR ";
    }
    joined += name;
  }
  return joined;
}

std::optional<std::string> distribution_licence(const std::map<std::string, std::string>& headers) {
  for (const char* key : {"License-Expression", "License"}) {
    const auto it = headers.find(key);
    if (it == headers.end()) {
      continue;
    }
    const auto value = base::trim_unicode_white_space(it->second);
    std::string lower(value);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    // An empty or "UNKNOWN" License-Expression falls through to License. The lowered copy serves
    // this test alone; the value is returned in its own case.
    if (!value.empty() && lower != "unknown") {
      return std::string(value);
    }
  }
  return std::nullopt;
}

std::optional<std::string> record_line_top_level(std::string_view line) {
  const auto path = record_path(line);
  // A path that starts with ".." or "/" leads out of site-packages, as scripts do, and provides no
  // module. The empty test must come before `front()`.
  if (path.empty() || path.rfind("..", 0) == 0 || path.front() == '/') {
    return std::nullopt;
  }
  const auto slash = path.find('/');
  const auto first = path.substr(0, slash);
  const auto ext = extension_of(first);
  // Catches metadata folders by the text after the last dot: "foo-1.0.dist-info/RECORD" has the
  // first piece "foo-1.0.dist-info" and the extension "dist-info".
  if (ext == "data" || ext == "dist-info" || first == "__pycache__") {
    return std::nullopt;
  }
  if (slash != std::string_view::npos) {
    // Any file below a folder counts for that folder, whatever its own type: "pkg/table.json"
    // still gives "pkg".
    return is_python_identifier(first) ? std::optional<std::string>(std::string(first)) : std::nullopt;
  }
  std::string_view name;
  if (first.size() > 3 && first.substr(first.size() - 3) == ".py") {
    name = first.substr(0, first.size() - 3);
  } else if (ext == "so" || ext == "pyd") {
    // Cuts at the first dot, since extension modules carry a platform tag:
    // "_speed.cpython-312-x86_64-linux-gnu.so" gives "_speed".
    name = first.substr(0, first.find('.'));
  } else {
    return std::nullopt;
  }
  return is_python_identifier(name) ? std::optional<std::string>(std::string(name)) : std::nullopt;
}

// For "pkg/sub/mod.py" the result is "pkg", "pkg.sub" and "pkg.sub.mod". `record_line_top_level`
// decides first whether the line counts at all.
std::vector<std::string> record_line_modules(std::string_view line) {
  std::vector<std::string> out;
  const auto top = record_line_top_level(line);
  if (!top) {
    return out;
  }
  out.push_back(*top);
  const auto path = record_path(line);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const auto at = path.find('/', start);
    pieces.push_back(path.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) {
      break;
    }
    start = at + 1;
  }
  if (pieces.size() < 2) {
    return out;
  }
  std::string current = *top;
  // Starts after the top-level name and stops before the last piece, which is a file name and is
  // handled below.
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    // A folder that cannot be part of a module name ends the walk but keeps the packages above it:
    // "pkg/__pycache__/a.pyc" gives just "pkg".
    if (pieces[i] == "__pycache__" || !is_python_identifier(pieces[i])) {
      return out;
    }
    current += '.';
    current += pieces[i];
    out.push_back(current);
  }
  const auto last = pieces.back();
  if (last.empty() || last == "..") {
    return out;
  }
  const auto ext = extension_of(last);
  std::string_view stem;
  if (ext == "py" || ext == "pyi") {
    stem = last.substr(0, last.rfind('.'));
  } else if (ext == "so" || ext == "pyd") {
    stem = last.substr(0, last.find('.'));
  } else {
    return out;
  }
  // "pkg/__init__.py" is the package itself, whose name is already in the list, so it adds
  // nothing.
  if (stem != "__init__" && is_python_identifier(stem)) {
    out.push_back(current + "." + std::string(stem));
  }
  return out;
}

}  // namespace aw::py
