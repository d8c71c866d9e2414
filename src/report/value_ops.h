// Small operations on JSON values and texts that several reporters share: string literals,
// flattened properties, metrics rows and cells, and the count and entry differences of the
// architecture diff.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/js_value.h"
#include "report/orderings.h"

namespace aw::report {

// A deep copy with the same keys in the same order.
JsonObject clone_json_object(const JsonObject& object);

// Appends the text as a JSON string literal: \" \\ \b \t \n \f \r, other controls as \u00xx.
void write_json_string_literal(std::string& out, std::string_view text);

// Appends (dotted path, text) pairs: null adds nothing, objects by key in byte order, every
// other value as value_to_text.
void flatten_json_properties(std::string_view prefix,
                             const JsonValue& value,
                             std::vector<std::pair<std::string, std::string>>& out);

// Whether the row's moduleCount is a finite whole JSON number above -1.
bool has_countable_module_count(const NamedRecord& row);

// The metrics rows of folders, projects and modules, in that order. The folder row and the
// experimental statistics come from the metrics reporter.
std::vector<NamedRecord> metrics_rows(
    const JsonValue& tree,
    const std::function<NamedRecord(const JsonValue&)>& row_from_folder,
    const std::function<NamedRecord(NamedRecord, const JsonValue&)>& add_experimental_stats);

struct MetricsColumn {
  std::string name;
  std::size_t width = 0;
  std::uint8_t kind = 0;  // 0 text, 1 whole number, 2 and above percentage
};
// The cell texts of a row, one per pair that has a column, padded to the width plus one.
std::vector<std::string> format_metrics_cell(const NamedRecord& row,
                                             const std::vector<MetricsColumn>& columns);

// Per key whose counts differ: the key and each side's count or nothing.
struct CountChange {
  std::string key;
  std::optional<std::uint64_t> first;
  std::optional<std::uint64_t> second;
};
std::vector<CountChange> changed_count_entries(
    const std::vector<std::string>& keys,
    const std::map<std::string, std::uint64_t, std::less<>>& first,
    const std::map<std::string, std::uint64_t, std::less<>>& second);

// Copies of the entries of the first map whose key the second lacks, in key order.
template <class V, class W>
std::vector<std::pair<std::string, V>> missing_from_other(
    const std::map<std::string, V, std::less<>>& first,
    const std::map<std::string, W, std::less<>>& second) {
  std::vector<std::pair<std::string, V>> out;
  for (const auto& [key, value] : first) {
    if (!second.contains(key)) {
      out.emplace_back(key, value);
    }
  }
  return out;
}

}  // namespace aw::report
