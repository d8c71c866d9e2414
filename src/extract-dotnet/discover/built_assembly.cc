// Locating built assemblies.
#include "extract-dotnet/discover/built_assembly.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "extract-dotnet/discover/paths.h"

namespace aw::dotnet {

namespace {

// Levels entered below each output root: for bin/Debug/net8.0/App.dll, `bin` is listed with 6
// left, Debug with 5 and net8.0 with 4.
constexpr int kSearchDepth = 6;

}  // namespace

// Walks with an explicit stack instead of recursion. A folder with 0 levels left is still listed,
// but nothing below it is entered. Matches come in listing order, which the file system decides,
// so a caller that needs a stable order sorts them.
void find_assembly_files(const fs::path& folder,
                         const std::string& name,
                         int depth,
                         std::vector<fs::path>& out) {
  std::vector<std::pair<fs::path, int>> stack = {{folder, depth}};
  while (!stack.empty()) {
    auto [dir, left] = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
      continue;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) {
        break;
      }
      const fs::directory_entry& entry = *it;
      std::string entry_name = entry.path().filename().string();
      fs::path path = join_path(dir, entry_name);
      std::error_code status_ec;
      // The listing's kind, links not followed; an unreadable status is not a folder.
      bool is_folder =
          !entry.is_symlink(status_ec) && !status_ec && entry.is_directory(status_ec) && !status_ec;
      if (is_folder) {
        // By .NET convention these two hold reference assemblies, which carry metadata without
        // method bodies.
        if (left != 0 && entry_name != "ref" && entry_name != "refint") {
          stack.emplace_back(path, left - 1);
        }
      } else if (entry_name == name) {
        // Anything that is not a real folder is matched by name alone, so a symbolic link with
        // that name counts too.
        out.push_back(path);
      }
    }
  }
}

std::optional<std::string> locate_built_assembly(
    const EvaluatedProject& project,
    const std::string& configuration,
    const std::optional<std::string>& target_framework) {
  return locate_built_assembly(project, configuration, target_framework, OpenFolder{});
}

namespace {

// `path` joined with `name` in place, as `join_text` joins them.
void join_in_place(std::string& path, std::string_view name) {
  // `make` relies on this when there is no framework: the path stays as it is, without a doubled
  // slash.
  if (name.empty()) {
    return;
  }
  // An absolute name replaces the path; otherwise "/r/bin" and "Debug" give "/r/bin/Debug".
  if (path.empty() || name[0] == '/') {
    path.assign(name);
    return;
  }
  if (path.back() != '/') {
    path += '/';
  }
  path += name;
}

}  // namespace

AssemblyLookup::AssemblyLookup(const EvaluatedProject& project,
                               const std::string& configuration,
                               const std::optional<std::string>& target_framework,
                               const OpenFolder& open)
    : file_(project.assembly_name + ".dll"),
      name_(project.name),
      configuration_(&configuration),
      target_framework_(target_framework),
      frameworks_(project.target_frameworks),
      arcade_output_(project.arcade_output),
      artifacts_path_(project.artifacts_path),
      without_bin_(open.without_bin) {
  // The text is copied because a pending look-up is still used after the caller has moved on to
  // other folders.
  if (without_bin_) {
    open_text_.assign(open.text);
  }
  std::optional<std::string_view> parent =
      open.is_parent ? std::optional<std::string_view>(open.text) : parent_text(project.path);
  folder_.assign(parent ? *parent : std::string_view("."));
  if (project.output_path) {
    output_ = join_text(folder_, replace_backslashes(*project.output_path));
  }
  if (arcade_output_) {
    arcade_ = join_text(arcade_output_->native(), configuration);
  }
  // The configured framework, the project's own, then none.
  count_ = frameworks_.size() + (target_framework_ ? 2 : 1);
}

bool AssemblyLookup::rules_out(const std::string& path) const {
  // Without a listing that showed no "bin", no path can be ruled out.
  if (!without_bin_) {
    return false;
  }
  // Only the texts are compared: the folder need not be open any more.
  OpenFolder open{0, open_text_, true};
  return below_absent_bin(open, text_below(open, path));
}

