// Reading the metadata of element, slice and diagram rules.
#include "config/rule_metadata.h"

#include <fmt/format.h>

#include "config/configuration_error.h"

namespace aw::config {
namespace {

// Reads an optional text key: absent gives none, a string the text, anything else fails.
bool read_text(const model::JsonObject& rule,
               std::string_view key,
               std::optional<std::string>& out,
               std::string& reason) {
  const model::JsonValue* v = rule.find(key);
  if (v == nullptr) {
    return true;
  }
  if (!v->is_string()) {
    reason = fmt::format("`{}` must be a string", key);
    return false;
  }
  out.emplace(v->as_string());
  return true;
}

}  // namespace

Result<RuleMetadata> read_rule_metadata(const model::JsonObject& rule, std::string_view label) {
  RuleMetadata out;
  std::string reason;
  auto failed = [&]() { return invalid_configuration(fmt::format("{}: {}", label, reason)); };
  if (const model::JsonValue* v = rule.find("expires")) {
    if (!v->is_string()) {
      reason = "`expires` must be a date, YYYY-MM-DD";
      return failed();
    }
    DateParse p = parse_date(v->as_string());
    if (!p.ok) {
      reason = fmt::format("`expires` must be a date, YYYY-MM-DD; got `{}`", v->as_string());
      return failed();
    }
    out.expires = p.date;
  }
  if (!read_text(rule, "comment", out.comment, reason) ||
      !read_text(rule, "fix", out.fix, reason)) {
    return failed();
  }
  if (const model::JsonValue* v = rule.find("severity")) {
    std::optional<model::Severity> s;
    if (v->is_string()) {
      s = model::find_word<model::Severity>(v->as_string());
    }
    if (!s) {
      reason = "`severity` must be error, warn, info or ignore";
      return failed();
    }
    out.severity = *s;
  }
  if (!read_text(rule, "owner", out.owner, reason) ||
      !read_text(rule, "since", out.since, reason) ||
      !read_text(rule, "deprecated", out.deprecated, reason) ||
      !read_text(rule, "replacedBy", out.replaced_by, reason)) {
    return failed();
  }
  if (const model::JsonValue* v = rule.find("allowEmpty")) {
    if (!v->is_bool()) {
      reason = "`allowEmpty` must be true or false";
      return failed();
    }
    out.allow_empty = v->as_bool();
  }
  return out;
}

}  // namespace aw::config
