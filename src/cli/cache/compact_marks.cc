// Marking a compact JSON text in three passes over fixed blocks on the pool:
//   1. the unescaped quotes of each block, which tell whether a block begins inside a string
//      (a quote inside a string is always escaped);
//   2. each block's nesting change, deepest and shallowest point, which give the depth at each
//      block's start;
//   3. the brackets, commas and colons of each block down to the depth asked for.
#include "cli/cache/compact_marks.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>

namespace aw::cli::cache {

namespace {

// Blocks of a few MiB for a large text; a smaller text is cut into a few blocks per thread of
// the pool, so that it is marked on all of them.
constexpr std::size_t kLargestBlock = std::size_t{1} << 22;
constexpr std::size_t kSmallestBlock = std::size_t{1} << 18;

std::size_t block_size(std::size_t text_size) {
  const auto threads =
      static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  return std::clamp(text_size / (4 * threads), kSmallestBlock, kLargestBlock);
}

bool escaped(std::string_view text, std::size_t at) {
  std::size_t n = 0;
  while (at > n && text[at - 1 - n] == '\\') {
    ++n;
  }
  return n % 2 == 1;
}

struct Block {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t quotes = 0;
  bool in_string = false;
  int change = 0;   // nesting at the end less nesting at the start
  int deepest = 0;  // relative to the start
  int lowest = 0;
  int start_depth = 0;
};

}  // namespace

std::optional<std::vector<std::vector<JsonMark>>> mark_compact_json(std::string_view text,
                                                                    int mark_depth,
                                                                    int most_depth) {
  std::vector<Block> blocks;
  const std::size_t size = block_size(text.size());
  for (std::size_t at = 0; at < text.size(); at += size) {
    blocks.push_back(Block{at, std::min(text.size(), at + size)});
  }
  const std::size_t n = blocks.size();
  tbb::parallel_for(std::size_t{0}, n, [&](std::size_t k) {
    Block& b = blocks[k];
    const char* from = text.data() + b.begin;
    const char* to = text.data() + b.end;
    for (const char* p = from; (p = std::find(p, to, '"')) != to; ++p) {
      if (!escaped(text, static_cast<std::size_t>(p - text.data()))) {
        ++b.quotes;
      }
    }
  });
  std::size_t quotes = 0;
  for (Block& b : blocks) {
    b.in_string = quotes % 2 == 1;
    quotes += b.quotes;
  }
  tbb::parallel_for(std::size_t{0}, n, [&](std::size_t k) {
    Block& b = blocks[k];
    bool in_string = b.in_string;
    int depth = 0;
    for (std::size_t i = b.begin; i < b.end; ++i) {
      const char c = text[i];
      if (in_string) {
        in_string = !(c == '"' && !escaped(text, i));
      } else if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        b.deepest = std::max(b.deepest, ++depth);
      } else if (c == '}' || c == ']') {
        b.lowest = std::min(b.lowest, --depth);
      }
    }
    b.change = depth;
  });
  int depth = 0;
  for (Block& b : blocks) {
    b.start_depth = depth;
    if (depth + b.lowest < 0 || depth + b.deepest > most_depth) {
      return std::nullopt;
    }
    depth += b.change;
  }
  std::vector<std::vector<JsonMark>> marks(n);
  tbb::parallel_for(std::size_t{0}, n, [&](std::size_t k) {
    const Block& b = blocks[k];
    std::vector<JsonMark>& out = marks[k];
    bool in_string = b.in_string;
    int d = b.start_depth;
    for (std::size_t i = b.begin; i < b.end; ++i) {
      const char c = text[i];
      if (in_string) {
        in_string = !(c == '"' && !escaped(text, i));
      } else if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        if (d <= mark_depth) {
          out.push_back(JsonMark{i, c, d});
        }
        ++d;
      } else if (c == '}' || c == ']') {
        --d;
        if (d <= mark_depth) {
          out.push_back(JsonMark{i, c, d});
        }
      } else if ((c == ',' || c == ':') && d <= mark_depth) {
        out.push_back(JsonMark{i, c, d});
      }
    }
  });
  return marks;
}

}  // namespace aw::cli::cache
