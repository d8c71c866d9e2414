// Test helpers of the configuration records: read a record from JSON text through the value
// readers, and the message of a failed read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/result.h"
#include "model/json_reader.h"
#include "model/json_value.h"

namespace aw::config::testing {

// The JSON value of a text that must parse.
inline model::JsonValue json(std::string_view text) {
  Result<model::JsonValue> v = model::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.has_value() ? std::move(*v) : model::JsonValue();
}

// "ok" for a read that succeeds, else its error message.
template <class T>
std::string message_of(const Result<T>& r) {
  return r.has_value() ? std::string("ok") : r.error().message;
}

}  // namespace aw::config::testing
