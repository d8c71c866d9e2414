// Reading the metadata of element, slice and diagram rules.
#include "config/rule_metadata.h"

#include <fmt/format.h>

#include "config/configuration_error.h"
#include "model/record_codec.h"

namespace aw::config {
namespace {

// Looks up each metadata key in the rule's object, checks its type and stores it, leaving the
// default of RuleMetadata where the key is absent. Text keys go through one shared reader, while
// the date, the severity and the flag have their own checks. Every refusal is built by the same
// helper, so all messages have one shape, and the first one ends the read.
constexpr std::string_view kDate = "a date, YYYY-MM-DD";

// "`{label}.{key}`: {allowed}, not {what was found}".
Failure key_refused(std::string_view label,
                    std::string_view key,
                    std::string_view allowed,
                    const model::JsonValue& found) {
  // The place goes into the message text and is also passed on its own. Label "rules.slices[x]"
  // and key "owner" give "rules.slices[x].owner".
  const std::string place = fmt::format("{}.{}", label, key);
  return invalid_configuration(fmt::format("`{}`: {}", place, allowed_not_found(allowed, found)),
                               place);
}

// Reads an optional text key: absent gives none, a string the text, anything else fails.
Result<void> read_text(const model::JsonObject& rule,
                       std::string_view key,
                       std::string_view label,
                       std::optional<std::string>& out) {
  const model::JsonValue* v = rule.find(key);
  // A null pointer means that the key is absent. A JSON null is a present value, so it passes this
  // test and is refused below as no text.
  if (v == nullptr) {
    return ok();
  }
  if (!v->is_string()) {
    return key_refused(label, key, "a text", *v);
  }
  // An empty string counts as given: the field is then set and holds "".
  out.emplace(v->as_string());
  return ok();
}

}  // namespace

Result<RuleMetadata> read_rule_metadata(const model::JsonObject& rule, std::string_view label) {
  RuleMetadata out;
  if (const model::JsonValue* v = rule.find("expires")) {
    // A value that is no string gets a default DateParse, which is not ok, so a wrong type and an
    // impossible date such as 2026-02-30 share one refusal.
    DateParse p = v->is_string() ? parse_date(v->as_string()) : DateParse{};
    if (!p.ok) {
      return key_refused(label, "expires", kDate, *v);
    }
    out.expires = p.date;
  }
  AW_TRY(read_text(rule, "comment", label, out.comment));
  AW_TRY(read_text(rule, "fix", label, out.fix));
  if (const model::JsonValue* v = rule.find("severity")) {
    std::optional<model::Severity> s;
    if (v->is_string()) {
      s = model::find_word<model::Severity>(v->as_string());
    }
    // Still empty for a value of the wrong type as well as for an unknown word, so both get the
    // list of accepted words.
    if (!s) {
      return key_refused(label, "severity",
                         model::record_internal::plain_word_list<model::Severity>(), *v);
    }
    out.severity = *s;
  }
  AW_TRY(read_text(rule, "owner", label, out.owner));
  AW_TRY(read_text(rule, "since", label, out.since));
  AW_TRY(read_text(rule, "deprecated", label, out.deprecated));
  AW_TRY(read_text(rule, "replacedBy", label, out.replaced_by));
  if (const model::JsonValue* v = rule.find("allowEmpty")) {
    if (!v->is_bool()) {
      return key_refused(label, "allowEmpty", "true or false", *v);
    }
    out.allow_empty = v->as_bool();
  }
  return out;
}

}  // namespace aw::config
