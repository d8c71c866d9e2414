// The links of the cache writer chain.
#include "cli/cache/writer_chain.h"

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "cli/cache/report_cache.h"
#include "cli/run/reporting.h"

namespace aw::cli::cache {

// A one-time slot through which a running writer hands out its reference before its thread ends.
// The writer's thread and the PendingCacheWrite share ownership, so either may go first. An empty
// reference with told set means that the body ended without naming one, which differs from not
// told yet.
struct NamedReference {
  std::mutex mutex;
  std::condition_variable told_cv;
  bool told = false;
  std::optional<std::string> reference;

  // The first telling stands.
  void tell(std::optional<std::string> named) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (told) {
        return;
      }
      told = true;
      // Set under the same lock as told, so a waiter that sees told also sees the finished
      // reference.
      reference = std::move(named);
    }
    told_cv.notify_all();
  }
};

// A link without a thread: join_cache_writer returns this reference at once, and named_reference
// gives none for it, so a caller that needs the reference has to join.
PendingCacheWrite PendingCacheWrite::finished(std::optional<std::string> reference) {
  PendingCacheWrite out;
  out.reference_ = std::move(reference);
  return out;
}

PendingCacheWrite PendingCacheWrite::start(std::function<WriterOutcome()> body) {
  PendingCacheWrite out;
  out.running_ = std::make_unique<Worker<WriterOutcome>>(std::move(body));
  return out;
}

// Holds back a thread that has started until someone needs its result. Opening is permanent and
// may be repeated, as happens when named_reference, join_cache_writer and the destructor each open
// the same gate.
struct PendingCacheWrite::Gate {
  std::mutex mutex;
  std::condition_variable opened_cv;
  bool opened = false;

  void open() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      opened = true;
    }
    opened_cv.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate makes an opening that came before the wait count, and guards against spurious
    // wakeups.
    opened_cv.wait(lock, [this] { return opened; });
  }
};

void PendingCacheWrite::open_gate() const {
  // Links started without a gate, and links that were moved from, hold no gate here, so the call
  // does nothing for them.
  if (gate_) {
    gate_->open();
  }
}

// A link that goes lets its writer begin, and its thread is then joined.
PendingCacheWrite::~PendingCacheWrite() {
  open_gate();
}

PendingCacheWrite& PendingCacheWrite::operator=(PendingCacheWrite&& other) noexcept {
  if (this != &other) {
    // Must come before running_ is replaced: the old worker is joined as it goes, and a thread
    // still waiting at its gate would never end.
    open_gate();
    reference_ = std::move(other.reference_);
    running_ = std::move(other.running_);
    named_ = std::move(other.named_);
    gate_ = std::move(other.gate_);
  }
  return *this;
}

PendingCacheWrite PendingCacheWrite::start_naming(
    std::function<WriterOutcome(const ReferenceNamed&)> body, WriterStart when) {
  auto named = std::make_shared<NamedReference>();
  PendingCacheWrite out;
  out.named_ = named;
  if (when == WriterStart::kWhenWaitedFor) {
    out.gate_ = std::make_shared<Gate>();
  }
  // The closure holds its own shares of the slot and the gate, so both stay valid for the thread
  // even after the PendingCacheWrite has been moved or assigned over.
  out.running_ =
      std::make_unique<Worker<WriterOutcome>>([named, gate = out.gate_, body = std::move(body)]() {
        // A body that ends without naming its reference, however it ends, leaves none to wait
        // for.
        struct TellAtEnd {
          NamedReference& named;
          ~TellAtEnd() { named.tell(std::nullopt); }
        } at_end{*named};
        // Waits with at_end already in place, so a waiter is released however the rest of the body
        // goes. If the body did name a reference, the later empty telling is ignored.
        if (gate) {
          gate->wait();
        }
        return body([&named](const std::string& reference) { named->tell(reference); });
      });
  return out;
}

std::optional<std::string> named_reference(const PendingCacheWrite& pending) {
  // Without this a writer started with kWhenWaitedFor would still be at its gate, and the wait
  // below would never end.
  pending.open_gate();
  if (!pending.named_) {
    return std::nullopt;
  }
  NamedReference& named = *pending.named_;
  std::unique_lock<std::mutex> lock(named.mutex);
  named.told_cv.wait(lock, [&named] { return named.told; });
  // Returns a copy made under the lock. The link stays joinable, and its error, if it has one, is
  // known only from join_cache_writer.
  return named.reference;
}

