// Repository detection: the working directory and the folders directly below it, read once each
// time a command asks; apart from a uv workspace's members nothing deeper is looked at.
#include "cli/commands/author/repository_detection.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <variant>

#include "base/file_io.h"
#include "cli/run/scans.h"
#include "config/toml_value.h"
#include "extract-python/layout.h"
#include "model/json_reader.h"
#include "model/vocabulary.h"

namespace aw::cli {

namespace {

// Probes known file and folder names to build a picture of a repository, opening files only where
// their content decides. detect_repository_layout gathers most of it: it lists apps and packages
// first, because the feature and tool searches use them as prefixes, then settles the paths to
// cruise, and last asks the .NET and Python detectors, which can also be called alone. The only
// shared state is a constant tool table. Absence is told by an empty optional, which for Python
// differs from an empty list.
std::string joined(const std::string& folder, std::string_view name) {
  if (folder.empty()) {
    return std::string(name);
  }
  std::string out = folder;
  if (out.back() != '/') {
    out += '/';
  }
  out += name;
  return out;
}

struct Tool {
  std::string_view name;
  std::vector<std::string_view> files;
};

// The order here is the order in which tools are reported, and one matching file is enough for a
// tool. The views point at string literals, so they stay valid for the whole run.
const std::vector<Tool>& tool_table() {
  static const std::vector<Tool> kTools = {
      {"next", {"next.config.js", "next.config.mjs", "next.config.ts"}},
      {"vite", {"vite.config.ts", "vite.config.js", "vite.config.mts"}},
      {"vitest", {"vitest.config.ts", "vitest.config.js", "vitest.config.mts"}},
      {"jest", {"jest.config.js", "jest.config.ts", "jest.config.cjs"}},
      {"storybook", {".storybook/main.ts", ".storybook/main.js"}},
  };
  return kTools;
}

bool holds_python_project(const std::string& folder) {
  return is_regular_file(joined(folder, "pyproject.toml")) ||
         is_regular_file(joined(folder, "setup.py")) ||
         is_regular_file(joined(folder, "setup.cfg"));
}

void add_once(std::vector<std::string>& list, std::string item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) {
    list.push_back(std::move(item));
  }
}

// The source roots of one project folder, relative to that folder.
std::vector<std::string> project_roots(const std::string& folder) {
  // The layout reader has the first word; when it gives back anything but a layout, `src` is taken
  // if it is there, else the project folder itself, written ".".
  py::LayoutResult layout = py::read_python_project_layout(folder, std::nullopt);
  if (const auto* read = std::get_if<py::PythonProjectLayout>(&layout)) {
    return read->roots;
  }
  return {is_directory(joined(folder, "src")) ? std::string("src") : std::string(".")};
}

// The extensions of the files the extractors read as sources.
bool is_source_name(std::string_view name) {
  static constexpr std::string_view kExtensions[] = {".ts",  ".tsx",    ".mts", ".cts",
                                                     ".js",  ".jsx",    ".mjs", ".cjs",
                                                     ".vue", ".svelte", ".py",  ".cs"};
  for (std::string_view extension : kExtensions) {
    // Strictly longer, so a file named just ".py" is no source while "a.py" is.
    if (name.size() > extension.size() && name.ends_with(extension)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool holds_sources(const std::string& folder) {
  // An explicit stack takes the place of recursion; the search ends at the first source found.
  std::vector<std::string> pending = {folder};
  while (!pending.empty()) {
    const std::string at = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    // A folder that is missing or cannot be opened sets ec, so the loop is skipped and the folder
    // counts as holding nothing. An error while stepping ends that folder only.
    std::filesystem::directory_iterator it(at, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.empty() || name.front() == '.' || name == "node_modules") {
        continue;
      }
      std::error_code kind;
      if (it->is_directory(kind)) {
        // is_directory follows links, so a link to a folder lands here and is passed over;
        // following it could lead round in a cycle.
        if (!it->is_symlink(kind)) {
          pending.push_back(it->path().string());
        }
      } else if (is_source_name(name) && it->is_regular_file(kind)) {
        return true;
      }
    }
  }
  return false;
}

RepositoryLayout detect_repository_layout(const std::string& root) {
  RepositoryLayout layout;
  layout.apps = run::list_folder_sorted(joined(root, "apps"));
  layout.packages = run::list_folder_sorted(joined(root, "packages"));

  // The empty prefix is the root itself, which is thus searched first. The others end in a slash
  // because file names are appended straight to them: "apps/web/" gives "apps/web/src/features".
  std::vector<std::string> prefixes = {""};
  for (const std::string& app : layout.apps) {
    prefixes.push_back("apps/" + app + "/");
  }
  for (const std::string& package : layout.packages) {
    prefixes.push_back("packages/" + package + "/");
  }
  for (const std::string& prefix : prefixes) {
    std::string folder = prefix + "src/features";
    // A lone entry is not enough: the folder is kept only from two entries up.
    if (run::list_folder_sorted(joined(root, folder)).size() > 1) {
      layout.feature_folders.push_back(std::move(folder));
    }
  }
  for (const Tool& tool : tool_table()) {
    // Ends both inner loops at the first hit, so a tool configured in several places is named
    // once.
    bool found = false;
    for (const std::string& prefix : prefixes) {
      for (std::string_view file : tool.files) {
        if (is_regular_file(joined(root, prefix + std::string(file)))) {
          found = true;
          break;
        }
      }
      if (found) {
        break;
      }
    }
    if (found) {
      layout.tools.emplace_back(tool.name);
    }
  }
  for (std::string_view folder : {"apps", "packages", "libs"}) {
    if (is_directory(joined(root, folder))) {
      layout.paths.emplace_back(folder);
    }
  }
  if (layout.paths.empty()) {
    layout.paths.emplace_back(is_directory(joined(root, "src")) ? "src" : ".");
  } else if (holds_sources(joined(root, "src"))) {
    // A `src` beside side packages is most often the main code: cruise it with those of the
    // others that hold sources too, rather than leave it out of the gate.
    std::vector<std::string> kept;
    // Example: with apps, libs and a `src` that holds sources, but none in libs, src_beside
    // becomes {apps} and paths {apps, src}. If `src` held none, this branch would not run and both
    // folders would stay, with sources or without.
    for (std::string& folder : layout.paths) {
      if (holds_sources(joined(root, folder))) {
        kept.push_back(std::move(folder));
      }
    }
    // Copied before `src` is added, as this list names only the folders beside it.
    layout.src_beside = kept;
    kept.emplace_back("src");
    layout.paths = std::move(kept);
  }
  layout.has_tsconfig = is_regular_file(joined(root, "tsconfig.json"));
  layout.has_package_json = is_regular_file(joined(root, "package.json"));
  layout.dotnet = detect_dotnet_layout(root);
  std::optional<std::vector<std::string>> python = detect_python_roots(root);
  // The checks from here on push in preset order, which the languages field promises, so their
  // order matters.
  if (layout.has_tsconfig || layout.has_package_json) {
    layout.languages.push_back(InitPreset::kTypescript);
  }
  if (layout.dotnet) {
    layout.languages.push_back(InitPreset::kDotnet);
  }
  // Tests the optional, not the list: a root project without workspace members gives an empty list
  // and still counts as Python.
  if (python) {
    layout.languages.push_back(InitPreset::kPython);
    layout.python_roots = std::move(*python);
  }
  return layout;
}

// Goes through the signs in a fixed order and stops at the first: solutions at the root, project
// files at the root, then solutions and last project files one folder down. Project files at the
// root thus win over a solution below.
std::optional<DotnetLayout> detect_dotnet_layout(const std::string& root) {
  const std::vector<std::string> solutions = run::list_files_with_extensions(root, {"sln", "slnx"});
  if (solutions.size() == 1) {
    return RootSolution{};
  }
  if (solutions.size() > 1) {
    if (std::optional<std::string> chosen = choose_solution(root, solutions)) {
      return ChosenSolution{std::move(*chosen)};
    }
  }
  if (has_dotnet_projects(root)) {
    return ProjectFilesOnly{};
  }
  const std::vector<std::string> folders = run::list_folder_sorted(root);
  std::vector<std::string> below;
  for (const std::string& folder : folders) {
    for (const std::string& name :
         run::list_files_with_extensions(joined(root, folder), {"sln", "slnx"})) {
      below.push_back(folder + "/" + name);
    }
  }
  // Even a single solution down here goes through choose_solution, since RootSolution carries no
  // path and this one needs it, as in "backend/App.sln".
  if (!below.empty()) {
    if (std::optional<std::string> chosen = choose_solution(root, below)) {
      return ChosenSolution{std::move(*chosen)};
    }
  }
  for (const std::string& folder : folders) {
    if (has_dotnet_projects(joined(root, folder))) {
      return ProjectFilesOnly{};
    }
  }
  return std::nullopt;
}

std::optional<std::string> choose_solution(const std::string& root,
                                           const std::vector<std::string>& names) {
  if (names.empty()) {
    return std::nullopt;
  }
  // The pointers lead into `names`, which must not change until the winner is copied out at the
  // end.
  std::vector<std::pair<std::size_t, const std::string*>> scored;
  scored.reserve(names.size());
  for (const std::string& name : names) {
    Result<std::string> text = base::read_file(joined(root, name));
    // A solution that cannot be read scores 0 but stays a candidate, so a list with names in it
    // still gives an answer.
    scored.emplace_back(text.has_value() ? count_solution_projects(*text) : 0, &name);
  }
  // Most projects first, then the lesser name: with a at 3, b at 3 and c at 5, c wins; without c
  // it would be a.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) {
      return a.first > b.first;
    }
    return *a.second < *b.second;
  });
  return *scored.front().second;
}

