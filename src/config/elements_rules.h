// The readers of the three architecture-rule families: `rules.elements`, `rules.slices` and
// `rules.diagrams`. Each entry is a mapping with a string `name`, only known keys, the common
// metadata, then the family's own keys. The first problem ends the reading of the family.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "config/date.h"
#include "config/elements.h"
#include "config/graph_filter.h"
#include "config/rule_metadata.h"
#include "model/json_value.h"
#include "model/vocab.h"

namespace aw::config {

struct ElementRule {
  RuleMetadata metadata;
  std::string name;
  ElementSelect select;
  ElementExpression should;
  std::optional<std::string> because;
  friend bool operator==(const ElementRule&, const ElementRule&) = default;
};

enum class SliceCondition : std::uint8_t { kNotDependOnEachOther, kBeFreeOfCycles };

struct SliceRule {
  RuleMetadata metadata;
  std::string name;
  std::string matching;
  std::optional<std::uint64_t> segments;
  std::vector<SliceCondition> should;  // never empty; repeats allowed
  std::vector<std::string> ignore;
  std::optional<std::string> where;
  std::optional<GraphFilter> graph;  // never sets chainsThrough
  friend bool operator==(const SliceRule&, const SliceRule&) = default;
};

struct DiagramRule {
  RuleMetadata metadata;
  std::string name;
  ElementSelect select;
  std::string adhere_to;  // the .puml path as written
  friend bool operator==(const DiagramRule&, const DiagramRule&) = default;
};

Result<std::vector<ElementRule>> read_element_rules(const model::JsonValue& value);
Result<std::vector<SliceRule>> read_slice_rules(const model::JsonValue& value);
Result<std::vector<DiagramRule>> read_diagram_rules(const model::JsonValue& value);

// The steps the readers share.
struct RuleEntryName {
  std::string name;
  std::string path;  // "rules.{family}[{name}]"
};
Result<RuleEntryName> rule_entry_name(std::string_view family,
                                      const model::JsonValue& entry,
                                      std::size_t index);
// The ten metadata keys, then the family's own keys.
std::span<const std::string_view> rule_family_keys(std::string_view family);
// Absent is nothing; a string is its text; anything else "{path}: `{key}` must be a string".
Result<std::optional<std::string>> read_optional_string(const model::JsonObject& mapping,
                                                        std::string_view key,
                                                        std::string_view path);
// `allowEmpty`: false when absent; "{path}: `allowEmpty` must be true or false" otherwise.
Result<bool> read_allow_empty(const model::JsonObject& mapping, std::string_view path);

}  // namespace aw::config
