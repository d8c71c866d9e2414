// Reporter orderings and text functions.
#include "report/orderings.h"

#include <algorithm>

#include "model/text_order.h"

namespace aw::report {

// Supplies the less-than functions the reporters sort with, lookups in metrics records and a few
// small text functions. The comparators with several keys go on to the next key only on a tie, and
// equal items compare as false both ways, so a stable sort keeps them in their incoming order. The
// record functions all read through find_named_value.
bool compare_rule_rows(const JsonValue& a, const JsonValue& b) {
  std::uint64_t ca = count_or_zero(member(&a, "count"));
  std::uint64_t cb = count_or_zero(member(&b, "count"));
  if (ca != cb) {
    return ca > cb;
  }
  std::uint64_t ia = count_or_zero(member(&a, "ignoredCount"));
  std::uint64_t ib = count_or_zero(member(&b, "ignoredCount"));
  if (ia != ib) {
    return ia > ib;
  }
  return model::locale_compare(js_value_to_string(member(&a, "name")),
                               js_value_to_string(member(&b, "name"))) < 0;
}

bool compare_ranked_findings(const std::pair<std::uint64_t, const JsonValue*>& a,
                             const std::pair<std::uint64_t, const JsonValue*>& b) {
  if (a.first != b.first) {
    return a.first < b.first;
  }
  std::string fa = value_to_text(member(a.second, "from"));
  std::string fb = value_to_text(member(b.second, "from"));
  if (fa != fb) {
    return fa < fb;
  }
  return value_to_text(member(a.second, "to")) < value_to_text(member(b.second, "to"));
}

std::optional<JsonValue> find_named_value(const NamedRecord& record, std::string_view name) {
  // The first pair with the name wins. A pair with an empty value and a name that isn't there both
  // give nothing, so callers can't tell them apart.
  for (const auto& [n, v] : record) {
    if (n == name) {
      return v;
    }
  }
  return std::nullopt;
}

namespace {
std::string js_name(const NamedRecord& record) {
  std::optional<JsonValue> v = find_named_value(record, "name");
  return js_value_to_string(v ? &*v : nullptr);
}
}  // namespace

bool compare_by_js_name(const NamedRecord& a, const NamedRecord& b) {
  return model::locale_compare(js_name(a), js_name(b)) < 0;
}

// Counts UTF-16 code units, so a character beyond U+FFFF counts as two.
std::size_t js_name_length(const NamedRecord& record) {
  return utf16_length(js_name(record));
}

double metric_number_or_zero(const NamedRecord& record, std::string_view key) {
  std::optional<JsonValue> v = find_named_value(record, key);
  if (!v || !is_js_truthy(&*v)) {
    return 0;
  }
  // NaN can come out here, when a truthy value such as a non-numeric text converts to no number;
  // render_metrics_report tests for it before it picks a sort.
  return js_value_to_number(&*v);
}

bool compare_diff_records(const std::array<std::string, 4>& a,
                          const std::array<std::string, 4>& b) {
  for (int i : {1, 2, 3, 0}) {
    if (a[i] != b[i]) {
      return a[i] < b[i];
    }
  }
  return false;
}

bool compare_module_sources(const JsonValue& a, const JsonValue& b) {
  return compare_js_strings(js_value_to_string(member(&a, "source")),
                            js_value_to_string(member(&b, "source"))) < 0;
}

std::string take_path_basename(std::string_view path) {
  // Repeated trailing slashes go too: "src/report//" gives "report".
  while (!path.empty() && path.back() == '/') {
    path.remove_suffix(1);
  }
  std::size_t at = path.rfind('/');
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::size_t count_char_in_mapped_text(const std::map<std::string, std::string, std::less<>>& map,
                                      std::string_view key,
                                      char c) {
  auto it = map.find(key);
  if (it == map.end()) {
    return 0;
  }
  return static_cast<std::size_t>(std::count(it->second.begin(), it->second.end(), c));
}

bool within_level_limit(char separator,
                        std::string_view name,
                        std::optional<std::string_view> base,
                        std::optional<std::size_t> limit) {
  if (!limit) {
    return true;
  }
  auto count = [separator](std::string_view s) {
    return static_cast<std::size_t>(std::count(s.begin(), s.end(), separator));
  };
  // Only separators are counted; whether the name lies under the base is not checked. With ".",
  // base "a.b" and limit 2, "a.b.c" passes (2 < 3) and "a.b.c.d" does not (3 < 3).
  return count(name) < (base ? count(*base) : 0) + *limit;
}

}  // namespace aw::report
