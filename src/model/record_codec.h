// How each value type is read and written: JsonCodec<T> for the leaf types, containers,
// vocabulary words, untagged alternatives and records, and the entry points over them.
// Included through model/record.h; see there for the declaration vocabulary.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "model/box.h"
#include "model/compact_optional.h"
#include "model/json_reader.h"
#include "model/json_value.h"
#include "model/json_writer.h"
#include "model/shared_text.h"
#include "model/vocabulary.h"

namespace aw::model {

template <class T>
class CompactList;

// Where a value reader's input came from: a parsed value, or content buffered by a reader that
// had to see a whole value first. They differ only in the text for a too-long array.
enum class ValueSource : std::uint8_t { kValue, kContent };

// Whether the records' own checks (static check(), see record.h) run after each read. Readers
// that must take every value of the declared shape, such as the rule engine's readers of
// conformance requests, skip them.
enum class RecordChecks : std::uint8_t { kRun, kSkip };

// The state of one read from a JSON value: the first error, without a position.
struct JsonValueReader {
  ValueSource source = ValueSource::kValue;
  std::string error;
  RecordChecks checks = RecordChecks::kRun;
  // Values the record keeps whole (JsonValue, JsonObject, buffered unknown keys) are copied
  // rather than taken, so a read leaves its input as it was (read_json_value_of).
  bool preserve = false;
  // Set by read_json_value_placed: the keys and indexes down to the value being read, and, for
  // the error, their text ("from.path", "[2].name") and what was found at the innermost one.
  struct Step {
    std::string_view key;  // none for an element of a list
    std::size_t index = 0;
    const JsonValue* value = nullptr;
  };
  bool placed = false;
  std::vector<Step> steps = {};
  std::string error_place = {};
  std::string error_found = {};
  bool fail(std::string message) {
    error = std::move(message);
    if (placed) {
      note_place();
    }
    return false;
  }
  void note_place() {
    error_place.clear();
    for (const Step& step : steps) {
      if (step.key.data() == nullptr) {
        error_place += "[" + std::to_string(step.index) + "]";
      } else {
        if (!error_place.empty()) {
          error_place += '.';
        }
        error_place += step.key;
      }
    }
    error_found = steps.empty() ? std::string() : found_text(*steps.back().value);
  }
};

// One step down into a value while a placed read goes there.
class PlacedStep {
 public:
  PlacedStep(JsonValueReader& in, std::string_view key, std::size_t index, const JsonValue& value)
      : in_(in.placed ? &in : nullptr) {
    if (in_ != nullptr) {
      in_->steps.push_back(JsonValueReader::Step{key, index, &value});
    }
  }
  ~PlacedStep() {
    if (in_ != nullptr) {
      in_->steps.pop_back();
    }
  }
  PlacedStep(const PlacedStep&) = delete;
  PlacedStep& operator=(const PlacedStep&) = delete;

 private:
  JsonValueReader* in_;
};

// Reading and writing of one value type. Each specialization provides:
//   static bool read(JsonReader& in, T& out);                        // text, before the value
//   static bool read(JsonValueReader& in, JsonValue& v, T& out);     // value, may consume v
//   static void write(JsonTextWriter& w, const T& v);
//   static JsonValue to_value(const T& v);
template <class T>
struct JsonCodec;

// ---- Record description

enum class FieldPresence : std::uint8_t { kRequired, kOptional, kDefaulted };

struct FieldInfo {
  std::string_view key;
  FieldPresence presence;
  FieldFlags flags;
};

// What the readers need to know about a record, gathered once from its describe().
struct RecordInfo {
  std::vector<FieldInfo> fields;  // keyed fields in declaration order
  std::string expecting;          // "struct X"
  std::string array_expecting;    // "struct X with N elements"
  std::string key_list;           // the keys for "unknown field `{}`, expected {}"
  UnknownKeys unknown = UnknownKeys::kReject;
  bool array_form = true;
  bool has_flatten = false;
  bool has_rest = false;

