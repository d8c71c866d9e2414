// .NET project identity for the C# test importer, read from what lies on disk: the solution
// root, the C# sources, the project that owns each source and its assembly name (project file,
// Directory.Build.props, project name), and the NetArchTest.eNhancedEdition reference. Project
// files are searched as text; nothing here fails.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/import/cs_model.h"
#include "cli/commands/import/dotnet_names.h"

namespace aw::cli {

struct ProjectIdentity {
  std::string assembly_name;
  std::string project_folder;
  friend bool operator==(const ProjectIdentity&, const ProjectIdentity&) = default;
};

// Whether the file name's extension equals `wanted`, ASCII letters compared without case.
bool extension_matches(std::string_view file_name, std::string_view wanted);

// The nearest folder upward holding a .sln or .slnx entry, not above the first one holding
// ".git"; the start folder when there is none.
std::string find_solution_root(const std::string& start);
// Every file below the root whose extension matches, in path order; build, package and hidden
// folders are passed over, and a folder link back onto the way down is not entered twice.
std::vector<std::string> collect_files_with_extension(const std::string& root,
                                                      std::string_view extension);
// The folder's .csproj entries in path order.
std::vector<std::string> list_project_files(const std::string& folder);
// The first <AssemblyName> element's text with $(MSBuildProjectName) replaced; none when it is
// empty or names another property.
std::optional<std::string> read_assembly_name_element(std::string_view text,
                                                      std::string_view project_name);
// The identity of the project above the source, searching no higher than `stop_folder`.
std::optional<ProjectIdentity> read_project_assembly_name(const std::string& source_path,
                                                          const std::string& stop_folder);
// The project folder as recorded for an assembly: relative to `base_folder` when inside it,
// else whole, with "/" separators.
std::string project_folder_text(const std::string& project_folder, const std::string& base_folder);
// Adds the pair unless the name is there already.
void record_assembly_directory(std::map<std::string, std::string>& assembly_folders,
                               const std::string& assembly_name,
                               const std::string& folder_text);
// The Include values of the named elements, in file order.
std::vector<std::string> collect_msbuild_include_values(std::string_view text,
                                                        std::string_view element_name);
// Whether the project references NetArchTest.eNhancedEdition, directly or through a
// referenced project that is that package.
bool uses_netarchtest_enhanced(const std::string& project_file);

// One parsed file handed to the index: its path and its model (owned by the caller).
struct CsIndexedFile {
  std::string path;
  const CsFileModel* model = nullptr;
};
// For each file in order: its project identity (searching no higher than `stop_folder`) goes to
// `assembly_folders` (folder text relative to `base_folder`) and `project_assemblies`; then the
// file's model is merged with that assembly name, or none.
void index_cs_project_identities(CsTypeIndex& index,
                                 const std::vector<CsIndexedFile>& files,
                                 const std::string& stop_folder,
                                 const std::string& base_folder);
// Every type declaration of the model, in order, with the assembly name; then the model's
// global usings appended to the index's.
void merge_cs_source_model(CsTypeIndex& index,
                           const CsFileModel& model,
                           const std::optional<std::string>& assembly);

}  // namespace aw::cli
