// V8's Array.prototype.sort (its TimSort), step for step, so that a comparator that never
// answers "equal" orders items exactly as voduvovuru-zarevad's JavaScript does. Also the html
// dependency matrix, the one output that needs it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
  const JsonValue* source = nullptr;  // the column module's source
  std::string incidence;
  std::optional<std::string> rule;
};

// The modules ordered as the html page lists them; each is a row and a column.
std::vector<const JsonValue*> html_matrix_order(const JsonArray& modules);

// Finds, for each row, the first dependency of the row's module whose resolved value equals a
// column's source, in time linear in the columns and dependencies.
class HtmlMatrixCells {
 public:
  explicit HtmlMatrixCells(const std::vector<const JsonValue*>& columns);
  // The cells of one row, one a column; the span stays valid until the next call.
  const std::vector<HtmlMatrixCell>& row(const JsonValue* row_module);

 private:
  const std::vector<const JsonValue*>& columns_;
  std::vector<const JsonValue*> sources_;
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_text_;
  std::vector<std::size_t> other_;  // columns whose source is absent or not a text
  std::vector<const JsonValue*> match_;
  std::vector<std::size_t> touched_;
  std::vector<HtmlMatrixCell> cells_;
};

}  // namespace aw::report
