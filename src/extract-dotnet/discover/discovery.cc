// The discovery walk.
#include "extract-dotnet/discover/discovery.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <system_error>

#include "base/utf8.h"
#include "extract-dotnet/discover/built_assembly.h"
#include "extract-dotnet/discover/glob.h"
#include "extract-dotnet/discover/paths.h"
#include "extract-dotnet/discover/project_graph.h"
#include "extract-dotnet/discover/solution.h"
#include "model/path_text.h"

namespace aw::dotnet {

namespace {

constexpr std::array<std::string_view, 6> kBuildFolders = {"bin",  "obj",       ".vs",
                                                           ".git", "artifacts", "node_modules"};

DiscoveryError invalid_pattern(std::string key, std::string pattern, std::string message) {
  DiscoveryError e;
  e.kind = DiscoveryErrorKind::kInvalidPattern;
  e.key = std::move(key);
  e.pattern = std::move(pattern);
  e.detail = std::move(message);
  return e;
}

DiscoveryError path_error(DiscoveryErrorKind kind, const fs::path& path) {
  DiscoveryError e;
  e.kind = kind;
  e.path = path;
  return e;
}

// The components of `path` after those of `root`, when `root` is a component-wise prefix.
std::optional<fs::path> below(const fs::path& path, const fs::path& root) {
  fs::path rest;
  std::optional<fs::path> cursor = path;
  std::vector<std::string> tail;
  while (cursor && !equal_paths(*cursor, root)) {
    std::optional<std::string> name = file_name_of(*cursor);
    if (!name) {
      return std::nullopt;
    }
    tail.push_back(*name);
    cursor = parent_of(*cursor);
  }
  if (!cursor) {
    return std::nullopt;
  }
  for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
    rest = join_path(rest, fs::path(*it));
  }
  return rest;
}

// The walk of `collect_files_under` on path texts. With `listings`, every folder listed in full
// leaves there the entries that might be its props files.
void walk_files(const std::string& folder,
                const std::function<bool(const std::string&)>& accept,
                SkipBuildFolders skip,
                std::vector<std::string>& out,
                PropsCache* listings) {
  std::vector<std::string> stack = {folder};
  while (!stack.empty()) {
    std::string dir = std::move(stack.back());
    stack.pop_back();
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) {
      continue;
    }
    std::vector<std::string> props_entries;
    bool complete = true;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(handle);
      if (entry == nullptr) {
        complete = errno == 0;
        break;
      }
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") {
        continue;
      }
      if (listings != nullptr && PropsCache::may_open_as_props_file(name)) {
        props_entries.emplace_back(name);
      }
      std::string path = join_text(dir, name);
      // The kind from the listing when it tells, else from the entry's own status (links not
      // followed); an unreadable status passes the entry over, and a link is never followed.
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0) {
          continue;
        }
        type = S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_UNKNOWN;
      }
      if (type == DT_REG) {
        if (accept(path)) {
          out.push_back(std::move(path));
        }
      } else if (type == DT_DIR) {
        bool skipped =
            skip == SkipBuildFolders::kYes &&
            std::find(kBuildFolders.begin(), kBuildFolders.end(), name) != kBuildFolders.end();
        if (!skipped) {
          stack.push_back(std::move(path));
        }
      }
    }
    ::closedir(handle);
    if (listings != nullptr && complete) {
      listings->note_listing(std::move(dir), std::move(props_entries));
    }
  }
}

DiscoveryResult<DotnetDiscovery> project_mode(const fs::path& root,
                                              const config::DotnetOptions& options,
                                              const RE2* exclude) {
  std::optional<fs::path> solution;
  if (options.solution) {
    solution = join_path(root, fs::path(*options.solution));
  } else {
    DiscoveryResult<std::vector<fs::path>> found = find_solution_files(root);
    if (!found.has_value()) {
      return found.take_error();
    }
    std::vector<fs::path> solutions = std::move(found).value();
    std::stable_sort(solutions.begin(), solutions.end(), PathLess{});
    if (solutions.size() > 1) {
      return path_error(DiscoveryErrorKind::kMoreThanOneSolution, root);
    }
    if (solutions.size() == 1) {
      solution = solutions.front();
    }
  }
  PropsCache cache;
  std::vector<fs::path> paths;
  if (solution) {
    DiscoveryResult<std::vector<fs::path>> listed = read_solution(*solution);
    if (!listed.has_value()) {
      return listed.take_error();
    }
    paths = std::move(listed).value();
  } else {
    std::vector<std::string> found;
    walk_files(
        root.native(), [](const std::string& p) { return is_project_file_name(p); },
        SkipBuildFolders::kYes, found, &cache);
    std::stable_sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
      return compare_path_texts(a, b) < 0;
    });
    paths.reserve(found.size());
    for (std::string& path : found) {
      paths.emplace_back(std::move(path));
    }
  }
  std::string configuration = options.configuration.value_or("Debug");
  DotnetDiscovery out;
  for (const fs::path& path : paths) {
    if (exclude != nullptr && is_excluded_path(*exclude, path, root)) {
      continue;
    }
    DiscoveryResult<DotnetProject> project =
        read_discovered_project(path, configuration, options.target_framework, root, &cache);
    if (project.has_value()) {
      out.projects.push_back(std::move(project).value());
    } else {
      out.warnings.push_back(Warning{model::PathString(path.string()), project.error().text()});
    }
  }
  // The paths were read in order, so the projects mostly are already; moving them is dear.
  auto by_path = [](const DotnetProject& a, const DotnetProject& b) {
    return compare_paths(a.path, b.path) < 0;
  };
  if (!std::is_sorted(out.projects.begin(), out.projects.end(), by_path)) {
    std::stable_sort(out.projects.begin(), out.projects.end(), by_path);
  }
  if (out.projects.empty() && out.warnings.empty()) {
    return path_error(DiscoveryErrorKind::kNothingFound, root);
  }
  build_project_graph(out.projects, configuration, root, &cache);
  out.solution = solution;
  return out;
}

