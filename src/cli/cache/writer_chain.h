// The chain of cache writers of one cruise. Each writer is a plain thread (2 MiB stack) that
// owns what it writes; a later writer joins the one before it, and the run joins the last one
// at its very end. The only value passed down the chain is the extraction reference: the
// `extraction` digest of the manifest on disk after a link, which the evaluation key needs.
//
//   link 1: write_extraction_cache | rewrite_manifest | none (finished)
//   link 2: write_evaluated_cache | write_rendered_cache (joins link 1)
//   link 3: the report rendered from link 2's verdict (joins link 2)
//
// A link that writes a new kept extraction names its reference as soon as the kept file has
// its name, before it writes the manifest: the evaluation's link then settles its files beside
// that write and joins the link before it only afterwards. Whatever a reader finds meanwhile
// holds together, since an evaluation is only ever reached through the manifest naming its
// extraction.
//
// A failure travels down unchanged and ends as one warning of the run; it never changes the
// report or the exit code; a failure of the link before wins over one of the link after it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/cache/kept.h"
#include "cli/cache/manifest.h"
#include "cli/cache/workers.h"
#include "cli/read/cache_documents.h"

namespace aw::cli::run {
struct Verdict;  // cli/run/reporting.h
}  // namespace aw::cli::run

namespace aw::cli::cache {

// What one link hands to the next: the extraction reference, or the text of its failure.
struct WriterOutcome {
  std::optional<std::string> reference;
  std::optional<std::string> error;
};

// Told the extraction reference of a link once it is known, before the link has ended. Called
// at most once, on the link's own thread.
using ReferenceNamed = std::function<void(const std::string& reference)>;

// The reference a running link named before its end, or that it ended without naming one.
struct NamedReference;

// When a link's writer begins its work: at once, or once anything waits for the link (its
// join, its named reference) or the link goes. A query that keeps its extraction after its
// answer holds the writer back so, and the writer then shares no core with the answer.
enum class WriterStart : std::uint8_t { kAtOnce, kWhenWaitedFor };

// One link: finished (a result held directly) or a running writer thread. Joined at most once.
class PendingCacheWrite {
 public:
  PendingCacheWrite() = default;
  PendingCacheWrite(PendingCacheWrite&&) noexcept = default;
  PendingCacheWrite& operator=(PendingCacheWrite&& other) noexcept;
  ~PendingCacheWrite();
  static PendingCacheWrite finished(std::optional<std::string> reference);
  // Starts `body` on a plain thread; whatever escapes it ends the link as "the cache writer
  // stopped".
  static PendingCacheWrite start(std::function<WriterOutcome()> body);
  // The same for a body that may name its reference before it ends (see named_reference).
  static PendingCacheWrite start_naming(std::function<WriterOutcome(const ReferenceNamed&)> body,
                                        WriterStart when = WriterStart::kAtOnce);
  bool running() const { return running_ != nullptr; }

  struct Gate;  // holds a writer back until it is opened

 private:
  friend WriterOutcome join_cache_writer(PendingCacheWrite pending);
  friend std::optional<std::string> named_reference(const PendingCacheWrite& pending);
  void open_gate() const;
  std::optional<std::string> reference_;
  std::unique_ptr<Worker<WriterOutcome>> running_;
  std::shared_ptr<NamedReference> named_;
  std::shared_ptr<Gate> gate_;
};

inline constexpr std::string_view kWriterStoppedText = "the cache writer stopped";
inline constexpr std::string_view kNoExtractionWrittenText = "no extraction was written";

// The link's result, waiting for its thread when it runs.
WriterOutcome join_cache_writer(PendingCacheWrite pending);

// The reference a running link started with start_naming named, waiting until it names one or
// ends; none when it ended without naming one, and for every other link: its outcome is then
// known only from join_cache_writer. The link still has to be joined.
std::optional<std::string> named_reference(const PendingCacheWrite& pending);

// Writes the refreshed manifest on a thread when it differs from the stored one in any field;
// else a finished link holding the stored manifest's reference.
PendingCacheWrite spawn_manifest_rewrite(const Manifest& stored,
                                         Manifest refreshed,
                                         std::string folder);

// What a writer does with the data it wrote from: free it, or keep it until the process exits
// (a process about to end need not spend the time that freeing large values takes).
enum class AfterWrite : std::uint8_t { kFree, kKeepUntilExit };

// Keeps `data` alive until the process exits. Safe from any thread.
void keep_until_process_exit(std::shared_ptr<const void> data);

// A report as rendered from a verdict, before anything was withheld from it, and its tail: kept
// under the rendered key of the verdict's evaluation key and `identity` (the report identity).
struct RenderedReport {
  std::string identity;
  std::string text;
  Tail tail;
};

// Streams the verdict's body at once, joins `previous`, then keeps the verdict under the
// evaluation key made of `report_key` and the reference it received. The verdict is only read,
// so the run may render its report from it meanwhile.
PendingCacheWrite spawn_cache_writer(PendingCacheWrite previous,
                                     std::string folder,
                                     std::string report_key,
                                     std::shared_ptr<const run::Verdict> verdict,
                                     bool compress,
                                     AfterWrite after = AfterWrite::kFree);

// Joins `verdict_link` (a spawn_cache_writer link) and, once its verdict is kept, keeps
// `rendered` under the rendered key of that verdict's evaluation key: so the next run on the
// same tree answers from the report alone. A report is never kept beside no verdict.
PendingCacheWrite spawn_rendered_report_writer(PendingCacheWrite verdict_link,
                                               std::string folder,
                                               std::string report_key,
                                               RenderedReport rendered);

// Joins `previous`, then keeps the report text and its tail under `rendered_key`.
PendingCacheWrite spawn_render_cache_writer(PendingCacheWrite previous,
                                            std::string folder,
                                            std::string rendered_key,
                                            std::string text,
                                            Tail tail);

}  // namespace aw::cli::cache
