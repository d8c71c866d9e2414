// Repository detection on small trees made in a temporary folder: one case per tree, each
// listing its files and what the layout must say.
#include "cli/commands/author/repository_detection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace aw::cli {
namespace {

namespace fs = std::filesystem;

// A fresh folder holding `files` (a name ending in "/" is a folder), removed afterwards.
class Tree {
 public:
  // Entries are made in the order given, each with its missing parent folders, so a case need not
  // list parents first. A name such as "tsconfig.json/" makes a folder with a file's name, which
  // lets a case check that the name alone does not count.
  explicit Tree(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string pattern = (fs::temp_directory_path() / "aw-detect-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer.
    root_ = ::mkdtemp(pattern.data());
    for (const auto& [name, text] : files) {
      const fs::path path = fs::path(root_) / name;
      if (name.ends_with("/")) {
        fs::create_directories(path);
        continue;
      }
      // An ofstream does not create folders, so "apps/web/.storybook/main.ts" needs its parents
      // made first. For a name at the root the parent already exists and nothing happens.
      fs::create_directories(path.parent_path());
      // The unnamed stream closes at the end of the statement, so the text is written out before a
      // test reads it. Empty text still leaves an empty file.
      std::ofstream(path) << text;
    }
  }
  ~Tree() {
    // With an error code, remove_all reports a file system error instead of throwing; an exception
    // leaving a destructor would end the whole test run.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

// One project line of a solution. Repeating it sets the count, so a.sln below holds three
// projects.
const std::string kProject = "Project(\"{FAE04EC0}\") = \"A\", \"A.csproj\"\n";

// Each case checks every result field of Case, so an empty list asserts that nothing is found.
// Lists are compared in order: web is created before admin, yet admin must come first.
TEST(RepositoryDetection, Layouts) {
  using P = InitPreset;
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<P> languages;
    // These five lists share one type, so a case with two of them swapped still compiles. A Python
    // root is the project's src folder when it has one, else the project folder: packages/a gives
    // packages/a/src, packages/b gives packages/b.
    std::vector<std::string> apps, feature_folders, tools, paths, python_roots;
    std::optional<DotnetLayout> dotnet;
  };
  // For .NET, a single solution at the root gives RootSolution without a name, while a choice
  // among several, or one found a folder down, gives ChosenSolution with its path from the root.
  // In the uv workspace, packages/cc falls to the exclude pattern packages/c*, packages/d has no
  // project file, and "./tools//cli" comes back as tools/cli.
  const std::vector<Case> cases = {
      {"apps listed without hidden folders, node_modules or files",
       {{"package.json", "{}"},
        {"apps/web/", ""},
        {"apps/admin/", ""},
        {"apps/.cache/", ""},
        {"apps/node_modules/", ""},
        {"apps/README.md", "x"}},
       {P::kTypescript},
       {"admin", "web"},
       {},
       {},
       {"apps"},
       {},
       std::nullopt},
      {"feature folders need two features; tools one level into apps",
       {{"tsconfig.json", "{}"},
        {"src/features/a/", ""},
        {"src/features/b/", ""},
        {"apps/web/src/features/only/", ""},
        {"apps/web/.storybook/main.ts", ""},
        {"apps/web/deeper/.storybook/main.js", ""},
        {"jest.config.cjs", ""},
        {"libs/", ""}},
       {P::kTypescript},
       {"web"},
       {"src/features"},
       {"jest", "storybook"},
       {"apps", "libs"},
       {},
       std::nullopt},
      {"a src folder is cruised; a tsconfig folder does not count",
       {{"tsconfig.json/", ""}, {"src/", ""}},
       {},
       {},
       {},
       {},
       {"src"},
       {},
       std::nullopt},
      {"an empty folder cruises itself", {}, {}, {}, {}, {}, {"."}, {}, std::nullopt},
      {"src beside side packages when both hold sources",
       {{"package.json", "{}"},
        {"src/index.ts", ""},
        {"packages/cli/lib/main.js", ""},
        {"libs/notes/README.md", ""}},
       {P::kTypescript},
       {},
       {},
       {},
       {"packages", "src"},
       {},
       std::nullopt},
      {"src alone when the side folders hold no sources",
       {{"package.json", "{}"},
        {"src/app/x.mts", ""},
        {"packages/docs/README.md", ""},
        {"packages/docs/node_modules/y.js", ""},
        {"packages/docs/.cache/z.js", ""}},
       {P::kTypescript},
       {},
       {},
       {},
       {"src"},
       {},
       std::nullopt},
      {"one root solution in any case",
       {{"App.SLN", ""}},
       {P::kDotnet},
       {},
       {},
       {},
       {"."},
       {},
       RootSolution{}},
      {"the solution with the most projects wins",
       {{"a.sln", kProject + kProject + kProject},
        {"b.slnx", "<Project Path=\"x\"/>\n  <Project " +
                       std::string("Path=\"y\"/>\n<Project\n<Projects\n")}},
       {P::kDotnet},
       {},
       {},
       {},
       {"."},
       {},
       ChosenSolution{"a.sln"}},
      {"unreadable solutions tie and the first name wins",
       {{"z.sln/", ""}, {"b.sln", ""}, {"c.sln", ""}},
       {P::kDotnet},
       {},
       {},
       {},
       {"."},
       {},
       ChosenSolution{"b.sln"}},
      {"a lone Directory.Build.props",
       {{"Directory.Build.props", "<Project/>"}},
       {P::kDotnet},
       {},
       {},
       {},
       {"."},
       {},
       ProjectFilesOnly{}},
      {"a solution one folder down",
       {{"backend/Api.sln", kProject}, {"other/x.csproj", ""}},
       {P::kDotnet},
       {},
       {},
       {},
       {"."},
       {},
       ChosenSolution{"backend/Api.sln"}},
      {"project files one folder down, none two down",
       {{"svc/Api.CSPROJ", ""}, {"deep/er/x.sln", ""}},
       {P::kDotnet},
       {},
       {},
       {},
       {"."},
       {},
       ProjectFilesOnly{}},
      {"a root pyproject without a workspace",
       {{"pyproject.toml", "[project]\nname = \"x\"\n"}},
       {P::kPython},
       {},
       {},
       {},
       {"."},
       {},
       std::nullopt},
      {"a uv workspace of src layouts, one member excluded, one without a project",
       {{"pyproject.toml",
         "[tool.uv.workspace]\nmembers = [\"packages/*\", \"./tools//cli\"]\nexclude = "
         "[\"packages/c*\"]\n"},
        {"packages/a/pyproject.toml", "[project]\nname = \"a\"\n"},
        {"packages/a/src/", ""},
        {"packages/b/setup.py", ""},
        {"packages/cc/pyproject.toml", ""},
        {"packages/d/", ""},
        {"tools/cli/setup.cfg", "[metadata]\nname = cli\n"}},
       {P::kPython},
       {},
       {},
       {},
       {"packages"},
       {"packages/a/src", "packages/b", "tools/cli"},
       std::nullopt},
      {"projects directly below the root, not two levels down",
       {{"api/pyproject.toml", "[project]\nname = \"api\"\n"},
        {"api/src/", ""},
        {"services/web/setup.py", ""},
        {"broken/pyproject.toml", "[[[ not toml"},
        {"broken/src/", ""}},
       {P::kPython},
       {},
       {},
       {},
       {"."},
       {"api/src", "broken/src"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tree lives for one turn of the loop, so no case sees the files of another.
    Tree tree(c.files);
    const RepositoryLayout layout = detect_repository_layout(tree.root());
    EXPECT_EQ(layout.languages, c.languages);
    EXPECT_EQ(layout.apps, c.apps);
    EXPECT_EQ(layout.feature_folders, c.feature_folders);
    EXPECT_EQ(layout.tools, c.tools);
    // Beside a src with sources, a packages folder whose only scripts lie in node_modules or a
    // hidden folder is left out; with cli/lib/main.js in it, packages is listed too.
    EXPECT_EQ(layout.paths, c.paths);
    EXPECT_EQ(layout.python_roots, c.python_roots);
    EXPECT_EQ(layout.dotnet, c.dotnet);
  }
}

TEST(RepositoryDetection, PackageManagerAndHookRunner) {
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> files;
    // Empty when no lock file is found, and a folder with a lock file's name is not one. A
    // yarn.lock becomes kYarnRc only beside a .yarnrc.yml that is a file.
    std::optional<PackageManager> manager;
    // True when the key stands at the top level of the package.json object, even with the value
    // null. Nested deeper, inside an array or in broken JSON it is false.
    bool simple_git_hooks;
  };
  const std::vector<Case> cases = {
      {"pnpm before npm",
       {{"pnpm-lock.yaml", ""}, {"package-lock.json", ""}},
       PackageManager::kPnpm,
       false},
      {"a folder named package-lock.json", {{"package-lock.json/", ""}}, std::nullopt, false},
      {"yarn with a folder .yarnrc.yml",
       {{"yarn.lock", ""}, {".yarnrc.yml/", ""}},
       PackageManager::kYarn,
       false},
      {"yarn berry",
       {{"yarn.lock", ""}, {".yarnrc.yml", ""}, {"package.json", "{\"simple-git-hooks\": null}"}},
       PackageManager::kYarnRc,
       true},
      {"the key nested",
       {{"package.json", "{\"x\": {\"simple-git-hooks\": {}}}"}},
       std::nullopt,
       false},
      {"an array", {{"package.json", "[{\"simple-git-hooks\": 1}]"}}, std::nullopt, false},
      {"not JSON", {{"package.json", "{"}}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree(c.files);
    EXPECT_EQ(detect_package_manager(tree.root()), c.manager);
    EXPECT_EQ(uses_simple_git_hooks(tree.root()), c.simple_git_hooks);
  }
  EXPECT_EQ(stack_label(InitPreset::kDotnet), ".NET");
  EXPECT_EQ(stack_label(InitPreset::kCleanArchitecture), "archwarden:clean-architecture");
  EXPECT_EQ(init_failure_output("x"), (CommandOutput{"", "archwarden init: x\n", 2}));
}

TEST(RepositoryDetection, SolutionProjectLines) {
  EXPECT_EQ(count_solution_projects(""), 0u);
  // Three lines count: the indented Project( line with its carriage return, and the two <Project
  // elements followed by a space or a tab. <ProjectX/> and #Project( do not.
  EXPECT_EQ(count_solution_projects(" \tProject(\"{a}\")\r\n<Project Path=\"b\" />\n"
                                    "<Project\tPath=\"c\"/>\n<ProjectX/>\n#Project(\n"),
            3u);
}

}  // namespace
}  // namespace aw::cli
