// Path texts of the JavaScript and TypeScript extraction.
#include "extract-ts/resolve_path_text.h"

#include <vector>

#include "base/utf8.h"

namespace aw::ts {
namespace {

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Components of a normalised path, and whether it began at the root.
std::vector<std::string_view> components_of(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) {
      slash = path.size();
    }
    std::string_view part = path.substr(i, slash - i);
    if (!part.empty()) {
      out.push_back(part);
    }
    i = slash + 1;
  }
  return out;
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

std::string normalize_path_text(std::string_view path) {
  const std::string text = simplify_path_prefix(path);
  std::string out;
  // End offsets of the normal components in `out`, to fold "..".
  std::vector<std::size_t> normal_starts;
  if (!text.empty() && text[0] == '/') {
    out = "/";
  }
  for (std::string_view part : components_of(text)) {
    if (part == ".") {
      continue;
    }
    if (part == ".." && !normal_starts.empty()) {
      out.resize(normal_starts.back());
      normal_starts.pop_back();
      continue;
    }
    std::size_t start = out.size();
    if (!out.empty() && out.back() != '/') {
      out += '/';
    }
    if (part != "..") {
      normal_starts.push_back(start);
    }
    out += part;
  }
  return out;
}

std::string absolute_normalized_path(std::string_view folder, std::string_view path) {
  if (!path.empty() && path[0] == '/') {
    return normalize_path_text(path);
  }
  std::string joined(folder);
  joined += '/';
  joined += path;
  return normalize_path_text(joined);
}

std::string relative_path(std::string_view from_folder, std::string_view to_path) {
  const std::string from = normalize_path_text(from_folder);
  const std::string to = normalize_path_text(to_path);
  const auto a = components_of(from);
  const auto b = components_of(to);
  std::size_t common = 0;
  while (common < a.size() && common < b.size() && a[common] == b[common]) {
    ++common;
  }
  std::string out;
  for (std::size_t i = common; i < a.size(); ++i) {
    out += out.empty() ? ".." : "/..";
  }
  for (std::size_t i = common; i < b.size(); ++i) {
    if (!out.empty()) {
      out += '/';
    }
    out += b[i];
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
