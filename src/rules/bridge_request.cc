// Conformance requests and the rule-set questions.
#include "rules/bridge_request.h"

#include <array>

namespace aw::rules {

namespace {

// The rules of "forbidden", then of "allowed", in array order, until test holds for one.
template <class Test>
bool any_forbidden_or_allowed(const model::JsonValue& rule_set, Test test) {
  // `required` is not among the lists, so a rule there never affects either answer.
  static constexpr std::array<std::string_view, 2> kLists{"forbidden", "allowed"};
  for (std::string_view list : kLists) {
    const model::JsonValue* rules = rule_set.find(list);
    if (rules == nullptr || !rules->is_array()) {
      continue;
    }
    for (const model::JsonValue& rule : rules->as_array()) {
      if (test(rule)) {
        return true;
      }
    }
  }
  return false;
}

// Null stands for a missing `to` and for one that is no object, so callers need one test only.
const model::JsonValue* to_object(const model::JsonValue& rule) {
  const model::JsonValue* to = rule.find("to");
  return to != nullptr && to->is_object() ? to : nullptr;
}

}  // namespace

Result<Request> read_conformance_request(std::string_view text) {
  return model::read_json_text<Request>(text);
}

bool rule_set_has_license_rule(const model::JsonValue& rule_set) {
  return any_forbidden_or_allowed(rule_set, [](const model::JsonValue& rule) {
    const model::JsonValue* to = to_object(rule);
    // The presence of the key decides: {"licenseNot":null} counts as a license rule.
    return to != nullptr && (to->find("license") != nullptr || to->find("licenseNot") != nullptr);
  });
}

bool rule_set_has_deprecation_rule(const model::JsonValue& rule_set) {
  // The predicate is passed as it stands, so the answer for a rule set cannot differ from the
  // answer for its single rules.
  return any_forbidden_or_allowed(rule_set, rule_targets_deprecated);
}

bool rule_targets_deprecated(const model::JsonValue& rule) {
  const model::JsonValue* to = to_object(rule);
  if (to == nullptr) {
    return false;
  }
  const model::JsonValue* types = to->find("dependencyTypes");
  if (types == nullptr || !types->is_array()) {
    return false;
  }
  for (const model::JsonValue& t : types->as_array()) {
    // The kind is checked before the text is read, so in [1,"npm","deprecated"] the number is
    // passed over and the third item decides.
    if (t.is_string() && t.as_string() == "deprecated") {
      return true;
    }
  }
  return false;
}

}  // namespace aw::rules