std::size_t count_solution_projects(std::string_view text) {
  std::size_t count = 0;
  std::size_t start = 0;
  // `start` may equal the size: empty text, or text ending in a newline, gives one last empty
  // line, which counts nothing.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::size_t first = 0;
    while (first < line.size() &&
           (line[first] == ' ' || line[first] == '\t' || line[first] == '\r' ||
            line[first] == '\v' || line[first] == '\f')) {
      ++first;
    }
    line.remove_prefix(first);
    // "<Project" has eight characters, so line[8] is the one after it: a blank there accepts
    // "<Project Path=" and turns away a longer tag such as "<Projects>". "EndProject" and
    // "ProjectSection(" do not begin with "Project(" and are not counted either.
    if (line.starts_with("Project(") || (line.starts_with("<Project") && line.size() > 8 &&
                                         (line[8] == ' ' || line[8] == '\t' || line[8] == '\r'))) {
      ++count;
    }
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  return count;
}

bool has_dotnet_projects(const std::string& folder) {
  return is_regular_file(joined(folder, "Directory.Build.props")) ||
         !run::list_files_with_extensions(folder, {"csproj"}).empty();
}

std::optional<std::vector<std::string>> detect_python_roots(const std::string& root) {
  std::vector<std::string> projects;
  // When the root is itself a project, the folders below are reached only through its workspace;
  // the scan of the folders is for a root that is none.
  if (holds_python_project(root)) {
    projects = uv_workspace_members(root, "");
    if (projects.empty()) {
      // Python was found but there is no root to name; returning none here would say there is no
      // Python at all.
      return std::vector<std::string>{};
    }
  } else {
    bool any = false;
    for (const std::string& folder : run::list_folder_sorted(root)) {
      if (!holds_python_project(joined(root, folder))) {
        continue;
      }
      any = true;
      std::vector<std::string> members = uv_workspace_members(root, folder);
      // A folder with workspace members is replaced by them; one without is taken as a project of
      // its own.
      if (members.empty()) {
        projects.push_back(folder);
      } else {
        projects.insert(projects.end(), members.begin(), members.end());
      }
    }
    if (!any) {
      return std::nullopt;
    }
  }
  std::vector<std::string> roots;
  for (const std::string& project : projects) {
    for (const std::string& found : project_roots(joined(root, project))) {
      // A root of "." is the project folder itself, so "svc" stays "svc", while "src" becomes
      // "svc/src". Projects that lead to the same root add it once.
      add_once(roots, found == "." ? project : project + "/" + found);
    }
  }
  return roots;
}