  // Whether undeclared members are buffered until the object has ended.
  bool buffers_unknown() const { return has_flatten || has_rest || unknown == UnknownKeys::kKeep; }
  // The position of the field with this key, or -1. Records are mostly written in declaration
  // order, so the field at `hint` (the one after the last key found) is tried first.
  int find(std::string_view key, int hint = 0) const {
    if (static_cast<std::size_t>(hint) < fields.size()) {
      const FieldInfo& f = fields[static_cast<std::size_t>(hint)];
      if (f.key.size() == key.size() && f.key == key) {
        return hint;
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key.size() == key.size() && fields[i].key == key) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }
};

template <class T>
concept RecordType = requires {
  { T::kName } -> std::convertible_to<std::string_view>;
};

template <class T>
concept UntaggedType = requires(T& t) {
  { T::kUntaggedName } -> std::convertible_to<std::string_view>;
  t.form;
};

template <class E>
concept VocabularyEnum = std::is_enum_v<E> && HasVocabulary<E>;

template <class E>
constexpr bool variant_words() {
  if constexpr (requires { Vocabulary<E>::kVariantWords; }) {
    return Vocabulary<E>::kVariantWords;
  } else {
    return false;
  }
}

namespace record_internal {

struct InfoBuilder {
  RecordInfo* info;
  template <class T>
  void field(std::string_view key, T&, FieldFlags f = {}) {
    info->fields.push_back({key, FieldPresence::kRequired, f});
  }
  template <class T>
  void optional(std::string_view key, T&, FieldFlags f = {}) {
    info->fields.push_back({key, FieldPresence::kOptional, f});
  }
  template <class T>
  void defaulted(std::string_view key, T&, FieldFlags f = {}) {
    info->fields.push_back({key, FieldPresence::kDefaulted, f});
  }
  template <class G>
  void flatten(G&) {
    info->has_flatten = true;
  }
  void rest(RestMap&) { info->has_rest = true; }
  void rest(JsonObject&) { info->has_rest = true; }
};

RecordInfo finish_info(RecordInfo info,
                       std::string_view name,
                       UnknownKeys unknown,
                       ArrayForm array_form);

}  // namespace record_internal

// The description of a record, built on first use (thread-safe).
template <RecordType R>
const RecordInfo& record_info() {
  static const RecordInfo info = [] {
    RecordInfo built;
    R sample{};
    record_internal::InfoBuilder b{&built};
    R::describe(sample, b);
    UnknownKeys unknown = UnknownKeys::kReject;
    if constexpr (requires { R::kUnknownKeys; }) {
      unknown = R::kUnknownKeys;
    }
    ArrayForm form = ArrayForm::kAccepted;
    if constexpr (requires { R::kArrayForm; }) {
      form = R::kArrayForm;
    }
    return record_internal::finish_info(std::move(built), R::kName, unknown, form);
  }();
  return info;
}

// ---- Entry points

// Reads a whole document of JSON text: the value, then only white space. Errors end with
// " at line L column C".
template <class T>
Result<T> read_json_text(std::string_view text, JsonInput input = JsonInput::kText) {
  JsonReader in(text, input);
  T out{};
  if (!JsonCodec<T>::read(in, out)) {
    in.fix_position();
    return fail(in.to_error());
  }
  if (!in.end_document()) {
    return fail(in.to_error());
  }
  return out;
}

// The same over bytes whose strings must be valid UTF-8 ("invalid unicode code point").
template <class T>
Result<T> read_json_bytes(std::string_view bytes) {
  return read_json_text<T>(bytes, JsonInput::kBytes);
}

// Reads from a parsed value, consuming it. Errors carry no position.
template <class T>
Result<T> read_json_value(JsonValue value,
                          ValueSource source = ValueSource::kValue,
                          RecordChecks checks = RecordChecks::kRun) {
  JsonValueReader in{source, {}, checks};
  T out{};
  if (!JsonCodec<T>::read(in, value, out)) {
    return fail(std::move(in.error));
  }
  return out;
}

// read_json_value whose error says where inside the value it lies: its `where` holds the keys
// and indexes down to the value that failed ("from.path", "[2].name"; empty at the top), and
// `found` what was found there, as the messages name it ("string \"abc\"").
struct PlacedError {
  std::string message;
  std::string where;
  std::string found;
};
template <class T>
std::variant<T, PlacedError> read_json_value_placed(JsonValue value) {
  JsonValueReader in{ValueSource::kValue, {}, RecordChecks::kRun};
  in.placed = true;
  T out{};
  if (!JsonCodec<T>::read(in, value, out)) {
    return PlacedError{std::move(in.error), std::move(in.error_place), std::move(in.error_found)};
  }
  return out;
}

// The same from a value left untouched: what the record keeps is copied, field by field, so
// a large tree is never copied whole just to be read.
template <class T>
Result<T> read_json_value_of(const JsonValue& value,
                             ValueSource source = ValueSource::kValue,
                             RecordChecks checks = RecordChecks::kRun) {
  JsonValueReader in{source, {}, checks, true};
  T out{};
  // The codecs take a mutable value since they may consume it; with preserve set none writes
  // to it.
  if (!JsonCodec<T>::read(in, const_cast<JsonValue&>(value), out)) {
    return fail(std::move(in.error));
  }
  return out;
}

// One value from a reader standing before it (for hand-written readers of larger documents).
template <class T>
bool read_json(JsonReader& in, T& out) {
  return JsonCodec<T>::read(in, out);
}

// Appends the value as JSON text. Fails only on a text that is not valid UTF-8.
template <class T>
Status append_json(std::string& out, const T& value, JsonStyle style) {
  JsonTextWriter w(out, style);
  JsonCodec<T>::write(w, value);
  return w.status();
}

template <class T>
Result<std::string> write_json(const T& value, JsonStyle style) {
  std::string out;
  AW_TRY(append_json(out, value, style));
  return out;
}

// The value as an in-memory JSON value, objects keyed in declaration order.
template <class T>
JsonValue to_json_value(const T& value) {
  return JsonCodec<T>::to_value(value);
}

// ---- Leaf codecs

namespace record_internal {
std::string_view integer_name(bool is_signed, std::size_t size);
// Checks a number against an integer type's range; the message on failure.
bool integer_from_number(const JsonNumber& n,
                         bool is_signed,
                         std::int64_t min,
                         std::uint64_t max,
                         std::string_view name,
                         std::string& message);
JsonNumber number_of(const JsonValue& v);
double double_from_number(const JsonNumber& n);
JsonValue double_to_value(double d);
}  // namespace record_internal

template <>
struct JsonCodec<bool> {
  static bool read(JsonReader& in, bool& out);
  static bool read(JsonValueReader& in, JsonValue& v, bool& out);
  static void write(JsonTextWriter& w, bool v) { w.boolean(v); }
  static JsonValue to_value(bool v) { return JsonValue(v); }
};

template <>
struct JsonCodec<std::string> {
  static bool read(JsonReader& in, std::string& out);
  static bool read(JsonValueReader& in, JsonValue& v, std::string& out);
  static void write(JsonTextWriter& w, const std::string& v) { w.string(v); }
  static JsonValue to_value(const std::string& v) { return JsonValue(v); }
};

// A view of a text that a record holds (a shared text's characters) is written, never read.
template <>
struct JsonCodec<std::string_view> {
  static void write(JsonTextWriter& w, std::string_view v) { w.string(v); }
  static JsonValue to_value(std::string_view v) { return JsonValue(v); }
};

template <>
struct JsonCodec<double> {
  static bool read(JsonReader& in, double& out);
  static bool read(JsonValueReader& in, JsonValue& v, double& out);
  static void write(JsonTextWriter& w, double v) { w.double_field(v); }
  static JsonValue to_value(double v) { return record_internal::double_to_value(v); }
};

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool> &&
         !std::is_same_v<I, char>) struct JsonCodec<I> {
  static constexpr std::string_view name() {
    return record_internal::integer_name(std::is_signed_v<I>, sizeof(I));
  }
  static bool from_number(const JsonNumber& n, I& out, std::string& message) {
    if (!record_internal::integer_from_number(
            n, std::is_signed_v<I>, static_cast<std::int64_t>(std::numeric_limits<I>::min()),
            static_cast<std::uint64_t>(std::numeric_limits<I>::max()), name(), message)) {
      return false;
    }
    out = n.kind == JsonKind::kSigned ? static_cast<I>(n.i) : static_cast<I>(n.u);
    return true;
  }
  static bool read(JsonReader& in, I& out) {
    int c = in.peek_ws();
    if (c == '-' || (c >= '0' && c <= '9')) {
      JsonNumber n;
      if (!in.parse_number(n)) {
        return false;
      }
      std::string message;
      return from_number(n, out, message) || in.fail_here(message);
    }
    return c == -1 ? in.fail_peek(json_text::kEofValue) : in.fail_invalid_type(name());
  }
  static bool read(JsonValueReader& in, JsonValue& v, I& out) {
    if (!v.is_number()) {
      return in.fail(invalid_type_message(found_text(v), name()));
    }
    std::string message;
    return from_number(record_internal::number_of(v), out, message) || in.fail(std::move(message));
  }
  static void write(JsonTextWriter& w, I v) {
    if constexpr (std::is_signed_v<I>) {
      w.signed_number(static_cast<std::int64_t>(v));
    } else {
      w.unsigned_number(static_cast<std::uint64_t>(v));
    }
  }
  static JsonValue to_value(I v) { return JsonValue(v); }
};

template <>
struct JsonCodec<JsonValue> {
  static bool read(JsonReader& in, JsonValue& out) { return in.read_value(out); }
  static bool read(JsonValueReader& in, JsonValue& v, JsonValue& out) {
    if (in.preserve) {
      out = v;
    } else {
      out = std::move(v);
    }
    return true;
  }
  static void write(JsonTextWriter& w, const JsonValue& v) { w.value(v); }
  static JsonValue to_value(const JsonValue& v) { return v; }
};

template <>
struct JsonCodec<JsonObject> {
  static bool read(JsonReader& in, JsonObject& out);
  static bool read(JsonValueReader& in, JsonValue& v, JsonObject& out);
  static void write(JsonTextWriter& w, const JsonObject& v);
  static JsonValue to_value(const JsonObject& v) { return JsonValue(v); }
};

// ---- Containers

// An optional-like holder (std::optional, Box) reads and writes as its value, or null when
// absent.
template <class Holder, class T>
struct OptionalCodec {
  static bool read(JsonReader& in, Holder& out) {
    if (in.peek_ws() == 'n') {
      in.eat();
      if (!in.parse_ident("ull")) {
        return false;
      }
      out.reset();
      return true;
    }
    return JsonCodec<T>::read(in, out.emplace());
  }
  static bool read(JsonValueReader& in, JsonValue& v, Holder& out) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    return JsonCodec<T>::read(in, v, out.emplace());
  }
  static void write(JsonTextWriter& w, const Holder& v) {
    if (v) {
      JsonCodec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
  static JsonValue to_value(const Holder& v) {
    return v ? JsonCodec<T>::to_value(*v) : JsonValue();
  }
};

template <class T>
struct JsonCodec<std::optional<T>> : OptionalCodec<std::optional<T>, T> {};

// A boxed value reads and writes as the optional it stands for.
template <class T>
struct JsonCodec<Box<T>> : OptionalCodec<Box<T>, T> {};

// A flag in one byte reads and writes as the optional boolean it stands for.
template <>
struct JsonCodec<OptionalFlag> {
  static bool read(JsonReader& in, OptionalFlag& out) {
    std::optional<bool> flag;
    if (!JsonCodec<std::optional<bool>>::read(in, flag)) {
      return false;
    }
    out = flag;
    return true;
  }
  static bool read(JsonValueReader& in, JsonValue& v, OptionalFlag& out) {
    std::optional<bool> flag;
    if (!JsonCodec<std::optional<bool>>::read(in, v, flag)) {
      return false;
    }
    out = flag;
    return true;
  }
  static void write(JsonTextWriter& w, const OptionalFlag& v) {
    JsonCodec<std::optional<bool>>::write(w, v);
  }
  static JsonValue to_value(const OptionalFlag& v) {
    return JsonCodec<std::optional<bool>>::to_value(v);
  }
};

// A position held small reads and writes as an optional u32.
template <>
struct JsonCodec<OptionalPosition> {
  static bool read(JsonReader& in, OptionalPosition& out) {
    std::optional<std::uint32_t> n;
    if (!JsonCodec<std::optional<std::uint32_t>>::read(in, n)) {
      return false;
    }
    out = n;
    return true;
  }
  static bool read(JsonValueReader& in, JsonValue& v, OptionalPosition& out) {
    std::optional<std::uint32_t> n;
    if (!JsonCodec<std::optional<std::uint32_t>>::read(in, v, n)) {
      return false;
    }
    out = n;
    return true;
  }
  static void write(JsonTextWriter& w, const OptionalPosition& v) {
    JsonCodec<std::optional<std::uint32_t>>::write(w, v);
  }
  static JsonValue to_value(const OptionalPosition& v) {
    return JsonCodec<std::optional<std::uint32_t>>::to_value(v);
  }
};

// A shared text reads and writes as an optional text; a read text is made whole, then shared.
template <>
struct JsonCodec<SharedText> {
  static bool read(JsonReader& in, SharedText& out) {
    std::optional<std::string> text;
    if (!JsonCodec<std::optional<std::string>>::read(in, text)) {
      return false;
    }
    out = SharedText(text);
    return true;
  }
  static bool read(JsonValueReader& in, JsonValue& v, SharedText& out) {
    std::optional<std::string> text;
    if (!JsonCodec<std::optional<std::string>>::read(in, v, text)) {
      return false;
    }
    out = SharedText(text);
    return true;
  }
  static void write(JsonTextWriter& w, const SharedText& v) {
    if (v) {
      w.string(*v);
    } else {
      w.null();
    }
  }
  static JsonValue to_value(const SharedText& v) { return v ? JsonValue(*v) : JsonValue(); }
};

// A text in two parts writes as the text they join.
template <>
struct JsonCodec<JoinedView> {
  static void write(JsonTextWriter& w, const JoinedView& v) {
    w.joined_string(v.head, v.separator, v.tail);
  }
  static JsonValue to_value(const JoinedView& v) { return JsonValue(v.str()); }
};

// A text that is always there reads and writes as a text; a read text is made whole, then
// shared.
template <>
struct JsonCodec<SharedString> {
  static bool read(JsonReader& in, SharedString& out) {
    std::string text;
    if (!JsonCodec<std::string>::read(in, text)) {
      return false;
    }
    out = SharedString(text);
    return true;
  }
  static bool read(JsonValueReader& in, JsonValue& v, SharedString& out) {
    std::string text;
    if (!JsonCodec<std::string>::read(in, v, text)) {
      return false;
    }
    out = SharedString(text);
    return true;
  }
  static void write(JsonTextWriter& w, const SharedString& v) { w.string(v.str()); }
  static JsonValue to_value(const SharedString& v) { return JsonValue(v.str()); }
};

namespace record_internal {

// Reads an array element by element: add(element_reader) is called for each element.
template <class Add>
bool read_text_array(JsonReader& in, std::string_view expected, Add add) {
  int c = in.peek_ws();
  if (c != '[') {
    return c == -1 ? in.fail_peek(json_text::kEofValue) : in.fail_invalid_type(expected);
  }
  if (!in.enter()) {
    return false;
  }
  in.eat();
  bool ok = true;
  bool first = true;
  while (true) {
    bool more = false;
    if (!in.next_element(first, more)) {
      ok = false;
      break;
    }
    if (!more) {
      break;
    }
    if (!add(in)) {
      ok = false;
      break;
    }
  }
  return in.close_container(']', ok);
}

// Reads an object member by member: check(key) runs as soon as a key is read, before its colon,
// so a refused key is placed at its closing quote; add(key, reader) runs after the colon.
template <class Check, class Add>
bool read_text_map(JsonReader& in, std::string_view expected, Check check, Add add) {
  int c = in.peek_ws();
  if (c != '{') {
    return c == -1 ? in.fail_peek(json_text::kEofValue) : in.fail_invalid_type(expected);
  }
  if (!in.enter()) {
    return false;
  }
  in.eat();
  bool ok = true;
  bool first = true;
  std::string key;
  while (true) {
    bool more = false;
    if (!in.next_key(first, more)) {
      ok = false;
      break;
    }
    if (!more) {
      break;
    }
    in.eat();
    std::string_view k;
    if (!in.parse_string(k)) {
      ok = false;
      break;
    }
    key.assign(k);
    if (!check(key, in) || !in.parse_colon() || !add(key, in)) {
      ok = false;
      break;
    }
  }
  return in.close_container('}', ok);
}

// The length fault of an array longer than its reader takes, by where the value came from.
std::string too_long_message(ValueSource source, std::size_t length, std::size_t consumed);

// Room for at most 1 MiB of elements up front, whatever the count claims.
template <class T>
std::size_t capped_reserve(std::size_t n) {
  return std::min(n, std::max<std::size_t>(1, (std::size_t{1} << 20) / sizeof(T)));
}

}  // namespace record_internal

// A list of elements written as a JSON array; any list with clear, reserve, emplace_back, size and
// iteration (the standard vector, the compact list).
template <class List, class T>
struct SequenceJsonCodec {
  static bool read(JsonReader& in, List& out) {
    out.clear();
    return record_internal::read_text_array(in, "a sequence", [&out](JsonReader& r) {
      return JsonCodec<T>::read(r, out.emplace_back());
    });
  }
  static bool read(JsonValueReader& in, JsonValue& v, List& out) {
    if (!v.is_array()) {
      return in.fail(invalid_type_message(found_text(v), "a sequence"));
    }
    JsonArray& a = v.as_array();
    out.clear();
    out.reserve(record_internal::capped_reserve<T>(a.size()));
    std::size_t index = 0;
    for (JsonValue& e : a) {
      PlacedStep step(in, {}, index++, e);
      if (!JsonCodec<T>::read(in, e, out.emplace_back())) {
        return false;
      }
    }
    return true;
  }
  static void write(JsonTextWriter& w, const List& v) {
    w.begin_array();
    bool first = true;
    for (const T& e : v) {
      w.element(first);
      first = false;
      JsonCodec<T>::write(w, e);
    }
    w.end_array();
  }
  static JsonValue to_value(const List& v) {
    JsonArray a;
    a.reserve(v.size());
    for (const T& e : v) {
      a.push_back(JsonCodec<T>::to_value(e));
    }
    return JsonValue(std::move(a));
  }
};

template <class T>
struct JsonCodec<std::vector<T>> : SequenceJsonCodec<std::vector<T>, T> {};

// A pair, written as an array of two elements ("a tuple of size 2").
template <class A, class B>
struct JsonCodec<std::pair<A, B>> {
  static constexpr std::string_view kExpecting = "a tuple of size 2";
  static bool element(JsonReader& in, bool& first, std::size_t index) {
    bool more = false;
    if (!in.next_element(first, more)) {
      return false;
    }
    return more || in.fail_unplaced(invalid_length_message(index, kExpecting));
  }
  static bool read(JsonReader& in, std::pair<A, B>& out) {
    int c = in.peek_ws();
    if (c != '[') {
      return c == -1 ? in.fail_peek(json_text::kEofValue) : in.fail_invalid_type(kExpecting);
    }
    if (!in.enter()) {
      return false;
    }
    in.eat();
    bool first = true;
    bool ok = element(in, first, 0) && JsonCodec<A>::read(in, out.first) && element(in, first, 1) &&
              JsonCodec<B>::read(in, out.second);
    return in.close_container(']', ok);
  }
  static bool read(JsonValueReader& in, JsonValue& v, std::pair<A, B>& out) {
    if (!v.is_array()) {
      return in.fail(invalid_type_message(found_text(v), kExpecting));
    }
    JsonArray& a = v.as_array();
    if (a.size() < 2) {
      return in.fail(invalid_length_message(a.size(), kExpecting));
    }
    if (!JsonCodec<A>::read(in, a[0], out.first) || !JsonCodec<B>::read(in, a[1], out.second)) {
      return false;
    }
    return a.size() == 2 || in.fail(record_internal::too_long_message(in.source, a.size(), 2));
  }
  static void write(JsonTextWriter& w, const std::pair<A, B>& v) {
    w.begin_array();
    w.element();
    JsonCodec<A>::write(w, v.first);
    w.element();
    JsonCodec<B>::write(w, v.second);
    w.end_array();
  }
  static JsonValue to_value(const std::pair<A, B>& v) {
    JsonArray a;
    a.push_back(JsonCodec<A>::to_value(v.first));
    a.push_back(JsonCodec<B>::to_value(v.second));
    return JsonValue(std::move(a));
  }
};

template <>
struct JsonCodec<std::set<std::string>> {
  static bool read(JsonReader& in, std::set<std::string>& out);
  static bool read(JsonValueReader& in, JsonValue& v, std::set<std::string>& out);
  static void write(JsonTextWriter& w, const std::set<std::string>& v);
  static JsonValue to_value(const std::set<std::string>& v);
};

namespace record_internal {
template <class K>
struct MapKey;
template <>
struct MapKey<std::string> {
  static bool parse(std::string_view key, std::string& out, std::string&) {
    out.assign(key);
    return true;
  }
  static std::string_view text(const std::string& k) { return k; }
};
template <VocabularyEnum E>
struct MapKey<E> {
  static bool parse(std::string_view key, E& out, std::string& message) {
    std::optional<E> e = find_word<E>(key);
    if (!e) {
      message = invalid_word_message(key, Vocabulary<E>::kName);
      return false;
    }
    out = *e;
    return true;
  }
  static std::string_view text(E k) { return word_of(k); }
};
}  // namespace record_internal

// A sorted map keyed by text (byte order) or by a vocabulary word (declaration order); a key
// given twice keeps the later value.
template <class K, class T>
struct JsonCodec<std::map<K, T>> {
  using Key = record_internal::MapKey<K>;
  static bool read(JsonReader& in, std::map<K, T>& out) {
    out.clear();
    K k{};
    return record_internal::read_text_map(
        in, "a map",
        [&k](const std::string& key, JsonReader& r) {
          std::string message;
          return Key::parse(key, k, message) || r.fail_unplaced(std::move(message));
        },
        [&out, &k](const std::string&, JsonReader& r) {
          T value{};
          if (!JsonCodec<T>::read(r, value)) {
            return false;
          }
          out.insert_or_assign(std::move(k), std::move(value));
          return true;
        });
  }
  static bool read(JsonValueReader& in, JsonValue& v, std::map<K, T>& out) {
    if (!v.is_object()) {
      return in.fail(invalid_type_message(found_text(v), "a map"));
    }
    out.clear();
    for (JsonMember& m : v.as_object()) {
      K k{};
      std::string message;
      if (!Key::parse(m.key(), k, message)) {
        return in.fail(std::move(message));
      }
      T value{};
      PlacedStep step(in, m.key(), 0, m.value());
      if (!JsonCodec<T>::read(in, m.value(), value)) {
        return false;
      }
      out.insert_or_assign(std::move(k), std::move(value));
    }
    return true;
  }
  static void write(JsonTextWriter& w, const std::map<K, T>& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(Key::text(k));
      JsonCodec<T>::write(w, e);
    }
    w.end_object();
  }
  static JsonValue to_value(const std::map<K, T>& v) {
    JsonObject o;
    o.reserve(v.size());
    for (const auto& [k, e] : v) {
      o.append_new(Key::text(k), JsonCodec<T>::to_value(e));
    }
    return JsonValue(std::move(o));
  }
};

// ---- Vocabulary words

namespace record_internal {
template <VocabularyEnum E>
const std::string& variant_list() {
  static const std::string list = [] {
    std::vector<std::string_view> words;
    for (const auto& entry : Vocabulary<E>::kWords) {
      words.push_back(entry.word);
    }
    return name_list(words);
  }();
  return list;
}
// "one of error, warn, info, ignore": the words as a placed read's message names what a key
// allows.
template <class E>
const std::string& plain_word_list() {
  static const std::string list = [] {
    std::string out = "one of ";
    bool first = true;
    for (const auto& entry : Vocabulary<E>::kWords) {
      out += first ? "" : ", ";
      out += entry.word;
      first = false;
    }
    return out;
  }();
  return list;
}
bool read_variant_word_text(JsonReader& in,
                            std::string_view& word,
                            bool (*known)(std::string_view),
                            const std::string& list);
bool read_variant_word_value(JsonValueReader& in,
                             JsonValue& v,
                             std::string_view& word,
                             bool (*known)(std::string_view),
                             const std::string& list);
}  // namespace record_internal

template <VocabularyEnum E>
struct JsonCodec<E> {
  static bool known(std::string_view w) { return find_word<E>(w).has_value(); }
  static bool read(JsonReader& in, E& out) {
    if constexpr (variant_words<E>()) {
      std::string_view word;
      if (!record_internal::read_variant_word_text(in, word, &known,
                                                   record_internal::variant_list<E>())) {
        return false;
      }
      out = *find_word<E>(word);
      return true;
    } else {
      int c = in.peek_ws();
      if (c != '"') {
        return c == -1 ? in.fail_peek(json_text::kEofValue) : in.fail_invalid_type("a string");
      }
      in.eat();
      std::string_view s;
      if (!in.parse_string(s)) {
        return false;
      }
      std::optional<E> e = find_word<E>(s);
      if (!e) {
        return in.fail_unplaced(invalid_word_message(s, Vocabulary<E>::kName));
      }
      out = *e;
      return true;
    }
  }
  static bool read(JsonValueReader& in, JsonValue& v, E& out) {
    if constexpr (variant_words<E>()) {
      std::string_view word;
      if (!record_internal::read_variant_word_value(in, v, word, &known,
                                                    record_internal::variant_list<E>())) {
        return false;
      }
      out = *find_word<E>(word);
      return true;
    } else {
      // A placed read names the words the key allows.
      if (!v.is_string()) {
        return in.fail(invalid_type_message(
            found_text(v), in.placed ? record_internal::plain_word_list<E>() : "a string"));
      }
      std::optional<E> e = find_word<E>(v.as_string());
      if (!e) {
        return in.fail(
            in.placed ? invalid_value_message(found_text(v), record_internal::plain_word_list<E>())
                      : invalid_word_message(v.as_string(), Vocabulary<E>::kName));
      }
      out = *e;
      return true;
    }
  }
  static void write(JsonTextWriter& w, E v) { w.string(word_of(v)); }
  static JsonValue to_value(E v) { return JsonValue(word_of(v)); }
};

// ---- Untagged alternatives

namespace record_internal {
std::string untagged_message(std::string_view name);
}  // namespace record_internal

template <UntaggedType T>
struct JsonCodec<T> {
  using Variant = std::remove_cvref_t<decltype(std::declval<T&>().form)>;
  static constexpr std::size_t kCount = std::variant_size_v<Variant>;

