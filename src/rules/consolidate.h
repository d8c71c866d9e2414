// Consolidation: a module list collapsed into one module per folder or per first match of a
// collapse pattern, with the dependencies of each merged module merged per target.
#pragma once

#include <string>
#include <string_view>

#include "rules/graph/view.h"

namespace aw::rules {

// The folder of a path as POSIX dirname gives it ("" and "a" give ".", "/a" gives "/").
std::string compute_posix_dirname(std::string_view path);

// What folder consolidation does with modules that lie in no folder of the repository: core
// modules and names that could not be resolved.
enum class OutsideModules {
  kByDirname,  // folded into the folder of their text like any path ("fs" into ".")
  kOwnNodes,   // each kept as a node of its own, never sharing a name with a folder
};

// The lists are read, never changed; the results are new.
JsonArray consolidate_to_folders(const JsonArray& modules,
                                 OutsideModules outside = OutsideModules::kByDirname);
JsonArray consolidate_to_pattern(const JsonArray& modules, std::string_view pattern);

// One merged module per distinct "source" text, in the order of first appearance (takes the
// list over).
JsonArray merge_modules_by_source(JsonArray modules);
// The module with its dependencies merged per "resolved" text (takes the module over).
JsonValue merge_dependencies_by_target(JsonValue module);
// A's rules followed by B's, stably sorted by compareRules.
JsonArray merge_rule_lists(const JsonValue& a, const JsonValue& b);

JsonValue overlay_json_objects(const JsonValue& base, const JsonValue& other);
JsonValue json_object_with_property(const JsonValue& value,
                                    std::string_view key,
                                    JsonValue new_value);

}  // namespace aw::rules
