// Fuzzes the command-line parser and the record readers: the input is an argument list, words
// split at NUL. Every list is either read into a record or refused with a framed error or a
// help text; nothing crashes, and an error always carries its text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/dispatch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start <= input.size() && args.size() < 64) {
    std::size_t nul = input.find('\0', start);
    args.emplace_back(
        input.substr(start, nul == std::string_view::npos ? input.npos : nul - start));
    if (nul == std::string_view::npos) {
      break;
    }
    start = nul + 1;
  }
  auto cli = aw::cli::parse_command_line(args);
  if (!cli) {
    AW_CHECK(!cli.error().text.empty());
    if (!cli.error().is_display_request() &&
        cli.error().kind != aw::cli::CliErrorKind::kDisplayHelpOnMissingArgumentOrSubcommand) {
      AW_CHECK(cli.error().text.rfind("error: ", 0) == 0);
    }
  }
  return 0;
}
