// Fuzzes the tool server's argument readers: the input is a tool name, a NUL, then the JSON of
// the call's arguments. Every call yields a command line that begins with the tool's command,
// or one of the readers' messages.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "cli/serve/mcp_tools.h"
#include "model/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t nul = input.find('\0');
  std::string_view name = input.substr(0, nul);
  std::string_view json =
      nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  aw::Result<aw::model::JsonValue> arguments = aw::model::parse_json(json);
  if (!arguments) {
    return 0;
  }
  aw::cli::ConfigArgs config;
  if (!name.empty() && name.front() == 'c') {
    config.config = "archwarden.yaml";
  }
  aw::cli::ToolCommandLine line = aw::cli::find_mcp_tool(name, *arguments, config);
  if (const auto* words = std::get_if<std::vector<std::string>>(&line)) {
    AW_CHECK(!words->empty());
    std::string command = std::string(name);
    for (char& c : command) {
      if (c == '_') {
        c = '-';
      }
    }
    AW_CHECK(words->front() == command);
  } else {
    AW_CHECK(!std::get<std::string>(line).empty());
  }
  return 0;
}
