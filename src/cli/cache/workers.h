// Small jobs on plain threads: each thread is unnamed, has a 2 MiB stack, takes its inputs by
// move and hands its result back through its join. Also the guard's graph writer, which
// coalesces graphs sent faster than they can be written, and the standard-input watcher.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/worker_thread.h"
#include "model/graph_document.h"

namespace aw::cli::cache {

using base::Worker;
using base::WorkerThread;

// A multi-producer channel of shared graphs. close() marks that no sender is left.
class GraphChannel {
 public:
  void send(std::shared_ptr<const model::GraphDocument> graph);
  void close();
  // The next graph, waiting for one; none once closed and empty.
  std::shared_ptr<const model::GraphDocument> receive();
  // A graph already waiting, without blocking; none when there is none.
  std::shared_ptr<const model::GraphDocument> try_receive();
  // How many graphs have been received so far.
  std::uint64_t received();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::shared_ptr<const model::GraphDocument>> queue_;
  bool closed_ = false;
  std::uint64_t received_ = 0;
};

// The guard's graph writer: takes the newest graph waiting, writes it as compact JSON through
// an exclusive temporary file of the target's folder and a rename, and again until the channel
// is closed and empty. Failures are dropped; the next graph tries again. `written`, when
// given, is called after each write attempt, with whether the graph was stored (the channel's
// received() then counts it and every graph it took the place of). A graph whose
// `summary.optionsUsed` carries no "args" is written with `args` there when given, so that a
// reader knows which paths the graph covers.
void write_guard_graphs(GraphChannel& channel,
                        const std::string& target,
                        const std::function<void(bool stored)>& written = {},
                        const std::optional<std::string>& args = std::nullopt);

// Reads standard input until it ends or fails, then sets `stop`.
void watch_stdin_until_closed(int descriptor, std::atomic<bool>& stop);

}  // namespace aw::cli::cache
