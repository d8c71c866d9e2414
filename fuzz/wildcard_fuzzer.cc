// Fuzzes the workspace wildcard: the linear matcher must agree with a plain dynamic-programming
// matcher on every pattern and name. The input is the pattern, a zero byte, then the name.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/run/scans.h"

namespace {

// reach[j]: the pattern read so far matches the first j bytes of the name.
bool reference_matches(std::string_view pattern, std::string_view name) {
  std::vector<bool> reach(name.size() + 1, false);
  reach[0] = true;
  for (char p : pattern) {
    std::vector<bool> next(name.size() + 1, false);
    for (std::size_t j = 0; j <= name.size(); ++j) {
      if (p == '*') {
        next[j] = reach[j] || (j > 0 && next[j - 1]);
      } else {
        next[j] = j > 0 && reach[j - 1] && name[j - 1] == p;
      }
    }
    reach = std::move(next);
  }
  return reach[name.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = text.find('\0');
  std::string_view pattern = text.substr(0, zero);
  std::string_view name =
      zero == std::string_view::npos ? std::string_view() : text.substr(zero + 1);
  if (pattern.size() * (name.size() + 1) > 1'000'000) {
    return 0;  // the reference is quadratic; the matcher itself is not
  }
  AW_CHECK(aw::cli::run::wildcard_matches(pattern, name) == reference_matches(pattern, name));
  return 0;
}
