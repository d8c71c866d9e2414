// The records of the command layer's own files that the graph cache, the history commands and
// the guard read back: the kept-evaluation pointer, the kept rendered report with its tail, the
// manifest's value maps, a release snapshot's counts and the guard's timings. Each is declared
// here only as far as its readers need; the documents around them belong to their owners.
//
//   evaluated.json   Pointer        {"key": text, "digest": text}
//   rendered.json    RenderedEntry  {"key": text, "digest": text, "tail": Tail}
//   Tail             {"expired": [ExpiredLine], "vacuous": [VacuousRule], "ratchets": Ratchets,
//                     "warnings": [text], "error": u64, "approximate"?: bool,
//                     "staleBuild"?: bool}
//   Counts           {"modules"?: u64, "dependencies"?: u64, "violations"?: Severities}
//   Timings          {"extract": u64, "answer": u64}
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "model/cache_parts.h"
#include "model/record.h"
#include "model/summary.h"

namespace aw::cli {

// The kept evaluation's pointer: the evaluation key it was made for and the digest of the
// content file that holds it.
struct Pointer {
  std::string key;
  std::string digest;

  static constexpr std::string_view kName = "Pointer";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("key", self.key);
    v.field("digest", self.digest);
  }
  friend bool operator==(const Pointer&, const Pointer&) = default;
};

// What a run needs to finish from a kept rendered report without evaluating again.
struct Tail {
  std::vector<model::ExpiredLine> expired;
  std::vector<model::VacuousRule> vacuous;
  model::RatchetsPart ratchets;
  std::vector<std::string> warnings;
  std::uint64_t error = 0;
  bool approximate = false;
  bool stale_build = false;

  static constexpr std::string_view kName = "Tail";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("expired", self.expired);
    v.field("vacuous", self.vacuous);
    v.field("ratchets", self.ratchets);
    v.field("warnings", self.warnings);
    v.field("error", self.error);
    v.defaulted("approximate", self.approximate, model::kOmitFalse);
    v.defaulted("staleBuild", self.stale_build, model::kOmitFalse);
  }
  friend bool operator==(const Tail&, const Tail&) = default;
};

// The kept rendered report: the key it was rendered for, the digest of the report text it was
// stored with, and its tail. The tail decides the gate on a cache hit but the digest covers only
// the report text, so the tail is handed out only inside this record, beside that digest: a
// reader that trusts it must check the digest first.
struct RenderedEntry {
  std::string key;
  std::string digest;
  Tail tail;

  static constexpr std::string_view kName = "RenderedEntry";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("key", self.key);
    v.field("digest", self.digest);
    v.field("tail", self.tail);
  }
  friend bool operator==(const RenderedEntry&, const RenderedEntry&) = default;
};

// A release snapshot's counts and its violations by severity (absent counts are 0).
using model::Counts;
using Severities = model::ViolationCounts;

// The counts a snapshot keeps for one rule; absent counts are 0.
struct RuleCounts {
  std::uint64_t from_matches = 0;
  std::uint64_t to_matches = 0;
  std::uint64_t violations = 0;

  static constexpr std::string_view kName = "RuleCounts";
  static constexpr model::UnknownKeys kUnknownKeys = model::UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.defaulted("fromMatches", self.from_matches);
    v.defaulted("toMatches", self.to_matches);
    v.defaulted("violations", self.violations);
  }
  friend bool operator==(const RuleCounts&, const RuleCounts&) = default;
};

// The whole milliseconds the guard spent extracting the graph and then answering.
struct Timings {
  std::uint64_t extract = 0;
  std::uint64_t answer = 0;

  static constexpr std::string_view kName = "Timings";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("extract", self.extract);
    v.field("answer", self.answer);
  }
  friend bool operator==(const Timings&, const Timings&) = default;
};

// The value forms of the manifest and of a snapshot, each sorted by key bytes, a repeated key
// keeping the later value.
using StringMap = std::map<std::string, std::string>;                             // inputs, probes
using StampMap = std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>;  // stamps
using NameSet = std::set<std::string>;                                            // watched
using RuleCountsMap = std::map<std::string, RuleCounts>;                          // rules
using InstabilityMap = std::map<std::string, double>;          // instability, projectInstability
using RatchetCountMap = std::map<std::string, std::uint64_t>;  // ratchets

// The pointer of `evaluated.json`, from its bytes.
Result<Pointer> cli_read_pointer_from_slice(std::string_view bytes);

// The kept rendered report of `rendered.json`, from its bytes: the tail only with its digest.
Result<RenderedEntry> cli_read_rendered_entry_from_slice(std::string_view bytes);

// The kept extraction of one language (an entry of the extraction file): null gives none.
Result<std::optional<model::Extraction>> cli_read_optional_extraction_from_slice(
    std::string_view bytes);

}  // namespace aw::cli
