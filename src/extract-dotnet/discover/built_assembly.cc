// Locating built assemblies.
#include "extract-dotnet/discover/built_assembly.h"

#include <algorithm>
#include <system_error>

#include "extract-dotnet/discover/paths.h"

namespace aw::dotnet {

namespace {

constexpr int kSearchDepth = 6;

}  // namespace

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
        if (left != 0 && entry_name != "ref" && entry_name != "refint") {
          stack.emplace_back(path, left - 1);
        }
      } else if (entry_name == name) {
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
  if (name.empty()) {
    return;
  }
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

std::optional<std::string> locate_built_assembly(const EvaluatedProject& project,
                                                 const std::string& configuration,
                                                 const std::optional<std::string>& target_framework,
                                                 const OpenFolder& open) {
  std::optional<std::string_view> parent =
      open.is_parent ? std::optional<std::string_view>(open.text) : parent_text(project.path);
  std::string_view folder = parent ? *parent : std::string_view(".");
  std::string file = project.assembly_name + ".dll";
  std::optional<std::string> lowered;  // the configuration lower-cased, once it is needed
  auto lower_config = [&lowered, &configuration]() -> const std::string& {
    if (!lowered) {
      lowered = ascii_lower(configuration);
    }
    return *lowered;
  };

  // The candidates in their order, each asked as soon as it is made: the configured framework,
  // the project's own, then none.
  std::optional<std::string> output;
  if (project.output_path) {
    output = join_text(folder, replace_backslashes(*project.output_path));
  }
  // The candidate is built in one text, sized once for what is joined to it, so no join grows
  // it; `bin` is joined to the folder with the configuration as a base of its own.
  std::string c;
  auto candidate = [&c, &file, &open, &configuration](std::string_view base, std::string_view bin,
                                                      std::string_view f) {
    c.reserve(base.size() + bin.size() + configuration.size() + f.size() + file.size() + 4);
    c.assign(base);
    if (!bin.empty()) {
      join_in_place(c, bin);
      join_in_place(c, configuration);
    }
    join_in_place(c, f);
    join_in_place(c, file);
    return names_regular_file(open, c);
  };
  const std::size_t count = project.target_frameworks.size() + (target_framework ? 2 : 1);
  for (std::size_t k = 0; k < count; ++k) {
    std::string_view f;
    if (target_framework && k == 0) {
      f = *target_framework;
    } else if (k + 1 < count) {
      f = project.target_frameworks[k - (target_framework ? 1 : 0)];
    }
    if (output && candidate(*output, {}, f)) {
      return c;
    }
    if (project.arcade_output) {
      std::string base = join_text(project.arcade_output->native(), configuration);
      if (candidate(base, {}, f)) {
        return c;
      }
    }
    if (candidate(folder, "bin", f)) {
      return c;
    }
    if (project.artifacts_path) {
      std::string pivot = f.empty() ? lower_config() : lower_config() + "_" + std::string(f);
      std::string base = join_text(
          join_text(join_text(project.artifacts_path->native(), "bin"), project.name), pivot);
      c.assign(base);
      join_in_place(c, file);
      if (names_regular_file(open, c)) {
        return c;
      }
    }
  }

  fs::path folder_path = fs::path(std::string(folder));
  std::vector<fs::path> roots = {join_path(folder_path, "bin")};
  if (project.arcade_output) {
    roots.push_back(*project.arcade_output);
  }
  if (project.artifacts_path) {
    roots.push_back(join_path(join_path(*project.artifacts_path, "bin"), project.name));
  }
  std::vector<fs::path> matches;
  for (const fs::path& root : roots) {
    if (!below_absent_bin(open, text_below(open, root.native()))) {
      find_assembly_files(root, file, kSearchDepth, matches);
    }
  }
  if (matches.empty()) {
    return std::nullopt;
  }
  std::stable_sort(matches.begin(), matches.end(), PathLess{});
  for (const fs::path& match : matches) {
    if (ascii_lower(match.string()).find(lower_config()) != std::string::npos) {
      return match.native();
    }
  }
  return matches.front().native();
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
  return std::move(one.front());
}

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
  out.assembly = locate_built_assembly(p, configuration, target_framework, place.folder);
  out.path = std::move(p.path);
  out.assembly_name = std::move(p.assembly_name);
  out.root_namespace = std::move(p.root_namespace);
  out.target_frameworks = std::move(p.target_frameworks);
  out.project_references = std::move(p.project_references);
  out.package_references = std::move(p.package_references);
  out.is_test = p.is_test;
  return std::nullopt;
}

}  // namespace aw::dotnet
