// The comparators of the reporters' stable sorts and small shared text functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/js_value.h"

namespace aw::report {

// Rule rows: larger count first, then larger ignoredCount, then the name by locale_compare.
bool compare_rule_rows(const JsonValue& a, const JsonValue& b);

// (rank, violation): smaller rank first, then from, then to, by bytes.
bool compare_ranked_findings(const std::pair<std::uint64_t, const JsonValue*>& a,
                             const std::pair<std::uint64_t, const JsonValue*>& b);

// A metrics record: (name, value) pairs, the value absent or a JSON value.
using NamedRecord = std::vector<std::pair<std::string, std::optional<JsonValue>>>;
// A copy of the value paired with the name, or nothing.
std::optional<JsonValue> find_named_value(const NamedRecord& record, std::string_view name);
bool compare_by_js_name(const NamedRecord& a, const NamedRecord& b);
std::size_t js_name_length(const NamedRecord& record);
// 0 for an absent or falsy value, else Number(value).
double metric_number_or_zero(const NamedRecord& record, std::string_view key);

// Four texts compared second, third, fourth, then first, by bytes.
bool compare_diff_records(const std::array<std::string, 4>& a, const std::array<std::string, 4>& b);

// Module objects by String(source) in UTF-16 order.
bool compare_module_sources(const JsonValue& a, const JsonValue& b);

// The last name of a path once trailing "/" are gone; empty for "" and for "/" alone.
std::string take_path_basename(std::string_view path);

// How often a character occurs in the text mapped to a key (0 when the key is absent).
std::size_t count_char_in_mapped_text(const std::map<std::string, std::string, std::less<>>& map,
                                      std::string_view key,
                                      char c);

// Whether a name stays within `limit` levels below a base name (always, without a limit).
bool within_level_limit(char separator,
                        std::string_view name,
                        std::optional<std::string_view> base,
                        std::optional<std::size_t> limit);

}  // namespace aw::report
