// The tool server's message loop and its four methods.
#include "cli/serve/mcp.h"

#include <fmt/format.h>

#include <variant>

#include "cli/serve/command_line.h"
#include "cli/serve/jsonrpc.h"
#include "cli/serve/mcp_tools.h"
#include "model/json_reader.h"

namespace aw::cli {

namespace {

constexpr std::string_view kDefaultProtocolVersion = "2025-06-18";
constexpr std::string_view kProtocolVersions[] = {"2025-06-18", "2025-03-26", "2024-11-05",
                                                  "2024-10-07"};

model::JsonValue initialize_result(const model::JsonValue& params) {
  std::string_view version = kDefaultProtocolVersion;
  if (const model::JsonValue* asked = params.find("protocolVersion");
      asked != nullptr && asked->is_string()) {
    for (std::string_view known : kProtocolVersions) {
      if (asked->as_string() == known) {
        version = known;
      }
    }
  }
  model::JsonObject tools;
  tools.append_new("listChanged", false);
  model::JsonObject capabilities;
  capabilities.append_new("tools", std::move(tools));
  model::JsonObject info;
  info.append_new("name", "archwarden");
  info.append_new("version", "0.1.2");
  model::JsonObject result;
  result.append_new("protocolVersion", version);
  result.append_new("capabilities", std::move(capabilities));
  result.append_new("serverInfo", std::move(info));
  result.append_new("instructions",
                    "The repository's architecture rules as tools. Ask can_import before writing "
                    "an import, impact before editing a file, place before creating one; each "
                    "answer names the rule and its fix.");
  return result;
}

model::JsonValue tools_list_result() {
  model::JsonArray tools;
  for (const McpTool& tool : mcp_tool_catalogue()) {
    model::JsonObject row;
    row.append_new("name", tool.name);
    row.append_new("description", tool.description);
    row.append_new("inputSchema", tool.input_schema());
    tools.emplace_back(std::move(row));
  }
  model::JsonObject result;
  result.append_new("tools", std::move(tools));
  return result;
}

model::JsonValue tools_call(ServerState& state,
                            const model::JsonValue& id,
                            const model::JsonValue& params) {
  std::string_view name;
  model::JsonValue arguments;
  if (params.is_object()) {
    if (const model::JsonValue* given = params.find("name");
        given != nullptr && given->is_string()) {
      name = given->as_string();
    }
    if (const model::JsonValue* given = params.find("arguments"); given != nullptr) {
      arguments = *given;
    }
  }
  ToolCommandLine line = find_mcp_tool(name, arguments, state.config);
  if (const std::string* message = std::get_if<std::string>(&line)) {
    return write_jsonrpc_error(id, kJsonRpcInvalidParams, *message);
  }
  const auto& args = std::get<std::vector<std::string>>(line);
  CommandOutput output = run_captured_command_line(state, args);
  const bool failed = output.exit_code >= 2;
  std::string text = failed ? output.stdout_text + output.stderr_text : output.stdout_text;
  std::optional<model::JsonValue> structured;
  if (!failed) {
    if (Result<model::JsonValue> value = model::parse_json(text); value && value->is_object()) {
      structured = std::move(*value);
    }
  }
  model::JsonObject content;
  content.append_new("type", "text");
  content.append_new("text", std::move(text));
  model::JsonArray contents;
  contents.emplace_back(std::move(content));
  model::JsonObject result;
  result.append_new("content", std::move(contents));
  result.append_new("isError", failed);
  if (structured) {
    result.append_new("structuredContent", std::move(*structured));
  }
  return write_jsonrpc_result(id, std::move(result));
}

}  // namespace

std::optional<model::JsonValue> answer_mcp_message(ServerState& state, std::string_view text) {
  std::variant<JsonRpcMessage, model::JsonValue> parsed = parse_jsonrpc_message(text);
  if (auto* error = std::get_if<model::JsonValue>(&parsed)) {
    return std::move(*error);
  }
  JsonRpcMessage& message = std::get<JsonRpcMessage>(parsed);
  if (!message.id) {
    return std::nullopt;
  }
  const model::JsonValue& id = *message.id;
  if (message.method == "initialize") {
    return write_jsonrpc_result(id, initialize_result(message.params));
  }
  if (message.method == "ping") {
    return write_jsonrpc_result(id, model::JsonObject{});
  }
  if (message.method == "tools/list") {
    return write_jsonrpc_result(id, tools_list_result());
  }
  if (message.method == "tools/call") {
    return tools_call(state, id, message.params);
  }
  return write_jsonrpc_error(
      id, kJsonRpcMethodNotFound,
      fmt::format("archwarden serve --mcp does not answer {}", message.method));
}

Status run_mcp_server(ServerState& state, std::istream& in, std::ostream& out) {
  while (true) {
    AW_TRY(std::optional<std::string> text, read_mcp_message(in));
    if (!text) {
      return ok();
    }
    if (std::optional<model::JsonValue> answer = answer_mcp_message(state, *text)) {
      AW_TRY(write_mcp_message(out, *answer));
    }
  }
}

}  // namespace aw::cli
