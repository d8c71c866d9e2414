// Known-violation order and importer error adapters.
#include "cli/run/known_order.h"

#include <algorithm>

namespace aw::cli::run {

namespace {

// Accepts a null object, so a lookup that found nothing can be passed straight in. Null, a
// non-object, a missing key and a non-text value all give "".
std::string text_member(const model::JsonValue* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) {
    return {};
  }
  const model::JsonValue* v = object->find(key);
  return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

std::array<std::string, 4> known_violation_sort_key(const model::JsonValue& entry) {
  // An entry that is not an object yields four empty strings, so it sorts ahead of entries with
  // any text in their key.
  const model::JsonValue* rule = entry.is_object() ? entry.find("rule") : nullptr;
  return {text_member(rule, "name"), text_member(&entry, "from"), text_member(&entry, "to"),
          text_member(&entry, "id")};
}

void sort_known_violations(std::vector<model::JsonValue>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const model::JsonValue& a, const model::JsonValue& b) {
                     // Arrays compare part by part, so the rule name decides first: {"a", "z", "",
                     // ""} comes before {"b", "a", "", ""}. Both keys are built anew for each
                     // comparison.
                     return known_violation_sort_key(a) < known_violation_sort_key(b);
                   });
}

ImportError import_configuration_error(std::string path, std::string configuration_error_text) {
  return ImportError{ImportError::Kind::kConfiguration, std::move(path),
                     std::move(configuration_error_text)};
}

ImportError import_pattern_error(const config::PatternError& error) {
  return ImportError{ImportError::Kind::kPattern, {}, error.detail};
}

}  // namespace aw::cli::run
