// The ordered set of files read.
#include "config/source_set.h"

#include <algorithm>
#include <string_view>

namespace aw::config {

namespace {

// The next component of `text` from `pos` on, skipping separators and "." components; empty at
// the end. A leading "/" is its own component so that absolute paths sort apart.
std::string_view next_component(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    if (pos == 0 && text[0] == '/') {
      pos = 1;
      return text.substr(0, 1);
    }
    if (text[pos] == '/') {
      ++pos;
      continue;
    }
    std::size_t end = text.find('/', pos);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view part = text.substr(pos, end - pos);
    pos = end;
    if (part != ".") {
      return part;
    }
  }
  return {};
}

}  // namespace

int compare_source_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::string& x = a.native();
  const std::string& y = b.native();
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    std::string_view p = next_component(x, i);
    std::string_view q = next_component(y, j);
    if (p.empty() || q.empty()) {
      return p.empty() ? (q.empty() ? 0 : -1) : 1;
    }
    if (int c = p.compare(q); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
}

void add_source(std::vector<std::filesystem::path>& sources, const std::filesystem::path& path) {
  auto at = std::lower_bound(sources.begin(), sources.end(), path,
                             [](const std::filesystem::path& s, const std::filesystem::path& p) {
                               return compare_source_paths(s, p) < 0;
                             });
  if (at != sources.end() && compare_source_paths(*at, path) == 0) {
    return;
  }
  sources.insert(at, path);
}

}  // namespace aw::config
