// Fuzzes the translation of example edges and globs into rule patterns. The first line is an
// edge text, the other lines the module sources. A generalised edge's patterns always match the
// edge they came from; every glob gives a pattern anchored at the start.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/utf8.h"
#include "cli/commands/author/rule_patterns.h"
#include "rules/pattern_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace aw::cli;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!aw::base::is_valid_utf8(input) || input.find('\0') != std::string_view::npos) {
    return 0;
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t end = input.find('\n', start);
    lines.emplace_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  const std::vector<std::string> sources(lines.begin() + 1, lines.end());
  const std::string glob = glob_to_pattern(lines.front(), sources);
  AW_CHECK(!glob.empty() && glob.front() == '^');
  (void)side_name(glob);
  auto edge = parse_edge_text(lines.front());
  if (!edge) {
    return 0;
  }
  const std::string from = forward_slashes(edge->first);
  const std::string to = forward_slashes(edge->second);
  const auto [from_pattern, to_pattern] = generalise_edge(from, to, sources);
  AW_CHECK(aw::rules::test_cached_pattern(from_pattern, from));
  AW_CHECK(aw::rules::test_cached_pattern(to_pattern, to));
  return 0;
}
