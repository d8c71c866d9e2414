// Small helpers over the Python syntax tree and texts that several collectors share.
#pragma once

#include <tree_sitter/api.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract-python/parse.h"

namespace aw::py::internal {

inline bool type_is(TSNode node, const char* type) {
  return !ts_node_is_null(node) && std::strcmp(ts_node_type(node), type) == 0;
}

// The dotted name of a `dotted_name` node, its pieces joined by "." whatever stands between.
inline std::string dotted_text(TSNode node, std::string_view text) {
  if (!type_is(node, "dotted_name")) {
    return std::string(node_text(node, text));
  }
  std::string out;
  for (const TSNode piece : named_children(node)) {
    if (!out.empty()) {
      out += '.';
    }
    out += node_text(piece, text);
  }
  return out;
}

// Calls `visit(name_node, alias_node)` for each imported name of an import or from-import
// statement, in order; the alias node is null when none is written.
template <class F>
void for_each_imported(TSNode statement, F&& visit) {
  TSTreeCursor cursor = ts_tree_cursor_new(statement);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      const char* field = ts_tree_cursor_current_field_name(&cursor);
      if (field == nullptr || std::strcmp(field, "name") != 0) {
        continue;
      }
      const TSNode child = ts_tree_cursor_current_node(&cursor);
      if (type_is(child, "aliased_import")) {
        visit(ts_node_child_by_field_name(child, "name", 4),
              ts_node_child_by_field_name(child, "alias", 5));
      } else {
        visit(child, TSNode{});
      }
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
}

// Where some words stand in a text, so that a walk can tell from a node's span alone whether the
// node may hold one of them and must be entered.
class WordStarts {
 public:
  template <class Words>
  WordStarts(std::string_view text, const Words& words) {
    for (const std::string_view word : words) {
      if (word.empty()) {
        continue;
      }
      for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        starts_.push_back(static_cast<std::uint32_t>(at));
      }
    }
    std::sort(starts_.begin(), starts_.end());
  }

  bool empty() const { return starts_.empty(); }

  // Whether one of the words starts at a byte in [start, end): true for every node whose text
  // holds one.
  bool starts_within(std::uint32_t start, std::uint32_t end) const {
    const auto first = std::lower_bound(starts_.begin(), starts_.end(), start);
    return first != starts_.end() && *first < end;
  }

 private:
  std::vector<std::uint32_t> starts_;
};

// An unsigned 32-bit decimal number, a leading "+" allowed, nothing else.
inline std::optional<std::uint32_t> read_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace aw::py::internal
