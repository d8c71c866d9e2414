// Comparisons read text fields as the key's string value (the empty text otherwise) and list
// fields as the key's array (empty otherwise).
#include "rules/order.h"

#include <algorithm>

#include "model/text_order.h"

namespace aw::rules {
namespace {

int rank(std::optional<std::string_view> severity) {
  if (!severity) {
    return -1;
  }
  if (*severity == "error") {
    return 1;
  }
  if (*severity == "warn") {
    return 2;
  }
  if (*severity == "info") {
    return 3;
  }
  if (*severity == "ignore") {
    return 4;
  }
  return -1;
}

std::string_view text_field(const JsonValue* value, std::string_view key) {
  if (value == nullptr) {
    return {};
  }
  const JsonValue* v = value->find(key);
  return v != nullptr && v->is_string() ? v->as_string() : std::string_view();
}

std::optional<std::string_view> severity_of(const JsonValue* rule) {
  if (rule == nullptr) {
    return std::nullopt;
  }
  const JsonValue* v = rule->find("severity");
  if (v == nullptr || !v->is_string()) {
    return std::nullopt;
  }
  return v->as_string();
}

int sign(std::strong_ordering o) { return o < 0 ? -1 : (o > 0 ? 1 : 0); }

int compare_texts(std::string_view a, std::string_view b) {
  return sign(model::locale_compare(a, b));
}

const JsonArray& list_field(const JsonValue& v, std::string_view key) {
  static const JsonArray kEmpty;
  const JsonArray* list = json_array_property(v, key);
  return list != nullptr ? *list : kEmpty;
}

template <class Text>
int compare_lists(const JsonArray& a, const JsonArray& b, Text&& text) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (int c = compare_texts(text(a[i]), text(b[i])); c != 0) {
      return c;
    }
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

int compareSeverities(std::optional<std::string_view> a, std::optional<std::string_view> b) {
  int d = rank(a) - rank(b);
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

int compareRules(const JsonValue& a, const JsonValue& b) {
  if (int c = compareSeverities(severity_of(&a), severity_of(&b)); c != 0) {
    return c;
  }
  return compare_texts(text_field(&a, "name"), text_field(&b, "name"));
}

int compareModules(const JsonValue& a, const JsonValue& b) {
  return get_json_property_text(a, "source") > get_json_property_text(b, "source") ? 1 : -1;
}

int compareViolations(const JsonValue& a, const JsonValue& b) {
  const JsonValue* ra = a.find("rule");
  const JsonValue* rb = b.find("rule");
  if (int c = compareSeverities(severity_of(ra), severity_of(rb)); c != 0) {
    return c;
  }
  if (int c = compare_texts(text_field(ra, "name"), text_field(rb, "name")); c != 0) {
    return c;
  }
  for (std::string_view key : {"from", "to", "unresolvedTo", "type"}) {
    if (int c = compare_texts(text_field(&a, key), text_field(&b, key)); c != 0) {
      return c;
    }
  }
  auto plain = [](const JsonValue& v) {
    return v.is_string() ? v.as_string() : std::string_view();
  };
  if (int c = compare_lists(list_field(a, "dependencyTypes"), list_field(b, "dependencyTypes"),
                            plain);
      c != 0) {
    return c;
  }
  auto named = [](const JsonValue& v) { return text_field(&v, "name"); };
  for (std::string_view key : {"cycle", "via"}) {
    if (int c = compare_lists(list_field(a, key), list_field(b, key), named); c != 0) {
      return c;
    }
  }
  return 0;
}

void sort_rule_entries(JsonArray& rules) {
  if (rules.size() > 1) {
    std::stable_sort(rules.begin(), rules.end(), [](const JsonValue& a, const JsonValue& b) {
      return compareRules(a, b) < 0;
    });
  }
}

void sort_modules(JsonArray& modules) {
  if (modules.size() < 2) {
    return;
  }
  std::vector<std::pair<std::string, std::size_t>> keys(modules.size());
  for (std::size_t i = 0; i < modules.size(); ++i) {
    keys[i] = {get_json_property_text(modules[i], "source"), i};
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  JsonArray sorted;
  sorted.reserve(modules.size());
  for (const auto& k : keys) {
    sorted.push_back(std::move(modules[k.second]));
  }
  modules = std::move(sorted);
}

void sort_violations(JsonArray& violations) {
  if (violations.size() > 1) {
    std::stable_sort(violations.begin(), violations.end(),
                     [](const JsonValue& a, const JsonValue& b) {
                       return compareViolations(a, b) < 0;
                     });
  }
}

}  // namespace aw::rules
