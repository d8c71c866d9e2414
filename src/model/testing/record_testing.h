// Test helpers shared by the record tests: reading messages and the agreement of the forms.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "model/json_reader.h"
#include "model/json_writer.h"
#include "model/record.h"

namespace aw::model::testing {

// The text of the error with which reading `text` as one T fails, or "ok" when it reads.
template <class T>
std::string read_message(std::string_view text) {
  Result<T> record = read_json_text<T>(text);
  return record.has_value() ? std::string("ok") : record.error().text();
}

// The same through a cursor-level reader such as read_optional_folder_list.
template <class T, bool (*Read)(JsonReader&, T&)>
std::string cursor_message(std::string_view text) {
  JsonReader in(text);
  T out{};
  if (!Read(in, out)) {
    in.fix_position();
    return in.to_error().text();
  }
  if (!in.end_document()) {
    return in.to_error().text();
  }
  return "ok";
}

// Compares a reading message with the one wanted. A wanted text ending in "column ?" pins the
// message and line but takes any column, for faults whose column the record framework places (a
// word outside its vocabulary, an array or object of the wrong kind); the framework's own tests
// pin those. Any other wanted text must match exactly.
inline void expect_message(std::string_view got, std::string_view want) {
  constexpr std::string_view kAnyColumn = "column ?";
  if (want.size() < kAnyColumn.size() ||
      want.substr(want.size() - kAnyColumn.size()) != kAnyColumn) {
    EXPECT_EQ(got, want);
    return;
  }
  std::string_view prefix = want.substr(0, want.size() - 1);
  std::string_view column = got.substr(std::min(prefix.size(), got.size()));
  bool is_column = !column.empty() && column.find_first_not_of("0123456789") == std::string::npos;
  EXPECT_TRUE(got.substr(0, prefix.size()) == prefix && is_column)
      << "got:  " << got << "\nwant: " << want;
}

// Reads `compact` as a T and checks that every form gives it back: the compact text byte for
// byte; the pretty text with the same values and keys in the same order, read back into an equal
// record; the value equal to the parsed compact text and printed compactly as that text; and the
// value read back into an equal record. Returns the record read (a default one if it fails).
template <class T>
T expect_round_trip(std::string_view compact) {
  SCOPED_TRACE(std::string(compact));
  Result<T> read = read_json_text<T>(compact);
  EXPECT_TRUE(read.has_value()) << read.error().text();
  if (!read.has_value()) {
    return T{};
  }
  const T& record = *read;
  Result<std::string> written = write_json(record, JsonStyle::kCompact);
  EXPECT_EQ(written.has_value() ? *written : "error: " + written.error().text(), compact);

  Result<JsonValue> parsed = parse_json(compact);
  EXPECT_TRUE(parsed.has_value());
  Result<std::string> pretty = write_json(record, JsonStyle::kPretty);
  EXPECT_TRUE(pretty.has_value());
  if (!parsed.has_value() || !pretty.has_value()) {
    return record;
  }
  Result<JsonValue> pretty_parsed = parse_json(*pretty);
  EXPECT_TRUE(pretty_parsed.has_value() && *pretty_parsed == *parsed) << *pretty;
  Result<T> from_pretty = read_json_text<T>(*pretty);
  EXPECT_TRUE(from_pretty.has_value()) << from_pretty.error().text();
  EXPECT_TRUE(from_pretty.has_value() && *from_pretty == record) << *pretty;

  JsonValue value = to_json_value(record);
  EXPECT_EQ(value, *parsed);
  Result<std::string> value_text = write_json_value(value, JsonStyle::kCompact);
  EXPECT_EQ(value_text.has_value() ? *value_text : "error: " + value_text.error().text(), compact);
  Result<T> from_value = read_json_value<T>(value);
  EXPECT_TRUE(from_value.has_value()) << from_value.error().text();
  EXPECT_TRUE(from_value.has_value() && *from_value == record);
  Result<T> from_content = read_json_value<T>(value, ValueSource::kContent);
  EXPECT_TRUE(from_content.has_value() && *from_content == record);
  Result<T> from_bytes = read_json_bytes<T>(compact);
  EXPECT_TRUE(from_bytes.has_value() && *from_bytes == record);
  return record;
}

// The message of a read without its position: " at line L column C" cut off.
inline std::string unplaced(std::string text) {
  std::size_t at = text.rfind(" at line ");
  if (at != std::string::npos) {
    text.resize(at);
  }
  return text;
}

// The message with which each family reads `json` as a T ("ok" when it reads): text and bytes
// without their positions, a parsed value and buffered content.
struct FamilyMessages {
  std::string text;
  std::string bytes;
  std::string value;
  std::string content;
};
template <class T>
FamilyMessages family_messages(std::string_view json) {
  auto message = [](const Result<T>& r) { return r.has_value() ? "ok" : r.error().message; };
  FamilyMessages out;
  out.text = unplaced(message(read_json_text<T>(json)));
  out.bytes = unplaced(message(read_json_bytes<T>(json)));
  Result<JsonValue> parsed = parse_json(json);
  EXPECT_TRUE(parsed.has_value()) << json;
  if (parsed.has_value()) {
    out.value = message(read_json_value<T>(*parsed));
    out.content = message(read_json_value<T>(*parsed, ValueSource::kContent));
  }
  return out;
}

// Every family reads `json` with the same outcome: `want` ("ok" or the message without a
// position).
template <class T>
void expect_every_family(std::string_view json, std::string_view want) {
  SCOPED_TRACE(std::string(json));
  FamilyMessages m = family_messages<T>(json);
  EXPECT_EQ(m.text, want);
  EXPECT_EQ(m.bytes, want);
  EXPECT_EQ(m.value, want);
  EXPECT_EQ(m.content, want);
}

}  // namespace aw::model::testing
