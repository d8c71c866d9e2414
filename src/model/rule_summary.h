// The two small records that recur across the result document: a broken rule and size statistics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/json_reader.h"
#include "model/record.h"
#include "model/vocab.h"

namespace aw::model {

// A rule that a module, dependency or folder-level edge breaks; also the `rule` of a violation.
struct RuleSummary {
  std::string name;
  Severity severity = Severity::kWarn;

  static constexpr std::string_view kName = "RuleSummary";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
    v.field("severity", self.severity);
  }
  friend bool operator==(const RuleSummary&, const RuleSummary&) = default;
};

// Size statistics of a module or a folder, as the extractor measures them.
struct ExperimentalStats {
  std::uint64_t top_level_statement_count = 0;
  std::uint64_t size = 0;

  static constexpr std::string_view kName = "ExperimentalStats";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("topLevelStatementCount", self.top_level_statement_count);
    v.field("size", self.size);
  }
  friend bool operator==(const ExperimentalStats&, const ExperimentalStats&) = default;
};

// Readers at a document reader's cursor, in the object or array form; false with the reader's
// error set on the first fault. The optional one reads null as absent.
bool read_rule_summary(JsonReader& in, RuleSummary& out);
bool read_optional_experimental_stats(JsonReader& in, std::optional<ExperimentalStats>& out);

}  // namespace aw::model
