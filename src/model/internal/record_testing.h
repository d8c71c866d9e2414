// Test helpers shared by the record tests: reading messages and the agreement of the forms.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "model/json_reader.h"
#include "model/json_writer.h"
#include "model/record.h"

namespace aw::model::testing {

// The message of reading text as one T, or "ok" when it reads.
template <class T>
std::string read_message(std::string_view text) {
  auto r = read_json_text<T>(text);
  return r.has_value() ? std::string("ok") : r.error().message;
}

// The same through a cursor-level reader such as read_optional_folder_list.
template <class T, bool (*Read)(JsonReader&, T&)>
std::string cursor_message(std::string_view text) {
  JsonReader in(text);
  T out{};
  if (!Read(in, out)) {
    in.fix_position();
    return in.to_error().message;
  }
  if (!in.end_document()) {
    return in.to_error().message;
  }
  return "ok";
}

// Compares a reading message with the one wanted. A wanted text ending in "column ?" pins the
// message and line only, for faults whose column the record framework places (a word outside
// its vocabulary, an array or object of the wrong kind); the framework's own tests pin those.
inline void expect_message(std::string_view got, std::string_view want) {
  constexpr std::string_view kAnyColumn = "column ?";
  if (want.size() >= kAnyColumn.size() &&
      want.substr(want.size() - kAnyColumn.size()) == kAnyColumn) {
    std::string_view prefix = want.substr(0, want.size() - 1);
    EXPECT_EQ(got.substr(0, prefix.size()), prefix) << got;
    return;
  }
  EXPECT_EQ(got, want);
}

// Reads `compact` as a T and checks that every form gives it back: the compact text byte for
// byte, the pretty text with the same values and keys in the same order, the value printed
// compactly, and the value read back into an equal record. Returns the record read.
template <class T>
T expect_forms_agree(std::string_view compact) {
  auto read = read_json_text<T>(compact);
  EXPECT_TRUE(read.has_value()) << read.error().message;
  if (!read.has_value()) {
    return T{};
  }
  const T& record = *read;
  EXPECT_EQ(write_json(record, JsonStyle::kCompact).value(), compact);

  std::string pretty = write_json(record, JsonStyle::kPretty).value();
  EXPECT_EQ(parse_json(pretty).value(), parse_json(compact).value()) << pretty;
  auto from_pretty = read_json_text<T>(pretty);
  EXPECT_TRUE(from_pretty.has_value() && *from_pretty == record) << pretty;

  JsonValue value = to_json_value(record);
  EXPECT_EQ(write_json_value(value, JsonStyle::kCompact).value(), compact);
  auto from_value = read_json_value<T>(value);
  EXPECT_TRUE(from_value.has_value()) << from_value.error().message;
  EXPECT_TRUE(from_value.has_value() && *from_value == record);
  return record;
}

}  // namespace aw::model::testing
