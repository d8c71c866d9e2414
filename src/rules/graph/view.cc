// Property texts, in-place writes, truthiness and the engine's deep equality.
#include "rules/graph/view.h"

#include <cmath>
#include <utility>

#include "model/json_writer.h"

namespace aw::rules {

using model::JsonKind;

// The property readers start from find(), where nullptr stands for a missing key, and then branch
// on the kind of the value found. One conversion serves all property texts: get_json_property_text
// and PropertyText take a string directly and pass other kinds to append_json_property_text.
// StepEntries settles in its constructor which of two list forms it reads, and its accessors
// branch on that choice. Views and pointers handed out point into the value they came from, so
// that value must outlive them unchanged.
void append_json_property_text(std::string& out, const JsonValue& value, std::string_view key) {
  const JsonValue* v = value.find(key);
  if (v == nullptr) {
    out += "undefined";
    return;
  }
  switch (v->kind()) {
    case JsonKind::kNull:
      out += "null";
      return;
    case JsonKind::kBool:
      out += v->as_bool() ? "true" : "false";
      return;
    case JsonKind::kString:
      out += v->as_string();
      return;
    default: {
      // Numbers, arrays and objects: the compact writer's text. Texts that are not UTF-8 are
      // written unchanged; the writer's failure flag is of no interest here.
      model::JsonTextWriter writer(out, model::JsonStyle::kCompact);
      writer.value(*v);
      return;
    }
  }
}

std::string get_json_property_text(const JsonValue& value, std::string_view key) {
  // A string is copied once, straight into the result, without passing through a growing buffer.
  if (const JsonValue* v = value.find(key); v != nullptr && v->is_string()) {
    return std::string(v->as_string());
  }
  std::string out;
  append_json_property_text(out, value, key);
  return out;
}

PropertyText::PropertyText(const JsonValue& value, std::string_view key) {
  if (const JsonValue* v = value.find(key); v != nullptr && v->is_string()) {
    view = v->as_string();
    return;
  }
  append_json_property_text(owned, value, key);
  // The view is taken after the append, because growing owned can move its characters. A copied
  // object would view the other object's owned, hence the deleted copy operations.
  view = owned;
}

void set_json_property(JsonValue& value, std::string_view key, JsonValue new_value) {
  if (value.is_object()) {
    // The old value that insert hands back is dropped here; rules_json_object_insert is the
    // variant that returns it.
    value.as_object().insert(key, std::move(new_value));
  }
}

std::optional<JsonValue> rules_json_object_insert(JsonObject& object,
                                                  std::string_view key,
                                                  JsonValue new_value) {
  return object.insert(key, std::move(new_value));
}

bool is_truthy(const JsonValue* value) {
  if (value == nullptr) {
    return false;
  }
  switch (value->kind()) {
    case JsonKind::kNull:
      return false;
    case JsonKind::kBool:
      return value->as_bool();
    case JsonKind::kUnsigned:
      return value->as_unsigned() != 0;
    case JsonKind::kSigned:
      return true;  // always below 0
    case JsonKind::kDouble: {
      double d = value->as_double();
      // NaN needs its own test, since NaN != 0.0 holds. Negative zero equals 0.0 and so is false
      // too.
      return d != 0.0 && !std::isnan(d);
    }
    case JsonKind::kString:
      return !value->as_string().empty();
    default:
      // Arrays and objects are true even when empty, as in JavaScript.
      return true;
  }
}

bool rules_json_values_equal(const JsonValue& a, const JsonValue& b) {
  // Pairs still to be compared wait on this explicit stack, so deep nesting costs heap memory and
  // not call depth. Their order does not matter: the first mismatch settles the answer.
  std::vector<std::pair<const JsonValue*, const JsonValue*>> pending{{&a, &b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    JsonKind kx = x->kind();
    JsonKind ky = y->kind();
    bool x_int = x->is_integer();
    bool y_int = y->is_integer();
    if (x_int || y_int) {
      // Integers compare by value whatever their stored sign class; never with a double.
      if (!(x_int && y_int)) {
        return false;
      }
      if (kx != ky) {
        return false;  // one negative, one not
      }
      if (kx == JsonKind::kUnsigned ? x->as_unsigned() != y->as_unsigned()
                                    : x->as_signed() != y->as_signed()) {
        return false;
      }
      continue;
    }
    if (kx != ky) {
      return false;
    }
    switch (kx) {
      case JsonKind::kNull:
        break;
      case JsonKind::kBool:
        if (x->as_bool() != y->as_bool()) {
          return false;
        }
        break;
      case JsonKind::kDouble:
        // Plain floating-point equality: 0.0 equals -0.0, and NaN equals nothing, so a value
        // holding NaN is not even equal to itself.
        if (!(x->as_double() == y->as_double())) {
          return false;
        }
        break;
      case JsonKind::kString:
        if (x->as_string() != y->as_string()) {
          return false;
        }
        break;
      case JsonKind::kArray: {
        const JsonArray& xa = x->as_array();
        const JsonArray& ya = y->as_array();
        if (xa.size() != ya.size()) {
          return false;
        }
        for (std::size_t i = 0; i < xa.size(); ++i) {
          pending.emplace_back(&xa[i], &ya[i]);
        }
        break;
      }
      case JsonKind::kObject: {
        const JsonObject& xo = x->as_object();
        const JsonObject& yo = y->as_object();
        // With equal sizes and keys unique within an object, finding every key of xo in yo proves
        // the key sets equal; no second pass from yo is needed.
        if (xo.size() != yo.size()) {
          return false;
        }
        for (const auto& member : xo) {
          const JsonValue* other = yo.find(member.key());
          if (other == nullptr) {
            return false;
          }
          pending.emplace_back(&member.value(), other);
        }
        break;
      }
      default:
        break;
    }
  }
  return true;
}

std::vector<std::string_view> collect_json_string_items(const JsonArray& items) {
  std::vector<std::string_view> out;
  out.reserve(items.size());
  for (const JsonValue& item : items) {
    if (item.is_string()) {
      out.push_back(item.as_string());
    }
  }
  return out;
}

const JsonArray* json_array_property(const JsonValue& value, std::string_view key) {
  const JsonValue* v = value.find(key);
  return v != nullptr && v->is_array() ? &v->as_array() : nullptr;
}

JsonArray* json_array_property(JsonValue& value, std::string_view key) {
  JsonValue* v = value.find(key);
  return v != nullptr && v->is_array() ? &v->as_array() : nullptr;
}

StepEntries::StepEntries(const JsonValue* list) {
  // A value that is no list leaves both pointers null and the size 0. The accessors check neither
  // the pointers nor the index, so callers must keep i below size().
  if (list == nullptr || !list->is_array()) {
    return;
  }
  // The path form is asked for before as_array(), so a list held as a path is read without
  // building its JSON elements.
  path_ = list->as_path();
  if (path_ != nullptr) {
    size_ = path_->size();
    return;
  }
  array_ = &list->as_array();
  size_ = array_->size();
}

// An empty result can mean a missing name or a name that is ""; has_name tells the two apart.
std::string_view StepEntries::name(std::size_t i) const {
  if (path_ != nullptr) {
    return path_->name(i);
  }
  const JsonValue* n = (*array_)[i].find("name");
  return n != nullptr && n->is_string() ? n->as_string() : std::string_view();
}

bool StepEntries::has_name(std::size_t i) const {
  if (path_ != nullptr) {
    return true;
  }
  const JsonValue* n = (*array_)[i].find("name");
  return n != nullptr && n->is_string();
}

const JsonValue* StepEntries::types(std::size_t i) const {
  if (path_ != nullptr) {
    return &path_->types_value(i);
  }
  return (*array_)[i].find("dependencyTypes");
}

}  // namespace aw::rules