std::vector<std::string> uv_workspace_members(const std::string& root, const std::string& prefix) {
  const std::string project = prefix.empty() ? root : joined(root, prefix);
  Result<std::string> text = base::read_file(joined(project, "pyproject.toml"));
  if (!text.has_value()) {
    return {};
  }
  Result<model::JsonValue> document = config::json_value_from_toml_text(*text);
  if (!document.has_value()) {
    return {};
  }
  // Steps down one level per key; a missing key or a value that is not a table ends with no
  // members. After the loop it points at the workspace table, from which both glob lists are read.
  const model::JsonValue* table = &*document;
  for (std::string_view key : {"tool", "uv", "workspace"}) {
    table = table->is_object() ? table->find(key) : nullptr;
    if (table == nullptr || !table->is_object()) {
      return {};
    }
  }
  const std::vector<std::string> excluded = run::expand_workspace_globs(project, *table, "exclude");
  std::vector<std::string> out;
  for (std::string& member : run::expand_workspace_globs(project, *table, "members")) {
    // Compared while both names are still relative to the project. The prefix comes only
    // afterwards: "libs/a" under "py" becomes "py/libs/a".
    if (std::find(excluded.begin(), excluded.end(), member) != excluded.end() ||
        !holds_python_project(joined(project, member))) {
      continue;
    }
    out.push_back(prefix.empty() ? std::move(member) : prefix + "/" + member);
  }
  // Overlapping globs can name a folder twice; sorting brings the repeats together, which unique
  // needs.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<PackageManager> detect_package_manager(const std::string& root) {
  // The order decides when several lock files lie side by side: pnpm, then npm, then yarn, where
  // ".yarnrc.yml" separates the two yarn kinds.
  if (is_regular_file(joined(root, "pnpm-lock.yaml"))) {
    return PackageManager::kPnpm;
  }
  if (is_regular_file(joined(root, "package-lock.json"))) {
    return PackageManager::kNpm;
  }
  if (is_regular_file(joined(root, "yarn.lock"))) {
    return is_regular_file(joined(root, ".yarnrc.yml")) ? PackageManager::kYarnRc
                                                        : PackageManager::kYarn;
  }
  return std::nullopt;
}

bool uses_simple_git_hooks(const std::string& root) {
  Result<std::string> text = base::read_file(joined(root, "package.json"));
  if (!text.has_value()) {
    return false;
  }
  Result<model::JsonValue> value = model::parse_json(*text);
  // The key's presence is enough: its value, even null, is not looked at. Text that does not parse
  // gives false.
  return value.has_value() && value->is_object() && value->find("simple-git-hooks") != nullptr;
}

std::string stack_label(InitPreset preset) {
  switch (preset) {
    case InitPreset::kTypescript:
      return "TypeScript";
    case InitPreset::kDotnet:
      return ".NET";
    case InitPreset::kPython:
      return "Python";
    default:
      return fmt::format("archwarden:{}", model::word_of(preset));
  }
}

CommandOutput init_failure_output(std::string_view message) {
  CommandOutput out;
  out.stderr_text = fmt::format("archwarden init: {}\n", message);
  out.exit_code = 2;
  return out;
}

}  // namespace aw::cli