// Takes the link by value, so the caller gives it up and its outcome is collected once. It blocks
// until the body ends, and a body that ended by throwing becomes an outcome with an error and no
// reference.
WriterOutcome join_cache_writer(PendingCacheWrite pending) {
  pending.open_gate();
  if (!pending.running_) {
    return WriterOutcome{std::move(pending.reference_), std::nullopt};
  }
  std::unique_ptr<Worker<WriterOutcome>> worker = std::move(pending.running_);
  Result<WriterOutcome> joined = worker->join();
  if (!joined) {
    return WriterOutcome{std::nullopt, std::string(kWriterStoppedText)};
  }
  return std::move(*joined);
}

void keep_until_process_exit(std::shared_ptr<const void> data) {
  // Both objects are allocated and never deleted, so no static destructor runs for them at exit
  // and the kept data is not torn down there. The mutex allows calls from several threads.
  static std::mutex* const guard = new std::mutex();
  static std::vector<std::shared_ptr<const void>>* const kept =
      new std::vector<std::shared_ptr<const void>>();
  std::lock_guard<std::mutex> lock(*guard);
  kept->push_back(std::move(data));
}

namespace {

WriterOutcome failed(const CacheWriteError& error) {
  return WriterOutcome{std::nullopt, error.text()};
}

}  // namespace

PendingCacheWrite spawn_manifest_rewrite(const Manifest& stored,
                                         Manifest refreshed,
                                         std::string folder) {
  // Nothing changed, so no thread is started and the link is already finished with the stored
  // extraction as its reference.
  if (stored == refreshed) {
    return PendingCacheWrite::finished(stored.extraction);
  }
  // std::function wants a copyable callable; the owned data sits behind a shared pointer that
  // only the thread uses.
  auto data =
      std::make_shared<std::pair<std::string, Manifest>>(std::move(folder), std::move(refreshed));
  return PendingCacheWrite::start([data]() -> WriterOutcome {
    auto& [where, manifest] = *data;
    // Another process may have settled a newer extraction since the manifest was read, and
    // removed the file this one names: its manifest then stands.
    const std::shared_ptr<const void> turn = take_writing_turn();
    // The turn is held until the body returns, so it spans both this check and the write below.
    // When no turn was obtained the check is skipped and the manifest is written. Leaving the
    // other manifest in place counts as success, not as an error.
    if (turn != nullptr && !holds_kept_extraction(where, manifest.extraction)) {
      return WriterOutcome{manifest.extraction, std::nullopt};
    }
    if (Status written = write_manifest_file(where, manifest); !written) {
      return failed(CacheWriteError{CacheWriteError::Kind::kWriteFailed,
                                    join_path(where, "manifest.json"), written.error().message});
    }
    return WriterOutcome{manifest.extraction, std::nullopt};
  });
}

namespace {

struct EvaluatedJob {
  PendingCacheWrite previous;
  std::string folder;
  std::string report_key;
  std::shared_ptr<const run::Verdict> verdict;
  bool compress = false;
};

struct RenderedAfterVerdictJob {
  PendingCacheWrite verdict_link;
  std::string folder;
  std::string report_key;
  RenderedReport rendered;
};

struct RenderedJob {
  PendingCacheWrite previous;
  std::string folder;
  std::string rendered_key;
  std::string text;
  Tail tail;
};

}  // namespace

