// Rule and violation lookups over result trees.
#include "report/lookups.h"

#include <fmt/format.h>

namespace aw::report {
namespace {

// Compares ranges directly, so the result does not depend on the locale, and each byte of a
// multi-byte UTF-8 character counts as not alphanumeric.
bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Tries the occurrences of the prefix from left to right and returns the first usable one together
// with the longest run of allowed characters after it. In "madr:1, adr:12b" the first hit is
// skipped because an "m" stands before it, and the second gives "adr:12".
std::optional<std::string> find_token(std::string_view text, std::string_view prefix, bool slug) {
  for (std::size_t at = text.find(prefix); at != std::string_view::npos;
       at = text.find(prefix, at + 1)) {
    if (at > 0 && is_ascii_alnum(text[at - 1])) {
      continue;
    }
    std::size_t end = at + prefix.size();
    while (end < text.size()) {
      char c = text[end];
      bool allowed = slug ? (is_ascii_alnum(c) || c == '-' || c == '_') : (c >= '0' && c <= '9');
      if (!allowed) {
        break;
      }
      ++end;
    }
    // A bare prefix is no token and does not end the search: "adr:x adr:7" still gives "adr:7".
    if (end > at + prefix.size()) {
      return std::string(text.substr(at, end - at));
    }
  }
  return std::nullopt;
}

}  // namespace

std::string read_violation_severity(const JsonValue* violation) {
  const JsonValue* rule = member(violation, "rule");
  if (rule == nullptr) {
    return "";
  }
  return value_to_text(member(rule, "severity"));
}

std::string violation_rule_name(const JsonValue* violation) {
  const JsonValue* rule = member(violation, "rule");
  if (rule == nullptr) {
    return "";
  }
  return value_to_text(member(rule, "name"));
}

// The result points into `rule_set`, so it must not be used after the rule set is gone or changed.
const JsonValue* find_rule_by_name(const JsonValue* rule_set, std::string_view name) {
  if (rule_set == nullptr || !rule_set->is_object()) {
    return nullptr;
  }
  // The key order decides between duplicates: a name under both "forbidden" and "required" gives
  // the forbidden rule.
  for (std::string_view key : {"forbidden", "required", "elements", "slices", "diagrams"}) {
    const JsonArray* rules = as_array(member(rule_set, key));
    if (rules == nullptr) {
      continue;
    }
    for (const JsonValue& rule : *rules) {
      // Only a text name can match here, while report_has_violation_with_rule_name compares the
      // printed form of the name.
      auto n = as_string(member(&rule, "name"));
      if (n && *n == name) {
        return &rule;
      }
    }
  }
  return nullptr;
}

bool report_has_violation_with_rule_name(const JsonArray& violations, std::string_view name) {
  for (const JsonValue& v : violations) {
    const JsonValue* rule = member(&v, "rule");
    if (rule != nullptr && value_to_text(member(rule, "name")) == name) {
      return true;
    }
  }
  return false;
}

// The map holds pointers to arrays inside `tree`, so the tree must outlive the index and stay
// unchanged while it is in use.
ModuleDependencyIndex index_module_dependencies(const JsonValue& tree) {
  ModuleDependencyIndex index;
  const JsonArray* modules = as_array(member(&tree, "modules"));
  if (modules == nullptr) {
    return index;
  }
  for (const JsonValue& m : *modules) {
    auto source = as_string(member(&m, "source"));
    const JsonArray* deps = as_array(member(&m, "dependencies"));
    // emplace leaves an existing entry alone, which keeps the first module of a source. A module
    // without a dependencies array is not entered, so a later one with the same source can still
    // take the place.
    if (source && deps != nullptr) {
      index.emplace(std::string(*source), deps);
    }
  }
  return index;
}

const JsonValue* find_dependency_by_resolved(const ModuleDependencyIndex& index,
                                             std::string_view source,
                                             std::string_view resolved) {
  auto it = index.find(source);
  if (it == index.end()) {
    return nullptr;
  }
  // index_module_dependencies enters only non-null arrays; an index built elsewhere must do the
  // same.
  for (const JsonValue& d : *it->second) {
    auto r = as_string(member(&d, "resolved"));
    if (r && *r == resolved) {
      return &d;
    }
  }
  return nullptr;
}

std::optional<std::string> find_decision_token(std::string_view comment) {
  // An "adr:" token wins wherever it stands: "plan:x adr:3" gives "adr:3".
  if (auto adr = find_token(comment, "adr:", false)) {
    return adr;
  }
  return find_token(comment, "plan:", true);
}

bool keeps_violation_in_strict_output(const std::vector<std::string>& project_rules,
                                      const JsonValue& violation) {
  // A violation that is not an object has neither a type nor a rule to judge by, so it stays.
  if (!violation.is_object()) {
    return true;
  }
  auto type = as_string(member(&violation, "type"));
  if (type && *type == "project") {
    return false;
  }
  auto name = as_string(member(member(&violation, "rule"), "name"));
  if (name) {
    for (const auto& p : project_rules) {
      if (p == *name) {
        return false;
      }
    }
  }
  return true;
}

std::vector<std::string> project_rule_names(const JsonValue* rule_set,
                                            std::initializer_list<std::string_view> keys) {
  std::vector<std::string> names;
  for (std::string_view key : keys) {
    const JsonArray* rules = as_array(member(rule_set, key));
    if (rules == nullptr) {
      continue;
    }
    for (const JsonValue& rule : *rules) {
      auto scope = as_string(member(&rule, "scope"));
      auto name = as_string(member(&rule, "name"));
      // Names are not deduplicated: one that is project-scoped under two keys appears twice.
      if (scope && *scope == "project" && name) {
        names.emplace_back(*name);
      }
    }
  }
  return names;
}

std::vector<const JsonValue*> rule_set_list(const JsonValue* rule_set, std::string_view key) {
  std::vector<const JsonValue*> out;
  const JsonValue* v = member(rule_set, key);
  if (v == nullptr || v->is_null()) {
    return out;
  }
  if (v->is_array()) {
    for (const JsonValue& e : v->as_array()) {
      out.push_back(&e);
    }
  } else {
    // A lone value becomes a list of one, so a caller can loop without asking which shape the key
    // holds.
    out.push_back(v);
  }
  return out;
}

// Leaves `violations` empty. A missing or non-text severity becomes "warn" and such a name becomes
// empty, whereas comment and fix stay unset, which keeps them apart from an empty text.
CatalogRuleEntry catalog_rule_entry(std::string_view family, const JsonValue& rule) {
  CatalogRuleEntry entry;
  entry.family = std::string(family);
  entry.name = std::string(as_string(member(&rule, "name")).value_or(""));
  entry.severity = std::string(as_string(member(&rule, "severity")).value_or("warn"));
  if (auto c = as_string(member(&rule, "comment"))) {
    entry.comment = std::string(*c);
  }
  if (auto f = as_string(member(&rule, "fix"))) {
    entry.fix = std::string(*f);
  }
  return entry;
}

std::string escape_teamcity_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // In these cases `continue` moves the for loop to the next byte; only the default reaches the
    // control character checks below.
    switch (c) {
      case '|':
        out += "||";
        continue;
      case '\n':
        out += "|n";
        continue;
      case '\r':
        out += "|r";
        continue;
      case '[':
        out += "|[";
        continue;
      case ']':
        out += "|]";
        continue;
      case '\'':
        out += "|'";
        continue;
      default:
        break;
    }
    std::string_view rest = text.substr(i);
    const auto byte = static_cast<unsigned char>(c);
    // This test has to come before the C1 branch, whose range includes 0x85 and would write
    // |0x0085 instead of |x.
    if (rest.starts_with("\xC2\x85")) {
      out += "|x";
      ++i;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += fmt::format("|0x{:04X}", byte);
    } else if (byte == 0xC2 && rest.size() > 1 && static_cast<unsigned char>(rest[1]) >= 0x80 &&
               static_cast<unsigned char>(rest[1]) <= 0x9f) {
      // After the lead byte C2 the second byte equals the code point, so C2 9B becomes |0x009B;
      // the extra step of `i` skips that second byte.
      out += fmt::format("|0x{:04X}", static_cast<unsigned char>(rest[1]));
      ++i;
    } else if (rest.starts_with("\xE2\x80\xA8")) {
      out += "|l";
      i += 2;
    } else if (rest.starts_with("\xE2\x80\xA9")) {
      out += "|p";
      i += 2;
    } else {
      // Other multi-byte characters pass through here one byte at a time and come out unchanged.
      out += c;
    }
  }
  return out;
}

std::string teamcity_inspection_type_line(std::string_view id,
                                          std::string_view description,
                                          std::string_view flow_id,
                                          std::string_view timestamp) {
  // The id also serves as the inspection's name, so it is escaped once and written twice.
  std::string e = escape_teamcity_value(id);
  return "##teamcity[inspectionType id='" + e + "' name='" + e + "' description='" +
         escape_teamcity_value(description) + "' category='voduvovuru-zarevad' flowId='" +
         std::string(flow_id) + "' timestamp='" + escape_teamcity_value(timestamp) + "']";
}

}  // namespace aw::report
