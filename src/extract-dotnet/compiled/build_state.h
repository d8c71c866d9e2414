// Whether a project's build still matches its sources: the checksums its PDB recorded against the
// files on disk, the files it compiled that are gone, and the files of the project it never saw.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "extract-dotnet/assembly/pdb.h"
#include "extract-dotnet/assembly/read.h"
#include "extract-dotnet/discover/project_file.h"

namespace aw::dotnet {

enum class StaleKind : std::uint8_t { kChanged, kDeleted, kNotBuilt };

// One source file the build does not match, by its path relative to the root.
struct StaleSource {
  std::string path;
  StaleKind kind = StaleKind::kChanged;
  friend bool operator==(const StaleSource&, const StaleSource&) = default;
};

// The sources of `project` that differ from its build, in path order. `checksums` are the
// documents of its PDB as the compiler named them; `prefix` is the root's place in the
// repository (a deterministic "/_/" root stands for the repository's top). A document outside
// the root, or under a bin/ or obj/ folder, is not judged. Files the project compiles without
// naming them are looked for only when the project file keeps the default Compile items, under
// its folder outside bin/, obj/, hidden folders and the folders of other projects.
std::vector<StaleSource> stale_sources(const std::filesystem::path& root,
                                       std::string_view prefix,
                                       const DotnetProject& project,
                                       const std::vector<DocumentChecksum>& checksums);

// What the check above reads below the projects' folders, for a cache to watch: every folder it
// walks for sources the project compiles by default, and the .cs files found there, each made
// whole and in path order. Projects that name their files themselves are walked too, which
// only watches more than the check reads. The documents a PDB names elsewhere are not listed.
struct BuildStateInputs {
  std::vector<std::filesystem::path> folders;
  std::vector<std::filesystem::path> files;
};
BuildStateInputs build_state_inputs(const std::vector<std::filesystem::path>& project_files);

// A build made in another folder (a container's /src, a CI artifact, a renamed checkout) names
// its documents under the folder it was built in. The folder that stood where the root stands
// now is the ancestor under which the most documents name files that exist here; every document
// below it (the project's own, a file linked from beside the project, a generator's output under
// a shared obj/) is put under the root. When no such folder exists, the project's folder is
// tried the same way. A document under `packages` (a package's file), or whose rest is not a
// plain path below the folder, is left as it is. The documents, the types' documents and the
// checksums' names of `a` are rewritten in place. Returns the warning to give when the PDB names
// files outside the root and none of them is here.
std::optional<std::string> map_moved_build(const std::filesystem::path& root,
                                           LoadedAssembly& a,
                                           const std::optional<std::filesystem::path>& packages);

// The warning for a project whose assembly has no PDB: the PDB's checksums are what the sources
// are compared with, so nothing says whether the build is older than they are.
inline constexpr std::string_view kUncheckedBuildMessage =
    "no PDB beside the assembly, so whether its sources changed since the build goes unchecked "
    "and the run may judge an old build; build with -p:DebugType=portable to have them checked";

// The warning for a run's stale sources: the count, the first few with what is wrong with each,
// and the fix.
std::string stale_sources_message(const std::vector<StaleSource>& stale);

}  // namespace aw::dotnet
