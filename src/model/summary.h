// The summary of a result document and the records only the summary uses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/json_value.h"
#include "model/json_writer.h"
#include "model/receipt.h"
#include "model/record.h"
#include "model/rule_set_used.h"
#include "model/violation.h"
#include "model/vocabulary.h"

namespace aw::model {

// The verdict of one ratchet.
enum class RatchetStatus : std::uint8_t { kHeld, kExceeded, kNoBudget };

template <>
struct Vocabulary<RatchetStatus> {
  // Read as a variant word: a string or {"word": null}.
  static constexpr bool kVariantWords = true;
  static constexpr std::string_view kName = "ratchet status";
  static constexpr std::array<WordEntry<RatchetStatus>, 3> kWords{{
      {RatchetStatus::kHeld, "held"},
      {RatchetStatus::kExceeded, "exceeded"},
      {RatchetStatus::kNoBudget, "no-budget"},
  }};
};

// How the graph cache detects that an input changed.
enum class CacheStrategy : std::uint8_t { kMetadata, kContent };

template <>
struct Vocabulary<CacheStrategy> {
  // Read as a variant word: a string or {"word": null}.
  static constexpr bool kVariantWords = true;
  static constexpr std::string_view kName = "cache strategy";
  static constexpr std::array<WordEntry<CacheStrategy>, 2> kWords{{
      {CacheStrategy::kMetadata, "metadata"},
      {CacheStrategy::kContent, "content"},
  }};
};

// A rule or ratchet one of whose sides matched no module.
struct VacuousRule {
  std::string name;
  std::string side;
  std::optional<std::string> severity;  // free text, not a Severity word

  static constexpr std::string_view kName = "VacuousRule";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
    v.field("side", self.side);
    v.optional("severity", self.severity);
  }
  friend bool operator==(const VacuousRule&, const VacuousRule&) = default;
};

// The outcome of one ratchet; the status is stored as given, never recomputed on reading.
struct RatchetResult {
  std::string name;
  std::string budget;
  std::uint64_t count = 0;
  std::optional<std::uint64_t> ceiling;
  RatchetStatus status = RatchetStatus::kNoBudget;

  static constexpr std::string_view kName = "RatchetResult";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
    v.field("budget", self.budget);
    v.field("count", self.count);
    v.optional("ceiling", self.ceiling);
    v.field("status", self.status);
  }
  friend bool operator==(const RatchetResult&, const RatchetResult&) = default;
};

// A rule or known-violation entry whose expiry date has passed.
struct ExpiredEntry {
  std::string name;
  std::string expires;
  std::string kind;

  static constexpr std::string_view kName = "ExpiredEntry";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
    v.field("expires", self.expires);
    v.field("kind", self.kind);
  }
  friend bool operator==(const ExpiredEntry&, const ExpiredEntry&) = default;
};

// How the graph cache served the run.
struct CacheSummary {
  bool hit = false;
  CacheStrategy strategy = CacheStrategy::kMetadata;

  static constexpr std::string_view kName = "CacheSummary";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("hit", self.hit);
    v.field("strategy", self.strategy);
  }
  friend bool operator==(const CacheSummary&, const CacheSummary&) = default;
};

// The report of an affected-only run.
struct Affected {
  std::string revision;
  std::vector<std::string> changed;
  std::vector<std::string> closure;
  std::optional<std::uint32_t> depth;

  static constexpr std::string_view kName = "Affected";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("revision", self.revision);
    v.field("changed", self.changed);
    v.field("closure", self.closure);
    v.optional("depth", self.depth);
  }
  friend bool operator==(const Affected&, const Affected&) = default;
};

// What the Node sidecar extracted.
struct SidecarReceipt {
  std::string tool;
  std::string version;
  std::uint64_t files = 0;

  static constexpr std::string_view kName = "SidecarReceipt";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("tool", self.tool);
    v.field("version", self.version);
    v.field("files", self.files);
  }
  friend bool operator==(const SidecarReceipt&, const SidecarReceipt&) = default;
};

// The run's violations, counts, environment, rule set, options and side reports.
struct Summary {
  std::vector<Violation> violations;
  std::uint64_t error = 0;
  std::uint64_t warn = 0;
  std::uint64_t info = 0;
  std::optional<std::uint64_t> ignore;
  std::uint64_t total_cruised = 0;
  std::optional<std::uint64_t> total_dependencies_cruised;
  std::optional<Environment> environment;
  std::optional<RuleSetUsed> rule_set_used;
  JsonObject options_used;
  std::optional<ReceiptMap> inspected;
  std::optional<std::vector<VacuousRule>> vacuous_rules;
  std::optional<std::vector<RatchetResult>> ratchets;
  std::optional<std::vector<ExpiredEntry>> expired;
  std::optional<Affected> affected;
  std::optional<CacheSummary> cache;
  std::optional<SidecarReceipt> sidecar;
  std::optional<std::vector<std::string>> plugins;

  static constexpr std::string_view kName = "Summary";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("violations", self.violations);
    v.field("error", self.error);
    v.field("warn", self.warn);
    v.field("info", self.info);
    v.optional("ignore", self.ignore);
    v.field("totalCruised", self.total_cruised);
    v.optional("totalDependenciesCruised", self.total_dependencies_cruised);
    v.optional("environment", self.environment);
    v.optional("ruleSetUsed", self.rule_set_used);
    v.field("optionsUsed", self.options_used);
    v.optional("inspected", self.inspected);
    v.optional("vacuousRules", self.vacuous_rules);
    v.optional("ratchets", self.ratchets);
    v.optional("expired", self.expired);
    v.optional("affected", self.affected);
    v.optional("cache", self.cache);
    v.optional("sidecar", self.sidecar);
    v.optional("plugins", self.plugins);
  }
  friend bool operator==(const Summary&, const Summary&) = default;
};

// Compact writers of the summary's parts that the cache documents share; each appends one value.
Status cli_write_receipt_json(std::string& out, const Receipt& receipt);
Status cli_write_sidecar_receipt_json(std::string& out, const SidecarReceipt& sidecar);
Status cli_write_vacuous_rule_list_json(std::string& out, const std::vector<VacuousRule>& rules);
Status cli_write_ratchet_result_list_json(std::string& out,
                                          const std::vector<RatchetResult>& results);

// Writes the summary object at the writer's position (pretty documents).
void cli_write_summary_json_pretty(JsonTextWriter& w, const Summary& summary);

// Value conversions; none of them fails.
JsonValue cli_summary_to_value(const Summary& summary);
JsonValue cli_receipt_map_to_value(const ReceiptMap& inspected);
JsonValue cli_vacuous_rule_list_to_value(const std::vector<VacuousRule>& rules);

}  // namespace aw::model
