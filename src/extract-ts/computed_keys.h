// The names that computed keys of type-level members refer to (`interface Box { [key]: T }`):
// uses of values that the binder does not see, since the members exist only as types.
#pragma once

#include <set>
#include <string>

#include "extract-ts/parser.h"

namespace aw::ts {

enum class DeclarationFile : std::uint8_t { kNo, kYes };

// Walks every top-level statement and gives the names referred to by the computed keys of
// property and method signatures, abstract properties, abstract accessors and abstract methods,
// outside ambient code (`declare` classes, functions, namespaces and properties; a declaration
// file is ambient throughout).
std::set<std::string> collect_computed_key_names(const ParseTree& tree,
                                                 DeclarationFile declaration);

}  // namespace aw::ts
