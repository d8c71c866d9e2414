// The non-template parts of the record codecs: leaf readers, record descriptions and messages.
#include <fmt/format.h>

#include <cmath>

#include "model/number_text.h"
#include "model/record.h"

namespace aw::model {

using namespace json_text;

namespace record_internal {

// Completes a description once describe() has listed the fields. The limit of 64 fields is firm:
// the object readers mark each key found as one bit of a 64-bit mask, so a field at position 64
// would have no bit to shift to.
RecordInfo finish_info(RecordInfo info,
                       std::string_view name,
                       UnknownKeys unknown,
                       ArrayForm array_form) {
  AW_CHECK(info.fields.size() <= 64);
  info.unknown = unknown;
  // Array elements are matched to fields by position alone, so a record that flattens, has a rest
  // member or keeps unknown keys loses the array form even when it declares kAccepted.
  info.array_form = array_form == ArrayForm::kAccepted && !info.has_flatten && !info.has_rest &&
                    unknown != UnknownKeys::kKeep;
  info.expecting = fmt::format("struct {}", name);
  std::size_t n = info.fields.size();
  // With two fields this gives "struct X with 2 elements", with one "struct X with 1 element". All
  // keyed fields count, optional and defaulted ones too.
  info.array_expecting = fmt::format("struct {} with {} element{}", name, n, n == 1 ? "" : "s");
  std::vector<std::string_view> keys;
  keys.reserve(n);
  for (const FieldInfo& f : info.fields) {
    keys.push_back(f.key);
  }
  info.key_list = name_list(keys);
  return info;
}

// Bit i of `seen` stands for fields[i], so the order of the fields must not change between marking
// and this test. With a required field at 0 and an optional one at 1, seen = 0b10 leaves bit 0
// clear and the first field is reported. Only the first gap in declaration order is named; an
// empty result means that nothing required is missing.
std::string missing_or_empty(const RecordInfo& info, std::uint64_t seen) {
  for (std::size_t i = 0; i < info.fields.size(); ++i) {
    if (info.fields[i].presence == FieldPresence::kRequired &&
        (seen & (std::uint64_t{1} << i)) == 0) {
      return missing_field_message(info.fields[i].key);
    }
  }
  return {};
}

// For an array of 3 where 2 were consumed, kContent gives "2 elements in sequence"; kValue ignores
// `consumed` and uses its fixed wording.
std::string too_long_message(ValueSource source, std::size_t length, std::size_t consumed) {
  if (source == ValueSource::kValue) {
    return invalid_length_message(length, "fewer elements in array");
  }
  return invalid_length_message(
      length, fmt::format("{} element{} in sequence", consumed, consumed == 1 ? "" : "s"));
}

std::string untagged_message(std::string_view name) {
  return fmt::format("data did not match any variant of untagged enum {}", name);
}

std::string_view integer_name(bool is_signed, std::size_t size) {
  switch (size) {
    case 1:
      return is_signed ? "i8" : "u8";
    case 2:
      return is_signed ? "i16" : "u16";
    case 4:
      return is_signed ? "i32" : "u32";
    default:
      return is_signed ? "i64" : "u64";
  }
}

// Only tests the number and fills `message` on failure; the caller does the cast afterwards. An
// unsigned number is held to `max`, so 200 fails for i8, whose max is 127. A signed one needs a
// signed target and is held to `min`, so -129 fails for i8 and -1 for any unsigned type. A kDouble
// is refused even when its value is whole.
bool integer_from_number(const JsonNumber& n,
                         bool is_signed,
                         std::int64_t min,
                         std::uint64_t max,
                         std::string_view name,
                         std::string& message) {
  switch (n.kind) {
    case JsonKind::kUnsigned:
      if (n.u <= max) {
        return true;
      }
      message = invalid_value_message(fmt::format("integer `{}`", n.u), name);
      return false;
    case JsonKind::kSigned:
      if (is_signed && n.i >= min) {
        return true;
      }
      message = invalid_value_message(fmt::format("integer `{}`", n.i), name);
      return false;
    default:
      message = invalid_type_message(found_number_text(n), name);
      return false;
  }
}

// Gives a parsed value the same form as a number read from text, so both readers share one range
// check. The caller must have tested is_number() first, since whatever is neither unsigned nor
// signed is taken as a double.
JsonNumber number_of(const JsonValue& v) {
  JsonNumber n;
  if (v.is_unsigned()) {
    n.kind = JsonKind::kUnsigned;
    n.u = v.as_unsigned();
  } else if (v.is_signed()) {
    n.kind = JsonKind::kSigned;
    n.i = v.as_signed();
  } else {
    n.kind = JsonKind::kDouble;
    n.d = v.as_double();
  }
  return n;
}

// Integers beyond 2^53 in magnitude may be rounded to the nearest double here.
double double_from_number(const JsonNumber& n) {
  switch (n.kind) {
    case JsonKind::kUnsigned:
      return static_cast<double>(n.u);
    case JsonKind::kSigned:
      return static_cast<double>(n.i);
    default:
      return n.d;
  }
}

JsonValue double_to_value(double d) {
  // JSON has no notation for NaN or the infinities, so they become null.
  if (!std::isfinite(d)) {
    return JsonValue();
  }
  // A whole number such as 3.0 is stored as the integer 3. The test must come before the cast,
  // because casting a double outside the int64 range is undefined.
  if (is_safe_integral(d)) {
    return JsonValue(static_cast<std::int64_t>(d));
  }
  return JsonValue(d);
}

// Accepts "word" or {"word": null}. On success `word` is known to the vocabulary, which lets the
// caller dereference its own lookup without a test. It is a view, so no second string is parsed
// after it here.
bool read_variant_word_text(JsonReader& in,
                            std::string_view& word,
                            bool (*known)(std::string_view),
                            const std::string& list) {
  int c = in.peek_ws();
  if (c == '"') {
    in.eat();
    if (!in.parse_string(word)) {
      return false;
    }
    // Placed at once, right behind the word, unlike the ordinary vocabulary words, whose error is
    // left for the enclosing value to place.
    return known(word) || in.fail_here(unknown_variant_message(word, list));
  }
  if (c != '{') {
    return c == -1 ? in.fail_peek(kEofValue) : in.fail_peek(kExpectedValue);
  }
  // {"word": null}
  if (!in.enter()) {
    return false;
  }
  in.eat();
  int k = in.peek_ws();
  if (k != '"') {
    return k == -1 ? in.fail_peek(kEofValue) : in.fail_invalid_type("variant identifier");
  }
  in.eat();
  if (!in.parse_string(word)) {
    return false;
  }
  if (!known(word)) {
    return in.fail_here(unknown_variant_message(word, list));
  }
  if (!in.parse_colon()) {
    return false;
  }
  int u = in.peek_ws();
  if (u == 'n') {
    in.eat();
    if (!in.parse_ident("ull")) {
      return false;
    }
  } else {
    return u == -1 ? in.fail_peek(kEofValue) : in.fail_invalid_type("unit");
  }
  // Pairs with enter() above; this reader handles its closing brace itself instead of calling
  // close_container.
  in.leave();
  int e = in.peek_ws();
  if (e == '}') {
    in.eat();
    return true;
  }
  // A second member ends up here as well: in {"a": null, "b": null} the comma is not the closing
  // brace.
  return e == -1 ? in.fail_here(kEofObject) : in.fail_here(kExpectedValue);
}

namespace {

// "one of compiled, source": a word list ("`compiled` or `source`", "one of `a`, `b`, `c`") as a
// placed read's message names what a key allows.
std::string plain_words(std::string_view list) {
  std::string out;
  for (char c : list) {
    if (c != '`') {
      out += c;
    }
  }
  // Lists of three or more words already start this way. For one or two words the prefix is added
  // and " or ", four characters long, becomes a comma.
  if (!out.starts_with("one of ")) {
    if (const std::size_t at = out.find(" or "); at != std::string::npos) {
      out.replace(at, 4, ", ");
    }
    out.insert(0, "one of ");
  }
  return out;
}

}  // namespace

// The value counterpart of read_variant_word_text. `word` points into `v`, so `v` must stay alive
// and unchanged until the caller has looked the word up.
bool read_variant_word_value(JsonValueReader& in,
                             JsonValue& v,
                             std::string_view& word,
                             bool (*known)(std::string_view),
                             const std::string& list) {
  if (v.is_string()) {
    word = v.as_string();
    if (known(word)) {
      return true;
    }
    return in.fail(in.placed ? invalid_value_message(found_text(v), plain_words(list))
                             : unknown_variant_message(word, list));
  }
  if (!v.is_object()) {
    return in.fail(
        invalid_type_message(found_text(v), in.placed ? plain_words(list) : "string or map"));
  }
  JsonObject& o = v.as_object();
  // Refuses the empty object too, which makes at(0) below valid.
  if (o.size() != 1) {
    return in.fail(invalid_value_message("map", "map with a single key"));
  }
  word = o.at(0).key();
  if (!known(word)) {
    return in.fail(unknown_variant_message(word, list));
  }
  const JsonValue& payload = o.at(0).value();
  if (!payload.is_null()) {
    return in.fail(invalid_type_message(found_text(payload), "unit"));
  }
  return true;
}

}  // namespace record_internal

bool JsonCodec<bool>::read(JsonReader& in, bool& out) {
  int c = in.peek_ws();
  if (c == 't' || c == 'f') {
    in.eat();
    // The first letter has been eaten, so only the rest of the literal is matched; `out` keeps its
    // old value if that fails.
    if (!in.parse_ident(c == 't' ? "rue" : "alse")) {
      return false;
    }
    out = c == 't';
    return true;
  }
  return c == -1 ? in.fail_peek(kEofValue) : in.fail_invalid_type("a boolean");
}

bool JsonCodec<bool>::read(JsonValueReader& in, JsonValue& v, bool& out) {
  if (!v.is_bool()) {
    return in.fail(invalid_type_message(found_text(v), "a boolean"));
  }
  out = v.as_bool();
  return true;
}

bool JsonCodec<std::string>::read(JsonReader& in, std::string& out) {
  int c = in.peek_ws();
  if (c != '"') {
    return c == -1 ? in.fail_peek(kEofValue) : in.fail_invalid_type("a string");
  }
  in.eat();
  std::string_view s;
  if (!in.parse_string(s)) {
    return false;
  }
  out.assign(s);
  return true;
}

bool JsonCodec<std::string>::read(JsonValueReader& in, JsonValue& v, std::string& out) {
  if (!v.is_string()) {
    return in.fail(invalid_type_message(found_text(v), "a string"));
  }
  out.assign(v.as_string());
  return true;
}

bool JsonCodec<double>::read(JsonReader& in, double& out) {
  int c = in.peek_ws();
  // Integer literals are accepted as well, so 3 reads as 3.0.
  if (c == '-' || (c >= '0' && c <= '9')) {
    JsonNumber n;
    if (!in.parse_number(n)) {
      return false;
    }
    out = record_internal::double_from_number(n);
    return true;
  }
  return c == -1 ? in.fail_peek(kEofValue) : in.fail_invalid_type("f64");
}

bool JsonCodec<double>::read(JsonValueReader& in, JsonValue& v, double& out) {
  if (!v.is_number()) {
    return in.fail(invalid_type_message(found_text(v), "f64"));
  }
  out = v.number_as_double();
  return true;
}

bool JsonCodec<JsonObject>::read(JsonReader& in, JsonObject& out) {
  int c = in.peek_ws();
  // The brace is only peeked at, because read_value must see the whole object from its start.
  if (c != '{') {
    return c == -1 ? in.fail_peek(kEofValue) : in.fail_invalid_type("a map");
  }
  JsonValue v;
  if (!in.read_value(v)) {
    return false;
  }
  out = v.take_object();
  return true;
}

bool JsonCodec<JsonObject>::read(JsonValueReader& in, JsonValue& v, JsonObject& out) {
  if (!v.is_object()) {
    return in.fail(invalid_type_message(found_text(v), "a map"));
  }
  // read_json_value_of casts away const on its caller's value and sets `preserve`; taking the
  // object then would empty a value promised to stay untouched.
  if (in.preserve) {
    out = v.as_object();
  } else {
    out = v.take_object();
  }
  return true;
}

void JsonCodec<JsonObject>::write(JsonTextWriter& w, const JsonObject& v) {
  w.begin_object();
  for (const JsonMember& m : v) {
    w.key(m.key());
    w.value(m.value());
  }
  w.end_object();
}

// Repeated texts collapse without an error, and the input order is lost: ["b","a","b"] is written
// back as ["a","b"].
bool JsonCodec<std::set<std::string>>::read(JsonReader& in, std::set<std::string>& out) {
  out.clear();
  return record_internal::read_text_array(in, "a sequence", [&out](JsonReader& r) {
    std::string s;
    if (!JsonCodec<std::string>::read(r, s)) {
      return false;
    }
    out.insert(std::move(s));
    return true;
  });
}

bool JsonCodec<std::set<std::string>>::read(JsonValueReader& in,
                                            JsonValue& v,
                                            std::set<std::string>& out) {
  if (!v.is_array()) {
    return in.fail(invalid_type_message(found_text(v), "a sequence"));
  }
  out.clear();
  for (JsonValue& e : v.as_array()) {
    std::string s;
    if (!JsonCodec<std::string>::read(in, e, s)) {
      // The element's read has already recorded its error, so failing again here would overwrite
      // that message.
      return false;
    }
    out.insert(std::move(s));
  }
  return true;
}

void JsonCodec<std::set<std::string>>::write(JsonTextWriter& w, const std::set<std::string>& v) {
  w.begin_array();
  for (const std::string& s : v) {
    w.element();
    w.string(s);
  }
  w.end_array();
}

JsonValue JsonCodec<std::set<std::string>>::to_value(const std::set<std::string>& v) {
  JsonArray a;
  a.reserve(v.size());
  for (const std::string& s : v) {
    a.emplace_back(s);
  }
  return JsonValue(std::move(a));
}

}  // namespace aw::model
