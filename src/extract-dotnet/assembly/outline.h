// The light outline of an assembly: every type's names, method range, first constructor,
// nesting and compiler-generated mark, and the assembly's name, framework and debug entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "extract-dotnet/assembly/image.h"
#include "extract-dotnet/assembly/metadata.h"

namespace aw::dotnet {

struct TypeOutline {
  std::string namespace_;
  std::string name;
  std::string full_name;
  std::optional<std::uint32_t> enclosing;
  std::optional<std::uint32_t> first_constructor;
  std::uint32_t method_start = 0;
  std::uint32_t method_end = 0;
  std::uint32_t row = 0;
  bool compiler_generated = false;
  bool is_module_type = false;
};

struct AssemblyOutline {
  std::string name;
  std::vector<TypeOutline> types;
  std::vector<DebugEntry> debug_entries;
  std::optional<std::string> target_framework;
};

Md<AssemblyOutline> read_assembly_outline(Bytes file);
// The same, on an image already opened (its debug entries are moved into the outline).
Md<AssemblyOutline> read_assembly_outline(AssemblyImage&& image);

// (namespace, name) of a TypeRef or TypeDef row; two empty texts for another table.
Md<std::pair<std::string, std::string>> read_type_name_pair(const Metadata& md, TableId t,
                                                            std::uint32_t row);

}  // namespace aw::dotnet