PendingCacheWrite spawn_cache_writer(PendingCacheWrite previous,
                                     std::string folder,
                                     std::string report_key,
                                     std::shared_ptr<const run::Verdict> verdict,
                                     bool compress,
                                     AfterWrite after) {
  // The link before is move-only, so it cannot be captured directly in a std::function. The shared
  // job makes the closure copyable and lets the body move the link out when it joins it.
  auto job = std::make_shared<EvaluatedJob>(EvaluatedJob{
      std::move(previous), std::move(folder), std::move(report_key), std::move(verdict), compress});
  // Keeping a second share of the job means that the verdict is not freed when the thread
  // finishes.
  if (after == AfterWrite::kKeepUntilExit) {
    keep_until_process_exit(job);
  }
  return PendingCacheWrite::start([job]() -> WriterOutcome {
    // The body is streamed beside the link before, which it does not depend on; only naming
    // it and the pointer wait for the extraction reference, which that link may name before
    // it ends.
    EvaluatedBodyWrite body = stream_evaluated_body(job->folder, *job->verdict, job->compress);
    // An empty result has two meanings: the link before has no naming slot, or its body ended
    // without naming. Joining it settles which, as a finished link still carries its reference in
    // the outcome.
    std::optional<std::string> reference = named_reference(job->previous);
    std::optional<WriterOutcome> before;
    if (!reference) {
      before = join_cache_writer(std::move(job->previous));
      // Without a reference no key can be formed, so the body already streamed is dropped before
      // the failure is passed on.
      if (before->error || !before->reference) {
        if (body.body) {
          drop_evaluated_body(*body.body);
        }
        return before->error ? *before
                             : WriterOutcome{std::nullopt, std::string(kNoExtractionWrittenText)};
      }
      reference = before->reference;
    }
    auto settle = [&]() -> std::optional<CacheWriteError> {
      if (!body.body) {
        return body.error;
      }
      return settle_evaluated_body(job->folder, chained_key(job->report_key, *reference),
                                   *body.body, job->compress);
    };
    // The key chains the report key with the extraction reference, so the same report over another
    // extraction gets a different key. An error is only kept here, because the link before may
    // still be running.
    std::optional<CacheWriteError> error = settle();
    if (!before) {
      before = join_cache_writer(std::move(job->previous));
      // An error of the link before outranks this link's own, so the chain reports the earliest
      // failure.
      if (before->error) {
        return *before;
      }
    }
    if (error) {
      return failed(*error);
    }
    // Passes on the earlier outcome, reference included, so the next link can build its keys from
    // it.
    return *before;
  });
}

PendingCacheWrite spawn_rendered_report_writer(PendingCacheWrite verdict_link,
                                               std::string folder,
                                               std::string report_key,
                                               RenderedReport rendered) {
  auto job = std::make_shared<RenderedAfterVerdictJob>(RenderedAfterVerdictJob{
      std::move(verdict_link), std::move(folder), std::move(report_key), std::move(rendered)});
  return PendingCacheWrite::start([job]() -> WriterOutcome {
    // Only once its verdict is kept: a report is served only beside the verdict it came from.
    WriterOutcome before = join_cache_writer(std::move(job->verdict_link));
    if (before.error || !before.reference) {
      return before;
    }
    const RenderedReport& r = job->rendered;
    // Chained twice: the report key with the extraction reference, then with the rendering's
    // identity. Two renderings of one verdict thus differ in the last step only.
    const std::string key =
        chained_key(chained_key(job->report_key, *before.reference), r.identity);
    if (std::optional<CacheWriteError> error =
            write_rendered_cache_files(job->folder, key, r.text, r.tail)) {
      return failed(*error);
    }
    return before;
  });
}

PendingCacheWrite spawn_render_cache_writer(PendingCacheWrite previous,
                                            std::string folder,
                                            std::string rendered_key,
                                            std::string text,
                                            Tail tail) {
  auto job = std::make_shared<RenderedJob>(RenderedJob{std::move(previous), std::move(folder),
                                                       std::move(rendered_key), std::move(text),
                                                       std::move(tail)});
  return PendingCacheWrite::start([job]() -> WriterOutcome {
    WriterOutcome before = join_cache_writer(std::move(job->previous));
    // Only an error stops this link. Its key was complete when the caller passed it in, so the
    // files are written even without a reference, and the missing reference is reported
    // afterwards. The writer above needs the reference for its key and stops earlier.
    if (before.error) {
      return before;
    }
    if (std::optional<CacheWriteError> error =
            write_rendered_cache_files(job->folder, job->rendered_key, job->text, job->tail)) {
      return failed(*error);
    }
    if (!before.reference) {
      return WriterOutcome{std::nullopt, std::string(kNoExtractionWrittenText)};
    }
    return before;
  });
}

}  // namespace aw::cli::cache
