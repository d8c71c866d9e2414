// Fuzzes the release order: three texts split at NUL bytes are compared pairwise by natural order
// with the byte tie-break and, when all three are versions, by version precedence with it; each
// must be total (antisymmetric, transitive, equal only for equal texts), and sorting a list must
// agree with the order its texts choose. (Version precedence for two versions and natural order
// otherwise, pair by pair, is no order on a mixed list: 1.0.1 < v1.0.0 as versions, yet .01.0+b
// falls between them naturally the other way round; a list is therefore ordered by one rule.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/history/snapshot_file.h"
#include "config/version.h"

namespace {

using aw::config::Order;

Order natural_total(std::string_view a, std::string_view b) {
  const Order o = aw::config::natural_order(a, b);
  if (o != Order::kEqual) {
    return o;
  }
  const int c = a.compare(b);
  return c < 0 ? Order::kLess : c > 0 ? Order::kGreater : Order::kEqual;
}

Order flip(Order o) {
  return o == Order::kLess ? Order::kGreater : o == Order::kGreater ? Order::kLess : o;
}

template <class F>
void check_total(const std::vector<std::string>& t, F compare) {
  for (const auto& a : t) {
    for (const auto& b : t) {
      const Order ab = compare(a, b);
      if (ab != flip(compare(b, a)) || ((ab == Order::kEqual) != (a == b))) {
        std::abort();
      }
      for (const auto& c : t) {
        if (ab == Order::kLess && compare(b, c) == Order::kLess && compare(a, c) != Order::kLess) {
          std::abort();
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> texts;
  std::size_t start = 0;
  while (texts.size() < 3) {
    const std::size_t nul = input.find('\0', start);
    texts.emplace_back(input.substr(start, nul == std::string_view::npos ? nul : nul - start));
    if (nul == std::string_view::npos) {
      break;
    }
    start = nul + 1;
  }
  bool all = true;
  for (const auto& t : texts) {
    all = all && aw::config::parse_version(t).has_value();
  }
  if (all) {
    check_total(texts, aw::config::compare_versions_total);
  }
  check_total(texts, natural_total);
  std::vector<std::string> sorted = texts;
  aw::cli::sort_release_order(sorted);
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const Order o = all ? aw::config::compare_versions_total(sorted[i - 1], sorted[i])
                        : natural_total(sorted[i - 1], sorted[i]);
    if (o == Order::kGreater) {
      std::abort();
    }
  }
  return 0;
}
