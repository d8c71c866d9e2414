// The merges of `hooks install`.
#include "cli/commands/hooks_merge.h"

#include <set>
#include <vector>

#include "model/json_reader.h"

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
  // The earlier tests cover null, boolean, string, array and object, so of the JSON kinds only a
  // number can reach this line: a file holding `7` is reported as "a number".
  return "a number";
}

// The object under `key`, appended empty when missing; none when the key holds another kind.
model::JsonObject* object_member(model::JsonObject& parent,
                                 std::string_view key,
                                 std::optional<MergeRefusal>& refusal) {
  model::JsonValue* value = parent.find(key);
  if (value == nullptr) {
    // The lookup is repeated after the append so that the returned pointer leads to the object
    // stored in `parent`, where later additions must land, not to the temporary built here.
    parent.append_new(key, model::JsonValue(model::JsonObject{}));
    value = parent.find(key);
  }
  // A null counts as another kind, not as a missing key: `{"hooks":null}` is refused with key
  // "hooks" and found "null", and the null stays in place.
  if (!value->is_object()) {
    refusal = MergeRefusal{std::string(key), kind_of(*value)};
    return nullptr;
  }
  return &value->as_object();
}

// The matcher goes first and only when given, because written key order follows append order.
// PreToolUse yields `{"matcher":"Edit|Write","hooks":[...]}`, while Stop yields `{"hooks":[...]}`
// alone.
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

std::optional<MergeRefusal> add_hook_group(model::JsonObject& hooks,
                                           std::string_view event,
                                           model::JsonValue group) {
  // `wanted` points into `group`, so every comparison must be done before the group is moved into
  // the array at the end.
  const model::JsonValue* wanted = group_command(group);
  model::JsonValue* entries = hooks.find(event);
  if (entries == nullptr) {
    // A missing event is appended after those already there. With only "Stop" in the file, the
    // merged order is Stop, SessionStart, PreToolUse.
    hooks.append_new(event, model::JsonValue(model::JsonArray{}));
    entries = hooks.find(event);
  }
  if (!entries->is_array()) {
    return MergeRefusal{"hooks." + std::string(event), kind_of(*entries), "a JSON array"};
  }
  for (const model::JsonValue& element : entries->as_array()) {
    // Entries of an unexpected shape are stepped over and stay in the array; only the event's own
    // value can cause a refusal.
    if (!element.is_object()) {
      continue;
    }
    const model::JsonValue* inner = element.find("hooks");
    if (inner == nullptr || !inner->is_array()) {
      continue;
    }
    for (const model::JsonValue& hook : inner->as_array()) {
      const model::JsonValue* command = hook.is_object() ? hook.find("command") : nullptr;
      // Only the command is compared, so the same command under matcher "Edit" counts as installed
      // for "Edit|Write". The result is none both when a group was added and when it was found.
      if (command != nullptr && wanted != nullptr && *command == *wanted) {
        return std::nullopt;
      }
    }
  }
  entries->as_array().push_back(std::move(group));
  return std::nullopt;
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
  // Every event is looked at before any group is added, so a refusal leaves the value whole.
  for (std::string_view event : {"SessionStart", "PreToolUse", "Stop"}) {
    const model::JsonValue* entries = hooks->find(event);
    // A missing event passes, since `add_hook_group` creates it. This check rules out the one
    // refusal that function can give, which is why its results are discarded below.
    if (entries != nullptr && !entries->is_array()) {
      return MergeRefusal{"hooks." + std::string(event), kind_of(*entries), "a JSON array"};
    }
  }
  (void)add_hook_group(*hooks, "SessionStart", hook_group(std::nullopt, kSessionStartCommand));
  (void)add_hook_group(*hooks, "PreToolUse", hook_group("Edit|Write", kPreToolUseCommand));
  (void)add_hook_group(*hooks, "Stop", hook_group(std::nullopt, kStopCommand));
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

std::optional<std::string> first_duplicated_key(std::string_view text) {
  // A walk over the text with a stack of open arrays and objects, each object with the keys
  // it has shown; scalars are skipped.
  struct Open {
    bool object = false;
    // Handed to the reader with each request for the next key or element, so it must live with its
    // container while nested ones are walked.
    bool first = true;
    // The keys leading to this container, joined with "."; an array passes its own path on to its
    // elements unchanged.
    std::string path;
    std::set<std::string, std::less<>> keys;
  };
  model::JsonReader reader(text);
  std::vector<Open> stack;
  // Opens a container by pushing it on the stack, or skips a scalar whole. False means the text
  // could not be read, which ends the walk with no key reported.
  auto enter_or_skip = [&](std::string path) {
    int c = reader.peek_ws();
    if (c == '{' || c == '[') {
      reader.eat();
      stack.push_back(Open{c == '{', true, std::move(path), {}});
      return true;
    }
    return reader.skip_value();
  };
  if (!enter_or_skip("")) {
    return std::nullopt;
  }
  while (!stack.empty()) {
    Open& top = stack.back();
    bool more = false;
    if (!(top.object ? reader.next_key(top.first, more) : reader.next_element(top.first, more))) {
      return std::nullopt;
    }
    if (!more) {
      reader.eat();
      stack.pop_back();
      continue;
    }
    // The path is copied out because `enter_or_skip` may grow the stack and move its elements,
    // after which `top` must not be used.
    std::string path = top.path;
    if (top.object) {
      reader.eat();  // the key's opening quote
      std::string_view key;
      if (!reader.parse_string(key) || !reader.parse_colon()) {
        return std::nullopt;
      }
      path = path.empty() ? std::string(key) : path + "." + std::string(key);
      // The set belongs to one object, so `{"a":{"k":1},"b":{"k":2}}` has no duplicate, while the
      // second "Stop" under "hooks" fails to insert and returns "hooks.Stop".
      if (!top.keys.emplace(key).second) {
        return path;
      }
    }
    if (!enter_or_skip(std::move(path))) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace aw::cli
