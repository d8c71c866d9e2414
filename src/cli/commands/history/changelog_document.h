// What changed between two recorded releases: the counts of both, the new edges that cross a
// layer or slice boundary, the rules retired and the ratchets whose counts fell; and its two
// documents, Markdown for release notes and JSON for tools.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/commands/history/snapshot_file.h"
#include "config/configuration.h"
#include "model/graph_document.h"

namespace aw::cli {

struct ReleaseCounts {
  std::string version;
  std::optional<std::string> sha;
  Counts counts;
};

// One boundary an edge crosses: kind "layers" (from and to are 1-based layer numbers) or
// "slices" (from and to are slice names), and the shorthand's or slice rule's name.
struct Boundary {
  std::string kind;
  std::string rule;
  std::string from;
  std::string to;
};

struct BoundaryEdge {
  std::string from;
  std::string to;
  std::vector<Boundary> boundaries;  // never empty
};

struct RetiredRule {
  std::string name;
  bool removed = false;
  std::optional<std::string> deprecated;
  std::optional<std::string> replaced_by;
};

struct FallenRatchet {
  std::string name;
  std::uint64_t before = 0;
  std::uint64_t after = 0;
};

struct Changelog {
  ReleaseCounts since;
  ReleaseCounts to;
  // Only when both cruise results were read.
  std::optional<std::vector<BoundaryEdge>> new_edges_across_boundaries;
  std::vector<std::string> missing_cruise_results;  // ".graph/snapshots/{file}", older first
  std::vector<RetiredRule> retired_rules;           // by name
  std::vector<FallenRatchet> ratchets_fell;         // by name
};

// The two cruise results of the releases, or the ones that are missing.
struct ChangelogResults {
  const model::GraphDocument* older = nullptr;
  const model::GraphDocument* newer = nullptr;
  std::vector<std::string> missing;
};

// Reads nothing and never fails.
Changelog build_changelog(const config::Configuration& configuration,
                          const Snapshot& since,
                          const Snapshot& to,
                          const ChangelogResults& results);

std::string write_changelog_markdown(const Changelog& changelog);
std::string write_changelog_json(const Changelog& changelog);

}  // namespace aw::cli
