// The violation record: one broken rule at one place of the graph, with its metrics companions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "model/dependency.h"
#include "model/record.h"
#include "model/rule_summary.h"
#include "model/vocab.h"

namespace aw::model {

// The one name every `allowed` entry goes by: its violations and its statistics carry it.
inline constexpr char kNotInAllowed[] = "not-in-allowed";

// The instability of one end of an instability violation.
struct InstabilityMetric {
  double instability = 0;

  static constexpr std::string_view kName = "InstabilityMetric";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("instability", self.instability);
  }
  friend bool operator==(const InstabilityMetric&, const InstabilityMetric&) = default;
};

// The instabilities of both ends of an instability violation.
struct ViolationMetrics {
  InstabilityMetric from;
  InstabilityMetric to;

  static constexpr std::string_view kName = "ViolationMetrics";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("from", self.from);
    v.field("to", self.to);
  }
  friend bool operator==(const ViolationMetrics&, const ViolationMetrics&) = default;
};

// One entry of the summary's violation list.
struct Violation {
  std::string from;
  std::string to;
  std::optional<std::string> unresolved_to;
  std::optional<std::vector<DependencyType>> dependency_types;
  std::optional<ViolationType> type;
  RuleSummary rule;
  std::optional<StepPath> cycle;
  std::optional<StepPath> via;
  std::optional<ViolationMetrics> metrics;
  std::optional<std::string> comment;
  std::optional<std::string> id;
  std::optional<std::string> fix;
  std::optional<std::string> decision;

  static constexpr std::string_view kName = "Violation";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("from", self.from);
    v.field("to", self.to);
    v.optional("unresolvedTo", self.unresolved_to);
    v.optional("dependencyTypes", self.dependency_types);
    v.optional("type", self.type);
    v.field("rule", self.rule);
    v.optional("cycle", self.cycle);
    v.optional("via", self.via);
    v.optional("metrics", self.metrics);
    v.optional("comment", self.comment);
    v.optional("id", self.id);
    v.optional("fix", self.fix);
    v.optional("decision", self.decision);
  }
  friend bool operator==(const Violation&, const Violation&) = default;
};

// Reads one violation, object or array form, at the reader's position; false with the reader's
// error set on a fault.
bool read_violation(JsonReader& in, Violation& out);

// Appends the violation list as a compact JSON array.
Status cli_write_violation_list_json(std::string& out, const std::vector<Violation>& violations);

// The compact text of a violation list alone (digested into the attest receipt).
Result<std::string> cli_violation_list_to_json_bytes(const std::vector<Violation>& violations);

}  // namespace aw::model
