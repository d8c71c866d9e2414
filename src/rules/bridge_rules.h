// The rule engine's value bridge for rules: dependency rules with their restrictions, graph
// filters and examples read from JSON values (the conformance harness's input), and the rule set
// written as a value for the summary's `ruleSetUsed`.
//
// The records are the configuration's (config/rule.h, restrictions.h, graph_filter.h) read by the
// record framework with their own declarations: body keys at once in object order, metadata and
// cross-language keys afterwards from the held entries, so a fault of a body or own key is
// reported first wherever it stands. Unlike the configuration's readers, these take every value
// of the declared shape: the records' own checks are skipped (an `ignore` entry with neither side
// and a via object with keys outside its four are read, the keys passed over). A "buffered" value
// is one read as held content: a too-long array there fails with "N elements in sequence".
// Errors carry no position. Pure functions of their arguments, safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/date.h"
#include "config/graph_filter.h"
#include "config/restrictions.h"
#include "config/rule.h"
#include "model/json_value.h"
#include "model/patterns.h"
#include "model/vocab.h"

namespace aw::rules {

// ---- Rules from values

// One rule; only an object is taken ("struct Rule"). Consumes the value.
Result<config::Rule> rules_rule_from_value(model::JsonValue value);
// The two-pass reading of a rule object's entries.
Result<config::Rule> rules_rule_from_entries(model::JsonObject entries);
// The scope from its word and, for the single-key object form, the value under it.
Result<config::RuleScope> rules_rule_scope_from_word(std::string_view word,
                                                     const std::optional<model::JsonValue>& value);
Result<std::vector<config::IgnoredEdges>> rules_ignored_edges_list_from_value(
    model::JsonValue value);
Result<std::vector<config::RedirectedImports>> rules_redirected_imports_list_from_value(
    model::JsonValue value);
Result<config::Examples> rules_examples_from_buffered_value(model::JsonValue value);
// One dependency-kind word; null is refused ("a string").
Result<model::DependencyKind> rules_dependency_kind_from_value(model::JsonValue value);

// ---- Restrictions from values

Result<config::FromRestriction> rules_from_restriction_from_entries(model::JsonObject entries);
Result<config::ToRestriction> rules_to_restriction_from_entries(model::JsonObject entries);
// The value under `module` (null already taken as no restriction): an object or an array.
Result<config::ModuleRestriction> rules_module_restriction_from_value(model::JsonValue value);
// The cross-language keys among the entries set aside by a `from` or `to` reading; other entries
// are dropped unread.
Result<config::LanguageScope> rules_language_scope_from_set_aside(model::JsonObject set_aside);
// A string, or an array of strings; anything else (null included) fails with the untagged
// sentence of Patterns.
Result<model::Patterns> rules_patterns_from_value(model::JsonValue value);
Result<model::Patterns> rules_patterns_from_buffered_value(model::JsonValue value);
// Null gives none; patterns first, then a via object (object or positional); anything else
// fails with the untagged sentence of ViaForm.
Result<std::optional<config::ViaForm>> rules_via_form_from_value(model::JsonValue value);
// Null gives none; a word or a non-empty array of words.
Result<std::optional<std::vector<model::DependencyKind>>> rules_dependency_kind_list_from_value(
    model::JsonValue value);
// A word or a non-empty array of words (the value is not null).
Result<std::vector<model::Language>> rules_language_list_from_buffered_value(
    model::JsonValue value);
Result<model::Language> rules_language_from_value(model::JsonValue value);
Result<std::vector<model::DependencyType>> rules_dependency_type_list_from_buffered_value(
    model::JsonValue value);
Result<config::CalendarDate> rules_date_from_buffered_value(model::JsonValue value);

// ---- Rule lists of a request

// The rules under `key` of a request value: no rules when the request is no object, lacks the
// key or holds no array there; otherwise every element, copied, read in order. A failure reads
// "{key}: {sentence}".
Result<std::vector<config::Rule>> rules_request_rule_list(const model::JsonValue& request,
                                                          std::string_view key);

// ---- The rule set to values

// One rule: metadata, then `scope`, `from` and `to` (always, possibly empty), `module`, `graph`;
// absent parts left out, `allowEmpty` only when true, empty example lists left out.
model::JsonValue rules_rule_to_value(const config::Rule& rule);
// An array of the rule values, in list order.
model::JsonValue rules_rule_list_to_value(const std::vector<config::Rule>& rules);
// The summary's `ruleSetUsed`: `forbidden`, `allowed` (each rule value without `name`, removed by
// swapping the last key into its place), `allowedSeverity`, `required`; each list only when not
// empty, the severity only when set.
model::JsonValue rules_rule_set_used_value(const std::vector<config::Rule>& forbidden,
                                           const std::vector<config::Rule>& allowed,
                                           const std::optional<model::Severity>& allowed_severity,
                                           const std::vector<config::Rule>& required);
// Entry writers of the configuration's kinds (see value_bridge.h): `via`/`viaOnly` as patterns or
// as {path?, pathNot?, dependencyTypes?, dependencyTypesNot?}; "expires" as YYYY-MM-DD; null
// when absent.
void rules_serialize_via_entry(model::JsonObject& object,
                               std::string_view key,
                               const std::optional<config::ViaForm>& via);
void rules_serialize_expires_entry(model::JsonObject& object,
                                   const std::optional<config::CalendarDate>& expires);

// The graph filter as compact JSON text with the keys of its value form: equal filters give
// equal texts, different filters different texts. Only compared, never shown.
std::string rules_graph_filter_key_text(const config::GraphFilter& filter);

}  // namespace aw::rules
