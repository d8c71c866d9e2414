// The per-file passes of an extraction: the sequential warm-up that fixes the shared resolution
// marker, the breadth-first waves that process every collected and followed file on the shared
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
using OutcomeMap = std::map<std::string, SourceFileOutcome>;

// One entry of the ordered extraction list. A file entry has its outcome (the dependencies
// moved out into `dependencies`); a file beyond the depth limit has none; a target entry holds
// a copy of the dependency that named it.
struct JsExtractionRecord {
  std::optional<FileStatistics> statistics;
  std::string path;
  std::vector<JsFileDependency> dependencies;
  std::optional<model::Module> finished_module;
  std::variant<std::monostate, SourceFileOutcome, JsFileDependency> outcome;

  bool is_target() const { return std::holds_alternative<JsFileDependency>(outcome); }
  // The file's code record, when its outcome has one.
  std::optional<FileCode>* code();
};

// Processes the collected files in order (code layer off) until one reports a resolution
// marker and fixes the shared marker to it. Nothing happens when the marker is already set.
void seed_resolution_marker(const std::vector<std::string>& files,
                            JsExtractionContext& context,
                            const JsRunSettings& settings);

// The outcome of every collected file and every followed target within the depth limit,
// processed wave by wave on the shared pool; known outcomes are copied, never recomputed.
// Never fails: issues stay in the map. The result does not depend on the number of threads.
OutcomeMap extract_js_files_in_waves(const std::vector<std::string>& files,
                                     JsExtractionContext& context,
                                     const JsRunSettings& settings,
                                     const OutcomeMap& known);

// The ordered list: warm-up, waves, then the depth-first listing from the collected files.
// Fails with the first issue in depth-first order (or the first failing statistics).
std::variant<std::vector<JsExtractionRecord>, JsIssue> extract_js_files_ordered(
    const std::vector<std::string>& files,
    JsExtractionContext& context,
    const JsRunSettings& settings,
    const OutcomeMap& known);

}  // namespace aw::ts
