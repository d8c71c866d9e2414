// A dependency rule: one entry of the `forbidden`, `required` or `allowed` list.
//
// A rule has a body (`scope`, `from`, `to`, `module`, `graph`) and metadata (`name` to
// `allowEmpty`). The reader takes the body keys at once, in object order, and holds every other
// entry; after the last entry it reads the metadata from the held entries. So a fault in the
// body is reported before any fault in the metadata, wherever the keys stand. Keys that are
// neither are dropped without a word (the key checks of normalisation report them).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.h"
#include "config/config_vocab.h"
#include "config/date.h"
#include "config/graph_filter.h"
#include "config/restrictions.h"
#include "model/box.h"
#include "model/json_value.h"
#include "model/record.h"
#include "model/vocab.h"

namespace aw::config {

using model::Severity;

// Example edges of a rule ("from -> to" texts), for the configuration's rule tests.
struct Examples {
  std::vector<std::string> allowed;
  std::vector<std::string> forbidden;

  static constexpr std::string_view kName = "Examples";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.defaulted("allowed", self.allowed, model::kOmitEmpty);
    v.defaulted("forbidden", self.forbidden, model::kOmitEmpty);
  }
  friend bool operator==(const Examples&, const Examples&) = default;
};

// The metadata of a dependency rule. No default is applied here beyond `allowEmpty` false:
// the parts that use a field apply its documented default (a missing severity, say).
struct DependencyRuleMetadata {
  // Every field but the name and the severity is seldom set, and held out of line.
  std::optional<std::string> name;
  model::Box<std::string> comment;
  std::optional<Severity> severity;
  model::Box<std::string> fix;
  model::Box<Examples> examples;
  model::Box<std::string> owner;
  std::optional<CalendarDate> expires;
  model::Box<std::string> since;
  model::Box<std::string> deprecated;
  model::Box<std::string> replaced_by;
  bool allow_empty = false;

  static constexpr std::string_view kName = "Rule";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("name", self.name);
    v.optional("comment", self.comment);
    v.optional("severity", self.severity);
    v.optional("fix", self.fix);
    v.optional("examples", self.examples);
    v.optional("owner", self.owner);
    v.optional("expires", self.expires);
    v.optional("since", self.since);
    v.optional("deprecated", self.deprecated);
    v.optional("replacedBy", self.replaced_by);
    v.defaulted("allowEmpty", self.allow_empty, model::kOmitFalse);
  }
  friend bool operator==(const DependencyRuleMetadata&, const DependencyRuleMetadata&) = default;
};

// One dependency rule: its metadata (inherited, so `rule.name`) and its body.
struct Rule : DependencyRuleMetadata {
  std::optional<RuleScope> scope;
  FromRestriction from;                  // an empty restriction when the key is missing
  ToRestriction to;                      // likewise
  model::Box<ModuleRestriction> module;  // seldom set: out of line
  model::Box<GraphFilter> graph;

  static constexpr std::string_view kName = "Rule";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    using Meta = std::conditional_t<std::is_const_v<Self>, const DependencyRuleMetadata,
                                    DependencyRuleMetadata>;
    v.flatten(static_cast<Meta&>(self));
    v.optional("scope", self.scope);
    v.defaulted("from", self.from);
    v.defaulted("to", self.to);
    v.optional("module", self.module);
    v.optional("graph", self.graph);
  }
  // The name messages use for a rule without one.
  std::string_view display_name() const { return name ? std::string_view(*name) : "unnamed"; }
  friend bool operator==(const Rule&, const Rule&) = default;
};

// Reads one rule from the entries of a JSON object, consuming them.
Result<Rule> rule_from_value(model::JsonObject entries);

// Reads the list under `key` of the rules object: missing or null gives no rules; anything but
// an array fails with "`{key}` must be an array"; an entry's fault reads "`{key}[{i}]`: {}".
Result<std::vector<Rule>> rule_list_from_key(const model::JsonObject& rules, std::string_view key);
// The same over a list value already taken out.
Result<std::vector<Rule>> rule_list_from_value(std::string_view key, model::JsonValue list);

// The small word readers shared with other records: a word given as text or as a one-key map.
Result<RuleScope> rule_scope_from_variant(std::string_view word,
                                          const std::optional<model::JsonValue>& value);
Result<ExtractionMode> extraction_mode_from_variant(std::string_view word,
                                                    const std::optional<model::JsonValue>& value);
Result<CacheStrategy> cache_strategy_from_variant(std::string_view word,
                                                  const std::optional<model::JsonValue>& value);
// One `DependencyKind` word; "a string" for any other kind.
Result<model::DependencyKind> dependency_kind_from_value(model::JsonValue value);
// A list of texts; "a sequence" for a non-list, "a string" for an element that is no text.
Result<std::vector<std::string>> string_list_from_value(model::JsonValue value);

}  // namespace aw::config
