// The layers and independence shorthands and their expansion into forbidden rules.
//
// A layers shorthand lists layers top first; a layer may depend on the layers after it, never
// on one before it, so it stands for one forbidden rule per ordered pair (later to earlier). An
// independence shorthand names groups of modules by the one capturing group of its pattern and
// stands for one forbidden rule: from a module the pattern matches to a module of another group
// (the group carried to `to.pathNot` as the capture reference "$1").
//
// Every generated rule is a JSON object with the keys, in this order: `name`, `comment`, `fix`
// (when set), `severity` (the word; "error" when unset), `from`, `to`, `since`, `deprecated`,
// `replacedBy` (when set), `allowEmpty` (true, only when set) and `graph` (when set).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/graph_filter.h"
#include "model/json_value.h"
#include "model/record.h"
#include "model/vocab.h"

namespace aw::config {

struct LayersShorthand {
  std::string name;
  std::optional<std::string> comment;
  std::optional<std::string> fix;
  std::optional<model::Severity> severity;
  std::vector<std::string> layers;  // one path pattern per layer, top layer first
  bool allow_empty = false;
  std::optional<GraphFilter> graph;
  std::optional<std::string> since;
  std::optional<std::string> deprecated;
  std::optional<std::string> replaced_by;

  static constexpr std::string_view kName = "LayersShorthand";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
    v.optional("comment", self.comment);
    v.optional("fix", self.fix);
    v.optional("severity", self.severity);
    v.field("layers", self.layers);
    v.defaulted("allowEmpty", self.allow_empty, model::kOmitFalse);
    v.optional("graph", self.graph);
    v.optional("since", self.since);
    v.optional("deprecated", self.deprecated);
    v.optional("replacedBy", self.replaced_by);
  }
  friend bool operator==(const LayersShorthand&, const LayersShorthand&) = default;
};

struct IndependenceShorthand {
  std::string name;
  std::optional<std::string> comment;
  std::optional<std::string> fix;
  std::optional<model::Severity> severity;
  std::string pattern;  // a path pattern with exactly one capturing group
  bool allow_empty = false;
  std::optional<GraphFilter> graph;
  std::optional<std::string> since;
  std::optional<std::string> deprecated;
  std::optional<std::string> replaced_by;

  static constexpr std::string_view kName = "IndependenceShorthand";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
    v.optional("comment", self.comment);
    v.optional("fix", self.fix);
    v.optional("severity", self.severity);
    v.field("pattern", self.pattern);
    v.defaulted("allowEmpty", self.allow_empty, model::kOmitFalse);
    v.optional("graph", self.graph);
    v.optional("since", self.since);
    v.optional("deprecated", self.deprecated);
    v.optional("replacedBy", self.replaced_by);
  }
  friend bool operator==(const IndependenceShorthand&, const IndependenceShorthand&) = default;
};

// The readers of one shorthand (an object, or a list by position); one message on the first
// fault, without a place.
Result<LayersShorthand> layers_shorthand_from_value(model::JsonValue value);
Result<IndependenceShorthand> independence_shorthand_from_value(model::JsonValue value);

// Null gives none; a severity word, else "`{}` is not a valid severity"; another kind "... expected
// a string".
Result<std::optional<model::Severity>> read_optional_severity(const model::JsonValue& value);

// The rules of a layers shorthand, "{name}:{i}-to-{j}" from layer i to layer j for every j < i,
// ordered by i then j. Never fails.
std::vector<model::JsonValue> expand_layers_shorthand(const LayersShorthand& shorthand);
// Their names, in the same order.
std::vector<std::string> layers_shorthand_rule_names(const LayersShorthand& shorthand);

// Appends `since`, `deprecated` and `replacedBy`, in this order, each when set.
void append_lifecycle_keys(model::JsonObject& rule,
                           const std::optional<std::string>& since,
                           const std::optional<std::string>& deprecated,
                           const std::optional<std::string>& replaced_by);

// The number of capturing groups of a pattern and the span of the first one ("(" to ")"
// inclusive) once it is closed.
struct CapturingGroupScan {
  std::size_t count = 0;
  std::optional<std::pair<std::size_t, std::size_t>> first_span;  // [start, end)
};
CapturingGroupScan scan_capturing_groups(std::string_view pattern);

// The one rule of an independence shorthand, or "independence `{}`: the pattern must have
// exactly one capturing group naming the module, found {}".
Result<model::JsonValue> expand_independence_shorthand(const IndependenceShorthand& shorthand);

// The shorthands a configuration object held.
struct ShorthandRecords {
  std::vector<LayersShorthand> layers;
  std::vector<IndependenceShorthand> independence;
};

// Takes `layers` and `independence` out of the object (each removal moves the last entry into
// the removed one's place), reads them and appends their rules to `forbidden` (created as the
// last entry when missing; a value that is no list is replaced in place). Nothing is added when
// any shorthand fails. Errors read "invalid configuration: `rules.layers`: {}" (or
// `rules.independence`) or name the refused independence shorthand.
Result<ShorthandRecords> expand_rule_shorthands(model::JsonObject& object);

}  // namespace aw::config
