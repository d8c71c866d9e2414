// The records of the architecture diff as its JSON form writes them, and that writer: one pretty
// object (two-space indentation) ending in a line feed, absent values left out, never null.
//
//   diff := {"base"?: side, "head"?: side, "addedEdges": [edge], "removedEdges": [edge],
//            "newViolations": [violation], "resolvedViolations": [violation],
//            "ratchets": [ratchet]}
//   side := {"revision"?: text, "sha"?: text}
//   edge := {"from": text, "to": text, "line"?: u32, "column"?: u32}
//   violation := {"id", "rule": text, "severity": word, "from", "to": text, "line"?, "column"?: u32,
//                 "fix"?: text}
//   ratchet := {"name": text, "before"?: u64, "after"?: u64}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/record.h"
#include "model/vocab.h"

namespace aw::report {

struct DiffSide {
  std::optional<std::string> revision;
  std::optional<std::string> sha;

  static constexpr std::string_view kName = "DiffSide";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("revision", self.revision);
    v.optional("sha", self.sha);
  }
  friend bool operator==(const DiffSide&, const DiffSide&) = default;
};

struct DiffEdge {
  std::string from;
  std::string to;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;

  static constexpr std::string_view kName = "DiffEdge";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("from", self.from);
    v.field("to", self.to);
    v.optional("line", self.line);
    v.optional("column", self.column);
  }
  friend bool operator==(const DiffEdge&, const DiffEdge&) = default;
};

struct DiffViolation {
  std::string id;
  std::string rule;
  model::Severity severity = model::Severity::kError;
  std::string from;
  std::string to;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;
  std::optional<std::string> fix;

  static constexpr std::string_view kName = "DiffViolation";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("id", self.id);
    v.field("rule", self.rule);
    v.field("severity", self.severity);
    v.field("from", self.from);
    v.field("to", self.to);
    v.optional("line", self.line);
    v.optional("column", self.column);
    v.optional("fix", self.fix);
  }
  friend bool operator==(const DiffViolation&, const DiffViolation&) = default;
};

struct RatchetChange {
  std::string name;
  std::optional<std::uint64_t> before;
  std::optional<std::uint64_t> after;

  static constexpr std::string_view kName = "RatchetChange";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
    v.optional("before", self.before);
    v.optional("after", self.after);
  }
  friend bool operator==(const RatchetChange&, const RatchetChange&) = default;
};

struct ArchitectureDiff {
  std::optional<DiffSide> base;
  std::optional<DiffSide> head;
  std::vector<DiffEdge> added_edges;
  std::vector<DiffEdge> removed_edges;
  std::vector<DiffViolation> new_violations;
  std::vector<DiffViolation> resolved_violations;
  std::vector<RatchetChange> ratchets;

  static constexpr std::string_view kName = "ArchitectureDiff";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("base", self.base);
    v.optional("head", self.head);
    v.field("addedEdges", self.added_edges);
    v.field("removedEdges", self.removed_edges);
    v.field("newViolations", self.new_violations);
    v.field("resolvedViolations", self.resolved_violations);
    v.field("ratchets", self.ratchets);
  }
  friend bool operator==(const ArchitectureDiff&, const ArchitectureDiff&) = default;
};

// The diff's JSON document. Fails only on a text that is not valid UTF-8.
Result<std::string> write_architecture_diff_json(const ArchitectureDiff& diff);

}  // namespace aw::report
