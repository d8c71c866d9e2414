// The type model of one assembly: identity, references, type definitions with their members,
// type specifications, member references, method instantiations and the target framework.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "extract-dotnet/assembly/attribute.h"
#include "extract-dotnet/assembly/image.h"
#include "extract-dotnet/assembly/members.h"
#include "extract-dotnet/assembly/metadata.h"
#include "extract-dotnet/assembly/signature.h"

namespace aw::dotnet {

struct ScopeThisModule {};
struct ScopeModuleReference {};
struct ScopeAssemblyReference {
  std::uint64_t index = 0;
};
struct ScopeNested {
  std::uint32_t row = 0;
};
struct ScopeNone {};
using TypeReferenceScope =
    std::variant<ScopeThisModule, ScopeModuleReference, ScopeAssemblyReference, ScopeNested,
                 ScopeNone>;

// One TypeRef row.
struct TypeReference {
  std::string namespace_;
  std::string name;
  TypeReferenceScope scope;
};

struct MemberIndexEntry {
  std::uint32_t row = 0;
  std::uint64_t type_index = 0;
  std::uint64_t member_index = 0;
};

struct TypeModel {
  AssemblyIdentity identity;
  std::vector<TypeDefinition> types;
  std::vector<TypeReference> type_references;
  std::vector<SignatureType> type_specs;
  std::vector<MemberReference> member_references;
  std::vector<MethodSpecification> method_specs;
  std::vector<AssemblyIdentity> assembly_references;
  std::vector<CustomAttributeRecord> assembly_attributes;
  std::vector<DebugEntry> debug_entries;
  std::vector<MemberIndexEntry> method_index;
  std::vector<MemberIndexEntry> field_index;
  std::optional<std::string> target_framework;
};

// Loads the whole model, or the first structural fault.
Md<TypeModel> load_type_model(Bytes file);
// The same on an image already opened.
Md<TypeModel> load_type_model_from_image(const AssemblyImage& image);

// Keeps the declarations of the types and drops the member detail.
TypeModel slim_type_model(TypeModel model);

void build_member_indexes(TypeModel& model);

Md<TypeReference> read_type_reference(const Metadata& md, std::uint32_t row);
Md<std::vector<std::string>> resolve_type_reference_names(
    const std::vector<TypeReference>& references);
Md<std::vector<ResolvedTypeName>> resolve_nested_type_names(
    const std::vector<TypeDefinitionName>& names);

bool is_compiler_generated(const std::vector<CustomAttributeRecord>& attributes,
                           const std::vector<TypeReference>& type_references);
std::optional<std::string> find_target_framework(
    const std::vector<CustomAttributeRecord>& assembly_attributes,
    const std::vector<TypeReference>& type_references, const std::vector<TypeDefinition>& types);

// Removes every trailing ".dll", then every trailing ".exe".
std::string strip_module_extensions(std::string name);

}  // namespace aw::dotnet
