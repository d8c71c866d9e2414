// The module graph of compiled mode: the type-to-type references of the code layer become
// dependencies between source files and on external assemblies, and every external assembly
// reached becomes a package module.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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
  // The types whose source a package put into the build (a file under the NuGet packages
  // folder), by full name, with that package: its module stands for them.
  std::map<std::string, PackageRef> type_packages;
  // The packages the project's restore resolved, by the lower-cased names of the assemblies they
  // give it (those it references only through another package included).
  std::map<std::string, PackageRef> restored_packages;
};

// Whether a source path is still absolute once made relative to the repository: a file that a
// package's build props add to the compilation, under the NuGet folder or anywhere else outside.
bool outside_repository(std::string_view document);

// The package whose folder holds a document outside the repository: the first folder below the
// NuGet packages folder (or below a ".nuget/packages" folder, where the build had another one)
// names the package's id and the next its version. The project's reference of that id (any
// letter case) is the package; a package it references only through another one is the id and
// version as the folders write them. None for a document in no package folder.
std::optional<PackageRef> package_of_document(std::string_view document,
                                              const std::optional<std::filesystem::path>& folder,
                                              const std::vector<PackageRef>& references);

// Replaces the dependencies of `modules` with those the edges give, appends one package module
// per external assembly reached and one for each package that holds the source of a type, and
// sorts the modules by source. An edge to a loaded assembly
// that has no source file at all goes to that assembly's package or framework module; one to an
// assembly that `project_assemblies` (the solution's projects) names goes to that project's
// module, and a package's module is named as the package's .nuspec writes its id. Reports
// nothing: edges it cannot place are left out.
void build_compiled_module_graph(const TypeIndex& type_index,
                                 const std::vector<AssemblyTypeFiles>& assemblies,
                                 const std::vector<ModuleEdge>& edges,
                                 std::vector<model::Module>& modules,
                                 const std::optional<std::filesystem::path>& nuget_folder,
                                 const std::set<std::string>& referenced_names,
                                 const std::vector<std::string>& project_assemblies = {});

}  // namespace aw::dotnet
