// The package maps that a run's resolver settings leave unread, told for the imports that
// resolve to nothing because of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "extract-ts/context.h"
#include "model/module.h"

namespace aw::ts {

// Which package.json field a map is.
enum class MapField : std::uint8_t { kExports, kImports };
// What a run must set to read a map: the exports fields, the condition names, or both.
enum class MapOption : std::uint8_t { kExportsFields, kConditionNames, kBoth };

// One package map left unread.
struct UnreadMap {
  std::string package;  // the package's name, or its manifest's path when it has none
  MapField field = MapField::kExports;
  MapOption option = MapOption::kExportsFields;
  // The conditions the map offers that the run does not match: sorted, each once.
  std::vector<std::string> conditions;
};

// The warning for `imports` imports that resolve to nothing because of `maps`: the maps grouped
// by the option that reads them, in option order, each group's packages sorted and named once,
// a long list cut after a few names with "and N more".
std::string unread_maps_message(std::vector<UnreadMap> maps, std::size_t imports);

// The maps that would resolve the imports of `modules` which resolved to nothing, were the run
// to read them; the warning of `unread_maps_message`, or nothing when no such map exists. Reads
// package manifests through the context's file-system cache; run once the extraction is done.
std::optional<std::string> unread_package_maps_message(JsExtractionContext& context,
                                                       const std::vector<model::Module>& modules);

}  // namespace aw::ts
