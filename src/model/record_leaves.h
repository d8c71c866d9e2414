// Leaf value types of the cache documents that read like a plain JSON value but name themselves
// differently in errors: a path text ("path string").
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "model/record.h"

namespace aw::model {

// A path kept as the text it was written with; read as a JSON string, any other value failing
// "invalid type: {}, expected path string".
struct PathString : std::string {
  using std::string::string;
  PathString() = default;
  PathString(std::string text) : std::string(std::move(text)) {}  // NOLINT(implicit)
  friend bool operator==(const PathString&, const PathString&) = default;
  friend bool operator==(const PathString& a, const char* b) {
    return static_cast<const std::string&>(a) == b;
  }
};

template <>
struct JsonCodec<PathString> {
  static constexpr std::string_view kExpecting = "path string";
  static bool read(JsonReader& in, PathString& out);
  static bool read(JsonValueReader& in, JsonValue& v, PathString& out);
  static void write(JsonTextWriter& w, const PathString& v) { w.string(v); }
  static JsonValue to_value(const PathString& v) { return JsonValue(std::string(v)); }
};

}  // namespace aw::model
