// Fuzzes the marked-section splice: the input is an existing file's text and, after the first
// NUL byte, a section's body. The splice never crashes; when it succeeds the text before the
// first begin marker is kept, and splicing the result again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/commands/history/docs_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string existing(input.substr(0, nul));
  const std::string body(nul == std::string_view::npos ? "" : input.substr(nul + 1));
  // A section as the renderers make it, its body free of the markers.
  const std::string begin = aw::cli::begin_marker("agents-md");
  const std::string end = aw::cli::end_marker("agents-md");
  if (body.find(begin) != std::string::npos || body.find(end) != std::string::npos) {
    return 0;
  }
  const std::string rendered = begin + "\n" + body + "\n" + end + "\n";
  auto spliced = aw::cli::splice_marked_section("agents-md", existing, rendered);
  if (!spliced.has_value()) {
    return 0;
  }
  const std::size_t at = existing.find(begin);
  if (at != std::string::npos && spliced->compare(0, at, existing, 0, at) != 0) {
    std::abort();
  }
  auto again = aw::cli::splice_marked_section("agents-md", *spliced, rendered);
  if (!again.has_value() || *again != *spliced) {
    std::abort();
  }
  return 0;
}
