// Compiled mode: the .NET part of the graph from a repository's built assemblies and their
// portable PDBs: discovery, the assemblies and (optionally) their dependencies, the assemblies
// copied beside them for referenced types, the code layer, the source-file modules and their
// dependencies, and the receipt.
#pragma once

#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/language_options.h"
#include "extract-dotnet/assembly/loader.h"
#include "model/cache_parts.h"
#include "model/extract_error.h"

namespace aw::dotnet {

using CompiledModeResult = std::variant<model::Extraction, model::ExtractError>;

// Whether a run whose assemblies place no type in any file still builds the code layer. A
// caller that knows no other language has modules passes kSkip: such a run ends without a
// graph, so the layer (most of the run's time and memory) would be built for nothing. The
// warnings and the error are those of a run that builds it.
enum class FilelessCodeLayer { kBuild, kSkip };

// Reads every file once and writes nothing. Only the projects whose folders lie under one of
// `paths` (relative to `root`, or absolute), or hold one of them, are cruised; no path, or ".",
// cruises them all. The other projects that a cruised assembly references are read too, for the
// files and namespaces of their types, which become modules only as targets of the cruised ones.
CompiledModeResult run_dotnet_compiled_mode(const std::filesystem::path& root,
                                            const config::DotnetOptions& options,
                                            FilelessCodeLayer fileless = FilelessCodeLayer::kBuild,
                                            const std::vector<std::string>& paths = {});

// Whether a project at `project` (its file's path) is one of the cruised `paths`: its folder lies
// under one of them, or one of them lies under its folder. Paths are taken relative to `root`
// and compared by their components once made whole, a glob by the folder before its first
// pattern; no path reads every project.
bool project_in_paths(const std::filesystem::path& root,
                      const std::filesystem::path& project,
                      const std::vector<std::string>& paths);

// The root's place inside the repository that holds it ("a/b/"), empty at the top or outside
// any repository (no ".git" entry above it).
std::string repository_prefix(const std::filesystem::path& root);

// The `project` text of a module: the project file's path, forward slashes, relative to the
// root or to a deterministic "/_/" build root, without the repository prefix.
std::string project_display_path(const std::filesystem::path& root,
                                 std::string_view prefix,
                                 const std::filesystem::path& path);

// One folder to search and the assembly names to look for in it.
struct ReferenceItem {
  std::filesystem::path folder;
  std::vector<std::string> names;
};

struct ReferenceSearch {
  std::vector<TypeModel> models;  // reduced, in the order read
  // Every assembly found, in the order found: a model of `models`, or a known assembly by its
  // position.
  struct Found {
    bool known = false;
    std::size_t index = 0;
    friend bool operator==(const Found&, const Found&) = default;
  };
  std::vector<Found> found;
  std::vector<model::Warning> warnings;
};

// An assembly loaded already (a project's), known by its name wherever a build copied it.
struct KnownAssembly {
  std::size_t position = 0;
  std::vector<std::string> references;
};

// Reads "{name}.dll" of every item's folder once (paths in `visited` are not read), parses each
// distinct content once, and searches the folder again for the references of what it found. A
// file named like a `known` assembly (the key is its name in ASCII lower case) is that assembly:
// it is not read, and its folder is searched with the known references.
ReferenceSearch search_referenced_assemblies(
    std::deque<ReferenceItem> worklist,
    std::set<std::string> visited,
    const std::map<std::string, KnownAssembly, std::less<>>& known = {});

// Whether an assembly-reference name can stand for a file beside an output: not empty, not
// "." or "..", and free of "/", "\" and NUL, so it can never name a file elsewhere.
bool is_plain_assembly_name(std::string_view name);

}  // namespace aw::dotnet
