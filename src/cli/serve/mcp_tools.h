// The tools of the Model Context Protocol server: eight query commands, each with its name,
// description, input schema and the reader that turns a call's arguments into the command line
// the server runs. A tool is nothing but a command line with the command's JSON output.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/option_groups.h"
#include "model/json_value.h"

namespace aw::cli {

// A command line (without the program name), or the message of the argument that failed.
using ToolCommandLine = std::variant<std::vector<std::string>, std::string>;

struct McpTool {
  std::string_view name;
  std::string_view description;
  model::JsonObject (*input_schema)();
  ToolCommandLine (*read_arguments)(const model::JsonObject& arguments, const ConfigArgs& config);
};

// The catalogue, in the order `tools/list` publishes it.
std::span<const McpTool> mcp_tool_catalogue();

// The command line of the named tool for these arguments (null stands for no arguments), or
// the message ("no tool {}", "arguments is an object", or the failing argument's).
ToolCommandLine find_mcp_tool(std::string_view name,
                              const model::JsonValue& arguments,
                              const ConfigArgs& config);

// The schema property of a string argument.
model::JsonObject string_schema_property(std::string_view description);

}  // namespace aw::cli
