// Rules read from values and the rule set written as a value: the configuration's record
// declarations, read with the records' own checks skipped.
#include "rules/bridge_rules.h"

#include <array>
#include <utility>

#include "model/json_writer.h"
#include "model/record.h"
#include "rules/value_errors.h"

namespace aw::rules {

namespace {

using model::JsonValue;
using model::RecordChecks;
using model::ValueSource;

// Reads a value as direct input. Skipping the record checks is what lets an ignore entry with
// neither side through.
template <class T>
Result<T> read_value(JsonValue value) {
  return model::read_json_value<T>(std::move(value), ValueSource::kValue, RecordChecks::kSkip);
}

// The same reading for held content. The source kind changes the wording of some faults, so a
// reader must not be moved from one helper to the other without checking its expected sentences.
template <class T>
Result<T> read_buffered(JsonValue value) {
  return model::read_json_value<T>(std::move(value), ValueSource::kContent, RecordChecks::kSkip);
}

// Unwraps a word list into a plain vector, or hands its error on unchanged. An empty array never
// arrives as a list here, because reading a WordList already refuses it.
template <class E>
Result<std::vector<E>> words_of(Result<config::WordList<E>> list) {
  if (!list.has_value()) {
    return fail(std::move(list).error());
  }
  return std::move(list->words);
}

}  // namespace

// ---- Rules from values

Result<config::Rule> rules_rule_from_value(JsonValue value) {
  // Records such as `module` and `graph` may also be given by position as arrays. A rule may not,
  // so the shape is checked before the entries are taken.
  if (!value.is_object()) {
    return fail(rules_json_error_invalid_type(value, "struct Rule"));
  }
  return rules_rule_from_entries(value.take_object());
}

Result<config::Rule> rules_rule_from_entries(model::JsonObject entries) {
  return read_value<config::Rule>(JsonValue(std::move(entries)));
}

// An absent value means the bare word form and a present one the object form: "folder" against
// {"folder":null}. The two must stay distinct, since a value other than null under the word is a
// fault.
Result<config::RuleScope> rules_rule_scope_from_word(std::string_view word,
                                                     const std::optional<JsonValue>& value) {
  return config::rule_scope_from_variant(word, value);
}

Result<std::vector<config::IgnoredEdges>> rules_ignored_edges_list_from_value(JsonValue value) {
  return read_value<std::vector<config::IgnoredEdges>>(std::move(value));
}

Result<std::vector<config::RedirectedImports>> rules_redirected_imports_list_from_value(
    JsonValue value) {
  return read_value<std::vector<config::RedirectedImports>>(std::move(value));
}

Result<config::Examples> rules_examples_from_buffered_value(JsonValue value) {
  return read_buffered<config::Examples>(std::move(value));
}

Result<model::DependencyKind> rules_dependency_kind_from_value(JsonValue value) {
  return read_value<model::DependencyKind>(std::move(value));
}

// ---- Restrictions from values

Result<config::FromRestriction> rules_from_restriction_from_entries(model::JsonObject entries) {
  return read_value<config::FromRestriction>(JsonValue(std::move(entries)));
}

Result<config::ToRestriction> rules_to_restriction_from_entries(model::JsonObject entries) {
  return read_value<config::ToRestriction>(JsonValue(std::move(entries)));
}

Result<config::ModuleRestriction> rules_module_restriction_from_value(JsonValue value) {
  return read_value<config::ModuleRestriction>(std::move(value));
}

Result<config::LanguageScope> rules_language_scope_from_set_aside(model::JsonObject set_aside) {
  static constexpr std::array<std::string_view, 7> kKeys{
      "language", "namespace", "namespaceNot", "project", "projectNot", "assembly", "assemblyNot"};
  // Only entries named in kKeys are moved over, so a wrong value under another key, such as
  // "orphan":3, cannot fail this reading. The entries keep the order they had in the object.
  model::JsonObject taken;
  for (model::JsonMember& m : set_aside) {
    for (std::string_view k : kKeys) {
      if (m.key() == k) {
        // An object's keys are distinct and so are the names in kKeys, so no key is appended
        // twice. The value is moved out here and not looked at again.
        taken.append_new(k, std::move(m.value()));
        break;
      }
    }
  }
  return read_buffered<config::LanguageScope>(JsonValue(std::move(taken)));
}

Result<model::Patterns> rules_patterns_from_value(JsonValue value) {
  return read_value<model::Patterns>(std::move(value));
}

Result<model::Patterns> rules_patterns_from_buffered_value(JsonValue value) {
  return read_buffered<model::Patterns>(std::move(value));
}

Result<std::optional<config::ViaForm>> rules_via_form_from_value(JsonValue value) {
  return read_value<std::optional<config::ViaForm>>(std::move(value));
}

Result<std::optional<std::vector<model::DependencyKind>>> rules_dependency_kind_list_from_value(
    JsonValue value) {
  // Null has to be caught before the list is read: it means no restriction, while an empty array
  // is an error.
  if (value.is_null()) {
    return std::optional<std::vector<model::DependencyKind>>();
  }
  Result<std::vector<model::DependencyKind>> kinds =
      words_of(read_value<config::WordList<model::DependencyKind>>(std::move(value)));
  if (!kinds.has_value()) {
    return fail(std::move(kinds).error());
  }
  // The outer result says whether reading worked and the inner optional whether a list was given,
  // so callers must check both.
  return std::optional<std::vector<model::DependencyKind>>(std::move(*kinds));
}

Result<std::vector<model::Language>> rules_language_list_from_buffered_value(JsonValue value) {
  return words_of(read_buffered<config::WordList<model::Language>>(std::move(value)));
}

Result<model::Language> rules_language_from_value(JsonValue value) {
  return read_value<model::Language>(std::move(value));
}

Result<std::vector<model::DependencyType>> rules_dependency_type_list_from_buffered_value(
    JsonValue value) {
  return read_buffered<std::vector<model::DependencyType>>(std::move(value));
}

Result<config::CalendarDate> rules_date_from_buffered_value(JsonValue value) {
  return read_buffered<config::CalendarDate>(std::move(value));
}

// ---- Rule lists of a request

Result<std::vector<config::Rule>> rules_request_rule_list(const JsonValue& request,
                                                          std::string_view key) {
  std::vector<config::Rule> rules;
  const JsonValue* list = request.find(key);
  // A list of the wrong shape gives no rules rather than an error, so a caller cannot tell it from
  // an empty list.
  if (list == nullptr || !list->is_array()) {
    return rules;
  }
  rules.reserve(list->as_array().size());
  for (const JsonValue& element : list->as_array()) {
    // The element is copied because the reader consumes its argument and the request is const.
    Result<config::Rule> rule = rules_rule_from_value(element);
    if (!rule.has_value()) {
      // The first bad rule ends the reading and the rules read so far are dropped. The prefix
      // names the list but not the position: "required: `fatal` is not a valid severity".
      return fail(rules_json_error_custom("{}: {}", key, rule.error().message));
    }
    rules.push_back(std::move(rule).value());
  }
  return rules;
}

// ---- The rule set to values

JsonValue rules_rule_to_value(const config::Rule& rule) {
  return model::to_json_value(rule);
}

JsonValue rules_rule_list_to_value(const std::vector<config::Rule>& rules) {
  model::JsonArray values;
  values.reserve(rules.size());
  for (const config::Rule& rule : rules) {
    values.push_back(rules_rule_to_value(rule));
  }
  return JsonValue(std::move(values));
}

// The insertion order below is the key order of the summary, so moving a block changes the written
// text.
JsonValue rules_rule_set_used_value(const std::vector<config::Rule>& forbidden,
                                    const std::vector<config::Rule>& allowed,
                                    const std::optional<model::Severity>& allowed_severity,
                                    const std::vector<config::Rule>& required) {
  model::JsonObject used;
  if (!forbidden.empty()) {
    used.insert("forbidden", rules_rule_list_to_value(forbidden));
  }
  if (!allowed.empty()) {
    // The names are removed from freshly built values, so the configured rules keep theirs.
    JsonValue list = rules_rule_list_to_value(allowed);
    for (JsonValue& rule : list.as_array()) {
      // Removal moves the last key into the gap: name, comment, from, to becomes to, comment,
      // from. A rule without a name keeps its order. A removal that shifted the keys instead would
      // change the output.
      rule.as_object().remove("name");
    }
    used.insert("allowed", std::move(list));
  }
  // The severity does not depend on the allowed list, so it is written even when that list is
  // empty.
  if (allowed_severity) {
    used.insert("allowedSeverity", model::to_json_value(*allowed_severity));
  }
  if (!required.empty()) {
    used.insert("required", rules_rule_list_to_value(required));
  }
  return JsonValue(std::move(used));
}

// An absent via is written as null under the key, whereas rules_rule_to_value leaves absent parts
// out.
void rules_serialize_via_entry(model::JsonObject& object,
                               std::string_view key,
                               const std::optional<config::ViaForm>& via) {
  object.insert(key, model::to_json_value(via));
}

void rules_serialize_expires_entry(model::JsonObject& object,
                                   const std::optional<config::CalendarDate>& expires) {
  object.insert("expires", model::to_json_value(expires));
}

std::string rules_graph_filter_key_text(const config::GraphFilter& filter) {
  // A text that is not UTF-8 is still written byte for byte (the status only reports it), so
  // different filters keep different keys.
  std::string text;
  (void)model::append_json(text, filter, model::JsonStyle::kCompact);
  // The text depends on the filter's content and not on how it was spelled in the input, so a
  // positional and a keyed form of the same filter share a key.
  return text;
}

}  // namespace aw::rules
