// Types resolved across all loaded assemblies: a type of a loaded assembly, a type known only by
// name, or an open generic parameter; signature walks, base chains, kind words and reflection
// type names on top of that. Nothing here fails: what cannot be resolved becomes a name-only
// type, an empty text or no result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "extract-dotnet/assembly/members.h"
#include "extract-dotnet/assembly/read.h"
#include "extract-dotnet/assembly/signature.h"
#include "extract-dotnet/assembly/type_name.h"

namespace aw::dotnet {

struct LoadedType {
  std::uint64_t position = 0;
  std::uint32_t row = 0;
  friend bool operator==(const LoadedType&, const LoadedType&) = default;
};
struct UnloadedType {
  std::string full_name;
  std::optional<std::string> assembly_name;
  friend bool operator==(const UnloadedType&, const UnloadedType&) = default;
};
struct PlaceholderType {
  std::string text;
  friend bool operator==(const PlaceholderType&, const PlaceholderType&) = default;
};
using ResolvedType = std::variant<LoadedType, UnloadedType, PlaceholderType>;

// A resolved type with its generic arguments.
struct TypeUse {
  std::vector<TypeUse> arguments;
  ResolvedType reference;
  friend bool operator==(const TypeUse&, const TypeUse&) = default;
};

// The bounds of one signature walk, shared by every node of it: `nodes` are the steps (16384
// when created), `characters` the text allowance the renderer spends on the names it emits.
using WalkBudget = RenderBudget;

// One link of a base chain: the position in which the base handle was read and what it names.
struct BaseChainEntry {
  std::uint64_t position = 0;
  ResolvedType reference;
  friend bool operator==(const BaseChainEntry&, const BaseChainEntry&) = default;
};

// The kind word of a type ("interface", "class", "struct", "enum", "attribute").
struct TypeKind {
  std::string_view kind;
  bool value_type = false;
  friend bool operator==(const TypeKind&, const TypeKind&) = default;
};

// A reflection type name split into its parts; argument texts stay whole.
struct ReflectionTypeName {
  std::string name;
  std::vector<std::string> arguments;
  std::optional<std::string> assembly_name;
  friend bool operator==(const ReflectionTypeName&, const ReflectionTypeName&) = default;
};

// TypeDef handles give the loaded type as they are; TypeRefs are looked up by name in the
// assembly they name (or the referring one); anything else is a nameless unloaded type.
ResolvedType resolve_type_handle(const TypeIndex& index,
                                 std::uint64_t position,
                                 std::uint32_t row,
                                 std::uint8_t table);

// The full name of what `resolve_type_handle` gives; empty for a loaded type out of range.
std::string type_handle_full_name(const TypeIndex& index,
                                  std::uint64_t position,
                                  std::uint32_t row,
                                  std::uint8_t table);

// The full name of a resolved type (a loaded type's, an unloaded type's, a placeholder's text).
std::string resolved_type_name(const TypeIndex& index, const ResolvedType& type);

// `resolved_type_name` as a view into the index's records or into `type` itself, valid while
// both are.
std::string_view resolved_type_name_view(const TypeIndex& index, const ResolvedType& type);

// The type a signature names, with its generic arguments, read in `position`. No result past
// depth 128 or once the budget's steps are spent (the budget is then emptied), for a function
// pointer, or for a TypeSpec row that names nothing. Callers pass depth 0 and a fresh budget.
std::optional<TypeUse> resolve_signature_type(const TypeIndex& index,
                                              std::uint64_t position,
                                              const SignatureType& type,
                                              const GenericContext& context,
                                              std::uint32_t depth,
                                              WalkBudget& budget);

// The ancestors reached from `base` (the direct base first), at most 65 entries.
std::vector<BaseChainEntry> base_type_chain(const TypeIndex& index,
                                            std::uint64_t position,
                                            const std::optional<TypeHandle>& base);

TypeKind classify_type_kind(const TypeIndex& index,
                            std::uint64_t position,
                            const TypeDefinition& type);

// Splits "Name[[Arg, Asm],[Arg2, Asm]], Asm, Version=…" into name, argument texts and assembly.
ReflectionTypeName parse_reflection_type_name(std::string_view text);

// The loaded type a reflection name designates (by assembly when it names one), else its name.
ResolvedType resolve_reflection_type_name(const TypeIndex& index, std::string_view text);

// The same with the generic arguments resolved, down to depth 15.
TypeUse resolve_reflection_type(const TypeIndex& index, std::string_view text, std::uint32_t depth);

// A type name literal of a reflection call; the same as `resolve_reflection_type_name`.
ResolvedType resolve_type_name_literal(const TypeIndex& index, std::string_view text);

// The full name of an attribute's type handle, as `type_handle_full_name` gives it.
std::string attribute_type_full_name(const TypeIndex& index,
                                     std::uint64_t position,
                                     TypeHandle attribute_type);

}  // namespace aw::dotnet
