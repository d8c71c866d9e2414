// .NET project identity from the files on disk.
#include "cli/commands/import/cs_project.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/file_io.h"
#include "base/text.h"
#include "cli/commands/import/types.h"

namespace aw::cli {
namespace {

namespace fs = std::filesystem;

// Works out which .NET project owns each C# source and enters that, with the file's declarations,
// into a type index. index_cs_project_identities drives the work: for each file it climbs to the
// nearest folder with a project file, settles an assembly name, records the folder and merges the
// file's model under that name. Lookups read the disk anew on each call, and results live only in
// what the caller holds. Unreadable files and folders count as empty, so a lookup falls through to
// its next source. Directory listings have no fixed order, so the file lists handed out are
// sorted.
constexpr std::string_view kEnhanced = "NetArchTest.eNhancedEdition";

// Folds a read failure into empty text, in which no element can be found, so the caller treats an
// unreadable file like one without the element.
std::string text_or_empty(const std::string& path) {
  Result<std::string> text = base::read_file(path);
  return text.has_value() ? *text : std::string();
}

// Path order: component by component.
bool path_less(const std::string& a, const std::string& b) {
  // Comparing whole components puts a/x before a-b/x; a plain string compare would reverse them,
  // because '-' sorts below '/'.
  return fs::path(a).compare(fs::path(b)) < 0;
}

// An error ends the loop, whether on opening or midway: an unreadable folder gives an empty list,
// an interrupted one the names read so far. Callers that need an order must sort.
std::vector<std::string> entry_names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

bool has_entry(const fs::path& folder, const char* name) {
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link counts even when its target is gone, and a
  // plain file counts as well as a folder.
  const fs::file_status status = fs::symlink_status(folder / name, ec);
  return !ec && fs::exists(status);
}

}  // namespace

// The extension is what follows the last dot: Shop.Tests.csproj has csproj. A name whose only dot
// comes first, such as .csproj, has none.
bool extension_matches(std::string_view name, std::string_view wanted) {
  if (name == "..") {
    return false;
  }
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) {
    return false;
  }
  return base::equals_ignoring_ascii_case(name.substr(dot + 1), wanted);
}

std::string find_solution_root(const std::string& start) {
  fs::path folder(start);
  while (true) {
    for (const std::string& name : entry_names(folder.string())) {
      if (extension_matches(name, "slnx") || extension_matches(name, "sln")) {
        return folder.string();
      }
    }
    // Tested after the entries, so a folder holding both a solution and .git is returned as the
    // root; the other order would give up and return the start folder.
    if (has_entry(folder, ".git")) {
      return start;
    }
    fs::path parent = folder.parent_path();
    // The parent equals the folder at the file system root and is empty above a one-component
    // relative path; either way the climb is over.
    if (parent.empty() || parent == folder) {
      return start;
    }
    folder = parent;
  }
}

// Walks the tree with a stack instead of recursion. The skip list is compared case-sensitively and
// only with folders found below the root, so a root that is itself called bin is still searched.
std::vector<std::string> collect_files_with_extension(const std::string& root,
                                                      std::string_view extension) {
  static constexpr std::string_view kSkipped[] = {"bin", "obj", "packages", "TestResults",
                                                  "node_modules"};
  std::vector<std::string> found;
  struct Open {
    std::string folder;
    // Kept per folder, so that enter judges a child against the path that led to it and not
    // against every folder seen.
    WayDown way;
  };
  std::vector<Open> stack;
  if (std::optional<WayDown> w = WayDown().enter(root)) {
    stack.push_back(Open{root, *w});
  }
  while (!stack.empty()) {
    // Taken off the stack before the loop, since pushing subfolders may reallocate it.
    Open open = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(open.folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      const std::string path = it->path().string();
      std::error_code status_error;
      // is_directory follows links, so a link to a folder takes the folder branch and is left to
      // enter to accept or refuse. A folder named x.cs is never reported as a file.
      const bool folder = fs::is_directory(it->path(), status_error) && !status_error;
      if (folder) {
        if ((!name.empty() && name.front() == '.') ||
            std::find(std::begin(kSkipped), std::end(kSkipped), name) != std::end(kSkipped)) {
          continue;
        }
        if (std::optional<WayDown> w = open.way.enter(path)) {
          stack.push_back(Open{path, *w});
        }
      } else if (extension_matches(name, extension)) {
        found.push_back(path);
      }
    }
  }
  std::sort(found.begin(), found.end(), path_less);
  return found;
}

