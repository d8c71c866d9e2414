// `archwarden hooks install --claude-code [--mcp]`: registers the agent's hooks and the MCP
// server in the project's Claude Code files, merging into what is there.
#include <fmt/format.h>

#include <filesystem>

#include "base/byte_order_mark.h"
#include "base/confined_write.h"
#include "base/file_io.h"
#include "cli/cache/files.h"
#include "cli/cache/keys.h"
#include "cli/commands.h"
#include "cli/commands/hooks_merge.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::cli {

namespace {

struct SettingsRead {
  model::JsonValue value;
  std::optional<CommandOutput> error;
};

CommandOutput refusal(std::string text, std::uint8_t code) {
  return CommandOutput{{}, std::move(text), code};
}

// The file's JSON value; a missing file reads as an empty object. A file that cannot be read,
// is not JSON, holds a key twice, or is brought by a link from outside the repository is
// refused and left as it is.
SettingsRead read_json_settings_file(const RunContext& context, const std::string& path) {
  SettingsRead out;
  if (Status confined = base::check_confined_edit(context.cwd, path); !confined) {
    out.error = refusal(
        fmt::format("archwarden hooks: cannot edit {}: {}\n", path, confined.error().message), 3);
    return out;
  }
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    out.value = model::JsonValue(model::JsonObject{});
    return out;
  }
  Result<std::string> text = base::read_confined_file(context.cwd, path);
  if (!text) {
    out.error = refusal(fmt::format("archwarden hooks: cannot read {}: {}; fix it and run again\n",
                                    path, text.error().message),
                        3);
    return out;
  }
  base::drop_byte_order_mark(*text);
  Result<model::JsonValue> value = model::parse_json(*text);
  if (!value) {
    out.error = refusal(fmt::format("archwarden hooks: {} is not JSON: {}; fix it and run again\n",
                                    path, value.error().message),
                        3);
    return out;
  }
  if (std::optional<std::string> twice = first_duplicated_key(*text)) {
    out.error = refusal(fmt::format("archwarden hooks: \"{}\" is written twice in {}, and only "
                                    "one of its values would be kept; fix it and run again\n",
                                    *twice, path),
                        3);
    return out;
  }
  out.value = std::move(*value);
  return out;
}

CommandOutput refused_merge(const std::string& path, const MergeRefusal& refused) {
  if (refused.key.empty()) {
    return refusal(fmt::format("archwarden hooks: {} is {}, not {}; fix it and run again\n", path,
                               refused.found, refused.expected),
                   3);
  }
  return refusal(fmt::format("archwarden hooks: \"{}\" in {} is {}, not {}; fix it and run "
                             "again\n",
                             refused.key, path, refused.found, refused.expected),
                 3);
}

// Pretty JSON and a line feed, through a temporary file and a rename, confined to the
// repository (a link at the name is replaced, not written through; a regular file keeps its
// permissions).
std::optional<CommandOutput> write_json_settings_file(const RunContext& context,
                                                      const std::string& path,
                                                      const model::JsonValue& value) {
  Result<std::string> text = model::write_json_value(value, model::JsonStyle::kPretty);
  if (!text) {
    return refusal(
        fmt::format("archwarden hooks: cannot write {}: {}\n", path, text.error().message), 2);
  }
  *text += '\n';
  if (Status written = base::write_confined_file(context.cwd, path, *text); !written) {
    return refusal(
        fmt::format("archwarden hooks: cannot write {}: {}\n", path, written.error().message),
        base::is_confinement_refusal(written.error()) ? 3 : 2);
  }
  return std::nullopt;
}

std::string in_working_directory(const RunContext& context, std::string_view name) {
  return context.cwd.empty() ? std::string(name) : cache::join_path(context.cwd, name);
}

}  // namespace

CommandOutput run_hooks_command(const RunContext& context, const HooksCommand& command) {
  const InstallArgs& args = std::get<InstallArgs>(command.value);
  if (!args.claude_code) {
    return refusal("archwarden hooks install: name the agent, --claude-code\n", 3);
  }
  // Both files are read and merged before either is written, so a refusal of one leaves both.
  std::string settings_path = in_working_directory(context, ".claude/settings.json");
  SettingsRead settings = read_json_settings_file(context, settings_path);
  if (settings.error) {
    return std::move(*settings.error);
  }
  if (std::optional<MergeRefusal> refused = merge_claude_hooks(settings.value)) {
    return refused_merge(settings_path, *refused);
  }
  std::string server_path = in_working_directory(context, ".mcp.json");
  SettingsRead servers;
  if (args.mcp) {
    servers = read_json_settings_file(context, server_path);
    if (servers.error) {
      return std::move(*servers.error);
    }
    if (std::optional<MergeRefusal> refused = merge_mcp_server(servers.value)) {
      return refused_merge(server_path, *refused);
    }
  }
  if (auto failed = write_json_settings_file(context, settings_path, settings.value)) {
    return std::move(*failed);
  }
  std::string report = fmt::format(
      "installed in {}:\n  SessionStart  {}\n  PreToolUse    {}  (Edit, Write)\n  Stop          "
      "{}\n",
      settings_path, kSessionStartCommand, kPreToolUseCommand, kStopCommand);
  if (args.mcp) {
    if (auto failed = write_json_settings_file(context, server_path, servers.value)) {
      return std::move(*failed);
    }
    report +=
        fmt::format("registered in {}:\n  archwarden   archwarden serve --mcp\n", server_path);
  }
  return CommandOutput{std::move(report), "", 0};
}

}  // namespace aw::cli
