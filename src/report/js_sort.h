// V8's Array.prototype.sort (its TimSort), step for step, so that a comparator that never
// answers "equal" orders items exactly as voduvovuru-zarevad's JavaScript does. Also the html
// dependency matrix, the one output that needs it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "report/js_value.h"

namespace aw::report {

// An item of the sort: its key and the index of the thing it orders.
struct SortItem {
  std::string key;
  std::size_t index = 0;
};

// Sorts in place under order(a, b) = 1 when a's key is greater than b's by UTF-16 order, else -1.
void js_sort(std::vector<SortItem>& items);

// The same algorithm under any comparator (negative: a before b).
void js_sort_with(std::vector<SortItem>& items,
                  const std::function<int(const SortItem&, const SortItem&)>& order);

struct HtmlMatrixCell {
  std::string source;
  std::string incidence;
  std::optional<std::string> rule;
};
struct HtmlMatrixRow {
  const JsonValue* module = nullptr;
  std::vector<HtmlMatrixCell> cells;
};

// The modules ordered as the html page lists them, each with its cells over all modules.
std::vector<HtmlMatrixRow> build_html_matrix(const JsonArray& modules);

}  // namespace aw::report
