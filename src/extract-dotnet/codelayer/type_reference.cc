// Resolution of type handles across the loaded assemblies.
#include "extract-dotnet/codelayer/type_reference.h"

namespace aw::dotnet {

ResolvedType resolve_type_handle(const TypeIndex& index, std::uint64_t position, std::uint32_t row,
                                 std::uint8_t table) {
  if (table == table::kTypeDef) {
    return LoadedType{position, row};
  }
  if (table != table::kTypeRef || position >= index.reference_names.size() || row == 0 ||
      row > index.reference_names[position].size()) {
    return UnloadedType{};
  }
  const TypeReferenceName& name = index.reference_names[position][row - 1];
  std::uint64_t in = position;
  if (name.assembly_name) {
    auto found = find_loaded_assembly(index.assemblies_by_name, *name.assembly_name);
    if (!found) {
      return UnloadedType{name.full_name, name.assembly_name};
    }
    in = *found;
  }
  if (in < index.types_by_name.size()) {
    const auto& types = index.types_by_name[in];
    if (auto it = types.find(name.full_name); it != types.end()) {
      return LoadedType{in, it->second};
    }
  }
  return UnloadedType{name.full_name, name.assembly_name};
}

std::string resolved_type_name(const TypeIndex& index, const ResolvedType& type) {
  if (const auto* loaded = std::get_if<LoadedType>(&type)) {
    if (loaded->position < index.models.size()) {
      const auto& types = index.models[loaded->position].get().types;
      if (loaded->row >= 1 && loaded->row <= types.size()) {
        return types[loaded->row - 1].full_name;
      }
    }
    return {};
  }
  if (const auto* unloaded = std::get_if<UnloadedType>(&type)) {
    return unloaded->full_name;
  }
  return std::get<PlaceholderType>(type).text;
}

std::string type_handle_full_name(const TypeIndex& index, std::uint64_t position,
                                  std::uint32_t row, std::uint8_t table) {
  return resolved_type_name(index, resolve_type_handle(index, position, row, table));
}

}  // namespace aw::dotnet
