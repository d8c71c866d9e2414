// Fuzzes the examples editor: the first line names the rule (a number after "#" is an allowed
// position), the rest is the YAML text. Every input is refused or edited; an edit keeps whether
// the text ended with a line end, holds the block, and edited again comes out the same (but
// for a carriage return left before a line end, which the next edit drops).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cli/commands/author/examples_editor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace aw::cli;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  if (newline == std::string_view::npos) {
    return 0;
  }
  const std::string_view head = input.substr(0, newline);
  const std::string_view text = input.substr(newline + 1);
  RuleLocator locator = std::string(head);
  if (head.starts_with('#') && head.size() > 1 && head.size() < 4 &&
      head.find_first_not_of("0123456789", 1) == std::string_view::npos) {
    locator = static_cast<std::size_t>(std::stoul(std::string(head.substr(1))));
  }
  const aw::config::Examples examples{{"a -> b"}, {"c -> d", "e\x7f -> f"}};
  auto edited = write_examples_into_yaml(text, locator, examples);
  if (std::holds_alternative<ExamplesRefusal>(edited)) {
    return 0;
  }
  const std::string& out = std::get<std::string>(edited);
  AW_CHECK(out.ends_with('\n') == text.ends_with('\n'));
  AW_CHECK(out.find("examples:") != std::string::npos);
  if (out.find("\r\n") != std::string::npos) {
    return 0;  // each edit drops the "\r" before a line end, so such a line shrinks again
  }
  auto again = write_examples_into_yaml(out, locator, examples);
  AW_CHECK(std::holds_alternative<std::string>(again));
  AW_CHECK(std::get<std::string>(again) == out);
  return 0;
}