  template <std::size_t I>
  static bool try_from(JsonValue& v, T& out, RecordChecks checks) {
    if constexpr (I == kCount) {
      return false;
    } else {
      using A = std::variant_alternative_t<I, Variant>;
      JsonValueReader attempt{ValueSource::kContent, {}, checks};
      A a{};
      JsonValue copy = v;
      if (JsonCodec<A>::read(attempt, copy, a)) {
        out.form.template emplace<I>(std::move(a));
        return true;
      }
      return try_from<I + 1>(v, out, checks);
    }
  }
  static bool read(JsonReader& in, T& out) {
    JsonValue v;
    if (!in.read_value(v)) {
      return false;
    }
    return try_from<0>(v, out, RecordChecks::kRun) ||
           in.fail_unplaced(record_internal::untagged_message(T::kUntaggedName));
  }
  static bool read(JsonValueReader& in, JsonValue& v, T& out) {
    return try_from<0>(v, out, in.checks) ||
           in.fail(record_internal::untagged_message(T::kUntaggedName));
  }
  static void write(JsonTextWriter& w, const T& v) {
    std::visit([&w](const auto& a) { JsonCodec<std::remove_cvref_t<decltype(a)>>::write(w, a); },
               v.form);
  }
  static JsonValue to_value(const T& v) {
    return std::visit(
        [](const auto& a) { return JsonCodec<std::remove_cvref_t<decltype(a)>>::to_value(a); },
        v.form);
  }
};

// ---- Records

namespace record_internal {

// A member that a record does not declare, kept until the object has ended.
struct HeldMember {
  std::string key;
  JsonValue value;
  bool taken = false;
};
using HeldMembers = std::vector<HeldMember>;

template <class T>
bool omitted(const T& v, FieldFlags f) {
  if constexpr (requires { v.empty(); }) {
    if (f.has(kOmitEmpty) && v.empty()) {
      return true;
    }
  }
  if constexpr (std::is_same_v<T, bool>) {
    if (f.has(kOmitFalse) && !v) {
      return true;
    }
  }
  return false;
}

// Reads the field at one position of the declaration from text.
struct TextFieldAt {
  JsonReader& in;
  int target;
  int i = 0;
  bool ok = true;
  template <class T>
  void field(std::string_view, T& m, FieldFlags = {}) {
    if (i++ == target) {
      ok = JsonCodec<T>::read(in, m);
    }
  }
  template <class T>
  void optional(std::string_view, T& m, FieldFlags = {}) {
    if (i++ == target) {
      ok = JsonCodec<T>::read(in, m);
    }
  }
  template <class T>
  void defaulted(std::string_view k, T& m, FieldFlags f = {}) {
    field(k, m, f);
  }
  template <class G>
  void flatten(G&) {}
  void rest(RestMap&) {}
  void rest(JsonObject&) {}
};

// Reads the field at one position of the declaration from a value.
struct ValueFieldAt {
  JsonValueReader& in;
  int target;
  JsonValue& value;
  int i = 0;
  bool ok = true;
  template <class T>
  void field(std::string_view, T& m, FieldFlags = {}) {
    if (i++ == target) {
      ok = JsonCodec<T>::read(in, value, m);
    }
  }
  template <class T>
  void optional(std::string_view, T& m, FieldFlags = {}) {
    if (i++ == target) {
      ok = JsonCodec<T>::read(in, value, m);
    }
  }
  template <class T>
  void defaulted(std::string_view k, T& m, FieldFlags f = {}) {
    field(k, m, f);
  }
  template <class G>
  void flatten(G&) {}
  void rest(RestMap&) {}
  void rest(JsonObject&) {}
};

// The array form from text: one element per keyed field, in order.
struct TextElements {
  JsonReader& in;
  const RecordInfo& info;
  bool first = true;
  bool ended = false;
  bool ok = true;
  std::size_t index = 0;

