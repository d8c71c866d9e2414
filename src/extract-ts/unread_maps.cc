// Finding and telling the package maps that a run's resolver settings do not read. An import
// that resolved to nothing is resolved again by resolvers that read more: exports maps when the
// run reads none, every condition a map offers, or both. The first that finds a target tells
// which option the run lacks; the map is the "imports" of the package the import is written in
// for a "#" name, else the "exports" of the package it names.
#include "extract-ts/unread_maps.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "extract-ts/resolve_module.h"
#include "extract-ts/resolve_path_text.h"

namespace aw::ts {

namespace {

// How many names a list shows before "and N more".
constexpr std::size_t kNamesShown = 5;

std::string parent_folder(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return std::string();
  }
  return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

// "a", "a and b", "a, b and c", "a, b, c, d, e and 3 more".
std::string listed(const std::vector<std::string>& names) {
  std::string out;
  const std::size_t shown = std::min(names.size(), kNamesShown);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) {
      out += i + 1 == shown && names.size() <= kNamesShown ? " and " : ", ";
    }
    out += names[i];
  }
  if (names.size() > kNamesShown) {
    out += fmt::format(" and {} more", names.size() - kNamesShown);
  }
  return out;
}

std::string_view field_word(MapField f) {
  return f == MapField::kExports ? "\"exports\"" : "\"imports\"";
}

// The package a bare specifier names: "@scope/name" or its first component.
std::string_view package_of(std::string_view specifier) {
  std::size_t slash = specifier.find('/');
  if (specifier.starts_with("@") && slash != std::string_view::npos) {
    slash = specifier.find('/', slash + 1);
  }
  return specifier.substr(0, slash);
}

}  // namespace

std::string unread_maps_message(std::vector<UnreadMap> maps, std::size_t imports) {
  // By option, then field, then package: each group's names come out sorted.
  std::sort(maps.begin(), maps.end(), [](const UnreadMap& a, const UnreadMap& b) {
    return std::tie(a.option, a.field, a.package) < std::tie(b.option, b.field, b.package);
  });
  std::vector<std::string> clauses;
  for (std::size_t i = 0; i < maps.size();) {
    const MapOption option = maps[i].option;
    std::set<std::string> conditions;
    std::vector<std::string> parts;
    while (i < maps.size() && maps[i].option == option) {
      const MapField field = maps[i].field;
      std::vector<std::string> names;
      for (; i < maps.size() && maps[i].option == option && maps[i].field == field; ++i) {
        if (names.empty() || names.back() != maps[i].package) {
          names.push_back(maps[i].package);
        }
        conditions.insert(maps[i].conditions.begin(), maps[i].conditions.end());
      }
      parts.push_back(fmt::format("the {} of {}", field_word(field), listed(names)));
    }
    std::vector<std::string> quoted;
    for (const std::string& c : conditions) {
      quoted.push_back(fmt::format("\"{}\"", c));
    }
    const std::string with = quoted.empty() ? std::string() : " with " + listed(quoted);
    const std::string maps_text = fmt::format("{}", fmt::join(parts, " and "));
    switch (option) {
      case MapOption::kExportsFields:
        clauses.push_back(
            fmt::format("enhancedResolveOptions.exportsFields [\"exports\"] reads {}", maps_text));
        break;
      case MapOption::kConditionNames:
        clauses.push_back(
            fmt::format("enhancedResolveOptions.conditionNames{} reads {}", with, maps_text));
        break;
      case MapOption::kBoth:
        clauses.push_back(fmt::format(
            "enhancedResolveOptions.exportsFields [\"exports\"] and conditionNames{} read {}", with,
            maps_text));
        break;
    }
  }
  return fmt::format(
      "{} {} to nothing because the package maps that would resolve {} are not read under this "
      "run's resolver settings: {}",
      imports, imports == 1 ? "import resolves" : "imports resolve", imports == 1 ? "it" : "them",
      fmt::join(clauses, "; "));
}

