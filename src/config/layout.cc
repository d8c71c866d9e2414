// Telling the layouts apart and translating the native one.
#include "config/layout.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "config/configuration_error.h"

namespace aw::config {

using model::JsonObject;
using model::JsonValue;

namespace {

// Decides which shape a configuration object has and rewrites the native one into the flat one.
// resolve_configuration_layout goes by the kind, or by marker keys if the kind is undecided, and
// either hands the object back as it is or passes it to translate_native_layout. That function
// moves values out of the consumed object into two collections, the result and its `options`. This
// table serves both steps: its keys mark an object as native, and at the top level they are moved
// into `options`.
constexpr std::array<std::string_view, 7> kTypeScriptTopLevelKeys = {
    "tsConfig",    "tsPreCompilationDeps", "babelConfig", "webpackConfig", "enhancedResolveOptions",
    "moduleSystems", "parser"};

// Message text only: what the top level accepts is decided by the key lists in
// translate_native_layout, so a new key has to be added in both places.
constexpr std::string_view kNativeTopLevel =
    "$schema, extends, defines, allowEmpty, languages, options, rules, forbidden, allowed, "
    "allowedSeverity, required";

bool is_typescript_top_level_key(std::string_view key) {
  for (std::string_view k : kTypeScriptTopLevelKeys) {
    if (k == key) {
      return true;
    }
  }
  return false;
}

bool is_one_of(std::string_view key, std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys) {
    if (k == key) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool is_native_layout(const JsonObject& object) {
  for (std::string_view key : {"rules", "languages", "defines"}) {
    if (object.contains(key)) {
      return true;
    }
  }
  for (std::string_view key : kTypeScriptTopLevelKeys) {
    if (object.contains(key)) {
      return true;
    }
  }
  return false;
}

Result<JsonObject> translate_native_layout(JsonObject object) {
  JsonObject out;
  JsonObject options;
  // Taken first so that later sources override it: top-level TypeScript keys come next and
  // `languages.typescript` last. With `parser` given as swc in `options`, acorn at the top level
  // and tsc under `languages`, tsc remains.
  if (JsonValue* given = object.find("options")) {
    if (!given->is_object()) {
      return invalid_configuration("`options` must be an object");
    }
    options = std::move(given->as_object());
  }
  for (model::JsonMember& m : object) {
    const std::string_view key = m.key();
    if (is_one_of(key, {"rules", "options", "languages"})) {
      continue;
    }
    if (is_one_of(key, {"$schema", "extends", "defines", "allowEmpty", "forbidden", "allowed",
                        "allowedSeverity", "required"})) {
      out.append_new(key, std::move(m.value()));
    } else if (is_typescript_top_level_key(key)) {
      options.insert(key, std::move(m.value()));
    } else {
      return invalid_configuration(fmt::format(
          "`{}` is not a key of the native format; the top level holds {}", key, kNativeTopLevel));
    }
  }
  if (JsonValue* languages = object.find("languages")) {
    if (!languages->is_object()) {
      return invalid_configuration("`languages` must be an object");
    }
    JsonObject kept;
    for (model::JsonMember& m : languages->as_object()) {
      const std::string_view key = m.key();
      // The values of dotnet and python pass through whatever their type, while a typescript value
      // that is not an object falls to the error below.
      if (key == "dotnet" || key == "python") {
        kept.insert(key, std::move(m.value()));
      } else if (key == "typescript" && m.value().is_object()) {
        for (model::JsonMember& option : m.value().as_object()) {
          options.insert(option.key(), std::move(option.value()));
        }
      } else {
        return invalid_configuration(fmt::format(
            "`languages.{}` is not a language; use typescript, dotnet or python", key));
      }
    }
    // With typescript as the sole language nothing is kept, and the flat object gets no
    // `languages` key.
    if (!kept.empty()) {
      out.append_new("languages", JsonValue(std::move(kept)));
    }
  }
  if (JsonValue* rules = object.find("rules")) {
    if (!rules->is_object()) {
      return invalid_configuration("`rules` must be an object");
    }
    for (model::JsonMember& family : rules->as_object()) {
      const std::string_view key = family.key();
      if (is_one_of(key, {"ratchets", "layers", "independence", "elements", "slices", "diagrams"})) {
        out.insert(key, std::move(family.value()));
        continue;
      }
      if (key != "dependencies") {
        return invalid_configuration(fmt::format(
            "`rules.{}` is not a rule family; use dependencies, ratchets, layers, independence, "
            "elements, slices or diagrams",
            key));
      }
      if (!family.value().is_object()) {
        return invalid_configuration("`rules.dependencies` must be an object");
      }
      for (model::JsonMember& list : family.value().as_object()) {
        const std::string_view name = list.key();
        if (!is_one_of(name, {"forbidden", "allowed", "allowedSeverity", "required"})) {
          return invalid_configuration(
              fmt::format("`rules.dependencies.{}` is not a rule list; use forbidden, allowed, "
                          "allowedSeverity, required",
                          name));
        }
        JsonValue* existing = out.find(name);
        // Two arrays are joined, the top-level rules first. In other cases the value under
        // `rules.dependencies` replaces the top-level one: a severity of info gives way to error,
        // and `[1]` gives way to `{"a":1}`.
        if (existing != nullptr && existing->is_array() && list.value().is_array()) {
          for (JsonValue& rule : list.value().as_array()) {
            existing->as_array().push_back(std::move(rule));
          }
        } else {
          out.insert(name, std::move(list.value()));
        }
      }
    }
  }
  // An empty `options` in the input is therefore dropped from the result.
  if (!options.empty()) {
    out.insert("options", JsonValue(std::move(options)));
  }
  return out;
}

Result<ResolvedLayout> resolve_configuration_layout(JsonObject object, ConfigurationKind kind) {
  // The marker keys count for an undecided kind alone; kNative translates even `{}`, which has
  // none.
  const bool translate = kind == ConfigurationKind::kNative ||
                         (kind == ConfigurationKind::kUndecided && is_native_layout(object));
  if (!translate) {
    return ResolvedLayout{std::move(object), false};
  }
  AW_TRY(JsonObject translated, translate_native_layout(std::move(object)));
  return ResolvedLayout{std::move(translated), true};
}

}  // namespace aw::config
