// Test helpers: module values from compact JSON text and values back to text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "model/json_reader.h"
#include "model/json_writer.h"
#include "rules/graph/view.h"

namespace aw::rules::testing {

// Bad text fails the test and shows the text, then a null value is returned so that the caller can
// run on.
inline JsonValue json(std::string_view text) {
  auto v = model::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.has_value() ? std::move(*v) : JsonValue();
}

// A value that is no array gives an empty list without failing the test.
inline JsonArray json_list(std::string_view text) {
  JsonValue v = json(text);
  return v.is_array() ? v.take_array() : JsonArray{};
}

// The "<bad>" marker makes a comparison fail visibly when a value cannot be written.
inline std::string text(const JsonValue& v) {
  auto t = model::write_json_value(v, model::JsonStyle::kCompact);
  return t.has_value() ? *t : std::string("<bad>");
}

inline std::string text(const JsonArray& list) { return text(JsonValue(list)); }

}  // namespace aw::rules::testing
