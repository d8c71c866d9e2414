// The list and block readers of the configuration records that need no code of their own
// beyond the record framework.
#include <fmt/format.h>

#include <algorithm>

#include "config/configuration_error.h"
#include "config/define.h"
#include "config/known_violation.h"
#include "config/language_options.h"
#include "config/ratchet.h"

namespace aw::config {

using model::JsonValue;

// Ratchet::describe drives the read of each element, so a key added there is accepted here without
// further change.
Result<std::vector<Ratchet>> ratchets_from_value(JsonValue value) {
  return model::read_json_value<std::vector<Ratchet>>(std::move(value));
}

// Stops at the first define that fails and puts its name in the error's `where`. A value that is
// no object leaves `where` empty, which defines_read_error relies on.
Result<Defines> defines_from_value(JsonValue value) {
  if (!value.is_object()) {
    return fail(model::invalid_type_message(model::found_text(value), "a map"));
  }
  Defines defines;
  // Only the member's value is moved out; its key is still needed below, for the error or for the
  // map entry.
  for (model::JsonMember& m : value.as_object()) {
    Result<Define> define = model::read_json_value<Define>(std::move(m.value()));
    if (!define) {
      return fail(ErrorKind::kConfig, define.error().message, std::string(m.key()));
    }
    defines.insert_or_assign(std::string(m.key()), std::move(*define));
  }
  return defines;
}

// Turns an error of defines_from_value into the final message: `where` "teams" gives "defines
// `teams`: ...".
Failure defines_read_error(const Error& error) {
  return defines_error(error.where.empty() ? std::string_view("defines") : error.where,
                       error.message);
}

Result<std::vector<KnownViolation>> known_violations_from_value(JsonValue value) {
  Result<std::vector<KnownViolation>> read =
      model::read_json_value<std::vector<KnownViolation>>(std::move(value));
  if (!read) {
    return read;
  }
  // The keys beyond the nine are held in the byte order of their texts, whatever order the
  // entry wrote them in, so an entry is written back the same way from any source.
  for (KnownViolation& entry : *read) {
    // With no key or a single key there is nothing to order.
    if (entry.extra.size() < 2) {
      continue;
    }
    // These pointers refer into entry.extra, so it must stay unchanged until the last member is
    // appended to `sorted`; the assignment after that loop invalidates them.
    std::vector<const model::JsonMember*> members;
    for (const model::JsonMember& m : entry.extra) {
      members.push_back(&m);
    }
    // Comparing whole keys puts "comment" before "metrics" before "type", and an upper-case ASCII
    // letter before any lower-case one.
    std::stable_sort(
        members.begin(), members.end(),
        [](const model::JsonMember* a, const model::JsonMember* b) { return a->key() < b->key(); });
    model::JsonObject sorted;
    sorted.reserve(members.size());
    for (const model::JsonMember* m : members) {
      sorted.append_new(m->key(), m->value());
    }
    entry.extra = std::move(sorted);
  }
  return read;
}

Result<PythonOptions> python_options_from_value(JsonValue value) {
  return model::read_json_value<PythonOptions>(std::move(value));
}

Result<DotnetOptions> dotnet_options_from_value(JsonValue value) {
  return model::read_json_value<DotnetOptions>(std::move(value));
}

// Unlike its neighbours, this block goes through a reader of its own in the model instead of
// read_json_value.
Result<TypeScriptOptions> typescript_options_from_value(JsonValue value) {
  return model::read_typescript_options(std::move(value));
}

// The result has two layers: a failed Result means the value was refused, while an empty optional
// is a successful read that holds no filter.
Result<std::optional<model::PathFilter>> path_filter_from_value(JsonValue value) {
  return model::read_json_value<std::optional<model::PathFilter>>(std::move(value));
}

Result<std::optional<std::vector<model::DependencyType>>> dependency_type_list_from_value(
    JsonValue value) {
  return model::read_json_value<std::optional<std::vector<model::DependencyType>>>(
      std::move(value));
}

Result<std::optional<std::vector<model::ModuleSystem>>> module_system_list_from_value(
    JsonValue value) {
  return model::read_json_value<std::optional<std::vector<model::ModuleSystem>>>(std::move(value));
}

}  // namespace aw::config
