// Package candidates of extends entries.
#include "config/packages.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <utility>

#include "base/file_io.h"
#include "base/text.h"
#include "base/utf8.h"
#include "config/source_set.h"

namespace aw::config {

namespace fs = std::filesystem;

namespace {

// Turns an extends entry such as "pkg/base.json" into paths where an installed package may hold
// that file. Each package manager has its own function: npm paths are built from the text alone,
// while the NuGet and Python functions list folders on disk first. Those two share split_entry, so
// they give no candidate for scoped or slashless names, and they take their settings from the
// PackageEnvironment that find_nuget_packages_folder fills. NuGet also reads project files to
// choose between several installed versions. The file named by the rest of the entry is not
// checked for existence here, so callers get candidates, not hits.
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') {
    return std::nullopt;
  }
  return std::string(v);
}

// The lexical ancestors of a path, itself first; a relative path ends with the empty path.
std::vector<fs::path> ancestors(const fs::path& start) {
  // "/a/b" gives "/a/b", "/a", "/", and "a/b" gives "a/b", "a", "". The parent of a root is the
  // root itself, so the loop must test for it or it would never end.
  std::vector<fs::path> out{start};
  fs::path p = start;
  while (!p.empty() && p != p.root_path()) {
    p = p.parent_path();
    out.push_back(p);
  }
  return out;
}

// The error_code overload turns a missing path or a failed lookup into false instead of an
// exception. Links are followed, so a link to a folder counts as one.
bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The package part and the rest, both non-empty, of an entry that is no scoped npm name.
std::optional<std::pair<std::string_view, std::string_view>> split_entry(std::string_view entry) {
  if (entry.empty() || entry.front() == '@') {
    return std::nullopt;
  }
  // Only the first slash splits: "pkg/conf/base.json" gives "pkg" and "conf/base.json", while
  // "pkg", "/x" and "pkg/" give nothing. Both parts are views into the caller's text and must not
  // outlive it.
  const std::size_t slash = entry.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == entry.size()) {
    return std::nullopt;
  }
  return std::pair(entry.substr(0, slash), entry.substr(slash + 1));
}

// The names of a folder's entries in path order; an unreadable folder gives none.
std::vector<fs::path> sorted_entries(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    return out;
  }
  for (const fs::directory_entry& e : it) {
    out.push_back(e.path());
  }
  // Directory iteration has no defined order; sorting makes the walk over project files, and so
  // the first reference found, repeatable.
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
    return compare_source_paths(a, b) < 0;
  });
  return out;
}

// The first version a project file references for the package folder name, if any.
std::optional<std::string> referenced_version_in(std::string_view text,
                                                 std::string_view folder_name) {
  // A plain scan for "<", not an XML parse. A closing tag begins with "/" after the bracket and so
  // fails the name test below.
  for (std::size_t lt = text.find('<'); lt != std::string_view::npos; lt = text.find('<', lt + 1)) {
    std::string_view element = text.substr(lt + 1);
    // Without a ">" find returns npos, and substr then keeps the whole remaining text as the
    // element.
    element = element.substr(0, element.find('>'));
    if (element.rfind("PackageReference", 0) != 0 && element.rfind("PackageVersion", 0) != 0) {
      continue;
    }
    std::optional<std::string> include = xml_attribute_value(element, "Include");
    if (!include || !base::equals_ignoring_ascii_case(*include, folder_name)) {
      continue;
    }
    // A matching element without a Version attribute does not end the search; a later element for
    // the same package may still supply the version.
    if (std::optional<std::string> version = xml_attribute_value(element, "Version")) {
      return version;
    }
  }
  return std::nullopt;
}

// The size must exceed 7, the length of ".csproj", so a file called just ".csproj" is no project
// file. Names are compared with case.
bool is_project_file(const std::string& name) {
  return (name.size() > 7 && name.compare(name.size() - 7, 7, ".csproj") == 0) ||
         name == "Directory.Build.props" || name == "Directory.Packages.props";
}

