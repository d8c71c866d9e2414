// Fuzzes the readable form of a path pattern: the first byte picks the placeholder letter, the
// rest is the pattern. The result is always in backticks, no longer than the pattern and its
// placeholder allow, and valid UTF-8 whenever the pattern is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/utf8.h"
#include "cli/utilities.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view placeholder = data[0] % 2 == 0 ? "x" : "y";
  const std::string_view pattern(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string shown = aw::cli::describe_path_pattern(pattern, placeholder);
  AW_CHECK(shown.size() >= 2 && shown.front() == '`' && shown.back() == '`');
  AW_CHECK(shown.size() <= pattern.size() + 5);
  if (aw::base::is_valid_utf8(pattern)) {
    AW_CHECK(aw::base::is_valid_utf8(shown));
  }
  return 0;
}