  bool next() {
    if (ended) {
      return false;
    }
    bool more = false;
    if (!in.next_element(first, more)) {
      ok = false;
      return false;
    }
    ended = !more;
    return more;
  }
  bool missing(std::size_t i) {
    return in.fail_unplaced(invalid_length_message(i, info.array_expecting));
  }
  template <class T>
  void field(std::string_view, T& m, FieldFlags = {}) {
    if (!ok) {
      return;
    }
    std::size_t i = index++;
    if (!next()) {
      ok = ok && missing(i);
      return;
    }
    ok = JsonCodec<T>::read(in, m);
  }
  template <class T>
  void optional(std::string_view, T& m, FieldFlags f = {}) {
    if (!ok) {
      return;
    }
    std::size_t i = index++;
    if (!next()) {
      ok = ok && (!f.has(kElementRequired) || missing(i));
      return;
    }
    ok = JsonCodec<T>::read(in, m);
  }
  template <class T>
  void defaulted(std::string_view, T& m, FieldFlags = {}) {
    if (!ok) {
      return;
    }
    ++index;
    if (!next()) {
      return;
    }
    ok = JsonCodec<T>::read(in, m);
  }
  template <class G>
  void flatten(G&) {}
  void rest(RestMap&) {}
  void rest(JsonObject&) {}
};

// The array form from a value.
struct ValueElements {
  JsonValueReader& in;
  const RecordInfo& info;
  JsonArray& elements;
  bool ok = true;
  std::size_t index = 0;

