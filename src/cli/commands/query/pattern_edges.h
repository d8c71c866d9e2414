// What `count` and `query` share: the edges from modules matching one pattern to targets
// matching another, and their text-or-JSON answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_groups.h"
#include "cli/run_context.h"
#include "model/json_value.h"
#include "rules/edge_counts.h"

namespace aw::cli {

// The first of the two patterns that the rule dialect refuses, as "pattern `{}` is not a valid
// regular expression: {}" (or the dialect's own refusal); none when both compile. An empty
// pattern is no pattern and always passes.
std::optional<std::string> refused_query_pattern(std::string_view from, std::string_view to);

// Why the edges could not be listed, and the exit code that answers it.
struct PatternEdgesFailure {
  std::string message;
  std::uint8_t exit_code = 2;
};

// The edges in graph order (duplicates kept), or the graph loader's (or the dialect's) error.
// `stale_build` is set when the graph was read from a .NET build older than its sources.
std::variant<std::vector<rules::SelectedEdge>, PatternEdgesFailure> list_pattern_edges(
    const RunContext& context,
    const GraphArgs& graph_args,
    const std::string& from,
    const std::string& to,
    bool& stale_build,
    std::string& warnings);

// "with the default configuration; the repository's is {name}" when the edges come from an
// extraction made afresh (paths given, or neither a server's graph nor a saved result) while a
// configuration file lies in the working directory, which that extraction does not read.
std::optional<std::string> unread_configuration_note(const RunContext& context,
                                                     const GraphArgs& graph_args);

// The text unchanged, or the value as pretty JSON and a line feed.
std::string render_text_or_json(bool json, std::string text, const model::JsonValue& value);

}  // namespace aw::cli
