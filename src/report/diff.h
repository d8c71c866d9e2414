// The architecture diff: what changed between a base and a head result (edges added and removed,
// violations new and resolved, ratchet counts changed, the revisions compared), and its three
// renderings: json for programs, agent lines, and a Markdown page. Texts are compared and
// ordered by their bytes. Everything here is pure; the diff owns copies of every text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "model/graph_document.h"
#include "report/read/diff_json.h"

namespace aw::report {

ArchitectureDiff compute_architecture_diff(const model::GraphDocument& base,
                                           const model::GraphDocument& head);

// Replaces both sides; a side with neither text becomes absent.
ArchitectureDiff set_diff_revisions(ArchitectureDiff diff,
                                    std::optional<std::string> base_revision,
                                    std::optional<std::string> base_sha,
                                    std::optional<std::string> head_revision,
                                    std::optional<std::string> head_sha);

// "json", "agent" or "markdown", exactly; any other format fails with kUsage and the format
// text as its message.
Result<std::string> render_architecture_diff(std::string_view format, const ArchitectureDiff& diff);
std::string render_architecture_diff_agent(const ArchitectureDiff& diff);
std::string render_architecture_diff_markdown(const ArchitectureDiff& diff);

// "from", "from:line" or "from:line:column".
std::string diff_location_text(std::string_view from,
                               std::optional<std::uint32_t> line,
                               std::optional<std::uint32_t> column);
// The text in backticks one longer than its longest backtick run, "|" as "\|"; a line feed or
// carriage return, which would end the table row, becomes a blank.
std::string markdown_code_span(std::string_view text);
// White-space runs as one blank, trimmed, "|" as "\|".
std::string markdown_table_cell(std::string_view text);
std::string diff_revision_text(const DiffSide& side);

}  // namespace aw::report