  JsonValue* next() { return index < elements.size() ? &elements[index] : nullptr; }
  template <class T>
  void field(std::string_view, T& m, FieldFlags = {}) {
    if (!ok) {
      return;
    }
    JsonValue* e = next();
    if (e == nullptr) {
      ok = in.fail(invalid_length_message(index, info.array_expecting));
      return;
    }
    ++index;
    ok = JsonCodec<T>::read(in, *e, m);
  }
  template <class T>
  void optional(std::string_view, T& m, FieldFlags f = {}) {
    if (!ok) {
      return;
    }
    JsonValue* e = next();
    if (e == nullptr) {
      if (f.has(kElementRequired)) {
        ok = in.fail(invalid_length_message(index, info.array_expecting));
      }
      ++index;
      return;
    }
    ++index;
    ok = JsonCodec<T>::read(in, *e, m);
  }
  template <class T>
  void defaulted(std::string_view, T& m, FieldFlags = {}) {
    if (!ok) {
      return;
    }
    JsonValue* e = next();
    ++index;
    if (e != nullptr) {
      ok = JsonCodec<T>::read(in, *e, m);
    }
  }
  template <class G>
  void flatten(G&) {}
  void rest(RestMap&) {}
  void rest(JsonObject&) {}
};

std::string missing_or_empty(const RecordInfo& info, std::uint64_t seen);

// Reads a flattened record from the held members: each member whose key the group declares is
// taken; a key seen twice, a missing required key or a bad value fails.
template <RecordType G>
bool read_group(JsonValueReader& in, HeldMembers& held, G& out) {
  const RecordInfo& info = record_info<G>();
  std::uint64_t seen = 0;
  for (HeldMember& m : held) {
    if (m.taken) {
      continue;
    }
    int idx = info.find(m.key);
    if (idx < 0) {
      continue;
    }
    m.taken = true;
    std::uint64_t bit = std::uint64_t{1} << idx;
    if ((seen & bit) != 0) {
      return in.fail(duplicate_field_message(info.fields[static_cast<std::size_t>(idx)].key));
    }
    seen |= bit;
    ValueFieldAt v{in, idx, m.value};
    PlacedStep step(in, m.key, 0, m.value);
    G::describe(out, v);
    if (!v.ok) {
      return false;
    }
  }
  std::string missing = missing_or_empty(info, seen);
  if (!missing.empty()) {
    return in.fail(std::move(missing));
  }
  return true;
}

// After the object: the flattened groups in declaration order, then the rest map.
struct GroupsAndRest {
  JsonValueReader& in;
  HeldMembers& held;
  bool ok = true;
  template <class T>
  void field(std::string_view, T&, FieldFlags = {}) {}
  template <class T>
  void optional(std::string_view, T&, FieldFlags = {}) {}
  template <class T>
  void defaulted(std::string_view, T&, FieldFlags = {}) {}
  template <class G>
  void flatten(G& g) {
    if (ok) {
      ok = read_group(in, held, g);
    }
  }
  void rest(RestMap& m) {
    if (!ok) {
      return;
    }
    for (HeldMember& h : held) {
      if (!h.taken) {
        m.insert_or_assign(std::move(h.key), std::move(h.value));
        h.taken = true;
      }
    }
  }
  void rest(JsonObject& m) {
    if (!ok) {
      return;
    }
    for (HeldMember& h : held) {
      if (!h.taken) {
        m.insert(h.key, std::move(h.value));
        h.taken = true;
      }
    }
  }
};

// The record's own check, when it declares one: static std::string check(const R&), empty
// when the record is sound.
template <RecordType R>
bool run_check(JsonValueReader& in, const R& out) {
  if (in.checks == RecordChecks::kSkip) {
    return true;
  }
  if constexpr (requires(const R& r) {
                  { R::check(r) } -> std::convertible_to<std::string>;
                }) {
    std::string message = R::check(out);
    if (!message.empty()) {
      return in.fail(std::move(message));
    }
  }
  return true;
}

// The checks after an object's last member; false with in.error set.
template <RecordType R>
bool finish_object(
    JsonValueReader& in, R& out, const RecordInfo& info, std::uint64_t seen, HeldMembers& held) {
  std::string missing = missing_or_empty(info, seen);
  if (!missing.empty()) {
    return in.fail(std::move(missing));
  }
  if (info.has_flatten || info.has_rest) {
    // The held members are buffered content, whatever the record was read from.
    JsonValueReader content{ValueSource::kContent, {}, in.checks};
    // A placed read goes on placing the flattened keys below the record's own place.
    content.placed = in.placed;
    content.steps = in.steps;
    GroupsAndRest g{content, held};
    R::describe(out, g);
    if (!g.ok) {
      if (!in.placed) {
        return in.fail(std::move(content.error));
      }
      in.error = std::move(content.error);
      in.error_place = std::move(content.error_place);
      in.error_found = std::move(content.error_found);
      return false;
    }
  }
  return run_check(in, out);
}

template <RecordType R>
bool read_object_text(JsonReader& in, R& out, const RecordInfo& info) {
  std::uint64_t seen = 0;
  HeldMembers held;
  int next = 0;
  bool first = true;
  while (true) {
    bool more = false;
    if (!in.next_key(first, more)) {
      return false;
    }
    if (!more) {
      break;
    }
    in.eat();
    std::string_view key;
    if (!in.parse_string(key)) {
      return false;
    }
    int idx = info.find(key, next);
    if (idx >= 0) {
      next = idx + 1;
      std::uint64_t bit = std::uint64_t{1} << idx;
      if ((seen & bit) != 0) {
        return in.fail_unplaced(
            duplicate_field_message(info.fields[static_cast<std::size_t>(idx)].key));
      }
      seen |= bit;
      if (!in.parse_colon()) {
        return false;
      }
      TextFieldAt v{in, idx};
      R::describe(out, v);
      if (!v.ok) {
        return false;
      }
      continue;
    }
    if (info.buffers_unknown()) {
      HeldMember& h = held.emplace_back();
      h.key.assign(key);
      if (!in.parse_colon() || !in.read_value(h.value)) {
        return false;
      }
      continue;
    }
    if (info.unknown == UnknownKeys::kReject) {
      return in.fail_unplaced(unknown_field_message(key, info.key_list));
    }
    if (!in.parse_colon() || !in.skip_value()) {
      return false;
    }
  }
  JsonValueReader after{ValueSource::kContent, {}};
  if (!finish_object(after, out, info, seen, held)) {
    return in.fail_unplaced(std::move(after.error));
  }
  return true;
}

template <RecordType R>
bool read_object_value(JsonValueReader& in, JsonObject& object, R& out, const RecordInfo& info) {
  std::uint64_t seen = 0;
  HeldMembers held;
  int next = 0;
  for (JsonMember& m : object) {
    int idx = info.find(m.key(), next);
    if (idx >= 0) {
      next = idx + 1;
      seen |= std::uint64_t{1} << idx;
      ValueFieldAt v{in, idx, m.value()};
      PlacedStep step(in, m.key(), 0, m.value());
      R::describe(out, v);
      if (!v.ok) {
        return false;
      }
      continue;
    }
    if (info.buffers_unknown()) {
      held.push_back(HeldMember{std::string(m.key()),
                                in.preserve ? JsonValue(m.value()) : std::move(m.value()), false});
      continue;
    }
    if (info.unknown == UnknownKeys::kReject) {
      return in.fail(unknown_field_message(m.key(), info.key_list));
    }
  }
  return finish_object(in, out, info, seen, held);
}

// Writes the fields as members of the object being written.
struct TextFieldWriter {
  // Whether the next member is its object's first, where known: a record's writer begins its
  // object and so knows it, and the key need not look back at the text written.
  enum class Next : std::uint8_t { kUnknown, kFirst, kLater };

