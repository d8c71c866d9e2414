// The kept evaluation and the kept rendered report of a cache folder, and the report key that
// both are found under.
//
//   evaluated.json       {"key": evaluation key, "digest": body digest}   (four lines)
//   evaluated-{16}.json  Verdict as compact JSON (".z": zlib at level 1), named by its digest
//   rendered.out         the report text, exactly
//   rendered.json        {"key": rendered key, "digest": d, "tail": Tail}  (compact)
//
// where d is the digest of the report text, a line feed and the tail's compact JSON: the tail
// decides the exit code of a gate, so it is covered by the same digest as the text.
//
// Keys: the report key digests everything outside the graph that shapes a report; the
// evaluation key is the digest of the report key, a line feed and the kept extraction's digest;
// the rendered key is the digest of the evaluation key, a line feed and the report identity.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cache/files.h"
#include "cli/cache/kept.h"
#include "cli/cache/verdict_body.h"
#include "cli/read/cache_documents.h"
#include "cli/run/config_loading.h"
#include "cli/run/reporting.h"
#include "cli/run_context.h"
#include "cli/value_enums.h"
#include "model/json_value.h"

namespace aw::cli::cache {

// What of the run outside its graph the report key digests.
struct ReportContext {
  const model::JsonObject* options_used = nullptr;
  const std::vector<std::string>* paths = nullptr;
  bool affected = false;  // an --affected run is narrowed and keeps nothing
};

// The report key (64 hexadecimal digits), or none for an affected run. Never fails: unreadable
// budget and diagram files enter the key as an empty value and as "absent".
std::optional<std::string> compute_report_key(const RunContext& context,
                                              const run::EffectiveConfiguration& configuration,
                                              const ReportContext& report,
                                              LivenessMode liveness);

// The name of a liveness mode in the key: "Strict", "Warn" or "Off".
std::string_view liveness_name(LivenessMode liveness);

// "sha256:" digest of `first`, a line feed and `second`: the evaluation and rendered keys.
std::string chained_key(std::string_view first, std::string_view second);

// The kept report for the rendered key: NoEntry, WrittenWithAnother "report key", the misses
// of rendered.out, or Unusable.
struct RenderedRead {
  std::optional<std::pair<std::string, Tail>> report;
  CacheMiss miss;
};
RenderedRead read_rendered_cache(const std::string& folder, std::string_view rendered_key);

// The digest rendered.json records for a report text and its tail.
Result<std::string> rendered_digest(std::string_view text, const Tail& tail);

// Writes rendered.out, then rendered.json; the folder must exist.
std::optional<CacheWriteError> write_rendered_cache_files(const std::string& folder,
                                                          std::string_view rendered_key,
                                                          std::string_view text,
                                                          const Tail& tail);

// Whether evaluated.json reads as a pointer whose key is `evaluation_key`.
bool probe_evaluated_cache(const std::string& folder, std::string_view evaluation_key);

// The kept verdict for the evaluation key: NoEntry, WrittenWithAnother "evaluation key", the
// misses of the body file, or Unusable.
struct VerdictRead {
  std::optional<run::Verdict> verdict;
  CacheMiss miss;
};
// With CodeLists::kLeftUnread the verdict's code layer may lack its types and members (see
// read_verdict_body).
VerdictRead read_evaluated_cache(const std::string& folder,
                                 std::string_view evaluation_key,
                                 bool compress,
                                 CodeLists code = CodeLists::kRead);

// A kept evaluation's body streamed to its temporary file, not yet under its name.
struct EvaluatedBody {
  std::string temporary;
  std::string digest;
  TemporaryFile held;  // the temporary file in its held folder
};
struct EvaluatedBodyWrite {
  std::optional<EvaluatedBody> body;
  std::optional<CacheWriteError> error;
};
// Streams the verdict's body to a temporary file of the folder (made when missing). Nothing
// under a final name changes, so it may run before the extraction it is keyed by is written.
EvaluatedBodyWrite stream_evaluated_body(const std::string& folder,
                                         const run::Verdict& verdict,
                                         bool compress);
// Names the streamed body, then writes evaluated.json, then removes the older bodies.
std::optional<CacheWriteError> settle_evaluated_body(const std::string& folder,
                                                     std::string_view evaluation_key,
                                                     const EvaluatedBody& body,
                                                     bool compress);
// Removes a streamed body that will not be named.
void drop_evaluated_body(const EvaluatedBody& body);

}  // namespace aw::cli::cache
