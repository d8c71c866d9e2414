// Merging the program's Claude Code hooks into `.claude/settings.json` and its MCP server into
// `.mcp.json`: other keys and other tools' entries keep their places, nothing is added twice,
// and a value that should be an object but is not is refused rather than replaced.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/json_value.h"

namespace aw::cli {

// What a merge refused: where the value lies ("" for the whole file, else the keys down to it
// joined with "."), what it is ("an array", "a string", "null"...) and what it should be.
struct MergeRefusal {
  std::string key;
  std::string found;
  std::string expected = "a JSON object";
};

// {"type": "command", "command": command}.
model::JsonValue command_hook(std::string_view command);

// Appends `group` to the event's array unless a group there already runs its command; an
// event whose value is no array is refused and left as it is.
std::optional<MergeRefusal> add_hook_group(model::JsonObject& hooks,
                                           std::string_view event,
                                           model::JsonValue group);

// The three hook groups (SessionStart, PreToolUse "Edit|Write", Stop) merged in.
std::optional<MergeRefusal> merge_claude_hooks(model::JsonValue& settings);

// {"command": "archwarden", "args": ["serve", "--mcp"]}.
model::JsonValue mcp_server_entry();

// "mcpServers"."archwarden" added unless present (an existing entry is kept whatever it holds).
std::optional<MergeRefusal> merge_mcp_server(model::JsonValue& servers);

// The first key that some object of the JSON `text` holds twice, with the keys above it joined
// by "." ("hooks.Stop"); none when every key is single or the text does not read as JSON.
// Reading keeps a key's last value, so a file we edit with one is refused rather than shortened.
std::optional<std::string> first_duplicated_key(std::string_view text);

// The three hook commands, in table order.
inline constexpr std::string_view kSessionStartCommand = "archwarden summary --format agent";
inline constexpr std::string_view kPreToolUseCommand = "archwarden impact --from-hook";
inline constexpr std::string_view kStopCommand =
    "archwarden cruise --output-type agent --from-hook";

}  // namespace aw::cli