std::optional<std::string> unread_package_maps_message(JsExtractionContext& context,
                                                       const std::vector<model::Module>& modules) {
  // Each folder and bare or "#" name that resolved to nothing, with its number of imports.
  std::map<std::pair<std::string, std::string>, std::size_t> misses;
  const std::string base = context.absolute_base_dir();
  for (const model::Module& m : modules) {
    for (const model::Dependency& d : m.dependencies) {
      const std::string_view name = d.module;
      if (!d.could_not_resolve || d.core_module || name.empty() || is_relative_specifier(name) ||
          name.starts_with("/") || name.find('!') != std::string_view::npos) {
        continue;
      }
      ++misses[{absolute_normalized_path(base, parent_folder(m.source)), std::string(name)}];
    }
  }
  if (misses.empty()) {
    return std::nullopt;
  }
  ResolverSettings& settings = context.resolver;
  const std::shared_ptr<const ModuleResolver> main = context.state->main_resolver(settings);
  if (!main) {
    return std::nullopt;
  }
  const bool fields_unset = settings.exports_fields.empty();
  auto resolver = [&](bool fields, bool conditions) -> std::shared_ptr<const ModuleResolver> {
    if (fields && !fields_unset) {
      return nullptr;
    }
    ModuleResolverSettings s = settings.module_settings(settings.extensions);
    if (fields) {
      s.exports_fields = {"exports"};
    }
    if (conditions) {
      s.condition_match = ConditionMatch::kAny;
    }
    return context.state->separate_resolver(std::move(s));
  };
  // In the order they are tried: the fewest settings first.
  const std::array<std::pair<MapOption, std::shared_ptr<const ModuleResolver>>, 3> tries = {
      std::pair{MapOption::kExportsFields, resolver(true, false)},
      std::pair{MapOption::kConditionNames, resolver(false, true)},
      std::pair{MapOption::kBoth, resolver(true, true)}};
  FileSystemCache& fs = context.state->file_system();
  // The nearest package.json above `folder` that `holds` accepts, with its path.
  auto manifest_above =
      [&](std::string folder,
          auto holds) -> std::pair<std::string, std::shared_ptr<const model::JsonValue>> {
    for (;; folder = parent_folder(folder)) {
      const std::string path = folder == "/" ? "/package.json" : folder + "/package.json";
      if (fs.is_file(path)) {
        if (auto json = fs.read_json(path); json && holds(*json)) {
          return {path, json};
        }
      }
      if (folder == "/" || folder.empty()) {
        return {};
      }
    }
  };
  std::map<std::pair<std::string, MapField>, UnreadMap> found;
  std::size_t explained = 0;
  for (const auto& [miss, count] : misses) {
    const auto& [folder, name] = miss;
    std::optional<MapOption> option;
    std::optional<std::string> target;
    for (const auto& [o, r] : tries) {
      if (r && (target = r->resolve(folder, name))) {
        option = o;
        break;
      }
    }
    if (!option) {
      continue;
    }
    UnreadMap map;
    map.option = *option;
    map.field = name.starts_with("#") ? MapField::kImports : MapField::kExports;
    const char* key = map.field == MapField::kImports ? "imports" : "exports";
    // The "imports" of the package the import is written in; the "exports" of the package the
    // target lies in.
    const auto [path, manifest] =
        map.field == MapField::kImports
            ? manifest_above(folder, [](const model::JsonValue&) { return true; })
            : manifest_above(parent_folder(*target), [&](const model::JsonValue& json) {
                return json.find(key) != nullptr;
              });
    if (map.field == MapField::kImports) {
      const model::JsonValue* own = manifest ? manifest->find("name") : nullptr;
      map.package = own != nullptr && own->is_string() && !own->as_string().empty()
                        ? std::string(own->as_string())
                        : relative_path(context.working_dir, path);
    } else {
      map.package = std::string(package_of(name));
    }
    if (*option != MapOption::kExportsFields && manifest) {
      if (const model::JsonValue* field = manifest->find(key)) {
        map.conditions = unmatched_map_conditions(*field, main->settings().condition_names);
      }
    }
    explained += count;
    auto [at, fresh] = found.try_emplace({map.package, map.field}, map);
    if (!fresh) {
      // One map that different imports need different settings for needs them all.
      if (at->second.option != map.option) {
        at->second.option = MapOption::kBoth;
      }
      std::vector<std::string> joined;
      std::set_union(at->second.conditions.begin(), at->second.conditions.end(),
                     map.conditions.begin(), map.conditions.end(), std::back_inserter(joined));
      at->second.conditions = std::move(joined);
    }
  }
  if (found.empty()) {
    return std::nullopt;
  }
  std::vector<UnreadMap> maps;
  for (auto& [key, map] : found) {
    maps.push_back(std::move(map));
  }
  return unread_maps_message(std::move(maps), explained);
}

}  // namespace aw::ts
