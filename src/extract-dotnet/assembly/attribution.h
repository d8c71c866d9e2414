// Placing every type of an assembly in a source file: from its portable PDB, from its enclosing
// type, or from the name of a C# file of the project.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "extract-dotnet/assembly/metadata_error.h"
#include "extract-dotnet/assembly/outline.h"
#include "extract-dotnet/assembly/pdb.h"

namespace aw::dotnet {

enum class TypeAttribution : std::uint8_t { kPdb, kInferred, kNone };

struct TypeDocument {
  std::string full_name;
  std::string namespace_;
  std::optional<std::string> document;
  std::optional<std::uint32_t> line;
  bool hidden = false;
  std::optional<TypeAttribution> attribution;  // none: not applicable
};

struct AssemblyDocuments {
  std::string assembly_name;
  std::string assembly_path;
  std::vector<TypeDocument> types;
  std::optional<std::string> target_framework;
  std::uint32_t type_count = 0;
  std::uint32_t hidden_count = 0;
  std::uint32_t pdb_count = 0;
  std::uint32_t inferred_count = 0;
  std::uint32_t none_count = 0;
  PdbOrigin pdb_origin = PdbOrigin::kAbsent;
};

// A failure of the attribution: a path with an I/O error or a structural fault.
struct AttributionError {
  std::string path;
  std::variant<Error, MetadataError> cause;
  // "{path}: {cause}".
  std::string text() const;
};

using SourceFileMap = std::map<std::string, std::vector<std::string>>;

bool is_excluded_path(std::string_view path);
void collect_source_files(const std::filesystem::path& folder, SourceFileMap& map);

std::variant<AssemblyDocuments, AttributionError> attribute_types_to_documents(
    const std::filesystem::path& assembly_path, const std::filesystem::path& project_folder,
    const std::filesystem::path& repository_root);

// The same on bytes already read and an outline already made (the reading of one assembly
// shares them); `pdb` is the located PDB.
std::variant<AssemblyDocuments, AttributionError> attribute_outline_to_documents(
    const std::filesystem::path& assembly_path, const AssemblyOutline& outline,
    const PdbLocation& pdb, const std::filesystem::path& project_folder,
    const std::filesystem::path& repository_root,
    DocumentOwner owner = DocumentOwner::kRepository);

}  // namespace aw::dotnet
