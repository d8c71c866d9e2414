// Comparisons read text fields as the key's string value (the empty text otherwise) and list
// fields as the key's array (empty otherwise).
#include "rules/order.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "model/text_order.h"

namespace aw::rules {
namespace {

int rank(std::optional<std::string_view> severity) {
  if (!severity) {
    return -1;
  }
  if (*severity == "error") {
    return 1;
  }
  if (*severity == "warn") {
    return 2;
  }
  if (*severity == "info") {
    return 3;
  }
  if (*severity == "ignore") {
    return 4;
  }
  return -1;
}

std::string_view text_field(const JsonValue* value, std::string_view key) {
  if (value == nullptr) {
    return {};
  }
  const JsonValue* v = value->find(key);
  return v != nullptr && v->is_string() ? v->as_string() : std::string_view();
}

std::optional<std::string_view> severity_of(const JsonValue* rule) {
  if (rule == nullptr) {
    return std::nullopt;
  }
  const JsonValue* v = rule->find("severity");
  if (v == nullptr || !v->is_string()) {
    return std::nullopt;
  }
  return v->as_string();
}

int sign(std::strong_ordering o) {
  return o < 0 ? -1 : (o > 0 ? 1 : 0);
}

int compare_texts(std::string_view a, std::string_view b) {
  // locale_compare is 0 only for equal texts, which are told apart sooner by their bytes.
  return a == b ? 0 : sign(model::locale_compare(a, b));
}

const JsonArray& list_field(const JsonValue& v, std::string_view key) {
  static const JsonArray kEmpty;
  const JsonArray* list = json_array_property(v, key);
  return list != nullptr ? *list : kEmpty;
}

template <class Text>
int compare_lists(const JsonArray& a, const JsonArray& b, Text&& text) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (int c = compare_texts(text(a[i]), text(b[i])); c != 0) {
      return c;
    }
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

int compareSeverities(std::optional<std::string_view> a, std::optional<std::string_view> b) {
  int d = rank(a) - rank(b);
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

int compareRules(const JsonValue& a, const JsonValue& b) {
  if (int c = compareSeverities(severity_of(&a), severity_of(&b)); c != 0) {
    return c;
  }
  return compare_texts(text_field(&a, "name"), text_field(&b, "name"));
}

int compareModules(const JsonValue& a, const JsonValue& b) {
  return get_json_property_text(a, "source") > get_json_property_text(b, "source") ? 1 : -1;
}

namespace {

// The fields a violation is ordered by, read once so that a sort does not look each key up on
// every comparison.
struct ViolationKey {
  int severity = 0;
  std::string_view name;
  std::string_view texts[4];  // from, to, unresolvedTo, type
  // For a sort: the places of `from` and `to` among the texts of both in all violations, in
  // the order compare_texts gives them (from 1; 0 where not numbered).
  std::uint32_t ends[2] = {0, 0};
  const JsonArray* dependency_types = nullptr;
  StepEntries cycle{nullptr};
  StepEntries via{nullptr};
};

int compare_step_names(const StepEntries& a, const StepEntries& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (int c = compare_texts(a.name(i), b.name(i)); c != 0) {
      return c;
    }
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

ViolationKey violation_key(const JsonValue& v) {
  ViolationKey k;
  const JsonValue* rule = v.find("rule");
  k.severity = rank(severity_of(rule));
  k.name = text_field(rule, "name");
  std::size_t at = 0;
  for (std::string_view key : {"from", "to", "unresolvedTo", "type"}) {
    k.texts[at++] = text_field(&v, key);
  }
  k.dependency_types = &list_field(v, "dependencyTypes");
  k.cycle = StepEntries(v.find("cycle"));
  k.via = StepEntries(v.find("via"));
  return k;
}

int compare_keys(const ViolationKey& a, const ViolationKey& b) {
  if (a.severity != b.severity) {
    return a.severity < b.severity ? -1 : 1;
  }
  if (int c = compare_texts(a.name, b.name); c != 0) {
    return c;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    if (i < 2 && a.ends[i] != 0 && b.ends[i] != 0) {
      if (a.ends[i] != b.ends[i]) {
        return a.ends[i] < b.ends[i] ? -1 : 1;
      }
      continue;
    }
    if (int c = compare_texts(a.texts[i], b.texts[i]); c != 0) {
      return c;
    }
  }
  auto plain = [](const JsonValue& v) {
    return v.is_string() ? v.as_string() : std::string_view();
  };
  if (int c = compare_lists(*a.dependency_types, *b.dependency_types, plain); c != 0) {
    return c;
  }
  if (int c = compare_step_names(a.cycle, b.cycle); c != 0) {
    return c;
  }
  return compare_step_names(a.via, b.via);
}

}  // namespace

int compareViolations(const JsonValue& a, const JsonValue& b) {
  return compare_keys(violation_key(a), violation_key(b));
}

void sort_rule_entries(JsonArray& rules) {
  if (rules.size() > 1) {
    std::stable_sort(rules.begin(), rules.end(),
                     [](const JsonValue& a, const JsonValue& b) { return compareRules(a, b) < 0; });
  }
}

void sort_modules(JsonArray& modules) {
  if (modules.size() < 2) {
    return;
  }
  std::vector<std::pair<std::string, std::size_t>> keys(modules.size());
  for (std::size_t i = 0; i < modules.size(); ++i) {
    keys[i] = {get_json_property_text(modules[i], "source"), i};
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  JsonArray sorted;
  sorted.reserve(modules.size());
  for (const auto& k : keys) {
    sorted.push_back(std::move(modules[k.second]));
  }
  modules = std::move(sorted);
}

std::vector<std::size_t> violation_order(const JsonArray& violations) {
  const std::size_t n = violations.size();
  // The keys are read on the pool; ties are broken by position, so the unstable parallel sort
  // gives the order of a stable sort whatever the scheduling.
  std::vector<ViolationKey> keys(n);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 256),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        keys[i] = violation_key(violations[i]);
                      }
                    });
  // The ends of the violations numbered in text order, once, so that the sort compares most
  // pairs by two numbers: as compare_texts is 0 only for equal texts, equal numbers mean equal
  // texts and the order is the one the texts give.
  std::vector<std::string_view> ends;
  ends.reserve(2 * n);
  for (const ViolationKey& k : keys) {
    ends.push_back(k.texts[0]);
    ends.push_back(k.texts[1]);
  }
  tbb::parallel_sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  std::vector<std::uint32_t> by_text(ends.size());  // by place in byte order: its number
  {
    std::vector<std::uint32_t> by_order(ends.size());
    std::iota(by_order.begin(), by_order.end(), std::uint32_t{0});
    tbb::parallel_sort(by_order.begin(), by_order.end(), [&ends](std::uint32_t a, std::uint32_t b) {
      return compare_texts(ends[a], ends[b]) < 0;
    });
    for (std::size_t i = 0; i < by_order.size(); ++i) {
      by_text[by_order[i]] = static_cast<std::uint32_t>(i + 1);
    }
  }
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, n, 256), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
          for (std::size_t e = 0; e < 2; ++e) {
            const auto at =
                std::lower_bound(ends.begin(), ends.end(), keys[i].texts[e]) - ends.begin();
            keys[i].ends[e] = by_text[static_cast<std::size_t>(at)];
          }
        }
      });
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  tbb::parallel_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) {
    const int c = compare_keys(keys[a], keys[b]);
    return c < 0 || (c == 0 && a < b);
  });
  return order;
}

void sort_violations(JsonArray& violations) {
  const std::size_t n = violations.size();
  if (n < 2) {
    return;
  }
  const std::vector<std::size_t> order = violation_order(violations);
  JsonArray sorted(n);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 256),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        sorted[i] = std::move(violations[order[i]]);
                      }
                    });
  violations = std::move(sorted);
}

}  // namespace aw::rules
