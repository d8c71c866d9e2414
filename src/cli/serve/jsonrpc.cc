// Framed reading and writing of JSON-RPC messages, and the request parse.
#include "cli/serve/jsonrpc.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/text.h"
#include "base/utf8.h"
#include "cli/output_target.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::cli {

namespace {

// Turns byte streams into message texts and JSON values into framed bytes, for a line-based and a
// Content-Length transport. Both readers take their lines through read_line, which pulls bytes
// straight from the stream buffer, and hand back only text that passed the UTF-8 check.
// parse_jsonrpc_message then makes such a text a request or a finished error answer. Both writers
// serialize the whole message first, then write and flush it. Nothing is kept between calls except
// the position of the stream itself.
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// One line up to and including its line feed into `line` (cleared first); false when nothing
// was read. A line longer than the frame limit is refused before it is kept whole.
Result<bool> read_line(std::istream& in, std::string& line) {
  line.clear();
  std::streambuf* buffer = in.rdbuf();
  if (buffer == nullptr) {
    return false;
  }
  while (true) {
    int c = buffer->sbumpc();
    // The last line of the input may lack its line feed: what was gathered so far still counts as
    // a line, and only an empty one reports the end.
    if (c == std::char_traits<char>::eof()) {
      break;
    }
    // The line feed counts towards the limit, so once 67108864 bytes are held the next byte is
    // refused even when it is the line feed.
    if (line.size() >= kMaxFrameBytes) {
      return fail(ErrorKind::kIo, fmt::format("a line exceeds {} bytes", kMaxFrameBytes));
    }
    if (line.size() == line.capacity()) {
      // Grown by hand so that the room never passes the limit itself.
      line.reserve(
          std::min<std::size_t>(std::max<std::size_t>(line.capacity() * 2, 256), kMaxFrameBytes));
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') {
      break;
    }
  }
  if (line.empty()) {
    return false;
  }
  // Header lines of the editor framing pass through here too, so a bad byte in a header fails the
  // read just as one in a body does.
  if (!base::is_valid_utf8(line)) {
    return fail(ErrorKind::kIo, std::string(kNotUtf8));
  }
  return true;
}

Status write_all(std::ostream& out, std::string_view text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // This also catches a stream that had already failed, on which write does nothing.
  if (!out) {
    return fail(ErrorKind::kIo, "cannot write to the protocol output");
  }
  return ok();
}

Status flush(std::ostream& out) {
  out.flush();
  // A buffered stream can accept bytes and fail only when they are pushed out, so the state is
  // tested again after the flush.
  if (!out) {
    return fail(ErrorKind::kIo, "cannot write to the protocol output");
  }
  return ok();
}

// A value that cannot be serialized is reported as an I/O error, the same kind the writers give
// for a failed stream.
Result<std::string> compact(const model::JsonValue& message) {
  Result<std::string> text = model::write_json_value(message, model::JsonStyle::kCompact);
  if (!text) {
    return fail(ErrorKind::kIo, text.error().message);
  }
  return text;
}

// An unsigned 64-bit decimal number: an optional "+", then digits only, no overflow.
std::optional<std::uint64_t> read_length(std::string_view text) {
  // std::from_chars takes no leading plus sign, so it is removed first: "+5" gives 5, while "+"
  // alone leaves nothing and is refused.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // 18446744073709551615 is the largest number that passes; one more is out of range and gives no
  // value rather than a wrapped one.
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

Result<std::optional<std::string>> read_mcp_message(std::istream& in) {
  std::string line;
  while (true) {
    AW_TRY(bool read, read_line(in, line));
    if (!read) {
      return std::optional<std::string>();
    }
    std::string_view text = base::trim_unicode_white_space(line);
    if (!text.empty()) {
      // The trimmed text is a view into `line`, which ends with this call, so it is copied out.
      return std::optional<std::string>(std::string(text));
    }
  }
}

Status write_mcp_message(std::ostream& out, const model::JsonValue& message) {
  // Serializing comes before the first write, so a value that fails here leaves no partial message
  // in the output.
  AW_TRY(std::string text, compact(message));
  AW_TRY(write_all(out, text));
  AW_TRY(write_all(out, "\n"));
  return flush(out);
}

Result<std::optional<std::string>> read_lsp_message(std::istream& in) {
  std::optional<std::uint64_t> length;
  bool seen_header = false;
  std::string line;
  while (true) {
    AW_TRY(bool read, read_line(in, line));
    if (!read) {
      return std::optional<std::string>();
    }
    std::string_view text = line;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
      text.remove_suffix(1);
    }
    if (text.empty()) {
      // Blank lines ahead of the first header are skipped; only one that follows a header closes
      // the block.
      if (seen_header) {
        break;
      }
      continue;
    }
    // Set before the colon is looked for, so a line without one also opens the block.
    seen_header = true;
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
      continue;
    }
    if (!base::equals_ignoring_ascii_case(base::trim_unicode_white_space(text.substr(0, colon)),
                                          "Content-Length")) {
      continue;
    }
    // Each Content-Length replaces the one before, an unreadable one included: 9 then 2 reads two
    // bytes, while 2 then "abc" leaves no length and the message is refused.
    length = read_length(base::trim_unicode_white_space(text.substr(colon + 1)));
  }
  if (!length) {
    return fail(ErrorKind::kIo, "no Content-Length header");
  }
  // Tested before the narrowing to size_t and before any room is reserved for the body.
  if (*length > kMaxFrameBytes) {
    return fail(ErrorKind::kIo,
                fmt::format("Content-Length {} exceeds {} bytes", *length, kMaxFrameBytes));
  }
  // The room grows with the bytes that arrive, so a length that the stream does not back up
  // costs nothing.
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  const std::size_t want = static_cast<std::size_t>(*length);
  std::string body;
  body.reserve(std::min(want, kChunk));
  std::streambuf* buffer = in.rdbuf();
  while (body.size() < want && buffer != nullptr) {
    const std::size_t before = body.size();
    // A body of 2.5 MiB is asked for in steps of 1, 1 and 0.5 MiB; capping the last step keeps the
    // next message's bytes in the stream.
    const std::size_t step = std::min(want - before, kChunk);
    body.resize(before + step);
    std::streamsize got = buffer->sgetn(body.data() + before, static_cast<std::streamsize>(step));
    // Cut back to the bytes that really arrived, since the loop test and the error text count by
    // body.size(). With 5 wanted and "ab" sent, the first round leaves 2 and the next gets 0 and
    // stops.
    body.resize(before + static_cast<std::size_t>(std::max<std::streamsize>(got, 0)));
    if (got <= 0) {
      break;
    }
  }
  const std::size_t have = body.size();
  if (have < want) {
    return fail(ErrorKind::kIo,
                fmt::format("the input ended after {} of the {} bytes of a message", have, want));
  }
  // Tested on the whole body, because a chunk may end inside a multi-byte character.
  if (!base::is_valid_utf8(body)) {
    return fail(ErrorKind::kIo, std::string(kNotUtf8));
  }
  return std::optional<std::string>(std::move(body));
}

