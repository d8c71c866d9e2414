// Test helper: one record's compact text read back, written in the three forms and compared.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "model/json_reader.h"
#include "model/json_writer.h"
#include "model/record.h"

namespace aw::model::testing {

// Reads `compact` as a T and checks that the compact text is written back byte for byte, that
// the pretty text and the value hold the same members in the same order, and that the pretty
// text reads back to the same record.
template <class T>
void expect_round_trip(std::string_view compact) {
  SCOPED_TRACE(std::string(compact));
  Result<T> record = read_json_text<T>(compact);
  ASSERT_TRUE(record.has_value()) << record.error().text();
  Result<std::string> written = write_json(*record, JsonStyle::kCompact);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, compact);

  Result<JsonValue> parsed = parse_json(compact);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(to_json_value(*record), *parsed);

  Result<std::string> pretty = write_json(*record, JsonStyle::kPretty);
  ASSERT_TRUE(pretty.has_value());
  Result<JsonValue> pretty_parsed = parse_json(*pretty);
  ASSERT_TRUE(pretty_parsed.has_value());
  EXPECT_EQ(*pretty_parsed, *parsed);
  Result<T> reread = read_json_text<T>(*pretty);
  ASSERT_TRUE(reread.has_value()) << reread.error().text();
  EXPECT_EQ(*reread, *record);
}

// The message with which reading `text` as a T fails ("" when it reads).
template <class T>
std::string read_error(std::string_view text) {
  Result<T> record = read_json_text<T>(text);
  return record.has_value() ? std::string() : record.error().text();
}

// The error text, without its position when `want` carries none: a fault whose column is left
// to the reader is checked by its message only.
inline std::string placed_as_wanted(const std::string& error, std::string_view want) {
  if (want.find(" at line ") != std::string_view::npos) {
    return error;
  }
  std::size_t at = error.rfind(" at line ");
  return at == std::string::npos ? error : error.substr(0, at);
}

}  // namespace aw::model::testing