  JsonTextWriter& w;
  Next next = Next::kUnknown;

  // The keys of fields are the records' own names, which need no escape. Always inline, so that
  // each key is written as the constant it is.
  [[gnu::always_inline]] void key(std::string_view k) {
    if (next == Next::kUnknown) {
      w.plain_key(k);
    } else {
      w.plain_key(k, next == Next::kFirst);
    }
    next = Next::kLater;
  }
  template <class T>
  [[gnu::always_inline]] void field(std::string_view k, const T& m, FieldFlags f = {}) {
    if (omitted(m, f)) {
      return;
    }
    key(k);
    JsonCodec<T>::write(w, m);
  }
  template <class T>
  [[gnu::always_inline]] void optional(std::string_view k, const T& m, FieldFlags f = {}) {
    if (!m) {
      if (f.has(kNullWhenAbsent)) {
        key(k);
        w.null();
      }
      return;
    }
    field(k, *m, f);
  }
  template <class T>
  [[gnu::always_inline]] void defaulted(std::string_view k, const T& m, FieldFlags f = {}) {
    field(k, m, f);
  }
  template <class G>
  void flatten(const G& g) {
    G::describe(g, *this);
  }
  void rest(const RestMap& m) {
    for (const auto& [k, v] : m) {
      w.key(k);
      w.value(v);
      next = Next::kLater;
    }
  }
  void rest(const JsonObject& m) {
    for (const JsonMember& member : m) {
      w.key(member.key());
      w.value(member.value());
      next = Next::kLater;
    }
  }
};

// The value types that RunFieldWriter writes itself; the others go through their codecs.
template <class T>
constexpr bool kRunText = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                          std::is_same_v<T, SharedString>;
template <class T>
constexpr bool kRunLeaf = kRunText<T> || std::is_same_v<T, bool> || std::is_same_v<T, SharedText> ||
                          std::is_same_v<T, JoinedView> || VocabularyEnum<T> ||
                          (std::is_integral_v<T> && !std::is_same_v<T, char>);
template <class T>
constexpr bool kRunLeafList = false;
template <class T>
constexpr bool kRunLeafList<std::vector<T>> = kRunLeaf<T>;
template <class T>
constexpr bool kRunLeafList<CompactList<T>> = kRunLeaf<T>;

// The words of a vocabulary in quotes, each in a slot of kSlot bytes at its value's number, so
// that a writer puts a word with one copy of a size known when compiling, without looking it up
// or for bytes to escape. Usable when each value is its place in the table and every quoted
// word fits a slot and needs no escape; else the words are written as texts.
template <VocabularyEnum E>
struct QuotedWords {
  static constexpr std::size_t kSlot = 32;
  static constexpr std::size_t kCount = Vocabulary<E>::kWords.size();
  struct Table {
    char text[kCount][kSlot] = {};
    std::uint8_t size[kCount] = {};
    bool usable = true;
  };
  static constexpr Table make() {
    Table t;
    for (std::size_t i = 0; i < kCount; ++i) {
      const auto& entry = Vocabulary<E>::kWords[i];
      const std::string_view word = entry.word;
      if (static_cast<std::size_t>(entry.value) != i || word.size() + 2 > kSlot) {
        t.usable = false;
        return t;
      }
      t.text[i][0] = '"';
      for (std::size_t j = 0; j < word.size(); ++j) {
        const auto c = static_cast<unsigned char>(word[j]);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
          t.usable = false;
          return t;
        }
        t.text[i][j + 1] = word[j];
      }
      t.text[i][word.size() + 1] = '"';
      t.size[i] = static_cast<std::uint8_t>(word.size() + 2);
    }
    return t;
  }
  static constexpr Table kTable = make();
};

// Writes a record as one object in the pretty style, as TextFieldWriter and the codecs would,
// with the keys and the values of the leaf types (texts, numbers, booleans and lists of them)
// copied straight into the writer's room: each key with its separator, line break and
// indentation is a few fixed-size copies, and the room is checked once per member. Other values
// are handed to their codecs. Only for a writer in the pretty style at most kMaxDepth deep.
class RunFieldWriter {
 public:
  // The deepest object it writes: the elements of a list in it still have a short break.
  static constexpr std::uint32_t kMaxDepth =
      (json_writer_internal::kShortBreak - 6) / 2;

