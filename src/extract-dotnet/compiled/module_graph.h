// The module graph of compiled mode: the type-to-type references of the code layer become
// dependencies between source files and on external assemblies, and every external assembly
// reached becomes a package module.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "extract-dotnet/assembly/read.h"
#include "extract-dotnet/codelayer/builder.h"
#include "model/module.h"

namespace aw::dotnet {

// One loaded assembly as the module graph sees it: its project text, the assembly, and the
// source file of each of its located types by full name.
struct AssemblyTypeFiles {
  std::string project;
  const LoadedAssembly* assembly = nullptr;
  std::map<std::string, std::string> type_files;
};

// Replaces the dependencies of `modules` with those the edges give, appends one package module
// per external assembly reached, and sorts the modules by source. An edge to a loaded assembly
// that has no source file at all goes to that assembly's package or framework module. Reports
// nothing: edges it cannot place are left out.
void build_compiled_module_graph(const TypeIndex& type_index,
                                 const std::vector<AssemblyTypeFiles>& assemblies,
                                 const std::vector<ModuleEdge>& edges,
                                 std::vector<model::Module>& modules,
                                 const std::optional<std::filesystem::path>& nuget_folder,
                                 const std::set<std::string>& referenced_names);

}  // namespace aw::dotnet