Status write_lsp_message(std::ostream& out, const model::JsonValue& message) {
  AW_TRY(std::string body, compact(message));
  AW_TRY(write_all(out, fmt::format("Content-Length: {}\r\n\r\n", body.size())));
  AW_TRY(write_all(out, body));
  return flush(out);
}

// The "jsonrpc" member is not looked at, and an array is refused like any other value that is not
// an object.
std::variant<JsonRpcMessage, model::JsonValue> parse_jsonrpc_message(std::string_view text) {
  Result<model::JsonValue> value = model::parse_json(text);
  if (!value) {
    return write_jsonrpc_error(nullptr, kJsonRpcParseError, "not JSON: " + value.error().message);
  }
  if (!value->is_object()) {
    return write_jsonrpc_error(nullptr, kJsonRpcInvalidRequest, "a request names a method");
  }
  JsonRpcMessage message;
  // Read ahead of the method so that the error below can carry it: {"id":7} is answered with id 7,
  // not null.
  if (const model::JsonValue* id = value->find("id"); id != nullptr && !id->is_null()) {
    message.id = *id;
  }
  const model::JsonValue* method = value->find("method");
  if (method == nullptr || !method->is_string()) {
    return write_jsonrpc_error(message.id.value_or(nullptr), kJsonRpcInvalidRequest,
                               "a request names a method");
  }
  message.method = std::string(method->as_string());
  if (const model::JsonValue* params = value->find("params"); params != nullptr) {
    message.params = *params;
  }
  return message;
}

model::JsonValue write_jsonrpc_result(const model::JsonValue& id, model::JsonValue result) {
  model::JsonObject message;
  message.append_new("jsonrpc", "2.0");
  message.append_new("id", id);
  message.append_new("result", std::move(result));
  return message;
}

model::JsonValue write_jsonrpc_error(const model::JsonValue& id,
                                     std::int64_t code,
                                     std::string_view text) {
  model::JsonObject error;
  error.append_new("code", code);
  error.append_new("message", text);
  model::JsonObject message;
  message.append_new("jsonrpc", "2.0");
  message.append_new("id", id);
  message.append_new("error", std::move(error));
  return message;
}

// Without an "id" member the receiver knows that no answer is expected.
model::JsonValue write_jsonrpc_notification(std::string_view method, model::JsonValue params) {
  model::JsonObject message;
  message.append_new("jsonrpc", "2.0");
  message.append_new("method", method);
  message.append_new("params", std::move(params));
  return message;
}

}  // namespace aw::cli