  // Begins the object.
  explicit RunFieldWriter(JsonTextWriter& w) : w_(w) {
    p_ = w.begin_run(kRoom, limit_);
    *p_++ = '{';
    w.opened_in_run();
    indent_ = static_cast<std::size_t>(w.depth()) * 2;
  }
  RunFieldWriter(const RunFieldWriter&) = delete;
  RunFieldWriter& operator=(const RunFieldWriter&) = delete;
  // Ends the object: on a line of its own unless it is empty.
  void finish() {
    if (!first_) {
      need(indent_);
      json_writer_internal::put_short_break(p_, json_writer_internal::kBreak.text + 1);
      p_ += indent_ - 1;
    }
    *p_++ = '}';
    w_.end_run(p_);
    w_.closed_in_run();
  }

  template <class T>
  [[gnu::always_inline]] void field(std::string_view k, const T& m, FieldFlags f = {}) {
    if (omitted(m, f)) {
      return;
    }
    if constexpr (std::is_same_v<T, SharedText>) {
      if (m) {
        const std::string_view text = *m;
        key(k, text.size() + 2);
        put_text(text);
      } else {
        key(k, 4);
        put_null();
      }
    } else if constexpr (std::is_same_v<T, SharedString>) {
      const std::string_view text = m.str();
      key(k, text.size() + 2);
      put_field_text(text);
    } else if constexpr (kRunLeaf<T>) {
      key(k, value_room(m));
      put(m);
    } else if constexpr (kRunLeafList<T>) {
      key(k, 2);
      put_list(m);
    } else {
      key(k, 0);
      w_.end_run(p_);
      JsonCodec<T>::write(w_, m);
      p_ = w_.begin_run(kRoom, limit_);
    }
  }
  template <class T>
  [[gnu::always_inline]] void optional(std::string_view k, const T& m, FieldFlags f = {}) {
    if (!m) {
      if (f.has(kNullWhenAbsent)) {
        key(k, 4);
        put_null();
      }
      return;
    }
    field(k, *m, f);
  }
  template <class T>
  [[gnu::always_inline]] void defaulted(std::string_view k, const T& m, FieldFlags f = {}) {
    field(k, m, f);
  }
  template <class G>
  void flatten(const G& g) {
    G::describe(g, *this);
  }
  template <class M>
  void rest(const M& m) {
    if (m.empty()) {
      return;
    }
    w_.end_run(p_);
    TextFieldWriter{w_}.rest(m);
    p_ = w_.begin_run(kRoom, limit_);
    first_ = false;
  }

 private:
  static constexpr std::size_t kRoom = 256;

  // Room for n more bytes past the ones a piece may write beyond its end.
  [[gnu::always_inline]] void need(std::size_t n) {
    n += json_writer_internal::kShortBreak;
    if (static_cast<std::size_t>(limit_ - p_) < n) {
      refill(n);
    }
  }
  void refill(std::size_t n) {
    w_.end_run(p_);
    p_ = w_.begin_run(std::max(n, kRoom), limit_);
  }
  // The separator, the line break, the indentation and the quoted key with its colon; then room
  // for `value` bytes more.
  [[gnu::always_inline]] void key(std::string_view k, std::size_t value) {
    need(indent_ + k.size() + 6 + value);
    const std::size_t lead = (first_ ? 1 : 2) + indent_;
    json_writer_internal::put_short_break(p_, json_writer_internal::kBreak.text + (first_ ? 1 : 0));
    first_ = false;
    char* p = p_ + lead;
    p[0] = '"';
    std::memcpy(p + 1, k.data(), k.size());
    std::memcpy(p + 1 + k.size(), "\": ", 3);
    p_ = p + k.size() + 4;
  }
  template <class T>
  static std::size_t value_room(const T& m) {
    if constexpr (kRunText<T>) {
      return std::string_view(m).size() + 2;
    } else if constexpr (std::is_same_v<T, SharedText>) {
      return m ? (*m).size() + 2 : 4;
    } else if constexpr (std::is_same_v<T, JoinedView>) {
      return m.size() + 2;
    } else if constexpr (VocabularyEnum<T>) {
      const auto i = static_cast<std::size_t>(m);
      if constexpr (QuotedWords<T>::kTable.usable) {
        if (i < QuotedWords<T>::kCount) {
          return QuotedWords<T>::kTable.size[i];
        }
      }
      return word_of(m).size() + 2;
    } else {
      return 24;
    }
  }
  [[gnu::always_inline]] void put_null() {
    std::memcpy(p_, "null", 4);
    p_ += 4;
  }
  [[gnu::always_inline]] void put(bool b) {
    // Five bytes either way (the NUL after "true"), then the size of the word.
    std::memcpy(p_, b ? "true" : "false", 5);
    p_ += b ? 4 : 5;
  }
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  [[gnu::always_inline]] void put(T v) {
    if constexpr (std::is_signed_v<T>) {
      p_ = json_writer_internal::put_signed(p_, static_cast<std::int64_t>(v));
    } else {
      p_ = json_writer_internal::put_unsigned(p_, static_cast<std::uint64_t>(v));
    }
  }
  template <class T>
  requires(kRunText<T>) [[gnu::always_inline]] void put(const T& s) {
    put_text(std::string_view(s));
  }
  [[gnu::always_inline]] void put(const SharedText& s) {
    if (s) {
      put_text(*s);
    } else {
      put_null();
    }
  }
  // A word's slot is copied whole: it ends within the room that need() keeps past the value.
  template <VocabularyEnum E>
  [[gnu::always_inline]] void put(E e) {
    using Words = QuotedWords<E>;
    static_assert(Words::kSlot <= json_writer_internal::kShortBreak);
    if constexpr (Words::kTable.usable) {
      const auto i = static_cast<std::size_t>(e);
      if (i < Words::kCount) {
        std::memcpy(p_, Words::kTable.text[i], Words::kSlot);
        p_ += Words::kTable.size[i];
        return;
      }
    }
    put_text(word_of(e));
  }
  // Whether the text was plain, and so copied as it is.
  [[gnu::always_inline]] bool put_text(std::string_view s) {
    char* p = p_;
    p[0] = '"';
    if (json_writer_internal::copy_if_plain(p + 1, s.data(), s.size())) {
      p[s.size() + 1] = '"';
      p_ = p + s.size() + 2;
      return true;
    }
    put_escaped(s);
    return false;
  }
  // The last two shared strings of this record's own fields found plain. A full name joins two
  // of them (the declaring type and the member's name), which then need no second look.
  [[gnu::always_inline]] void put_field_text(std::string_view s) {
    if (put_text(s)) {
      plain_[1] = plain_[0];
      plain_[0] = s;
    }
  }
  [[gnu::always_inline]] bool known_plain(std::string_view s) const {
    auto same = [&](std::string_view seen) {
      return seen.data() == s.data() && seen.size() == s.size();
    };
    return same(plain_[0]) || same(plain_[1]);
  }
  // Copies part of a joined text: without a look when it was found plain in this record.
  [[gnu::always_inline]] bool copy_part(char* to, std::string_view s) const {
    if (known_plain(s)) {
      if (!s.empty()) {
        std::memcpy(to, s.data(), s.size());
      }
      return true;
    }
    return json_writer_internal::copy_if_plain(to, s.data(), s.size());
  }
  // A text with bytes to escape, or not valid UTF-8, as the writer writes it.
  [[gnu::noinline]] void put_escaped(std::string_view s) {
    w_.end_run(p_);
    w_.string(s);
    p_ = w_.begin_run(kRoom, limit_);
  }
  [[gnu::always_inline]] void put(const JoinedView& v) {
    char* p = p_;
    p[0] = '"';
    bool plain = copy_part(p + 1, v.head);
    std::size_t at = 1 + v.head.size();
    if (v.separator != '\0') {
      const auto c = static_cast<unsigned char>(v.separator);
      p[at++] = v.separator;
      plain = plain && c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    }
    if (plain && copy_part(p + at, v.tail)) {
      p[at + v.tail.size()] = '"';
      p_ = p + at + v.tail.size() + 1;
      return;
    }
    put_escaped(v);
  }
  [[gnu::noinline]] void put_escaped(const JoinedView& v) {
    w_.end_run(p_);
    w_.joined_string(v.head, v.separator, v.tail);
    p_ = w_.begin_run(kRoom, limit_);
  }
  // A list of leaves, one to a line one level deeper; [] when empty.
  template <class List>
  void put_list(const List& list) {
    *p_++ = '[';
    bool first = true;
    for (const auto& e : list) {
      need(indent_ + 4 + value_room(e));
      json_writer_internal::put_short_break(p_,
                                            json_writer_internal::kBreak.text + (first ? 1 : 0));
      p_ += (first ? 3 : 4) + indent_;
      first = false;
      put(e);
    }
    need(indent_ + 2);
    if (!first) {
      json_writer_internal::put_short_break(p_, json_writer_internal::kBreak.text + 1);
      p_ += 1 + indent_;
    }
    *p_++ = ']';
  }

