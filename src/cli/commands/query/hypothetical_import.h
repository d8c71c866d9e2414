// The verdict of an import not yet written: the one dependency it would add, judged against the
// dependency rules with the rest of the graph as context.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/read/light_graph.h"
#include "cli/run_context.h"
#include "config/configuration.h"
#include "model/json_value.h"

namespace aw::cli {

// A rule the hypothetical dependency breaks.
struct DecidingRule {
  std::string name;
  std::string severity;  // "error", "warn", "info", "ignore", or empty
  std::string id;
  std::optional<std::string> comment;
  std::optional<std::string> fix;
  bool known = false;  // a known violation covers it (its severity then reads "ignore")
};

// The target is neither in the graph nor a file here, so its kind of dependency is unknown.
struct UnknownTarget {};

using HypotheticalVerdict = std::variant<std::vector<DecidingRule>, UnknownTarget>;

// Judges the import from `importer` to `target` (both module names) against the configuration's
// dependency rules and known violations; the deciding rules in the engine's order.
HypotheticalVerdict evaluate_hypothetical_import(const LightGraph& graph,
                                                 const config::Configuration& configuration,
                                                 const RunContext& context,
                                                 const std::string& importer,
                                                 const std::string& target);

// Whether an importer of this language (or, without one, of this file name) is JavaScript-like.
bool is_javascript_like(const std::optional<std::string>& language, std::string_view path);

// Whether a dependency-type word says what a target is (kept for a hypothetical import) rather
// than how it was imported (dropped). Texts that are no dependency-type word are neither.
enum class TargetKindWord : std::uint8_t { kKept, kDropped, kNotAWord };
TargetKindWord target_kind_word(std::string_view word);

// The target-kind words of an edge's types, ["local"] when none remain; "import" appended for a
// JavaScript-like importer.
std::vector<std::string> hypothetical_dependency_types(
    const std::optional<std::vector<std::string>>& types, bool javascript_like);

// The JSON entry of a deciding rule: name, severity, id, then comment, fix and known (true)
// only when present.
model::JsonValue can_import_rule_value(const DecidingRule& rule);

}  // namespace aw::cli
