// The webpack `resolve` block applied to the resolver settings.
#include "extract-ts/context_webpack.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace aw::ts {

// Elements of an array that are not strings are dropped without notice: `[1,".js"]` gives
// `{".js"}`. An array without strings gives an empty list, which is not the same as the `nullopt`
// for a value of another type.
std::optional<std::vector<std::string>> webpack_string_list(const model::JsonValue& value) {
  if (value.is_string()) {
    return std::vector<std::string>{std::string(value.as_string())};
  }
  if (!value.is_array()) {
    return std::nullopt;
  }
  std::vector<std::string> out;
  for (const auto& e : value.as_array()) {
    if (e.is_string()) {
      out.emplace_back(e.as_string());
    }
  }
  return out;
}

// An empty optional in the result stands for `false`, the ignore target. `true`, a number or an
// object gives an empty list.
std::vector<std::optional<std::string>> webpack_alias_targets(const model::JsonValue& value) {
  if (value.is_bool() && !value.as_bool()) {
    return {std::nullopt};
  }
  std::vector<std::optional<std::string>> out;
  if (auto list = webpack_string_list(value)) {
    out.assign(list->begin(), list->end());
  }
  return out;
}

// The resolver settings are changed in place, key by key; a key that the block lacks leaves its
// setting as it was.
std::vector<std::string> find_unapplied_webpack_keys(JsExtractionContext& context,
                                                     const model::JsonObject& resolve) {
  ResolverSettings& s = context.resolver;
  // Pairs a webpack key with the setting it overwrites. The pointers lead into `context`, so the
  // assignments in the loop take effect there.
  const std::array<std::pair<std::string_view, std::vector<std::string>*>, 7> lists{{
      {"extensions", &s.extensions},
      {"modules", &s.module_folders},
      {"mainFields", &s.main_fields},
      {"mainFiles", &s.main_files},
      {"exportsFields", &s.exports_fields},
      {"conditionNames", &s.condition_names},
      {"aliasFields", &s.alias_fields},
  }};
  for (const auto& [key, target] : lists) {
    if (const auto* v = resolve.find(key)) {
      // A value of the wrong type leaves the setting alone: `"modules":7` keeps the folders set
      // before. An empty array does replace the setting.
      if (auto list = webpack_string_list(*v)) {
        *target = std::move(*list);
      }
    }
  }
  if (const auto* alias = resolve.find("alias")) {
    // Both webpack forms are read, an array of entries and an object from names to targets. Either
    // one replaces the whole alias list instead of adding to it.
    if (alias->is_array()) {
      std::vector<WebpackAlias> entries;
      for (const auto& e : alias->as_array()) {
        const auto* name = e.is_object() ? e.find("name") : nullptr;
        const auto* to = e.is_object() ? e.find("alias") : nullptr;
        // An entry needs a string `name` and an `alias`; others are skipped, and the rest of the
        // array is still read.
        if (name == nullptr || !name->is_string() || to == nullptr) {
          continue;
        }
        const auto* only = e.find("onlyModule");
        std::string key(name->as_string());
        // The `$` suffix is webpack's own mark for an exact match, so
        // `{"name":"x","onlyModule":true}` becomes the key `x$`.
        if (only != nullptr && only->is_bool() && only->as_bool()) {
          key = fmt::format("{}$", key);
        }
        entries.push_back({std::move(key), webpack_alias_targets(*to)});
      }
      s.webpack_aliases = std::move(entries);
    } else if (alias->is_object()) {
      std::vector<WebpackAlias> entries;
      for (const auto& m : alias->as_object()) {
        entries.push_back({std::string(m.key()), webpack_alias_targets(m.value())});
      }
      s.webpack_aliases = std::move(entries);
    }
  }
  if (const auto* sym = resolve.find("symlinks"); sym != nullptr && sym->is_bool()) {
    s.follow_symlinks = sym->as_bool();
  }
  // These are the seven keys of `lists` plus `alias` and `symlinks`. A newly read key has to be
  // added here and in the message below, or it is still reported as not applied. A key counts as
  // read even when its value had the wrong type.
  constexpr std::array<std::string_view, 9> kRead{"alias",         "aliasFields", "conditionNames",
                                                  "exportsFields", "extensions",  "mainFields",
                                                  "mainFiles",     "modules",     "symlinks"};
  std::vector<std::string> rest;
  for (const auto& m : resolve) {
    if (std::find(kRead.begin(), kRead.end(), m.key()) == kRead.end()) {
      rest.emplace_back(m.key());
    }
  }
  // Makes the result independent of the order of keys in the block.
  std::sort(rest.begin(), rest.end());
  return rest;
}

std::string unapplied_webpack_keys_message(const std::vector<std::string>& keys) {
  return fmt::format(
      "the webpack resolve keys {} are not applied; the resolver reads {}", fmt::join(keys, ", "),
      "alias, aliasFields, conditionNames, exportsFields, extensions, mainFields, mainFiles, "
      "modules, symlinks");
}

}  // namespace aw::ts
