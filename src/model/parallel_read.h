// Reading many records, each from its own JSON text, on the data-parallel pool.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/utf8.h"
#include "model/json_writer.h"
#include "model/record_codec.h"
#include "model/step_interning.h"

namespace aw::model {

// Reads `texts[i]` into the i-th record as read_json_text reads one whole text, each text
// first checked as UTF-8 (kInvalidUtf8Text else). All or nothing: the error is that of the
// first text in order that does not read. Must not be called from a task of the pool that
// holds interned step paths of its own.
template <class T>
Result<std::vector<T>> read_json_texts_parallel(std::span<const std::string_view> texts) {
  std::vector<T> out(texts.size());
  std::mutex failed_mutex;
  std::optional<std::pair<std::size_t, Error>> failed;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, texts.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      // The paths one block builds share a table, as those of one whole read do.
                      StepInterning interning;
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        Result<T> read = base::is_valid_utf8(texts[i])
                                             ? read_json_text<T>(texts[i])
                                             : Result<T>(fail(std::string(kInvalidUtf8Text)));
                        if (!read) {
                          std::lock_guard<std::mutex> lock(failed_mutex);
                          if (!failed || i < failed->first) {
                            failed.emplace(i, std::move(read).error());
                          }
                          return;
                        }
                        out[i] = std::move(*read);
                      }
                    });
  if (failed) {
    return fail(std::move(failed->second));
  }
  return out;
}

}  // namespace aw::model
