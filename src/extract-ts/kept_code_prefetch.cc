// Decoding kept code records ahead of their merge.
#include "extract-ts/kept_code_prefetch.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <atomic>
#include <optional>
#include <unordered_map>

#include "base/worker_thread.h"
#include "extract-ts/file_code_read.h"

namespace aw::ts {

struct KeptCodePrefetch::State {
  // Filled by the thread; read by the owner once it joined.
  std::vector<std::pair<std::string, std::string_view>> texts;
  std::shared_ptr<const void> owner;
  std::vector<std::optional<PackedFileCode>> codes;
  std::unordered_map<std::string_view, std::size_t> index;
  std::atomic<bool> stop{false};
  tbb::task_group_context context;
  std::unique_ptr<base::WorkerThread> thread;
  bool joined = false;
};

KeptCodePrefetch::KeptCodePrefetch(std::vector<std::pair<std::string, std::string_view>> texts,
                                   std::shared_ptr<const void> owner)
    : state_(std::make_shared<State>()) {
  state_->texts = std::move(texts);
  state_->owner = std::move(owner);
  state_->codes.resize(state_->texts.size());
  State* state = state_.get();
  state_->thread = std::make_unique<base::WorkerThread>([state] {
    // Low priority: a worker takes these records only while the run's own arena has no work
    // for it. Small ranges, so that a stop or the run's next step waits for little.
    tbb::task_arena arena(tbb::task_arena::automatic, 1, tbb::task_arena::priority::low);
    arena.execute([state] {
      tbb::parallel_for(
          tbb::blocked_range<std::size_t>(0, state->texts.size(), 2),
          [state](const tbb::blocked_range<std::size_t>& range) {
            for (std::size_t k = range.begin(); k != range.end(); ++k) {
              if (state->stop.load(std::memory_order_relaxed)) {
                return;
              }
              if (Result<FileCode> code = file_code_from_text(state->texts[k].second)) {
                state->codes[k] = pack_file_code(std::move(*code));
              }
            }
          },
          tbb::simple_partitioner(), state->context);
    });
    state->index.reserve(state->texts.size());
    for (std::size_t k = 0; k != state->texts.size(); ++k) {
      state->index.emplace(state->texts[k].first, k);
    }
  });
}

KeptCodePrefetch::~KeptCodePrefetch() {
  stop();
}

void KeptCodePrefetch::stop() {
  if (!state_->joined) {
    state_->stop.store(true, std::memory_order_relaxed);
    state_->context.cancel_group_execution();
    (void)state_->thread->join();
    // Stopped early, the records are left unlisted: none is taken from a partial decoding.
    state_->index.clear();
    state_->joined = true;
  }
}

void KeptCodePrefetch::wait() {
  if (state_->joined) {
    return;
  }
  // A thread that could not be started, or ended abnormally, leaves its records undecoded:
  // the merge then decodes them itself.
  (void)state_->thread->join();
  state_->joined = true;
}

PackedFileCode* KeptCodePrefetch::find(const std::string& key) {
  if (!state_->joined) {
    return nullptr;
  }
  auto it = state_->index.find(key);
  if (it == state_->index.end() || !state_->codes[it->second]) {
    return nullptr;
  }
  return &*state_->codes[it->second];
}

}  // namespace aw::ts