  JsonTextWriter& w_;
  char* p_;
  char* limit_;
  std::size_t indent_;  // of the members
  bool first_ = true;
  std::string_view plain_[2];  // the texts last found plain, by where their characters lie
};

// Counts the members ValueFieldWriter writes (at most), so that an object is made at its size.
struct ValueFieldCounter {
  std::size_t n = 0;
  template <class T>
  void field(std::string_view, const T& m, FieldFlags f = {}) {
    n += omitted(m, f) ? 0 : 1;
  }
  template <class T>
  void optional(std::string_view key, const T& m, FieldFlags f = {}) {
    if (!m) {
      n += f.has(kNullWhenAbsent) ? 1 : 0;
      return;
    }
    field(key, *m, f);
  }
  template <class T>
  void defaulted(std::string_view key, const T& m, FieldFlags f = {}) {
    field(key, m, f);
  }
  template <class G>
  void flatten(const G& g) {
    G::describe(g, *this);
  }
  void rest(const RestMap& m) { n += m.size(); }
  void rest(const JsonObject& m) { n += m.size(); }
};

struct ValueFieldWriter {
  JsonObject& o;
  template <class T>
  void field(std::string_view key, const T& m, FieldFlags f = {}) {
    if (!omitted(m, f)) {
      o.append_new(key, JsonCodec<T>::to_value(m));
    }
  }
  template <class T>
  void optional(std::string_view key, const T& m, FieldFlags f = {}) {
    if (!m) {
      if (f.has(kNullWhenAbsent)) {
        o.append_new(key, JsonValue());
      }
      return;
    }
    field(key, *m, f);
  }
  template <class T>
  void defaulted(std::string_view key, const T& m, FieldFlags f = {}) {
    field(key, m, f);
  }
  template <class G>
  void flatten(const G& g) {
    G::describe(g, *this);
  }
  void rest(const RestMap& m) {
    for (const auto& [k, v] : m) {
      o.insert(k, v);
    }
  }
  void rest(const JsonObject& m) {
    for (const JsonMember& member : m) {
      o.insert(member.key(), member.value());
    }
  }
};

}  // namespace record_internal

template <RecordType R>
requires(!UntaggedType<R>) struct JsonCodec<R> {
  static bool read(JsonReader& in, R& out) {
    const RecordInfo& info = record_info<R>();
    int c = in.peek_ws();
    char close = 0;
    bool ok = false;
    if (c == '{') {
      if (!in.enter()) {
        return false;
      }
      in.eat();
      ok = record_internal::read_object_text(in, out, info);
      close = '}';
    } else if (c == '[' && info.array_form) {
      if (!in.enter()) {
        return false;
      }
      in.eat();
      record_internal::TextElements v{in, info};
      R::describe(out, v);
      ok = v.ok;
      if (ok) {
        JsonValueReader check{ValueSource::kContent, {}};
        ok = record_internal::run_check(check, out) || in.fail_unplaced(std::move(check.error));
      }
      close = ']';
    } else {
      return c == -1 ? in.fail_peek(json_text::kEofValue) : in.fail_invalid_type(info.expecting);
    }
    return in.close_container(close, ok);
  }
  static bool read(JsonValueReader& in, JsonValue& v, R& out) {
    const RecordInfo& info = record_info<R>();
    if (v.is_object()) {
      return record_internal::read_object_value(in, v.as_object(), out, info);
    }
    if (v.is_array() && info.array_form) {
      JsonArray& a = v.as_array();
      record_internal::ValueElements e{in, info, a};
      R::describe(out, e);
      if (!e.ok || !record_internal::run_check(in, out)) {
        return false;
      }
      if (e.index < a.size()) {
        return in.fail(record_internal::too_long_message(in.source, a.size(), e.index));
      }
      return true;
    }
    return in.fail(invalid_type_message(found_text(v), info.expecting));
  }
  static void write(JsonTextWriter& w, const R& v) {
    if (w.style() == JsonStyle::kPretty && w.depth() < record_internal::RunFieldWriter::kMaxDepth) {
      record_internal::RunFieldWriter fw(w);
      R::describe(v, fw);
      fw.finish();
      return;
    }
    w.begin_object();
    record_internal::TextFieldWriter fw{w, record_internal::TextFieldWriter::Next::kFirst};
    R::describe(v, fw);
    w.end_object();
  }
  static JsonValue to_value(const R& v) {
    record_internal::ValueFieldCounter count;
    R::describe(v, count);
    JsonObject o;
    o.reserve(count.n);
    record_internal::ValueFieldWriter fw{o};
    R::describe(v, fw);
    return JsonValue(std::move(o));
  }
};

}  // namespace aw::model
