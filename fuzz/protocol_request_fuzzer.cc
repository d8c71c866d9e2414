// Fuzzes the hidden report and validate commands with arbitrary request texts: every request is
// answered with exit 0 and a text that does not end in a line feed, or fails with exit 2 or 3
// and one line on standard error. The first byte picks a built-in reporter; no plugin is loaded
// and, x-dot-webpage not being among them, no Graphviz process is started.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/commands.h"

namespace {

constexpr std::string_view kTypes[] = {
    "err", "json",  "dot",     "text",     "csv",  "agent",    "sarif",    "junit", "mermaid",
    "d2",  "archi", "metrics", "markdown", "anon", "plantuml", "baseline", "nope"};

void check(const aw::cli::CommandOutput& out) {
  if (out.exit_code == 0) {
    if (!out.stderr_text.empty() || (!out.stdout_text.empty() && out.stdout_text.back() == '\n')) {
      std::abort();
    }
    return;
  }
  if ((out.exit_code != 2 && out.exit_code != 3) || !out.stdout_text.empty() ||
      out.stderr_text.empty() || out.stderr_text.back() != '\n') {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  std::string_view type = kTypes[data[0] % std::size(kTypes)];
  std::string request(reinterpret_cast<const char*>(data + 1), size - 1);
  check(aw::cli::run_report_protocol_command("/nonexistent", std::string(type), request));
  // The plugins module would load files; every other request goes to a harness.
  if (request.find("plugins.mjs") == std::string::npos) {
    check(aw::cli::run_validate_protocol_command("/nonexistent", request));
  }
  return 0;
}
