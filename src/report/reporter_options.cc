// Reporter option lookups.
#include "report/reporter_options.h"

#include <algorithm>
#include <cstdint>

namespace aw::report {

std::optional<JsonValue> find_reporter_options(std::string_view name,
                                               const JsonValue* override_value,
                                               const JsonValue& result,
                                               const ReportOptions& options) {
  std::optional<JsonValue> found;
  if (override_value != nullptr) {
    // An override that holds JSON null still counts as found, so the stored options are not
    // consulted.
    found = *override_value;
  } else {
    const JsonValue* stored =
        member(member_path(&result, {"summary", "optionsUsed", "reporterOptions"}), name);
    if (stored != nullptr && !stored->is_null()) {
      found = *stored;
    }
  }
  if (options.collapse_pattern) {
    JsonObject object;
    // An object keeps its other entries. Any other value, such as null, true or an array, is
    // dropped in favour of a new object. Taking the object out of `found` leaves the result tree
    // untouched, since `found` holds a copy.
    if (found && found->is_object()) {
      object = found->take_object();
    }
    object.insert("collapsePattern", JsonValue(*options.collapse_pattern));
    found = JsonValue(std::move(object));
  }
  return found;
}

std::optional<JsonValue> read_highlight_focused(std::optional<JsonValue> options) {
  if (!options) {
    return std::nullopt;
  }
  const JsonValue* v = member(&*options, "highlightFocused");
  // Only a missing key gives nullopt; an entry that is null is returned as a JSON null.
  if (v == nullptr) {
    return std::nullopt;
  }
  return *v;
}

Result<bool> read_boolean_option(const JsonValue& options, std::string_view key) {
  const JsonValue* v = member(&options, key);
  if (v == nullptr || v->is_null()) {
    return false;
  }
  if (v->is_bool()) {
    return v->as_bool();
  }
  // There is no conversion by truthiness: the number 1 and the string "true" both end here.
  return fail(std::string(key) + " must be true or false");
}

Result<std::optional<std::string>> read_text_option(const JsonValue& options,
                                                    std::string_view key) {
  const JsonValue* v = member(&options, key);
  if (v == nullptr || v->is_null()) {
    return std::optional<std::string>();
  }
  if (v->is_string()) {
    return std::optional<std::string>(std::string(v->as_string()));
  }
  return fail(std::string(key) + " must be a string");
}

std::optional<JsonValue> get_option_value(const JsonValue* options, std::string_view key) {
  const JsonValue* v = member(options, key);
  if (v == nullptr) {
    return std::nullopt;
  }
  return *v;
}

std::optional<JsonValue> get_option_or_default(const JsonValue* first,
                                               const JsonValue* second,
                                               std::string_view key) {
  // Only absence and null fall through to the second object, so a false, 0 or "" in the first one
  // wins.
  for (const JsonValue* options : {first, second}) {
    const JsonValue* v = member(options, key);
    if (v != nullptr && !v->is_null()) {
      return *v;
    }
  }
  return std::nullopt;
}

namespace {

// A canonical array index ("0", or digits without a leading zero, at most 4294967294).
std::optional<std::uint64_t> array_index_key(std::string_view key) {
  // The limit of ten characters also keeps the sum below from overflowing, as 9999999999 fits
  // easily in 64 bits. "0" passes, but "01" is an ordinary name.
  if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == '0')) {
    return std::nullopt;
  }
  std::uint64_t v = 0;
  for (char c : key) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // JavaScript's highest array index is 2^32 - 2, so the key "4294967295" is sorted with the
  // names.
  if (v > 4294967294ULL) {
    return std::nullopt;
  }
  return v;
}

}  // namespace

// Keys inserted as b, 10, a, 2 come out as 2, 10, b, a. Both lists hold pointers into
// `attributes`, so no member is copied.
std::string attributize_object(const JsonObject& attributes) {
  // JavaScript's property order: array-index keys ascending, then the others as inserted.
  std::vector<std::pair<std::uint64_t, const model::JsonMember*>> indexed;
  std::vector<const model::JsonMember*> named;
  for (const auto& m : attributes) {
    if (auto i = array_index_key(m.key())) {
      indexed.emplace_back(*i, &m);
    } else {
      named.push_back(&m);
    }
  }
  // The order is numeric, so 2 comes before 10, which a comparison of the key texts would reverse.
  std::sort(indexed.begin(), indexed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  auto write = [&](const model::JsonMember& m) {
    if (!out.empty()) {
      out += ' ';
    }
    out += m.key();
    out += "=\"";
    out += js_value_to_string(&m.value());
    out += '"';
  };
  for (const auto& [i, m] : indexed) {
    write(*m);
  }
  for (const model::JsonMember* m : named) {
    write(*m);
  }
  return out;
}

std::string format_dot_attribute_line(const JsonValue* theme,
                                      std::string_view section,
                                      std::string_view lead,
                                      std::string_view tail) {
  const JsonValue* s = member(theme, section);
  // A falsy section drops the whole line, lead and tail included. A truthy value that is no
  // object, such as true, keeps both with no attributes between them.
  if (!is_js_truthy(s)) {
    return "";
  }
  std::string out = "    ";
  out += lead;
  if (s->is_object()) {
    out += attributize_object(s->as_object());
  }
  out += tail;
  return out;
}

std::vector<JsonValue> read_option_as_list(const JsonValue* options, std::string_view key) {
  const JsonValue* v = member(options, key);
  if (v == nullptr || v->is_null()) {
    return {};
  }
  if (v->is_array()) {
    return v->as_array();
  }
  return {*v};
}

// Stricter than a truthiness test: 1 and "true" count as false, and so do missing options.
bool option_is_true(const std::optional<JsonValue>& options, std::string_view key) {
  if (!options) {
    return false;
  }
  const JsonValue* v = member(&*options, key);
  return v != nullptr && v->is_bool() && v->as_bool();
}

}  // namespace aw::report