// The steps are the output layouts in order of preference: the project's own output path, the
// arcade output, `bin` beside the project, and the artifacts folder. For App in /r/App with Debug
// and net8.0, step 2 makes /r/App/bin/Debug/net8.0/App.dll.
bool AssemblyLookup::make(int step, std::string_view f) {
  const std::string& configuration = *configuration_;
  // The candidate is built in one text, sized once for what is joined to it, so no join grows
  // it; `bin` is joined to the folder with the configuration as a base of its own.
  auto candidate = [this, &configuration, f](std::string_view base, std::string_view bin) {
    // The 4 leaves room for a slash before each of the up to four parts joined to the base.
    c_.reserve(base.size() + bin.size() + configuration.size() + f.size() + file_.size() + 4);
    c_.assign(base);
    // An empty `bin` means the base is taken as it is: `arcade_` already ends in the
    // configuration, and `output_` is used without one.
    if (!bin.empty()) {
      join_in_place(c_, bin);
      join_in_place(c_, configuration);
    }
    join_in_place(c_, f);
    join_in_place(c_, file_);
  };
  switch (step) {
    case 0:
      if (output_) {
        candidate(*output_, {});
        return true;
      }
      return false;
    case 1:
      if (arcade_) {
        candidate(*arcade_, {});
        return true;
      }
      return false;
    case 2:
      candidate(folder_, "bin");
      return true;
    default:
      if (artifacts_path_) {
        if (!lowered_) {
          lowered_ = ascii_lower(configuration);
        }
        // With Debug and net8.0 the folder is debug_net8.0; without a framework it is just debug.
        std::string pivot = f.empty() ? *lowered_ : *lowered_ + "_" + std::string(f);
        c_ = join_text(join_text(join_text(artifacts_path_->native(), "bin"), name_), pivot);
        join_in_place(c_, file_);
        return true;
      }
      return false;
  }
}

// Resumes where the last call stopped, `k_` and `step_` holding the position. All layouts are
// tried for one framework before the next. With net8.0 configured and a project listing net8.0 and
// net6.0, `count_` is 4: net8.0, net8.0 again, net6.0, then the empty framework.
const std::string* AssemblyLookup::next() {
  for (; k_ < count_; ++k_, step_ = 0) {
    std::string_view f;
    if (target_framework_ && k_ == 0) {
      f = *target_framework_;
    } else if (k_ + 1 < count_) {
      f = frameworks_[k_ - (target_framework_ ? 1 : 0)];
    }
    while (step_ < 4) {
      // `step_` advances before the candidate is returned, so the next call goes on with the
      // following layout.
      if (make(step_++, f) && !rules_out(c_)) {
        return &c_;
      }
    }
  }
  return nullptr;
}

std::optional<std::string> AssemblyLookup::search() {
  fs::path folder_path = fs::path(folder_);
  std::vector<fs::path> roots = {join_path(folder_path, "bin")};
  if (arcade_output_) {
    // The whole arcade output is searched here, whereas the candidate above looked only below its
    // configuration folder.
    roots.push_back(*arcade_output_);
  }
  if (artifacts_path_) {
    roots.push_back(join_path(join_path(*artifacts_path_, "bin"), name_));
  }
  std::vector<fs::path> matches;
  for (const fs::path& root : roots) {
    if (!rules_out(root.native())) {
      find_assembly_files(root, file_, kSearchDepth, matches);
    }
  }
  if (matches.empty()) {
    return std::nullopt;
  }
  // Sorting makes the choice independent of the order in which the file system lists entries.
  std::stable_sort(matches.begin(), matches.end(), PathLess{});
  if (!lowered_) {
    lowered_ = ascii_lower(*configuration_);
  }
  for (const fs::path& match : matches) {
    // The configuration may occur anywhere in the path, in any ASCII case. Between
    // bin/Debug/x/App.dll and bin/Release/x/App.dll, Release picks the second though it sorts
    // later.
    if (ascii_lower(match.string()).find(*lowered_) != std::string::npos) {
      return match.native();
    }
  }
  // No path mentions the configuration, so the first in path order is taken.
  return matches.front().native();
}

std::optional<std::string> locate_built_assembly(const EvaluatedProject& project,
                                                 const std::string& configuration,
                                                 const std::optional<std::string>& target_framework,
                                                 const OpenFolder& open) {
  AssemblyLookup lookup(project, configuration, target_framework, open);
  while (const std::string* c = lookup.next()) {
    if (names_regular_file(open, *c)) {
      return *c;
    }
  }
  return lookup.search();
}

void AssemblyBatch::start(base::BatchIo& io) {
  open_.clear();
  asks_.clear();
  searched_.clear();
  for (PendingAssembly& p : pending_) {
    if (const std::string* c = p.lookup.next()) {
      // The ask points into the look-up's own candidate text. It stays valid because `next` is not
      // called again, nor `pending_` changed, until the answer is read.
      asks_.emplace_back().path = c->c_str();
      open_.push_back(&p);
    } else {
      // Searching walks folders and would block here, so it is left to `finish`.
      searched_.push_back(&p);
    }
  }
  io.start_statuses(asks_);
}