std::vector<std::string> list_project_files(const std::string& folder) {
  std::vector<std::string> out;
  for (const std::string& name : entry_names(folder)) {
    if (extension_matches(name, "csproj")) {
      out.push_back((fs::path(folder) / name).string());
    }
  }
  std::sort(out.begin(), out.end(), path_less);
  return out;
}

// A plain text search, so the opening tag must be written without attributes. With project Shop,
// the text $(MSBuildProjectName).Tests gives Shop.Tests.
std::optional<std::string> read_assembly_name_element(std::string_view text,
                                                      std::string_view project_name) {
  static constexpr std::string_view kOpen = "<AssemblyName>";
  static constexpr std::string_view kClose = "</AssemblyName>";
  const std::size_t open = text.find(kOpen);
  if (open == std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t start = open + kOpen.size();
  const std::size_t close = text.find(kClose, start);
  if (close == std::string_view::npos) {
    return std::nullopt;
  }
  std::string value(base::trim_ascii_white_space(text.substr(start, close - start)));
  static constexpr std::string_view kProperty = "$(MSBuildProjectName)";
  // The search resumes behind the inserted name, so a project name that itself contains the
  // property cannot make the loop run forever.
  for (std::size_t at = value.find(kProperty); at != std::string::npos;
       at = value.find(kProperty, at + project_name.size())) {
    value.replace(at, kProperty.size(), project_name);
  }
  // A property still left cannot be resolved here: $(RootNamespace).Core gives none, and the
  // caller moves on to its next source.
  if (value.empty() || value.find("$(") != std::string::npos) {
    return std::nullopt;
  }
  return value;
}

// The nearest folder with a project file wins. The name then comes from that project file, else
// from the nearest Directory.Build.props, else from the project's file name.
std::optional<ProjectIdentity> read_project_assembly_name(const std::string& source_path,
                                                          const std::string& stop_folder) {
  fs::path folder = fs::path(source_path).parent_path();
  if (folder.empty()) {
    return std::nullopt;
  }
  std::vector<std::string> projects;
  while (true) {
    projects = list_project_files(folder.string());
    if (!projects.empty()) {
      break;
    }
    // Tested after the listing, so the stop folder itself is still searched. The comparison is by
    // spelling, so both paths must be written in the same form for the climb to end here.
    if (folder.compare(fs::path(stop_folder)) == 0) {
      return std::nullopt;
    }
    fs::path parent = folder.parent_path();
    if (parent.empty() || parent == folder) {
      return std::nullopt;
    }
    folder = parent;
  }
  // The list is sorted and not empty here, so of several projects in one folder the first in path
  // order is taken on every run.
  const fs::path project(projects.front());
  const std::string project_name = project.stem().string();
  std::optional<std::string> name =
      read_assembly_name_element(text_or_empty(project.string()), project_name);
  if (!name.has_value()) {
    // This climb starts at the project's folder and ends at the first .git or the file system
    // root; stop_folder does not bound it.
    for (fs::path f = folder;;) {
      std::error_code ec;
      if (fs::is_regular_file(f / "Directory.Build.props", ec)) {
        name = read_assembly_name_element(text_or_empty((f / "Directory.Build.props").string()),
                                          project_name);
        // The nearest props file ends the search even when it yields no name; files further up are
        // not consulted.
        break;
      }
      if (has_entry(f, ".git")) {
        break;
      }
      fs::path parent = f.parent_path();
      if (parent.empty() || parent == f) {
        break;
      }
      f = parent;
    }
  }
  return ProjectIdentity{name.value_or(project_name), folder.string()};
}

// Compares component by component: with base /repo, /repo/src/App gives src/App, /repo itself
// gives an empty text, and /repo2/App counts as outside and stays whole.
std::string project_folder_text(const std::string& project_folder, const std::string& base_folder) {
  const fs::path folder(project_folder);
  const fs::path base(base_folder);
  std::string text = project_folder;
  auto f = folder.begin();
  auto b = base.begin();
  while (b != base.end() && f != folder.end() && *b == *f) {
    ++b;
    ++f;
  }
  // An empty last component (a trailing separator) of the base does not count.
  if (b != base.end() && b->empty() && std::next(b) == base.end()) {
    ++b;
  }
  if (b == base.end()) {
    fs::path rest;
    for (; f != folder.end(); ++f) {
      if (!f->empty()) {
        rest /= *f;
      }
    }
    text = rest.string();
  }
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

void record_assembly_directory(std::map<std::string, std::string>& assembly_folders,
                               const std::string& assembly_name,
                               const std::string& folder_text) {
  // emplace leaves an existing entry alone, so the first file indexed for an assembly decides its
  // folder.
  assembly_folders.emplace(assembly_name, folder_text);
}

std::vector<std::string> collect_msbuild_include_values(std::string_view text,
                                                        std::string_view element_name) {
  // The trailing space keeps out elements whose names merely begin with element_name.
  const std::string needle = "<" + std::string(element_name) + " ";
  std::vector<std::string> values;
  std::size_t at = text.find(needle);
  while (at != std::string_view::npos) {
    const std::size_t start = at + needle.size();
    const std::size_t next = text.find(needle, start);
    // Cut at the next element of the same name, so one without Include does not pick up the value
    // of the one after it.
    const std::string_view part =
        text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
    const std::size_t include = part.find("Include=\"");
    if (include != std::string_view::npos) {
      // 9 is the length of the searched text, Include plus the equals sign and the opening quote.
      const std::size_t value_start = include + 9;
      const std::size_t quote = part.find('"', value_start);
      if (quote != std::string_view::npos) {
        values.emplace_back(
            base::trim_ascii_white_space(part.substr(value_start, quote - value_start)));
      }
    }
    at = next;
  }
  return values;
}

// Looks at the project's own package references first, then at the PackageId of each referenced
// project. It goes one level deep: references of a referenced project are not followed.
bool uses_netarchtest_enhanced(const std::string& project_file) {
  Result<std::string> text = base::read_file(project_file);
  if (!text.has_value()) {
    return false;
  }
  for (const std::string& v : collect_msbuild_include_values(*text, "PackageReference")) {
    if (base::equals_ignoring_ascii_case(v, kEnhanced)) {
      return true;
    }
  }
  const fs::path folder = fs::path(project_file).parent_path();
  // Taken by value because the separators are rewritten: project files commonly use backslashes,
  // which are not separators on every platform.
  for (std::string reference : collect_msbuild_include_values(*text, "ProjectReference")) {
    std::replace(reference.begin(), reference.end(), '\\', '/');
    Result<std::string> referenced = base::read_file((folder / reference).string());
    if (!referenced.has_value()) {
      continue;
    }
    std::string_view r = *referenced;
    static constexpr std::string_view kOpen = "<PackageId>";
    const std::size_t open = r.find(kOpen);
    if (open == std::string_view::npos) {
      continue;
    }
    std::string_view id = r.substr(open + kOpen.size());
    // Bounds the value by whichever comes first, another opening tag or the closing tag. When
    // neither is found, find returns npos and substr keeps the whole rest.
    id = id.substr(0, id.find(kOpen));
    id = id.substr(0, id.find("</PackageId>"));
    if (base::equals_ignoring_ascii_case(base::trim_ascii_white_space(id), kEnhanced)) {
      return true;
    }
  }
  return false;
}

void merge_cs_source_model(CsTypeIndex& index,
                           const CsFileModel& model,
                           const std::optional<std::string>& assembly) {
  index.types.reserve(model.types.size());
  for (const CsTypeDecl& declaration : model.types) {
    index_declared_type(index, declaration, assembly);
  }
  CsUsings& into = index.global_usings;
  const CsUsings& from = model.global_usings;
  into.namespaces.insert(into.namespaces.end(), from.namespaces.begin(), from.namespaces.end());
  into.static_types.insert(into.static_types.end(), from.static_types.begin(),
                           from.static_types.end());
  into.aliases.insert(into.aliases.end(), from.aliases.begin(), from.aliases.end());
}

// The identity is looked up before the merge because the file's declarations are indexed under its
// assembly name. The order of files matters where two projects share an assembly name, since the
// first folder recorded stays.
void index_cs_project_identities(CsTypeIndex& index,
                                 const std::vector<CsIndexedFile>& files,
                                 const std::string& stop_folder,
                                 const std::string& base_folder) {
  for (const CsIndexedFile& file : files) {
    std::optional<std::string> assembly;
    if (std::optional<ProjectIdentity> identity =
            read_project_assembly_name(file.path, stop_folder)) {
      record_assembly_directory(index.assembly_folders, identity->assembly_name,
                                project_folder_text(identity->project_folder, base_folder));
      record_project_assembly(index, file.path, identity->assembly_name);
      assembly = identity->assembly_name;
    }
    // A file without a model still contributes its project identity.
    if (file.model != nullptr) {
      merge_cs_source_model(index, *file.model, assembly);
    }
  }
}

}  // namespace aw::cli
