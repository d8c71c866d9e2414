// The Model Context Protocol server: JSON-RPC one message per line, the query tools answered
// through the command bridge against the server's warm graph.
#pragma once

#include <functional>
#include <istream>
#include <ostream>

#include "base/result.h"
#include "cli/run/server_state.h"

namespace aw::cli {

// Serves until the input ends (success) or a read or write fails (that error). A request that
// the client cancels stops at its command's next step and gets no answer. Once the input has
// ended, `output_closed` (when given) is asked every 50 ms whether the client closed the output
// too; then the running request stops and serving ends at once.
Status run_mcp_server(ServerState& state,
                      std::istream& in,
                      std::ostream& out,
                      std::function<bool()> output_closed = nullptr);

// The answer value of one request (the result or error message to send), or none for a
// notification. Handles one message; exposed for the loop and its tests.
std::optional<model::JsonValue> answer_mcp_message(ServerState& state, std::string_view text);

}  // namespace aw::cli