// Each round reads the answers, settles the look-ups that hit a regular file, and asks the next
// candidate of the rest. `asks_[k]` belongs to `open_[k]` throughout, so both are rebuilt in the
// same order. A batch that was never started has empty lists and passes straight through.
void AssemblyBatch::finish(std::vector<DotnetProject>& projects, base::BatchIo& io) {
  io.finish_statuses();
  for (PendingAssembly* p : searched_) {
    projects[p->index].assembly = p->lookup.search();
  }
  while (!open_.empty()) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < open_.size(); ++k) {
      // `mode` is looked at only when the ask succeeded; a folder that happens to carry the
      // assembly's name is not accepted.
      if (asks_[k].error == 0 && S_ISREG(asks_[k].mode)) {
        // Copied now, as the look-up's text is overwritten by its next candidate.
        projects[open_[k]->index].assembly = std::string(asks_[k].path);
      } else {
        // Compacts in place: `kept` never exceeds `k`, so no entry is overwritten before it is
        // read.
        open_[kept++] = open_[k];
      }
    }
    open_.resize(kept);
    // The next candidate of each look-up still open; one with none left is searched.
    asks_.clear();
    kept = 0;
    for (PendingAssembly* p : open_) {
      if (const std::string* c = p->lookup.next()) {
        asks_.emplace_back().path = c->c_str();
        open_[kept++] = p;
      } else {
        projects[p->index].assembly = p->lookup.search();
      }
    }
    open_.resize(kept);
    io.ask_statuses(asks_);
  }
  // Cleared last, since `open_` and `searched_` point into it.
  pending_.clear();
  searched_.clear();
}

DiscoveryResult<DotnetProject> read_discovered_project(
    const fs::path& path,
    const std::string& configuration,
    const std::optional<std::string>& target_framework,
    const fs::path& root,
    PropsCache* cache) {
  std::vector<DotnetProject> one;
  if (std::optional<DiscoveryError> failed = read_discovered_project(
          path.native(), configuration, target_framework, root, cache, ProjectPlace{}, one)) {
    return std::move(*failed);
  }
  // Success appends exactly one project, so `front` exists.
  return std::move(one.front());
}

namespace {

// The evaluated project's fields that its record keeps, moved into it.
void take_project_fields(EvaluatedProject& p, DotnetProject& out) {
  out.path = std::move(p.path);
  out.assembly_name = std::move(p.assembly_name);
  out.root_namespace = std::move(p.root_namespace);
  out.target_frameworks = std::move(p.target_frameworks);
  out.project_references = std::move(p.project_references);
  out.package_references = std::move(p.package_references);
  out.is_test = p.is_test;
}

}  // namespace

std::optional<DiscoveryError> read_discovered_project(
    std::string path,
    const std::string& configuration,
    const std::optional<std::string>& target_framework,
    const fs::path& root,
    PropsCache* cache,
    const ProjectPlace& place,
    std::vector<DotnetProject>& projects) {
  DiscoveryResult<EvaluatedProject> read =
      read_project_file(std::move(path), configuration, root, cache, place);
  if (!read.has_value()) {
    return read.take_error();
  }
  EvaluatedProject& p = *read;
  DotnetProject& out = projects.emplace_back();
  // Must come before the fields are taken, because the look-up reads the path, assembly name and
  // frameworks that are then moved out of `p`.
  out.assembly = locate_built_assembly(p, configuration, target_framework, place.folder);
  take_project_fields(p, out);
  return std::nullopt;
}

std::optional<DiscoveryError> read_discovered_project(
    std::string path,
    const std::string& configuration,
    const std::optional<std::string>& target_framework,
    const fs::path& root,
    PropsCache* cache,
    const ProjectPlace& place,
    std::vector<DotnetProject>& projects,
    std::vector<PendingAssembly>& pending) {
  DiscoveryResult<EvaluatedProject> read =
      read_project_file(std::move(path), configuration, root, cache, place);
  if (!read.has_value()) {
    return read.take_error();
  }
  EvaluatedProject& p = *read;
  // The index is the size before the append, so it names the project added just below; unlike a
  // pointer it survives growth of `projects`. The list must therefore not be reordered until the
  // batch has finished. The look-up copies what it needs from `p` before the fields are moved
  // away.
  pending.push_back(PendingAssembly{
      projects.size(), AssemblyLookup(p, configuration, target_framework, place.folder)});
  DotnetProject& out = projects.emplace_back();
  take_project_fields(p, out);
  return std::nullopt;
}

}  // namespace aw::dotnet
