// The path text codec.
#include "model/record_leaves.h"

namespace aw::model {

bool JsonCodec<PathString>::read(JsonReader& in, PathString& out) {
  int c = in.peek_ws();
  if (c != '"') {
    return c == -1 ? in.fail_peek(json_text::kEofValue) : in.fail_invalid_type(kExpecting);
  }
  in.eat();
  std::string_view s;
  if (!in.parse_string(s)) {
    return false;
  }
  out.assign(s);
  return true;
}

bool JsonCodec<PathString>::read(JsonValueReader& in, JsonValue& v, PathString& out) {
  if (!v.is_string()) {
    return in.fail(invalid_type_message(found_text(v), kExpecting));
  }
  out.assign(v.as_string());
  return true;
}

}  // namespace aw::model
