// The tool server's message loop and its four methods.
#include "cli/serve/mcp.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "base/message_text.h"
#include "cli/serve/command_line.h"
#include "cli/serve/jsonrpc.h"
#include "cli/serve/mcp_tools.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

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

// Every string of the arguments, lists' elements among them, with an explicit stack.
std::vector<std::string_view> argument_texts(const model::JsonValue& arguments) {
  std::vector<std::string_view> out;
  std::vector<const model::JsonValue*> stack{&arguments};
  while (!stack.empty()) {
    const model::JsonValue* value = stack.back();
    stack.pop_back();
    if (value->is_string()) {
      out.push_back(value->as_string());
    } else if (value->is_array()) {
      for (const model::JsonValue& element : value->as_array()) {
        stack.push_back(&element);
      }
    } else if (value->is_object()) {
      for (const auto& member : value->as_object()) {
        stack.push_back(&member.value());
      }
    }
  }
  return out;
}

// The answer's JSON text with each long argument it quotes cut as the command line cuts an
// echoed input. The answer is sent twice (as text and as structured content), so an uncut
// pattern of megabytes would be sent twice whole.
void cut_echoed_arguments(const model::JsonValue& arguments, std::string& text) {
  for (std::string_view given : argument_texts(arguments)) {
    std::string cut = base::echoed_input(given);
    if (cut.size() >= given.size()) {
      continue;
    }
    Result<std::string> quoted =
        model::write_json_value(model::JsonValue(given), model::JsonStyle::kCompact);
    Result<std::string> quoted_cut =
        model::write_json_value(model::JsonValue(cut), model::JsonStyle::kCompact);
    if (!quoted || !quoted_cut) {
      continue;
    }
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(*quoted); at != std::string::npos;
         at = text.find(*quoted, from)) {
      out.append(text, from, at - from);
      out += *quoted_cut;
      from = at + quoted->size();
    }
    if (from > 0) {
      out.append(text, from, std::string::npos);
      text = std::move(out);
    }
  }
}

