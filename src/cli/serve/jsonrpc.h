// The JSON-RPC 2.0 message layer that both servers of `serve` share: one message per line (the
// tool server) or `Content-Length` framing (the editor server), turning a text into a request
// or a ready error answer, and building result, error and notification messages.
//
// Framing, as read here:
//   line message := ws* text ws* "\n"          (blank lines are skipped)
//   lsp message  := header* "\r\n" body        (headers "Name: value", line feed alone accepted)
// Neither a line nor a body may pass kMaxFrameBytes: a larger one is refused before any room
// is taken for it, so a hostile length or an endless line cannot exhaust memory.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "model/json_value.h"

namespace aw::cli {

// The largest line or body a server reads: 64 MiB.
inline constexpr std::uint64_t kMaxFrameBytes = std::uint64_t{64} * 1024 * 1024;

// The next message text; nullopt at the end of input; an I/O error (including a framing
// fault) otherwise. Blank lines are skipped and the text is trimmed of Unicode white space.
Result<std::optional<std::string>> read_mcp_message(std::istream& in);
// One message, compact, then a line feed; flushed.
Status write_mcp_message(std::ostream& out, const model::JsonValue& message);

// The next `Content-Length` framed body; nullopt at the end of input inside the header block.
Result<std::optional<std::string>> read_lsp_message(std::istream& in);
// One message with its `Content-Length` header; flushed.
Status write_lsp_message(std::ostream& out, const model::JsonValue& message);

// An incoming message: its method, its id (absent for null) and its params (null when absent).
struct JsonRpcMessage {
  std::string method;
  std::optional<model::JsonValue> id;
  model::JsonValue params;
};

// The request, or the error message (-32700, -32600) ready to be sent as the answer.
std::variant<JsonRpcMessage, model::JsonValue> parse_jsonrpc_message(std::string_view text);

model::JsonValue write_jsonrpc_result(const model::JsonValue& id, model::JsonValue result);
model::JsonValue write_jsonrpc_error(const model::JsonValue& id,
                                     std::int64_t code,
                                     std::string_view message);
model::JsonValue write_jsonrpc_notification(std::string_view method, model::JsonValue params);

// The error codes the servers answer with.
inline constexpr std::int64_t kJsonRpcParseError = -32700;
inline constexpr std::int64_t kJsonRpcInvalidRequest = -32600;
inline constexpr std::int64_t kJsonRpcMethodNotFound = -32601;
inline constexpr std::int64_t kJsonRpcInvalidParams = -32602;

}  // namespace aw::cli
