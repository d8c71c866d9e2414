// The modules built into Node and Bun, with the `builtInModules` option.
#pragma once

#include <array>
#include <string_view>

#include "model/options.h"

namespace aw::ts {

extern const std::array<std::string_view, 72> NODE_BUILTIN_MODULES;

// Whether a specifier names a built-in module: the override list alone when there is one, else
// the table, `node:` plus a table name, any `bun:` name, or a name of the `add` list.
bool is_node_builtin_module(std::string_view specifier, const model::BuiltInModules* option);

}  // namespace aw::ts