// Walks the repository depth first for a reference to the package; folder links are followed,
// and a folder reached twice (by device and inode) is walked once.
std::optional<std::string> find_referenced_version(const std::string& root,
                                                   std::string_view folder_name) {
  // These names are skipped at every depth below the root; the root itself is walked whatever it
  // is called.
  static constexpr std::string_view kSkipped[] = {"bin",    "obj",    ".git",        "venv",
                                                  ".venv",  "target", "node_modules"};
  std::set<std::pair<dev_t, ino_t>> seen;
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    fs::path folder = std::move(stack.back());
    stack.pop_back();
    struct stat st {};
    // stat follows links, so a link back to a parent folder yields a pair already in the set and
    // the walk ends. A folder that cannot be queried is passed over.
    if (::stat(folder.c_str(), &st) != 0 || !seen.emplace(st.st_dev, st.st_ino).second) {
      continue;
    }
    for (const fs::path& entry : sorted_entries(folder)) {
      const std::string name = entry.filename().native();
      if (is_folder(entry)) {
        if (std::find(std::begin(kSkipped), std::end(kSkipped), name) == std::end(kSkipped)) {
          // Subfolders wait on the stack until the files of this folder are done. The last one
          // pushed is walked first: with "a", "b" and "x.csproj" in the root, the file is read
          // first, then "b", then "a".
          stack.push_back(entry);
        }
        continue;
      }
      if (!is_project_file(name)) {
        continue;
      }
      Result<std::string> text = base::read_file(entry.native());
      if (!text) {
        continue;
      }
      if (std::optional<std::string> v = referenced_version_in(*text, folder_name)) {
        return v;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

PackageEnvironment find_nuget_packages_folder() {
  PackageEnvironment environment;
  // An empty variable counts as unset, so an empty HOME still falls through to USERPROFILE. With
  // no home and no NUGET_PACKAGES the NuGet folder stays unset, and nuget_extends_candidates then
  // returns an empty list.
  std::optional<std::string> home = env_value("HOME");
  if (!home) {
    home = env_value("USERPROFILE");
  }
  if (std::optional<std::string> nuget = env_value("NUGET_PACKAGES")) {
    environment.nuget_packages = std::move(nuget);
  } else if (home) {
    environment.nuget_packages = (fs::path(*home) / ".nuget" / "packages").native();
  }
  environment.virtual_env = env_value("VIRTUAL_ENV");
  return environment;
}

std::vector<std::string> npm_extends_candidates(std::string_view entry, const std::string& base) {
  std::vector<std::string> out;
  // The entry is appended whole, so a scoped name like "@org/pkg/base.json" works here although
  // split_entry refuses it.
  for (const fs::path& dir : ancestors(base)) {
    out.push_back((dir / "node_modules" / entry).native());
  }
  return out;
}

Result<std::vector<std::string>> nuget_extends_candidates(std::string_view entry,
                                                          const std::string& root,
                                                          const PackageEnvironment& environment) {
  std::vector<std::string> out;
  auto split = split_entry(entry);
  // An entry of another form or an unknown packages folder is no error, only an empty list; the
  // error result is kept for an ambiguous version.
  if (!split || !environment.nuget_packages) {
    return out;
  }
  auto [package, rest] = *split;
  std::string id(package);
  // "Acme-Rules/base.json" looks in the folder "acme.rules": dashes become dots, then ASCII
  // letters become lower case.
  std::replace(id.begin(), id.end(), '-', '.');
  const std::string folder_name = base::ascii_lower(id);
  const fs::path package_folder = fs::path(*environment.nuget_packages) / folder_name;
  std::vector<std::string> versions;
  for (const fs::path& e : sorted_entries(package_folder)) {
    const std::string name = e.filename().native();
    if (is_folder(e) && base::is_valid_utf8(name)) {
      versions.push_back(name);
    }
  }
  // Byte order, not version order: "10.0.0" comes before "9.0.0". It only fixes the order of the
  // list in the message, since the front is used only when it is the sole version.
  std::sort(versions.begin(), versions.end());
  if (versions.empty()) {
    return out;
  }
  std::string chosen = versions.front();
  // A single installed version is taken without reading any project file; the repository walk is
  // paid for only when there is a choice.
  if (versions.size() > 1) {
    std::optional<std::string> referenced = find_referenced_version(root, folder_name);
    bool installed = false;
    for (const std::string& v : versions) {
      // Without a reference this stays false for every version, so the code after the refusal can
      // dereference the optional.
      installed = installed || (referenced && base::equals_ignoring_ascii_case(v, *referenced));
    }
    if (!installed) {
      std::string listed;
      for (const std::string& v : versions) {
        listed += (listed.empty() ? "" : ", ") + v;
      }
      return fail(ErrorKind::kConfig,
                  fmt::format("NuGet has {} {} installed and no project under {} references one "
                              "of them; reference the version to use",
                              folder_name, listed, root));
    }
    chosen = base::ascii_lower(*referenced);
  }
  // The inner folder uses the package part as written in the entry, not the folder name:
  // "Acme-Rules/base.json" with version 1.2.0 ends in "acme.rules/1.2.0/Acme-Rules/base.json".
  out.push_back((package_folder / chosen / package / rest).native());
  return out;
}

std::vector<std::string> python_extends_candidates(std::string_view entry,
                                                   const std::string& base,
                                                   const PackageEnvironment& environment) {
  std::vector<std::string> out;
  auto split = split_entry(entry);
  if (!split) {
    return out;
  }
  auto [package, rest] = *split;
  std::string module(package);
  // Import packages cannot have dashes in their names, so "my-rules/base.json" is looked up in the
  // folder "my_rules".
  std::replace(module.begin(), module.end(), '-', '_');
  std::vector<fs::path> roots;
  // The active environment goes first, so its candidates precede those found near the base
  // directory. Its folder is not tested here; a missing one yields nothing because the module
  // folder test below fails.
  if (environment.virtual_env) {
    roots.emplace_back(*environment.virtual_env);
  }
  for (const fs::path& dir : ancestors(base)) {
    // Nearest directory first, and within one directory ".venv" before "venv"; the order of the
    // roots is the order of the candidates.
    for (const char* name : {".venv", "venv"}) {
      if (is_folder(dir / name)) {
        roots.push_back(dir / name);
      }
    }
  }
  for (const fs::path& root : roots) {
    // Windows environments use "Lib/site-packages"; others have a version folder in between, such
    // as "lib/python3.12/site-packages", which the loop below finds by its prefix.
    std::vector<fs::path> site_packages{root / "Lib" / "site-packages"};
    for (const fs::path& e : sorted_entries(root / "lib")) {
      const std::string name = e.filename().native();
      if (base::is_valid_utf8(name) && name.rfind("python", 0) == 0) {
        site_packages.push_back(e / "site-packages");
      }
    }
    for (const fs::path& site : site_packages) {
      // Only the module folder must exist; the rest of the entry is appended untested.
      if (is_folder(site / module)) {
        out.push_back((site / module / rest).native());
      }
    }
  }
  return out;
}

std::optional<std::string> xml_attribute_value(std::string_view element, std::string_view name) {
  // The quote is part of the needle, so only double-quoted values are found. An empty value gives
  // an empty string, an unterminated one gives nothing, and entities are returned undecoded.
  const std::string needle = std::string(name) + "=\"";
  const std::size_t at = element.find(needle);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t start = at + needle.size();
  const std::size_t end = element.find('"', start);
  if (end == std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(element.substr(start, end - start));
}

}  // namespace aw::config
