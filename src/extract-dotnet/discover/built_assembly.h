// Built-assembly location: where a build put a project's .dll, by the exact paths of the known
// output layouts first, then by a bounded search of the output folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/batch_io.h"
#include "extract-dotnet/discover/project_file.h"

namespace aw::dotnet {

// Reads the project file and locates its built assembly. Fails only as `read_project_file` does.
DiscoveryResult<DotnetProject> read_discovered_project(
    const std::filesystem::path& path,
    const std::string& configuration,
    const std::optional<std::string>& target_framework,
    const std::filesystem::path& root,
    PropsCache* cache = nullptr);

std::optional<std::string> locate_built_assembly(
    const EvaluatedProject& project,
    const std::string& configuration,
    const std::optional<std::string>& target_framework);

// The same two, the files reached from the place's folder (which the project file lies in).
// The project is appended to `projects`; a failure appends nothing and is given back.
std::optional<DiscoveryError> read_discovered_project(
    std::string path,
    const std::string& configuration,
    const std::optional<std::string>& target_framework,
    const std::filesystem::path& root,
    PropsCache* cache,
    const ProjectPlace& place,
    std::vector<DotnetProject>& projects);
std::optional<std::string> locate_built_assembly(const EvaluatedProject& project,
                                                 const std::string& configuration,
                                                 const std::optional<std::string>& target_framework,
                                                 const OpenFolder& folder);

// The look-up of one project's built assembly, one candidate path at a time in their order: the
// first that names a regular file is the assembly, else the bounded search of the output
// folders decides. It keeps what it needs of the project, so the project may go first.
class AssemblyLookup {
 public:
  // `configuration` outlives the look-up.
  AssemblyLookup(const EvaluatedProject& project,
                 const std::string& configuration,
                 const std::optional<std::string>& target_framework,
                 const OpenFolder& folder);
  // The next candidate, null when none is left. Candidates below a "bin" that the folder's
  // listing rules out are passed over. The text lives until the next call.
  const std::string* next();
  // The assembly the search finds, once no candidate named a regular file.
  std::optional<std::string> search();

 private:
  // Makes candidate `step` for framework `f` into `c_`; false when the project has none there.
  bool make(int step, std::string_view f);
  // Whether the folder's listing rules out anything at `path`.
  bool rules_out(const std::string& path) const;

  std::string folder_;  // the project's folder
  std::string file_;    // the assembly's file name
  std::string name_;
  const std::string* configuration_;
  std::optional<std::string> lowered_;  // the configuration lower-cased, once needed
  std::optional<std::string> target_framework_;
  std::vector<std::string> frameworks_;
  std::optional<std::string> output_;
  std::optional<std::string> arcade_;
  std::optional<fs::path> arcade_output_;
  std::optional<fs::path> artifacts_path_;
  // The folder's text, kept when its listing showed no "bin" below it.
  std::string open_text_;
  bool without_bin_ = false;
  std::size_t count_ = 0;  // the frameworks tried, none last
  std::size_t k_ = 0;
  int step_ = 0;
  std::string c_;  // the candidate last made
};

// A look-up that is to give `projects[index]` its assembly.
struct PendingAssembly {
  std::size_t index;
  AssemblyLookup lookup;
};
// The built assemblies of a batch of projects, asked for while other work goes on: `start`
// asks the first candidate of every look-up in `pending()` without waiting for the answers,
// and `finish` takes them, asks the rest in rounds of one batch each, and gives each project
// its assembly. `pending()` is not changed between the two.
class AssemblyBatch {
 public:
  std::vector<PendingAssembly>& pending() { return pending_; }
  void start(base::BatchIo& io);
  void finish(std::vector<DotnetProject>& projects, base::BatchIo& io);

 private:
  std::vector<PendingAssembly> pending_;
  std::vector<PendingAssembly*> open_;  // the look-ups still open, each asking `asks_[k]`
  std::vector<base::StatusAsk> asks_;
  std::vector<PendingAssembly*> searched_;  // those with no candidate at all
};

// The same read, the project appended without its assembly and its look-up appended to
// `pending`, to be asked with others.
std::optional<DiscoveryError> read_discovered_project(
    std::string path,
    const std::string& configuration,
    const std::optional<std::string>& target_framework,
    const std::filesystem::path& root,
    PropsCache* cache,
    const ProjectPlace& place,
    std::vector<DotnetProject>& projects,
    std::vector<PendingAssembly>& pending);

// Appends every entry named exactly `name` in `folder` and up to `depth` levels below it,
// never entering "ref" or "refint" folders. Unreadable folders and entries are passed over.
void find_assembly_files(const std::filesystem::path& folder,
                         const std::string& name,
                         int depth,
                         std::vector<std::filesystem::path>& out);

}  // namespace aw::dotnet