// The warnings of a command's standard error that say its answer is about an old build, each
// without its "warning: " head: a tool's answer is its standard output alone, so these are
// handed on beside it.
std::vector<std::string> stale_build_warnings(std::string_view err) {
  static constexpr std::string_view kWarning = "warning: ";
  std::vector<std::string> out;
  for (std::size_t at = 0; at < err.size();) {
    std::size_t end = err.find('\n', at);
    if (end == std::string_view::npos) {
      end = err.size();
    }
    std::string_view line = err.substr(at, end - at);
    if (line.starts_with(kWarning) && line.substr(kWarning.size()).starts_with("stale-build: ")) {
      out.emplace_back(line.substr(kWarning.size()));
    }
    at = end + 1;
  }
  return out;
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
  cut_echoed_arguments(arguments, text);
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
  if (!failed) {
    for (std::string& warning : stale_build_warnings(output.stderr_text)) {
      model::JsonObject item;
      item.append_new("type", "text");
      item.append_new("text", std::move(warning));
      contents.emplace_back(std::move(item));
    }
  }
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

namespace {

// The messages read so far. A reader thread fills it, so that a cancellation, or the end of the
// input, is seen while a call runs; the loop answers the messages in order.
struct Inbox {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> messages;
  std::optional<model::JsonValue> running;  // the id of the request being answered
  std::atomic<bool> cancelled = false;      // the running request was cancelled
  bool ended = false;                       // no more messages will come
  bool hung_up = false;                     // the client closed both of its streams
  bool done = false;                        // the loop has stopped
  std::optional<Error> failed;              // why the input ended, when a read failed
};

// The request a cancellation notification names, or none for any other message.
std::optional<model::JsonValue> cancelled_request(std::string_view text) {
  if (text.find("notifications/cancelled") == std::string_view::npos) {
    return std::nullopt;
  }
  Result<model::JsonValue> value = model::parse_json(text);
  if (!value || !value->is_object()) {
    return std::nullopt;
  }
  const model::JsonValue* method = value->find("method");
  const model::JsonValue* params = value->find("params");
  if (value->find("id") != nullptr || method == nullptr || !method->is_string() ||
      method->as_string() != "notifications/cancelled" || params == nullptr) {
    return std::nullopt;
  }
  const model::JsonValue* id = params->find("requestId");
  if (id == nullptr) {
    return std::nullopt;
  }
  return *id;
}

void read_messages(const std::shared_ptr<Inbox>& inbox,
                   std::istream& in,
                   const std::function<bool()>& output_closed) {
  while (true) {
    Result<std::optional<std::string>> text = read_mcp_message(in);
    std::unique_lock lock(inbox->mutex);
    if (!text || !*text) {
      if (!text) {
        inbox->failed = std::move(text).error();
      }
      inbox->ended = true;
      inbox->changed.notify_all();
      break;
    }
    if (std::optional<model::JsonValue> id = cancelled_request(**text)) {
      // Cancelling a request that is not running (done, or not yet begun) changes nothing.
      if (inbox->running && *inbox->running == *id) {
        inbox->cancelled = true;
      }
      continue;
    }
    inbox->messages.push_back(std::move(**text));
    inbox->changed.notify_all();
  }
  // A client that closed its input may still read the answers to what it sent; one that
  // closed its output too is gone, and the call it waits for is stopped.
  std::unique_lock lock(inbox->mutex);
  while (!inbox->done && output_closed) {
    if (output_closed()) {
      inbox->hung_up = true;
      inbox->cancelled = true;
      inbox->changed.notify_all();
      return;
    }
    inbox->changed.wait_for(lock, std::chrono::milliseconds(50));
  }
}

}  // namespace

Status run_mcp_server(ServerState& state,
                      std::istream& in,
                      std::ostream& out,
                      std::function<bool()> output_closed) {
  auto inbox = std::make_shared<Inbox>();
  state.cancelled = &inbox->cancelled;
  std::thread reader([inbox, &in, output_closed] { read_messages(inbox, in, output_closed); });
  auto stop = [&](Status status) {
    bool ended = false;
    {
      std::lock_guard lock(inbox->mutex);
      inbox->done = true;
      ended = inbox->ended;
      inbox->changed.notify_all();
    }
    state.cancelled = nullptr;
    if (ended) {
      reader.join();
    } else {
      // The reader waits on an input the client keeps open; the process ends without it.
      reader.detach();
    }
    return status;
  };
  while (true) {
    std::string text;
    {
      std::unique_lock lock(inbox->mutex);
      inbox->changed.wait(
          lock, [&] { return !inbox->messages.empty() || inbox->ended || inbox->hung_up; });
      if (inbox->hung_up) {
        lock.unlock();
        return stop(ok());
      }
      if (inbox->messages.empty()) {
        std::optional<Error> failed = std::move(inbox->failed);
        lock.unlock();
        if (failed) {
          return stop(fail(std::move(*failed)));
        }
        return stop(ok());
      }
      text = std::move(inbox->messages.front());
      inbox->messages.pop_front();
      std::variant<JsonRpcMessage, model::JsonValue> parsed = parse_jsonrpc_message(text);
      if (auto* message = std::get_if<JsonRpcMessage>(&parsed)) {
        inbox->running = message->id;
      }
      inbox->cancelled = false;
    }
    std::optional<model::JsonValue> answer = answer_mcp_message(state, text);
    bool cancelled = false;
    bool hung_up = false;
    {
      std::lock_guard lock(inbox->mutex);
      inbox->running.reset();
      cancelled = inbox->cancelled.exchange(false);
      hung_up = inbox->hung_up;
    }
    if (hung_up) {
      return stop(ok());
    }
    // A cancelled request gets no answer; the client has stopped waiting for one.
    if (answer && !cancelled) {
      if (Status written = write_mcp_message(out, *answer); !written) {
        return stop(written);
      }
    }
  }
}

}  // namespace aw::cli
