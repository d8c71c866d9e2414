// Reading one assembly (type model, document attribution, PDB documents and sequence points) and
// the index of all loaded assemblies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "extract-dotnet/assembly/attribution.h"
#include "extract-dotnet/assembly/loader.h"
#include "extract-dotnet/assembly/pdb.h"
#include "extract-dotnet/discover/project_file.h"
#include "model/extract_error.h"

namespace aw::dotnet {

struct LoadedAssembly {
  DotnetProject project;
  TypeModel model;
  AssemblyDocuments type_documents;
  std::vector<std::string> documents;
  // The PDB's documents as the compiler named them, with the checksums of what it compiled.
  std::vector<DocumentChecksum> checksums;
  std::map<std::uint32_t, std::vector<SequencePoint>> sequence_points;
};

// The full name of a TypeRef row and the simple name of the assembly that defines it.
struct TypeReferenceName {
  std::string full_name;
  std::optional<std::string> assembly_name;
  friend bool operator==(const TypeReferenceName&, const TypeReferenceName&) = default;
};

// Where a TypeRef row leads among the models of an index: the TypeDef `row` of the model at
// `position`, or (row 0) no loaded type, so the reference stays known by its name only.
struct ReferenceTarget {
  std::uint64_t position = 0;
  std::uint32_t row = 0;
  friend bool operator==(const ReferenceTarget&, const ReferenceTarget&) = default;
};

struct TypeIndex {
  std::vector<std::reference_wrapper<const TypeModel>> models;
  std::vector<std::map<std::string, std::uint32_t, std::less<>>> types_by_name;
  std::vector<std::vector<TypeReferenceName>> reference_names;
  std::map<std::string, std::uint64_t, std::less<>> assemblies_by_name;
  // Each TypeRef row already looked up by name (entry r-1 for row r), as `build_type_index`
  // leaves it: valid only while the other lists stay as they were, so whoever changes them
  // clears it. Without it (a model past its end) rows are looked up every time.
  std::vector<std::vector<ReferenceTarget>> reference_targets;
};

std::variant<LoadedAssembly, model::ExtractError> read_assembly(
    const DotnetProject& project, const std::filesystem::path& assembly_path,
    const std::filesystem::path& repository_root, std::string_view path_prefix,
    DocumentOwner owner = DocumentOwner::kRepository);

TypeIndex build_type_index(std::vector<std::reference_wrapper<const TypeModel>> models);

// The full name of a TypeRef row, following at most 64 nesting levels; never fails.
TypeReferenceName type_reference_full_name(const TypeModel& model, std::uint32_t row);

// The position of a loaded assembly by simple name, ignoring ASCII case.
std::optional<std::uint64_t> find_loaded_assembly(
    const std::map<std::string, std::uint64_t, std::less<>>& assemblies, std::string_view name);

// The whole file, read once; an I/O error carries its errno.
std::variant<std::vector<std::uint8_t>, std::error_code> read_whole_file(
    const std::filesystem::path& path);

}  // namespace aw::dotnet
