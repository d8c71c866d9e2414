// Fuzzes both framings of the servers and the request parse: the first byte picks line or
// Content-Length framing, the rest is the input stream. Every read ends in a message, the end
// or an error; every message parses into a request or an error answer that writes as one line.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <variant>

#include "base/result.h"
#include "base/utf8.h"
#include "cli/serve/jsonrpc.h"
#include "cli/serve/lsp.h"
#include "model/json_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const bool lsp = (data[0] & 1) != 0;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  for (int i = 0; i < 64; ++i) {
    auto read = lsp ? aw::cli::read_lsp_message(in) : aw::cli::read_mcp_message(in);
    if (!read) {
      AW_CHECK(!read.error().message.empty());
      break;
    }
    if (!*read) {
      break;
    }
    AW_CHECK(aw::base::is_valid_utf8(**read));
    auto parsed = aw::cli::parse_jsonrpc_message(**read);
    if (auto* answer = std::get_if<aw::model::JsonValue>(&parsed)) {
      std::ostringstream out;
      AW_CHECK(aw::cli::write_mcp_message(out, *answer).has_value());
      AW_CHECK(out.str().find('\n') == out.str().size() - 1);
    } else {
      const auto& message = std::get<aw::cli::JsonRpcMessage>(parsed);
      AW_CHECK(!message.id || !message.id->is_null());
      // The client's diagnostics of a code action request are any JSON at all.
      if (const aw::model::JsonValue* list = message.params.find("diagnostics");
          list != nullptr && list->is_array()) {
        aw::model::JsonArray actions = aw::cli::code_actions_for_diagnostics(list->as_array());
        AW_CHECK(actions.size() <= list->as_array().size());
      }
    }
  }
  return 0;
}
