// The tool server's answers to each kind of message, without running a tool's command.
#include "cli/serve/mcp.h"

#include <gtest/gtest.h>

#include <sstream>

#include "model/json_writer.h"

namespace aw::cli {
namespace {

// Feeds raw message texts to answer_mcp_message and compares the compact JSON of each answer
// exactly, then runs the whole loop once over string streams. The first test is a table of
// requests and expected answers, with a fresh ServerState for each row so that no row depends on
// another. The second shows that tools/list is answered without an initialize before it.
TEST(AnswerMcpMessage, MethodsVersionsAndNotifications) {
  struct Case {
    std::string_view request;
    std::string_view want;  // "" for no answer
  };
  // The tail shared by both initialize answers. Its last two braces close the result and the
  // message, so it is valid JSON only behind one of the two prefixes below.
  const std::string info =
      R"j("capabilities":{"tools":{"listChanged":false}},"serverInfo":{"name":"archwarden","version":"0.1.2"},"instructions":"The repository's architecture rules as tools. Ask can_import before writing an import, impact before editing a file, place before creating one; each answer names the rule and its fix."}})j";
  const std::string v2024 =
      R"j({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2024-11-05",)j" + info;
  const std::string v2025 =
      R"j({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18",)j" + info;
  // An unknown version, a number in its place and missing params fall back to 2025-06-18. A
  // missing or null id makes the message a notification, so even a tools/call without a name then
  // gets no answer.
  const Case cases[] = {
      {R"j({"id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})j", v2024},
      {R"j({"id":1,"method":"initialize","params":{"protocolVersion":"2023-01-01"}})j", v2025},
      {R"j({"id":1,"method":"initialize","params":{"protocolVersion":20241105}})j", v2025},
      {R"j({"id":1,"method":"initialize"})j", v2025},
      {R"j({"method":"initialize"})j", ""},
      {R"j({"id":null,"method":"ping"})j", ""},
      {R"j({"id":"s","method":"ping"})j", R"j({"jsonrpc":"2.0","id":"s","result":{}})j"},
      {R"j({"method":"tools/call"})j", ""},
      {R"j({"id":2,"method":"tools/call"})j",
       R"j({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"no tool "}})j"},
      {R"j({"id":2,"method":"tools/call","params":{"name":7}})j",
       R"j({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"no tool "}})j"},
      {R"j({"id":2,"method":"tools/call","params":{"name":"can_import","arguments":{"to":"x"}}})j",
       R"j({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"from is required"}})j"},
      {R"j({"id":3,"method":"Ping"})j",
       R"j({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"archwarden serve --mcp does not answer Ping"}})j"},
      {R"j({"method":"Ping"})j", ""},
      {"[1,2]",
       R"j({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"a request names a method"}})j"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    ServerState state;
    std::optional<model::JsonValue> answer = answer_mcp_message(state, c.request);
    const std::string got =
        answer ? *model::write_json_value(*answer, model::JsonStyle::kCompact) : "";
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(state.generation, 0u);  // nothing here loads a graph
  }
}

TEST(RunMcpServer, ListsTheToolsWhetherOrNotInitialised) {
  ServerState state;
  // The empty line and the line of spaces must be skipped without an answer.
  std::istringstream in("{\"id\":1,\"method\":\"tools/list\"}\n\n   \n");
  std::ostringstream out;
  ASSERT_TRUE(run_mcp_server(state, in, out));
  const std::string text = out.str();
  // When the first newline is also the last character, exactly one line was written.
  EXPECT_EQ(text.find('\n'), text.size() - 1);
  std::size_t at = 0;
  for (std::string_view name :
       {"rules", "explain", "can_import", "place", "impact", "count", "query", "diff"}) {
    // Each search starts at the previous match, so the names must come in this order. After a
    // miss, at is npos and the later names fail too.
    at = text.find("{\"name\":\"" + std::string(name) + "\",\"description\":", at);
    EXPECT_NE(at, std::string::npos) << name;
  }
}

}  // namespace
}  // namespace aw::cli
