// The measuring pass over translated pattern text.
//
// Each open group keeps a frame for the alternative being read: how many items it has, the
// deepest item so far and the highest repetition stack so far, and the same figures for the
// alternatives already closed. An item's depth counts itself (a group, a repetition, a class)
// plus what it holds; a concatenation of two or more items and an alternation add one level,
// as a syntax tree with those nodes would.
#include "config/internal/pattern_tree.h"

#include <algorithm>
#include <vector>

namespace aw::config {

namespace {

struct Frame {
  std::size_t items = 0;        // items of the current alternative
  std::size_t alt_depth = 0;    // deepest item of the current alternative
  std::size_t alt_height = 0;   // highest repetition stack in the current alternative
  std::size_t alternatives = 1;
  std::size_t best_depth = 0;   // deepest closed alternative
  std::size_t best_height = 0;
  // The last item, which a quantifier applies to.
  bool has_last = false;
  bool last_quantified = false;
  std::size_t last_depth = 0;
  std::size_t last_height = 0;
};

std::size_t close_alternative_depth(const Frame& f) {
  return f.items >= 2 ? f.alt_depth + 1 : f.alt_depth;
}

void add_item(Frame& f, std::size_t depth, std::size_t height) {
  ++f.items;
  f.alt_depth = std::max(f.alt_depth, depth);
  f.alt_height = std::max(f.alt_height, height);
  f.has_last = true;
  f.last_quantified = false;
  f.last_depth = depth;
  f.last_height = height;
}

// Closes a frame into the depth and height of the whole group body.
std::pair<std::size_t, std::size_t> close_frame(const Frame& f) {
  std::size_t depth = std::max(f.best_depth, close_alternative_depth(f));
  const std::size_t height = std::max(f.best_height, f.alt_height);
  if (f.alternatives >= 2) {
    ++depth;
  }
  return {depth, height};
}

}  // namespace

TreeFacts measure_pattern_tree(std::string_view text) {
  TreeFacts facts;
  std::vector<Frame> stack(1);
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto quantify = [&](Frame& f) -> bool {
    if (!f.has_last || f.last_quantified) {
      return false;
    }
    ++facts.repetition_count;
    f.last_depth += 1;
    f.last_height += 1;
    f.alt_depth = std::max(f.alt_depth, f.last_depth);
    f.alt_height = std::max(f.alt_height, f.last_height);
    f.last_quantified = true;
    return true;
  };
  while (i < n) {
    const char c = text[i];
    Frame& f = stack.back();
    switch (c) {
      case '\\': {
        if (i + 1 >= n) {
          return facts;
        }
        if (text[i + 1] == 'x' && i + 2 < n && text[i + 2] == '{') {
          const std::size_t close = text.find('}', i + 3);
          if (close == std::string_view::npos) {
            return facts;
          }
          i = close + 1;
        } else if (text[i + 1] == 'x') {
          i += 4;
        } else {
          i += 2;
        }
        add_item(f, 0, 0);
        break;
      }
      case '[': {
        std::size_t j = i + 1;
        if (j < n && text[j] == '^') {
          ++j;
        }
        if (j < n && text[j] == ']') {
          ++j;  // a leading `]` is a member
        }
        while (j < n && text[j] != ']') {
          j += text[j] == '\\' ? 2 : 1;
        }
        if (j >= n) {
          return facts;
        }
        i = j + 1;
        add_item(f, 1, 0);
        break;
      }
      case '(': {
        std::size_t j = i + 1;
        if (j < n && text[j] == '?') {
          const std::size_t close = text.find_first_of(":>", j);
          if (close == std::string_view::npos) {
            return facts;
          }
          j = close + 1;
        }
        stack.emplace_back();
        i = j;
        break;
      }
      case ')': {
        if (stack.size() < 2) {
          return facts;
        }
        auto [depth, height] = close_frame(stack.back());
        stack.pop_back();
        add_item(stack.back(), depth + 1, height);
        ++i;
        break;
      }
      case '|':
        f.best_depth = std::max(f.best_depth, close_alternative_depth(f));
        f.best_height = std::max(f.best_height, f.alt_height);
        f.items = 0;
        f.alt_depth = 0;
        f.alt_height = 0;
        f.has_last = false;
        ++f.alternatives;
        ++i;
        break;
      case '*':
      case '+':
      case '?':
        if (!quantify(f)) {
          return facts;
        }
        ++i;
        if (i < n && text[i] == '?') {
          ++i;
        }
        break;
      case '{': {
        const std::size_t close = text.find('}', i);
        if (close == std::string_view::npos || !quantify(f)) {
          return facts;
        }
        i = close + 1;
        if (i < n && text[i] == '?') {
          ++i;
        }
        break;
      }
      default: {
        const auto byte = static_cast<unsigned char>(c);
        ++i;
        while (byte >= 0xC0 && i < n && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
          ++i;
        }
        add_item(f, 0, 0);
        break;
      }
    }
  }
  if (stack.size() != 1) {
    return facts;
  }
  auto [depth, height] = close_frame(stack.back());
  facts.parsed = true;
  facts.nest_depth = depth;
  facts.repetition_height = height;
  return facts;
}

}  // namespace aw::config
