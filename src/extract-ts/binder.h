// The semantic analysis behind import elision: which import bindings of a module are referenced
// as values, with local declarations shadowing them and type positions not counting.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>

#include "extract-ts/jsx_names.h"
#include "extract-ts/parser.h"

namespace aw::ts {

struct ImportUses {
  // The local names bound by the module's import declarations, `import x = require` included.
  // Both sets are searched by views too.
  std::set<std::string, std::less<>> bindings;
  // Those of them referenced as a value somewhere in the module. A name that only imports
  // marked `type` bind may be left out.
  std::set<std::string, std::less<>> value_uses;
};

// Binds the identifiers of a tree to the module's imports. A reference counts when it stands in
// a value position (not inside a type, an interface, a type alias or an ambient declaration)
// and no declaration of its name in an enclosing function, block, catch or class scope hides
// the import. A JSX tag name is a reference to its first name, and every element and fragment
// refers, where it stands, to the first name of the factory it compiles to (`jsx`).
ImportUses bind_import_uses(const ParseTree& tree, const JsxNames& jsx = {});

// The same for one piece of a module parsed in pieces of whole top-level statements: `bindings`
// are the piece's imports, and `value_uses` every name that a value reference of the piece
// leaves to the module scope, imported or not. The uses of the module are the names of all
// pieces' `value_uses` that some piece binds. Pieces hold no JSX: its factories are not looked
// for.
ImportUses bind_piece_import_uses(const ParseTree& tree);

// The nesting depth of a tree, counting a chain of static member accesses or of qualified names
// as deep as its number of names rather than link by link.
std::size_t nesting_depth(const ParseTree& tree);

}  // namespace aw::ts
