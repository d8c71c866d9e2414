// The merges of `hooks install`.
#include "cli/commands/hooks_merge.h"

namespace aw::cli {

namespace {

// What a value is, for the refusal: "an array", "a string", "null"...
std::string kind_of(const model::JsonValue& value) {
  if (value.is_null()) {
    return "null";
  }
  if (value.is_bool()) {
    return "a boolean";
  }
  if (value.is_string()) {
    return "a string";
  }
  if (value.is_array()) {
    return "an array";
  }
  if (value.is_object()) {
    return "an object";
  }
  return "a number";
}

// The object under `key`, appended empty when missing; none when the key holds another kind.
model::JsonObject* object_member(model::JsonObject& parent,
                                 std::string_view key,
                                 std::optional<MergeRefusal>& refusal) {
  model::JsonValue* value = parent.find(key);
  if (value == nullptr) {
    parent.append_new(key, model::JsonValue(model::JsonObject{}));
    value = parent.find(key);
  }
  if (!value->is_object()) {
    refusal = MergeRefusal{std::string(key), kind_of(*value)};
    return nullptr;
  }
  return &value->as_object();
}

model::JsonValue hook_group(std::optional<std::string_view> matcher, std::string_view command) {
  model::JsonObject group;
  if (matcher) {
    group.append_new("matcher", model::JsonValue(*matcher));
  }
  group.append_new("hooks", model::JsonValue(model::JsonArray{command_hook(command)}));
  return model::JsonValue(std::move(group));
}

// The command of a group's first hook, or none.
const model::JsonValue* group_command(const model::JsonValue& group) {
  const model::JsonValue* hooks = group.find("hooks");
  if (hooks == nullptr || !hooks->is_array() || hooks->as_array().empty()) {
    return nullptr;
  }
  return hooks->as_array().front().find("command");
}

}  // namespace

model::JsonValue command_hook(std::string_view command) {
  model::JsonObject hook;
  hook.append_new("type", model::JsonValue("command"));
  hook.append_new("command", model::JsonValue(command));
  return model::JsonValue(std::move(hook));
}

void add_hook_group(model::JsonObject& hooks, std::string_view event, model::JsonValue group) {
  const model::JsonValue* wanted = group_command(group);
  model::JsonValue* entries = hooks.find(event);
  if (entries == nullptr) {
    hooks.append_new(event, model::JsonValue(model::JsonArray{}));
    entries = hooks.find(event);
  }
  if (!entries->is_array()) {
    return;
  }
  for (const model::JsonValue& element : entries->as_array()) {
    if (!element.is_object()) {
      continue;
    }
    const model::JsonValue* inner = element.find("hooks");
    if (inner == nullptr || !inner->is_array()) {
      continue;
    }
    for (const model::JsonValue& hook : inner->as_array()) {
      const model::JsonValue* command = hook.is_object() ? hook.find("command") : nullptr;
      if (command != nullptr && wanted != nullptr && *command == *wanted) {
        return;
      }
    }
  }
  entries->as_array().push_back(std::move(group));
}

std::optional<MergeRefusal> merge_claude_hooks(model::JsonValue& settings) {
  if (!settings.is_object()) {
    return MergeRefusal{"", kind_of(settings)};
  }
  std::optional<MergeRefusal> refusal;
  model::JsonObject* hooks = object_member(settings.as_object(), "hooks", refusal);
  if (hooks == nullptr) {
    return refusal;
  }
  add_hook_group(*hooks, "SessionStart", hook_group(std::nullopt, kSessionStartCommand));
  add_hook_group(*hooks, "PreToolUse", hook_group("Edit|Write", kPreToolUseCommand));
  add_hook_group(*hooks, "Stop", hook_group(std::nullopt, kStopCommand));
  return std::nullopt;
}

model::JsonValue mcp_server_entry() {
  model::JsonObject entry;
  entry.append_new("command", model::JsonValue("archwarden"));
  entry.append_new("args", model::JsonValue(model::JsonArray{model::JsonValue("serve"),
                                                             model::JsonValue("--mcp")}));
  return model::JsonValue(std::move(entry));
}

std::optional<MergeRefusal> merge_mcp_server(model::JsonValue& servers) {
  if (!servers.is_object()) {
    return MergeRefusal{"", kind_of(servers)};
  }
  std::optional<MergeRefusal> refusal;
  model::JsonObject* entries = object_member(servers.as_object(), "mcpServers", refusal);
  if (entries == nullptr) {
    return refusal;
  }
  if (!entries->contains("archwarden")) {
    entries->append_new("archwarden", mcp_server_entry());
  }
  return std::nullopt;
}

}  // namespace aw::cli
