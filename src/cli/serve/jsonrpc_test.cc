// Framing of both transports, the request parse and the outgoing messages.
#include "cli/serve/jsonrpc.h"

#include <gtest/gtest.h>

#include <sstream>

#include "model/json_writer.h"

namespace aw::cli {
namespace {

// Feeds fixed inputs to the two readers, the parser and the writers and compares whole results as
// text. read_all drains a stream through either reader into a list of strings, so a case checks
// the message and also what the stream yields after it. The parse and write tests compare
// serialized JSON, which makes the order of members part of what they check.
std::string compact(const model::JsonValue& value) {
  return *model::write_json_value(value, model::JsonStyle::kCompact);
}

// Every read of a stream until its end or its first error, as "text" lines, "<end>" or
// "error: ...".
template <class Read>
std::vector<std::string> read_all(std::string input, Read read) {
  std::istringstream in(input);
  std::vector<std::string> out;
  // The bound ends the loop even if a reader never reports the end; the list then lacks "<end>"
  // and the comparison fails. The longest case here needs three reads.
  for (int i = 0; i < 8; ++i) {
    auto got = read(in);
    if (!got) {
      out.push_back("error: " + got.error().message);
      // Nothing is read past an error, since the readers do not move on to the next message after
      // one.
      break;
    }
    // The outer value is the result of the read and the inner one the optional message, so an
    // empty text is still a message and not the end.
    if (!*got) {
      out.push_back("<end>");
      break;
    }
    out.push_back(**got);
  }
  return out;
}

TEST(ReadMcpMessage, LinesTrimmedAndBlanksSkipped) {
  struct Case {
    std::string input;
    std::vector<std::string> want;
  };
  // "one\ntwo" shows that a last line without a line feed is delivered, and the \xff case that a
  // bad line does not take back the good one before it.
  const Case cases[] = {
      {"", {"<end>"}},
      {"\n   \n\t\n", {"<end>"}},
      {"  {\"a\":1}\r\n", {"{\"a\":1}", "<end>"}},
      {"one\ntwo", {"one", "two", "<end>"}},
      {"a\n\xff\n", {"a", "error: stream did not contain valid UTF-8"}},
      {"\xe3\x80\x80x\xc2\xa0\n", {"x", "<end>"}},  // ideographic and no-break spaces
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read_all(c.input, read_mcp_message), c.want);
  }
}

TEST(ReadMcpMessage, RefusesALineOverTheLimitWithoutKeepingIt) {
  // There is no line feed in this input, so the refusal comes from the count alone, at byte
  // 67108865.
  std::string input(kMaxFrameBytes + 10, 'x');
  EXPECT_EQ(read_all(input, read_mcp_message),
            std::vector<std::string>{"error: a line exceeds 67108864 bytes"});
  // Exactly at the limit (with its line feed after) is still read.
  std::string fits(kMaxFrameBytes - 1, 'y');
  // The line feed is the 67108864th byte, the last one that fits; it is trimmed off again, which
  // leaves 67108863 in the text.
  fits += "\n";
  auto got = read_all(fits, read_mcp_message);
  // An assertion that stops the test, because got[0] is read next.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size(), kMaxFrameBytes - 1);
}

TEST(ReadLspMessage, HeaderForms) {
  struct Case {
    std::string input;
    std::vector<std::string> want;
  };
  // Among the lengths, 18446744073709551616 does not fit 64 bits and so counts as no header at
  // all, while 18446744073709551615 is read and then meets the size limit. A length of 0 gives an
  // empty message before the end. The last case puts two frames back to back, which works only if
  // the first body takes exactly its two bytes.
  const Case cases[] = {
      {"Content-Length: 2\r\n\r\n{}", {"{}", "<end>"}},
      {"content-length: 2\r\n\r\n{}", {"{}", "<end>"}},
      {"Content-Length:2\r\n\r\n{}", {"{}", "<end>"}},
      {"Content-Length: 2\n\n{}", {"{}", "<end>"}},
      {"\r\n\r\nContent-Length: 2\r\n\r\n{}", {"{}", "<end>"}},
      {"Content-Type: x\r\nContent-Length: 2\r\n\r\n{}", {"{}", "<end>"}},
      {"Content-Length: 9\r\nContent-Length: 2\r\n\r\n{}", {"{}", "<end>"}},
      {"Content-Length: 2\r\nContent-Length: abc\r\n\r\n{}", {"error: no Content-Length header"}},
      {"Content-Length: abc\r\n\r\n{}", {"error: no Content-Length header"}},
      {"Content-Length: -5\r\n\r\n{}", {"error: no Content-Length header"}},
      {"Content-Length: +5\r\n\r\nhello", {"hello", "<end>"}},
      {"X: y\r\n\r\n", {"error: no Content-Length header"}},
      {"no colon here\r\nContent-Length: 1\r\n\r\na", {"a", "<end>"}},
      {"Content-Length: 2\r\n", {"<end>"}},
      {"Content-Length: 5\r\n\r\nab",
       {"error: the input ended after 2 of the 5 bytes of a message"}},
      {"Content-Length: 0\r\n\r\n", {"", "<end>"}},
      {"Content-Length: 2\r\n\r\n\xff\xfe", {"error: stream did not contain valid UTF-8"}},
      {"Content-Length: 18446744073709551616\r\n\r\n", {"error: no Content-Length header"}},
      {"Content-Length: 99999999999\r\n\r\n{}",
       {"error: Content-Length 99999999999 exceeds 67108864 bytes"}},
      {"Content-Length: 18446744073709551615\r\n\r\n",
       {"error: Content-Length 18446744073709551615 exceeds 67108864 bytes"}},
      {"Content-Length: 2\r\n\r\n{}Content-Length: 3\r\n\r\n[1]", {"{}", "[1]", "<end>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read_all(c.input, read_lsp_message), c.want);
  }
}

TEST(ParseJsonRpcMessage, RequestsAndTheirErrorAnswers) {
  struct Case {
    std::string_view text;
    std::string want;  // the error answer, or method|id|params of the request
  };
  // The cases with id 7 show that a usable id is echoed in the error, while inputs without one are
  // answered with null. An id may be a text, an object or a fraction, and a null id is treated as
  // none.
  const Case cases[] = {
      {"{}",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"a request names a method"}})"},
      {"[]",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"a request names a method"}})"},
      {"3",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"a request names a method"}})"},
      {"\"x\"",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"a request names a method"}})"},
      {R"({"id":7})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32600,"message":"a request names a method"}})"},
      {R"({"id":7,"method":4})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32600,"message":"a request names a method"}})"},
      {R"({"id":"a","method":"m","params":[1]})", "m|\"a\"|[1]"},
      {R"({"id":{"k":1},"method":"m"})", "m|{\"k\":1}|null"},
      {R"({"id":2.5,"method":"m"})", "m|2.5|null"},
      {R"({"id":null,"method":"m","params":{}})", "m|<none>|{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_jsonrpc_message(c.text);
    std::string got;
    if (auto* error = std::get_if<model::JsonValue>(&parsed)) {
      got = compact(*error);
    } else {
      const JsonRpcMessage& m = std::get<JsonRpcMessage>(parsed);
      got = m.method + "|" + (m.id ? compact(*m.id) : "<none>") + "|" + compact(m.params);
    }
    EXPECT_EQ(got, c.want);
  }
  // A text that stops in the middle: not JSON, with the reader's place.
  auto truncated = parse_jsonrpc_message(R"({"id":1,"meth)");
  // std::get throws if the cut-off text was taken for a request, which fails the test. The id 1
  // stands in the input, yet the answer carries null because nothing of a failed parse is used.
  const std::string answer = compact(std::get<model::JsonValue>(truncated));
  // rfind with position 0 tests only the start of the answer, so this is a prefix check that
  // leaves the reader's own wording open.
  EXPECT_EQ(
      answer.rfind(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"not JSON: )", 0),
      0u)
      << answer;
  EXPECT_NE(answer.find("line 1 column"), std::string::npos) << answer;
}

TEST(WriteMessages, CompactOneLineAndByteLengths) {
  std::ostringstream mcp;
  ASSERT_TRUE(write_mcp_message(mcp, write_jsonrpc_result(1, model::JsonObject{})));
  EXPECT_EQ(mcp.str(), "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n");
  std::ostringstream lsp;
  // The params are one character of two bytes, so the body is 44 bytes but 43 characters; a length
  // counted in characters would fail here.
  ASSERT_TRUE(write_lsp_message(lsp, write_jsonrpc_notification("m", "\xc3\xa9")));
  const std::string body = "{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":\"\xc3\xa9\"}";
  EXPECT_EQ(lsp.str(), "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(compact(write_jsonrpc_error(nullptr, -32601, "x")),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"x"}})");
}

TEST(WriteMessages, AClosedOutputIsAnError) {
  std::ostringstream out;
  // With badbit set the stream takes no bytes, so both writers must report the failure from their
  // first write.
  out.setstate(std::ios::badbit);
  EXPECT_FALSE(write_mcp_message(out, model::JsonObject{}));
  EXPECT_FALSE(write_lsp_message(out, model::JsonObject{}));
}

}  // namespace
}  // namespace aw::cli
