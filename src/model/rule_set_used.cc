// The summary's rule set, held as values or as compact text.
#include "model/rule_set_used.h"

#include "base/result.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::model {

namespace {

// The check rests on the promise made by the caller of from_compact_text: the text must parse, and
// to an object.
JsonObject object_of_text(const std::string& text) {
  Result<JsonValue> value = parse_json(text);
  AW_CHECK(value.has_value() && value->is_object());
  return value->take_object();
}

}  // namespace

RuleSetUsed::RuleSetUsed(JsonObject object)
    : object_(std::make_unique<JsonObject>(std::move(object))) {}

// The text is not parsed here, so a text that breaks the promise shows up only when the object is
// first made.
RuleSetUsed RuleSetUsed::from_compact_text(std::string text) {
  RuleSetUsed out;
  out.text_ = std::move(text);
  return out;
}

// The lock is needed because another thread may be filling `object_` through the const object().
// When there is a text, values already made from it are not copied; the copy makes its own if
// asked.
RuleSetUsed::RuleSetUsed(const RuleSetUsed& other) : text_(other.text_) {
  std::lock_guard<std::mutex> lock(other.making_);
  if (other.object_ != nullptr && !other.text_.has_value()) {
    object_ = std::make_unique<JsonObject>(*other.object_);
  }
}

RuleSetUsed::RuleSetUsed(RuleSetUsed&& other) noexcept
    : text_(std::move(other.text_)), object_(std::move(other.object_)) {
  // A moved-from optional stays engaged, so without the reset `other` would still count as held as
  // text, with unspecified content.
  other.text_.reset();
}

RuleSetUsed& RuleSetUsed::operator=(const RuleSetUsed& other) {
  if (this != &other) {
    // Copying first means that a copy that throws leaves this object as it was.
    RuleSetUsed copy(other);
    *this = std::move(copy);
  }
  return *this;
}

RuleSetUsed& RuleSetUsed::operator=(RuleSetUsed&& other) noexcept {
  if (this != &other) {
    text_ = std::move(other.text_);
    other.text_.reset();
    object_ = std::move(other.object_);
  }
  return *this;
}

RuleSetUsed::~RuleSetUsed() = default;

JsonObject RuleSetUsed::make_object() const {
  // The text wins even if values were made from it, since the two agree as long as the text is
  // kept.
  if (text_.has_value()) {
    return object_of_text(*text_);
  }
  return object_ != nullptr ? *object_ : JsonObject();
}

const JsonObject& RuleSetUsed::object() const {
  std::lock_guard<std::mutex> lock(making_);
  if (object_ == nullptr) {
    // The parse runs under the lock, so threads that arrive meanwhile wait and then share the one
    // object. The text stays, and held_as_text() remains true.
    object_ =
        std::make_unique<JsonObject>(text_.has_value() ? object_of_text(*text_) : JsonObject());
  }
  return *object_;
}

JsonObject& RuleSetUsed::object() {
  // The values must be made before the text is dropped; the other way round, a rule set held as
  // text would become empty.
  static_cast<const RuleSetUsed&>(*this).object();
  text_.reset();
  return *object_;
}

bool operator==(const RuleSetUsed& a, const RuleSetUsed& b) {
  if (a.text_.has_value() && b.text_.has_value()) {
    return *a.text_ == *b.text_ || a.make_object() == b.make_object();
  }
  return a.make_object() == b.make_object();
}

bool JsonCodec<RuleSetUsed>::read(JsonReader& in, RuleSetUsed& out) {
  // Read into a local, so that `out` is untouched when the read fails.
  JsonObject object;
  if (!JsonCodec<JsonObject>::read(in, object)) {
    return false;
  }
  out = RuleSetUsed(std::move(object));
  return true;
}

bool JsonCodec<RuleSetUsed>::read(JsonValueReader& in, JsonValue& v, RuleSetUsed& out) {
  JsonObject object;
  if (!JsonCodec<JsonObject>::read(in, v, object)) {
    return false;
  }
  out = RuleSetUsed(std::move(object));
  return true;
}

void JsonCodec<RuleSetUsed>::write(JsonTextWriter& w, const RuleSetUsed& v) {
  if (!v.held_as_text()) {
    JsonCodec<JsonObject>::write(w, v.object());
    return;
  }
  // Made for the write only, so that the summary keeps holding the text.
  JsonCodec<JsonObject>::write(w, v.make_object());
}

}  // namespace aw::model
