// Types resolved across all loaded assemblies: a type of a loaded assembly, a type known only by
// name, or an open generic parameter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "extract-dotnet/assembly/read.h"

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
};

// TypeDef handles give the loaded type as they are; TypeRefs are looked up by name in the
// assembly they name (or the referring one); anything else is a nameless unloaded type.
ResolvedType resolve_type_handle(const TypeIndex& index, std::uint64_t position, std::uint32_t row,
                                 std::uint8_t table);

// The full name of what `resolve_type_handle` gives; empty for a loaded type out of range.
std::string type_handle_full_name(const TypeIndex& index, std::uint64_t position,
                                  std::uint32_t row, std::uint8_t table);

// The full name of a resolved type (a loaded type's, an unloaded type's, a placeholder's text).
std::string resolved_type_name(const TypeIndex& index, const ResolvedType& type);

}  // namespace aw::dotnet
