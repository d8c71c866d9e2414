// The imports that decorator metadata keeps in compiled TypeScript: with experimentalDecorators
// and emitDecoratorMetadata the compiler writes the type of each decorated member as a value
// ("design:type", "design:paramtypes", "design:returntype"), so an import of a class used only
// as such a type stays, while one of an interface or a type alias goes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "extract-ts/parser.h"

namespace aw::ts {

enum class NullChecks : std::uint8_t { kOff, kStrict };
// Legacy (experimental) decorators may decorate parameters; the standard ones may not.
enum class Decorators : std::uint8_t { kStandard, kLegacy };

// The first names of the types the compiler writes as metadata values, in the order met: of
// a decorated property, of a decorated accessor, of the parameters and return type of a method
// that is decorated or (legacy decorators) has a decorated parameter, and of the constructor's
// parameters when the class is decorated or (legacy decorators) a constructor parameter is. A type stands for a name when it is a
// reference (`User`, `ns.User`, `Promise<User>` names Promise), parenthesized, or a union or
// intersection whose members all name the same identifier (never, and without strict null
// checks null and undefined, are passed over).
std::vector<std::string> decorator_metadata_names(const ParseTree& tree,
                                                  NullChecks checks,
                                                  Decorators decorators);

enum class DeclaredAs : std::uint8_t { kUnknown, kValue, kTypeOnly };

// What a TypeScript text declares under `name`, read from its words: a value (a class, a
// non-const enum, a function, a variable or a namespace) when any such declaration names it; a
// type only when it names only interfaces and type aliases; unknown when it names none (a
// re-export, a default export).
DeclaredAs declared_as(std::string_view text, std::string_view name);

}  // namespace aw::ts