DiscoveryResult<DotnetDiscovery> assembly_mode(const fs::path& root,
                                               const config::DotnetOptions& options,
                                               const RE2* exclude) {
  std::vector<fs::path> paths;
  if (options.assemblies) {
    std::vector<std::string> regexes;
    for (const std::string& pattern : *options.assemblies) {
      std::string error;
      std::unique_ptr<GlobMatcher> one = GlobMatcher::compile(pattern, error);
      if (!one) {
        return invalid_pattern("assemblies", pattern, error);
      }
      regexes.push_back(one->regex());
    }
    std::string error;
    std::unique_ptr<GlobMatcher> set = GlobMatcher::combine(regexes, error);
    if (!set) {
      std::string joined;
      for (const std::string& pattern : *options.assemblies) {
        joined += (joined.empty() ? "" : ", ") + pattern;
      }
      return invalid_pattern("assemblies", joined, error);
    }
    const GlobMatcher& globs = *set;
    collect_files_under(
        root,
        [&root, &globs](const fs::path& p) {
          std::optional<std::string> rel = relative_text(p, root);
          return rel && globs.matches(replace_backslashes(*rel));
        },
        SkipBuildFolders::kNo, paths);
  }
  if (options.directories) {
    for (const config::DirectoryFilter& entry : *options.directories) {
      std::string filter = entry.filter.value_or("*.dll");
      std::string error;
      std::unique_ptr<GlobMatcher> glob = GlobMatcher::compile(filter, error);
      if (!glob) {
        return invalid_pattern("directories.filter", filter, error);
      }
      fs::path folder = join_path(root, fs::path(entry.dir));
      std::error_code ec;
      fs::directory_iterator it(folder, ec);
      if (ec) {
        return io_error(folder, ec.message());
      }
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
          break;
        }
        std::string name = it->path().filename().string();
        fs::path path = join_path(folder, fs::path(name));
        std::error_code status_ec;
        fs::file_status status = fs::status(path, status_ec);
        if (!status_ec && fs::is_regular_file(status) && glob->matches(name)) {
          paths.push_back(path);
        }
      }
    }
  }
  sort_unique_paths(paths);
  DotnetDiscovery out;
  for (const fs::path& path : paths) {
    if (exclude != nullptr && is_excluded_path(*exclude, path, root)) {
      continue;
    }
    out.projects.push_back(project_from_assembly(path));
  }
  if (out.projects.empty()) {
    return path_error(DiscoveryErrorKind::kNothingFound, root);
  }
  return out;
}

}  // namespace

std::optional<std::string> relative_text(const fs::path& path, const fs::path& root) {
  std::optional<fs::path> rest = below(path, root);
  if (!rest) {
    return std::nullopt;
  }
  return base::utf8_lossy(rest->string());
}

void collect_files_under(const fs::path& folder,
                         const PathFilter& filter,
                         SkipBuildFolders skip,
                         std::vector<fs::path>& out) {
  std::vector<std::string> found;
  walk_files(
      folder.native(), [&filter](const std::string& path) { return filter(fs::path(path)); }, skip,
      found, nullptr);
  out.reserve(out.size() + found.size());
  for (std::string& path : found) {
    out.emplace_back(std::move(path));
  }
}

DiscoveryResult<std::vector<fs::path>> find_solution_files(const fs::path& root) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) {
    return io_error(root, ec.message());
  }
  std::vector<fs::path> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      break;
    }
    std::string name = it->path().filename().string();
    std::optional<std::string_view> ext = extension_of_name(name);
    if (ext &&
        (equals_ignoring_ascii_case(*ext, "sln") || equals_ignoring_ascii_case(*ext, "slnx"))) {
      out.push_back(join_path(root, fs::path(name)));
    }
  }
  return out;
}

bool is_excluded_path(const RE2& expression, const fs::path& path, const fs::path& root) {
  std::optional<std::string> rel = relative_text(path, root);
  std::string text = replace_backslashes(rel ? *rel : base::utf8_lossy(path.string()));
  return RE2::PartialMatch(text, expression);
}

DotnetProject project_from_assembly(const fs::path& path) {
  DotnetProject p;
  p.path = path;
  std::optional<std::string> file = file_name_of(path);
  p.assembly_name = file ? stem_of_name(base::utf8_lossy(*file)) : std::string();
  p.root_namespace = p.assembly_name;
  p.assembly = path;
  return p;
}

DiscoveryResult<DotnetDiscovery> discover_dotnet_projects(const fs::path& root,
                                                          const config::DotnetOptions& options) {
  std::unique_ptr<RE2> exclude;
  if (options.exclude_projects) {
    std::string source = model::join_patterns(*options.exclude_projects);
    RE2::Options re_options;
    re_options.set_log_errors(false);
    exclude = std::make_unique<RE2>(source, re_options);
    if (!exclude->ok()) {
      return invalid_pattern("excludeProjects", source, regex_error_text(*exclude, re_options));
    }
  }
  if (!options.assemblies && !options.directories) {
    return project_mode(root, options, exclude.get());
  }
  return assembly_mode(root, options, exclude.get());
}

}  // namespace aw::dotnet
