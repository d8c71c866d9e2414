// Type definitions with their members: fields, methods with parameters and bodies, properties,
// events, generic parameters, base type, interfaces and attributes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "extract-dotnet/assembly/attribute.h"
#include "extract-dotnet/assembly/body.h"
#include "extract-dotnet/assembly/image.h"
#include "extract-dotnet/assembly/metadata.h"
#include "extract-dotnet/assembly/signature.h"

namespace aw::dotnet {

struct ResolvedTypeName {
  std::string namespace_;
  std::string full_name;
};

struct GenericParameter {
  std::uint32_t number = 0;
  std::string name;
};

struct FieldDefinition {
  std::string name;
  std::vector<CustomAttributeRecord> custom_attributes;
  SignatureType field_type;
  std::uint32_t row = 0;
  std::uint16_t flags = 0;
};

struct MethodDefinition {
  std::string name;
  MethodSignature signature;
  std::vector<std::string> parameter_names;
  std::vector<GenericParameter> generic_parameters;
  std::vector<TypeHandle> generic_constraints;
  std::optional<MethodBody> body;
  std::vector<CustomAttributeRecord> custom_attributes;
  std::uint32_t row = 0;
  std::uint16_t flags = 0;
};

struct PropertyDefinition {
  std::string name;
  MethodSignature signature;
  std::vector<CustomAttributeRecord> custom_attributes;
  std::optional<std::uint32_t> getter;
  std::optional<std::uint32_t> setter;
};

struct EventDefinition {
  std::string name;
  std::optional<std::uint32_t> adder;
  std::optional<TypeHandle> event_type;
  std::vector<CustomAttributeRecord> custom_attributes;
};

struct TypeDefinition {
  std::string namespace_;
  std::string name;
  std::string full_name;
  std::vector<TypeHandle> interfaces;
  std::vector<GenericParameter> generic_parameters;
  std::vector<TypeHandle> generic_constraints;
  std::vector<FieldDefinition> fields;
  std::vector<MethodDefinition> methods;
  std::vector<PropertyDefinition> properties;
  std::vector<EventDefinition> events;
  std::vector<CustomAttributeRecord> custom_attributes;
  std::optional<std::uint32_t> enclosing;
  std::optional<TypeHandle> base_type;
  std::uint32_t row = 0;
  std::uint32_t flags = 0;
  bool compiler_generated = false;
  bool is_module_type = false;
};

// A TypeDefOrRef value as a handle: none for tag 3 or row 0.
std::optional<TypeHandle> type_def_or_ref(std::uint32_t value);

using SemanticsMap = std::map<AttributeKey, std::vector<std::pair<std::uint16_t, std::uint32_t>>>;
using RangeMap = std::map<std::uint32_t, RowRange>;

Md<RangeMap> read_member_ranges(const Metadata& md, TableId map_table, TableId member_table);
std::optional<std::uint32_t> find_semantic_method(const SemanticsMap& semantics, TableId table,
                                                  std::uint32_t row, std::uint16_t mask);

// Every TypeDef row in order; the attribute lists of the rows read are moved out of `attributes`.
Md<std::vector<TypeDefinition>> read_type_definitions(const Metadata& md,
                                                      const AssemblyImage& image,
                                                      AttributeMap& attributes,
                                                      const std::vector<ResolvedTypeName>& names);

}  // namespace aw::dotnet
