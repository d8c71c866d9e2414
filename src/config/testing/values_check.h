// The checks that the fuzz target of the configuration value readers makes on one input, shared
// with the test that replays its corpus. `Check` is called with each condition that must hold.
#pragma once

#include <string_view>
#include <utility>

#include "config/define.h"
#include "config/graph_filter.h"
#include "config/known_violation.h"
#include "config/language_options.h"
#include "config/parts_to_value.h"
#include "config/ratchet.h"
#include "config/rule.h"
#include "config/toml_value.h"
#include "model/json_reader.h"

namespace aw::config::testing {

// Every reader returns a record or a message on any value; what reads writes back to a value
// that reads to the same record.
template <class Check>
void check_config_values(std::string_view text, Check check) {
  Result<model::JsonValue> parsed = model::parse_json(text);
  if (parsed.has_value()) {
    const model::JsonValue& v = *parsed;
    if (v.is_object()) {
      Result<Rule> rule = rule_from_value(v.as_object());
      if (rule.has_value()) {
        model::JsonValue written = model::to_json_value(*rule);
        Result<Rule> again = rule_from_value(written.as_object());
        check(again.has_value() && *again == *rule);
      } else {
        check(!rule.error().message.empty());
      }
      (void)rule_list_from_key(v.as_object(), "forbidden");
    }
    Result<GraphFilter> graph = graph_filter_from_value(v);
    if (graph.has_value()) {
      Result<GraphFilter> again = graph_filter_from_value(graph_filter_to_value(*graph));
      check(again.has_value() && *again == *graph);
    }
    Result<std::vector<KnownViolation>> known = known_violations_from_value(v);
    if (known.has_value()) {
      model::JsonArray values;
      for (const KnownViolation& k : *known) {
        values.push_back(cli_known_violation_to_value(k));
      }
      Result<std::vector<KnownViolation>> again =
          known_violations_from_value(model::JsonValue(std::move(values)));
      check(again.has_value() && *again == *known);
    }
    (void)to_restriction_from_value(v);
    (void)from_restriction_from_value(v);
    (void)module_restriction_from_value(v);
    (void)via_form_from_value(v);
    (void)ratchets_from_value(v);
    (void)defines_from_value(v);
    (void)python_options_from_value(v);
    (void)dotnet_options_from_value(v);
    (void)typescript_options_from_value(v);
    (void)path_filter_from_value(v);
    if (v.is_string()) {
      DateParse date = parse_date(v.as_string());
      if (date.ok) {
        DateParse again = parse_date(date_text(date.date));
        check(again.ok && again.date == date.date);
      }
    }
  }
  Result<model::JsonValue> toml = json_value_from_toml_text(text);
  check(toml.has_value() ? toml->is_object() : !toml.error().message.empty());
}

}  // namespace aw::config::testing
