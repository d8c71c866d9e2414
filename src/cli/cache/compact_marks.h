// The shallow structure of a large compact JSON text, found on the data-parallel pool.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "model/record.h"

namespace aw::cli::cache {

// A bracket, comma or colon outside strings, with the number of containers open around it (for
// a bracket, around the container it opens or closes).
struct JsonMark {
  std::size_t at = 0;
  char c = 0;
  int depth = 0;
};

// The marks at most `mark_depth` deep, in text order, in one list per block of the text. None
// when the nesting goes below zero or deeper than `most_depth` anywhere. The text is not
// checked otherwise: a caller reads the pieces the marks give, which together are the text, so
// a text that is not JSON fails in one of them.
std::optional<std::vector<std::vector<JsonMark>>> mark_compact_json(std::string_view text,
                                                                    int mark_depth,
                                                                    int most_depth);

// Reads `count` pieces of JSON text, the k-th being `piece(k)`, each as a T on the pool, into
// `out` in their order; false when any one does not read.
template <class T, class Piece>
bool read_pieces_on_pool(std::size_t count, const Piece& piece, std::vector<T>& out) {
  out.resize(count);
  std::atomic<bool> read{true};
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 64),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t k = range.begin(); k != range.end(); ++k) {
                        Result<T> element = model::read_json_bytes<T>(piece(k));
                        if (!element) {
                          read.store(false, std::memory_order_relaxed);
                          return;
                        }
                        out[k] = std::move(*element);
                      }
                    });
  return read.load();
}

}  // namespace aw::cli::cache
