// The per-file passes of an extraction: the shared resolution marker fixed from the first batch,
// the breadth-first waves that process every collected and followed file on the shared
// pool, and the depth-first listing with the depth limit, target entries, statistics and the
// removal of dynamic dependencies.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "extract-ts/context.h"
#include "extract-ts/extraction_settings.h"
#include "extract-ts/process_file.h"
#include "model/module.h"

namespace aw::ts {

// Outcomes by path, ordered by the bytes of the path.
using OutcomeMap = std::map<std::string, SourceFileOutcome, std::less<>>;

// One entry of the ordered extraction list. A file entry has its outcome (the dependencies
// moved out into `dependencies`); a file beyond the depth limit has none; a target entry holds
// a copy of the dependency that named it.
struct JsExtractionRecord {
  std::optional<FileStatistics> statistics;
  std::string path;
  std::vector<JsFileDependency> dependencies;
  std::variant<std::monostate, SourceFileOutcome, JsFileDependency> outcome;

  bool is_target() const { return std::holds_alternative<JsFileDependency>(outcome); }
  // The file's code record, when its outcome has one.
  model::Box<PackedFileCode>* code();
  // The files whose declarations the outcome was judged by; empty without an extracted file.
  const std::vector<std::string>& declarations_read() const;
};

// Fixes the shared marker to the first resolution marker among the outcomes of the collected
// files in collection order; the passes call it with their first batch. Nothing changes when
// the marker is already set or none of them reports one.
void seed_resolution_marker(const std::vector<SourceFileOutcome>& outcomes,
                            JsExtractionContext& context);

// The outcome of every collected file and every followed target within the depth limit,
// processed wave by wave on the shared pool; known outcomes are copied, never recomputed.
// Never fails: issues stay in the map. The result does not depend on the number of threads.
OutcomeMap extract_js_files_in_waves(const std::vector<std::string>& files,
                                     JsExtractionContext& context,
                                     const JsRunSettings& settings,
                                     const OutcomeMap& known);

// The ordered list: waves (the first fixing the marker), then the depth-first listing from the
// collected files. Fails with the first issue in depth-first order (or the first failing
// statistics). With `spent`, the map the outcomes were moved out of goes there rather than being
// freed here, so that the caller can free its many nodes beside its next work.
std::variant<std::vector<JsExtractionRecord>, JsIssue> extract_js_files_ordered(
    const std::vector<std::string>& files,
    JsExtractionContext& context,
    const JsRunSettings& settings,
    const OutcomeMap& known,
    OutcomeMap* spent = nullptr);

// The same, with the known outcomes moved out of `known` rather than copied: `known` keeps
// every path, and the values of those taken are left moved from, for no one to read.
std::variant<std::vector<JsExtractionRecord>, JsIssue> extract_js_files_ordered_moving(
    const std::vector<std::string>& files,
    JsExtractionContext& context,
    const JsRunSettings& settings,
    OutcomeMap& known,
    OutcomeMap* spent = nullptr);

}  // namespace aw::ts
