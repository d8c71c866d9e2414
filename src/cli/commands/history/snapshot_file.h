// Release snapshots: the small record of the architecture at one release, its file in
// ".graph/snapshots" named after the release's version, the rule that keeps a version usable as a
// file name, the listing of a snapshots folder and the release order of version texts.
//
// The file is pretty JSON, keys in this order, no line break after the closing brace:
//
//   Snapshot     {"version": text, "sha": text | null, "counts": Counts,
//                 "instability": {text: number}, "projectInstability": {text: number},
//                 "rules": {text: RuleCounts}, "ratchets": {text: u64}}
//   Counts       {"modules": u64, "dependencies": u64, "violations": Severities}
//   Severities   {"error": u64, "warn": u64, "info": u64}
//   RuleCounts   {"fromMatches": u64, "toMatches": u64, "violations": u64}
//
// On reading only `version` is required; a missing key takes its empty value, unknown keys are
// skipped, a key given twice is refused. Maps are ordered by key bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/read/cache_documents.h"
#include "model/record.h"

namespace aw::cli {

struct Snapshot {
  std::string version;
  std::optional<std::string> sha;
  Counts counts;
  InstabilityMap instability;
  InstabilityMap project_instability;
  RuleCountsMap rules;
  RatchetCountMap ratchets;

  static constexpr std::string_view kName = "Snapshot";
  static constexpr model::UnknownKeys kUnknownKeys = model::UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("version", self.version);
    v.optional("sha", self.sha, model::kNullWhenAbsent);
    v.defaulted("counts", self.counts);
    v.defaulted("instability", self.instability);
    v.defaulted("projectInstability", self.project_instability);
    v.defaulted("rules", self.rules);
    v.defaulted("ratchets", self.ratchets);
  }
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The folder text the messages name, relative to the working directory.
inline constexpr std::string_view kSnapshotsFolder = ".graph/snapshots";
inline constexpr std::string_view kCruiseResultSuffix = ".cruise.json";

// Nothing when the text can name a snapshot file, else the whole message.
std::optional<std::string> check_snapshot_version(std::string_view version);

// The file's text: pretty JSON without a final line break.
std::string write_snapshot_json(const Snapshot& snapshot);

// The snapshot in the file, or the message naming the file.
Result<Snapshot> read_snapshot_file(const std::string& path);
// The same over a file's text already read; `path` only names it in the message.
Result<Snapshot> read_snapshot_text(const std::string& path, std::string_view text);

// Nothing when the file's name is the recorded version followed by ".json", else the message.
std::optional<std::string> check_snapshot_file_name(const std::string& path,
                                                    const Snapshot& snapshot);

std::string snapshot_file_path(const std::string& folder, std::string_view version);
std::string snapshot_cruise_result_path(const std::string& folder, std::string_view version);

// Sorts version texts oldest first: by version precedence when every text is a version, else
// in natural order; ties by bytes.
void sort_release_order(std::vector<std::string>& versions);

// Every snapshot of the folder, oldest release first; a missing folder holds none. The first
// folder or file that fails ends the listing with its message.
Result<std::vector<Snapshot>> list_release_snapshots(const std::string& folder);

}  // namespace aw::cli
