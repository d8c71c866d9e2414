// Solutions, the project graph and built-assembly location, on small trees.
#include <gtest/gtest.h>

#include "extract-dotnet/discover/built_assembly.h"
#include "extract-dotnet/discover/paths.h"
#include "extract-dotnet/discover/project_graph.h"
#include "extract-dotnet/discover/solution.h"
#include "extract-dotnet/discover/testing/fixture_tree.h"

namespace aw::dotnet {
namespace {

using testing::FixtureFile;
using testing::FixtureTree;

// The App, Lib, Dup and Open lines give entries that are kept. The indented Lib line counts
// because leading white space is trimmed, while "project(" fails the exact match of the first
// eight characters. Folder has no project extension. Short and Open have a fifth quote but no
// sixth, so the rest of the line is taken: "no quotes" is then dropped for its ending and
// open/Open.vbproj is kept. Dup normalises to the same path as App.
constexpr std::string_view kSln = R"(Microsoft Visual Studio Solution File, Format Version 12.00
Project("{FAE04EC0-301F-11D3-BF4B-00C04F79EFBC}") = "App", "src\App\App.CsProj", "{1}"
EndProject
	  Project("{FAE04EC0}") = "Lib", "src\Lib\Lib.csproj", "{2}"
Project("{2150E333-8FDC-42A3-9474-1A3956D46DE8}") = "Folder", "Folder", "{3}"
project("{FAE04EC0}") = "Lower", "lower\Lower.csproj", "{4}"
Project("{FAE04EC0}") = "Dup", "src/App/./App.CsProj", "{5}"
Project("{FAE04EC0}") = "Short", "no quotes
Project("{FAE04EC0}") = "Open", "open/Open.vbproj
)";

// Elements and attributes are matched by local name, so x:Project with x:Path counts. A Project
// without a Path, one with a lower-case "path" and one that names a .txt file add nothing. B is
// listed before A, so the result also has to be sorted.
constexpr std::string_view kSlnx = R"(<Solution>
  <Folder Name="/src/"><Project Path="src/B/B.csproj"/><x:Project xmlns:x="u" x:Path="src/A/A.fsproj"/></Folder>
  <Project/><Project path="lower/L.csproj"/><Project Path="notes.txt"/>
</Solution>)";

TEST(Solution, BothForms) {
  // The same line-form text is stored under three names, since any name without the slnx extension
  // is read that way. A file called just ".slnx" is among them, as its leading dot starts no
  // extension. "App.SLNX" shows that the extension is matched in any case.
  FixtureTree tree({{"App.sln", std::string(kSln)},
                    {"App.txt", std::string(kSln)},
                    {".slnx", std::string(kSln)},
                    {"App.SLNX", std::string(kSlnx)},
                    {"bad.slnx", "<!DOCTYPE x><Solution/>"}});
  // Sorted by component, "open" comes before "src" and "App" before "Lib". App.CsProj keeps the
  // letter case of its entry and appears once, although two lines lead to it.
  std::vector<std::string> line_form = {(tree / "open/Open.vbproj").native(),
                                        (tree / "src/App/App.CsProj").native(),
                                        (tree / "src/Lib/Lib.csproj").native()};
  for (std::string_view name : {"App.sln", "App.txt", ".slnx"}) {
    SCOPED_TRACE(name);
    DiscoveryResult<std::vector<std::string>> listed = read_solution(tree / name);
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(*listed, line_form);
  }
  DiscoveryResult<std::vector<std::string>> xml = read_solution(tree / "App.SLNX");
  ASSERT_TRUE(xml.has_value());
  EXPECT_EQ(*xml, (std::vector<std::string>{(tree / "src/A/A.fsproj").native(),
                                            (tree / "src/B/B.csproj").native()}));
  EXPECT_EQ(read_solution(tree / "bad.slnx").error().kind, DiscoveryErrorKind::kInvalidXml);
  // No none.sln is written to the tree, so the read itself fails before any form is chosen.
  EXPECT_EQ(read_solution(tree / "none.sln").error().kind, DiscoveryErrorKind::kIo);
}

// A solution's entries come out in path order, once each, however they are listed.
TEST(Solution, OrderAndRepeats) {
  // read_solution_text returns its list early when it is already ordered and unique, skips the
  // sort when it is only ordered, and otherwise sorts before it drops repeats. The cases take each
  // of these ways.
  struct Case {
    std::string name;
    std::vector<std::string_view> entries;
    std::vector<std::string> want;
  };
  const std::vector<std::string> ab = {"/r/a/A.csproj", "/r/b/B.csproj"};
  // The repeats are spelled differently ("a/./A.csproj", "b//B.csproj"), so they become equal only
  // after normalising. In the out-of-order case the scan stops at the first descent, from B to A,
  // before it has seen the second B; the repeat must still go once the sort has put both B entries
  // side by side.
  for (const Case& c : std::vector<Case>{
           {"in order, once each", {"a\\A.csproj", "b\\B.csproj"}, ab},
           {"in order, one twice", {"a\\A.csproj", "a/./A.csproj", "b\\B.csproj"}, ab},
           {"in order, the last twice", {"a\\A.csproj", "b\\B.csproj", "b//B.csproj"}, ab},
           {"out of order, one twice", {"b\\B.csproj", "a\\A.csproj", "b/B.csproj"}, ab},
           {"none", {}, {}},
       }) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (std::string_view entry : c.entries) {
      // The entry has to follow the fifth double quote, as two quotes surround the type and two
      // the name.
      text += "Project(\"{X}\") = \"N\", \"" + std::string(entry) + "\", \"{Y}\"\n";
    }
    // Nothing is read from /r/App.sln: the path only selects the line form and gives the folder
    // "/r" that entries are joined to, so "a\A.csproj" becomes "/r/a/A.csproj".
    DiscoveryResult<std::vector<std::string>> listed = read_solution_text(text, "/r/App.sln");
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(*listed, c.want);
  }
}

// Wraps item elements in the smallest project that can hold them.
std::string items(std::string_view body) {
  return "<Project><ItemGroup>" + std::string(body) + "</ItemGroup></Project>";
}

// Reads one project as discovery does, for Debug and with no framework chosen. A failed read is
// recorded by the non-fatal EXPECT_TRUE and gives an empty project, so that the calling test goes
// on without dereferencing an error.
DotnetProject discovered(const FixtureTree& tree, std::string_view rel) {
  DiscoveryResult<DotnetProject> p =
      read_discovered_project(tree / rel, "Debug", std::nullopt, tree.root());
  EXPECT_TRUE(p.has_value());
  return p.has_value() ? *p : DotnetProject{};
}

TEST(ProjectGraph, ClosureOfPackagesAndAssemblies) {
  // App, Lib and Core form a chain, A and B refer to each other, and Ext leads to Far. Gone is
  // referenced but has no file, so it can contribute only its name.
  FixtureTree tree(
      {{"App/App.csproj", items(R"(<ProjectReference Include="..\Lib\Lib.csproj"/>
          <ProjectReference Include="..\Ext\Ext.csproj"/><ProjectReference Include="..\Gone\Gone.csproj"/>
          <PackageReference Include="Newtonsoft.Json" Version="13.0.1"/>)")},
       {"Lib/Lib.csproj", items(R"(<ProjectReference Include="..\Core\Core.csproj"/>
          <PackageReference Include="newtonsoft.json" Version="12.0.1"/>)")},
       {"Core/Core.csproj", items(R"(<PackageReference Include="Dapper" Version="2"/>
          <PackageReference Include="serilog" Version="core"/>)")},
       {"Ext/Ext.csproj", items(R"(<ProjectReference Include="..\Far\Far.csproj"/>
          <PackageReference Include="Serilog" Version="ext"/>)")},
       {"Far/Far.csproj", "<Project/>"},
       {"A/A.csproj", items(R"(<ProjectReference Include="..\B\B.csproj"/>)")},
       {"B/B.csproj", items(R"(<ProjectReference Include="..\A\A.csproj"/>)")}});
  std::vector<DotnetProject> projects;
  // The checks below use positions in this list: 0 is A, 1 App, 2 B, 3 Core and 4 Lib. Ext and Far
  // are left out, so the graph has to read them itself.
  for (std::string_view p : {"A/A.csproj", "App/App.csproj", "B/B.csproj", "Core/Core.csproj",
                             "Lib/Lib.csproj"}) {
    projects.push_back(discovered(tree, p));
  }
  build_project_graph(projects, "Debug", tree.root());
  using Names = std::vector<std::string>;
  // A reaches itself through B, so its own name is in its list. The walk must also end on such a
  // cycle.
  EXPECT_EQ(projects[0].referenced_assemblies, (Names{"A", "B"}));
  EXPECT_EQ(projects[2].referenced_assemblies, (Names{"A", "B"}));
  // App's own Newtonsoft.Json 13.0.1 stays ahead of Lib's 12.0.1, because the names differ only in
  // case and a project's own packages come first.
  const DotnetProject& app = projects[1];
  EXPECT_EQ(app.referenced_assemblies, (Names{"Core", "Ext", "Far", "Gone", "Lib"}));
  // The reference listed last (Lib) is walked first, so Core's serilog wins over Ext's.
  EXPECT_EQ(app.package_references,
            (std::vector<PackageRef>{{"Dapper", "2"}, {"Newtonsoft.Json", "13.0.1"}, {"serilog", "core"}}));
  // Lib is completed from what it reaches itself. App's packages and other references do not flow
  // down to it, so it keeps version 12.0.1.
  EXPECT_EQ(projects[4].referenced_assemblies, (Names{"Core"}));
  EXPECT_EQ(projects[4].package_references,
            (std::vector<PackageRef>{{"Dapper", "2"}, {"newtonsoft.json", "12.0.1"}, {"serilog", "core"}}));
  EXPECT_TRUE(projects[3].referenced_assemblies.empty());
}

// Package names are alike when equal ignoring ASCII case only: not for bytes that differ by the
// case bit outside the letters, nor outside ASCII, and at any place in a long name.
TEST(ProjectGraph, PackageNamesAlikeIgnoringAsciiCaseOnly) {
  struct Case {
    std::string_view own, reached;
    bool gained;
  };
  // "@" and "`" are 0x40 and 0x60, and "[" and "{" are 0x5B and 0x7B: each pair differs by 0x20
  // alone, as "A" and "a" do, but they are not letters. The second bytes 0x9C and 0xBC of the
  // non-ASCII names differ in the same way. Those literals are split before "ber" because "b" and
  // "e" are hex digits and would extend the escape.
  for (const Case& c : std::vector<Case>{
           {"Some.Long.Package.Name", "some.long.package.NAME", false},
           {"Some.Long.Package.Name", "Some.Long.Package.Name", false},
           {"Some.Long.Package.Name", "Some.Long.Package.Nam", true},
           {"Some.Long.Package.Name", "Some.Lonf.Package.Name", true},
           {"a@b", "A`B", true},
           {"x[y", "X{Y", true},
           {"\xC3\x9C" "ber", "\xC3\xBC" "ber", true},
           {"PKG", "pkg", false},
       }) {
    std::string reached(c.reached);
    SCOPED_TRACE(reached);
    auto package = [](std::string_view name, std::string_view version) {
      return R"(<PackageReference Include=")" + std::string(name) + R"(" Version=")" +
             std::string(version) + R"("/>)";
    };
    // Version 1 marks the project's own package and version 2 the reached one, so the result shows
    // which of two like names was kept.
    FixtureTree tree({{"Top/Top.csproj", items(R"(<ProjectReference Include="..\Lib\Lib.csproj"/>)" +
                                               package(c.own, "1"))},
                      {"Lib/Lib.csproj", items(package(c.reached, "2"))}});
    std::vector<DotnetProject> projects = {discovered(tree, "Top/Top.csproj")};
    build_project_graph(projects, "Debug", tree.root());
    // When the names are alike, the own spelling and version must both survive unchanged.
    std::vector<PackageRef> want = {{std::string(c.own), "1"}};
    if (c.gained) {
      want.push_back({reached, "2"});
      // The wanted list goes through the same sorting helper, so the test need not spell out how
      // names with odd bytes are ordered.
      sort_packages(want);
    }
    EXPECT_EQ(projects[0].package_references, want);
  }
}

// Assembly names come out sorted and once each, whichever projects carry them and in whatever
// order they are reached.
TEST(ProjectGraph, ReachedNamesSortedOnceEach) {
  // Setting AssemblyName lets several projects share one name, and lets names sort differently
  // from the project files that carry them.
  auto named = [](std::string_view name, std::string_view refs) {
    return "<Project><PropertyGroup><AssemblyName>" + std::string(name) +
           "</AssemblyName></PropertyGroup><ItemGroup>" + std::string(refs) +
           "</ItemGroup></Project>";
  };
  // A reaches Z (Mid), B and C (both Same), D through B (Alpha) and Y through D (Same again).
  // Three projects therefore carry one name, at different depths.
  FixtureTree tree(
      {{"A/A.csproj", named("Top", R"(<ProjectReference Include="..\Z\Z.csproj"/>
          <ProjectReference Include="..\B\B.csproj"/><ProjectReference Include="..\C\C.csproj"/>)")},
       {"B/B.csproj", named("Same", R"(<ProjectReference Include="..\D\D.csproj"/>)")},
       {"C/C.csproj", named("Same", "")},
       {"D/D.csproj", named("Alpha", R"(<ProjectReference Include="..\Y\Y.csproj"/>)")},
       {"Y/Y.csproj", named("Same", "")},
       {"Z/Z.csproj", named("Mid", "")}});
  std::vector<DotnetProject> projects;
  // D, Y and Z are not listed, so names from listed projects and from projects read on the way
  // have to be merged.
  for (std::string_view p : {"A/A.csproj", "B/B.csproj", "C/C.csproj"}) {
    projects.push_back(discovered(tree, p));
  }
  build_project_graph(projects, "Debug", tree.root());
  using Names = std::vector<std::string>;
  EXPECT_EQ(projects[0].referenced_assemblies, (Names{"Alpha", "Mid", "Same"}));
  // B is itself called Same, but the name is in its list because it reaches Y, a different project
  // with that name.
  EXPECT_EQ(projects[1].referenced_assemblies, (Names{"Alpha", "Same"}));
  EXPECT_TRUE(projects[2].referenced_assemblies.empty());
}

// Long package lists: a name already present, in any ASCII case, is not taken again.
TEST(ProjectGraph, LongPackageListsKeepTheFirstOfEachName) {
  std::string big;
  std::vector<PackageRef> want;
  // Big lists its packages from Pkg39 down to Pkg00, while the wanted list rises, so the file's
  // order must not show in the result.
  for (int i = 39; i >= 0; --i) {
    // The zero padding makes text order agree with number order; without it "Pkg10" would sort
    // before "Pkg2".
    std::string name = "Pkg" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    big += "<PackageReference Include=\"" + name + "\" Version=\"big\"/>";
  }
  for (int i = 0; i < 40; ++i) {
    std::string name = "Pkg" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    // Top's own pkg05 replaces Big's Pkg05 and stands between Pkg04 and Pkg06. Sorting by plain
    // bytes would put it last, as "p" comes after "P".
    want.push_back(i == 5 ? PackageRef{"pkg05", "top"} : PackageRef{name, "big"});
  }
  FixtureTree tree({{"Top/Top.csproj", items(R"(<ProjectReference Include="..\Big\Big.csproj"/>
          <PackageReference Include="pkg05" Version="top"/>)")},
                    {"Big/Big.csproj", items(big)}});
  std::vector<DotnetProject> projects = {discovered(tree, "Top/Top.csproj")};
  build_project_graph(projects, "Debug", tree.root());
  EXPECT_EQ(projects[0].package_references, want);
  EXPECT_EQ(projects[0].referenced_assemblies, std::vector<std::string>{"Big"});
}

// The counterpart of `items` for properties.
std::string group(std::string_view body) {
  return "<Project><PropertyGroup>" + std::string(body) + "</PropertyGroup></Project>";
}

TEST(BuiltAssembly, CandidatesAndSearch) {
  struct Case {
    std::string name;
    std::string project;  // the content of src/App/App.csproj
    // These files are created empty, so an assembly is found by its path and not by what it
    // contains.
    std::vector<std::string> files;
    std::string configuration;
    std::optional<std::string> framework;
    std::optional<std::string> want;
  };
  std::string net8 = group("<TargetFramework>net8.0</TargetFramework>");
  std::string two = group("<TargetFrameworks>net8.0;net6.0</TargetFrameworks>");
  // With two frameworks, the first one listed wins, net8.0 here, although net6.0 sorts earlier.
  // The output path case expects "src/App/../out", since the joined path is not normalised. In the
  // search cases, a copy under "ref" is passed over, "release" matches the Release folder in any
  // letter case, and "Staging" matches none, so Debug is taken as first in path order even though
  // Release was written first.
  std::vector<Case> cases = {
      {"third candidate", net8, {"src/App/bin/Release/net8.0/App.dll"}, "Release", {},
       "src/App/bin/Release/net8.0/App.dll"},
      {"debug by default", net8,
       {"src/App/bin/Release/net8.0/App.dll", "src/App/bin/Debug/net8.0/App.dll"}, "Debug", {},
       "src/App/bin/Debug/net8.0/App.dll"},
      {"first framework", two,
       {"src/App/bin/Debug/net6.0/App.dll", "src/App/bin/Debug/net8.0/App.dll"}, "Debug", {},
       "src/App/bin/Debug/net8.0/App.dll"},
      {"configured framework", two,
       {"src/App/bin/Debug/net6.0/App.dll", "src/App/bin/Debug/net8.0/App.dll"}, "Debug",
       "net6.0", "src/App/bin/Debug/net6.0/App.dll"},
      {"no framework folder", net8, {"src/App/bin/Debug/App.dll"}, "Debug", {},
       "src/App/bin/Debug/App.dll"},
      {"output path", group("<OutputPath>..\\out\\</OutputPath>"), {"src/out/App.dll"}, "Debug",
       {}, "src/App/../out/App.dll"},
      {"search below bin", net8,
       {"src/App/bin/Debug/net8.0/ref/App.dll", "src/App/bin/x64/Debug/net8.0/App.dll"}, "Debug",
       {}, "src/App/bin/x64/Debug/net8.0/App.dll"},
      {"search prefers the configuration", net8,
       {"src/App/bin/Debug/net9.0/App.dll", "src/App/bin/Release/net9.0/App.dll"}, "release", {},
       "src/App/bin/Release/net9.0/App.dll"},
      {"search falls back to the first", net8,
       {"src/App/bin/Release/net9.0/App.dll", "src/App/bin/Debug/net9.0/App.dll"}, "Staging", {},
       "src/App/bin/Debug/net9.0/App.dll"},
      {"ref only", net8, {"src/App/bin/Debug/net8.0/ref/App.dll"}, "Debug", {}, std::nullopt},
      {"name is case-sensitive", net8, {"src/App/bin/Debug/net8.0/app.dll"}, "Debug", {},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FixtureFile> files = {{"src/App/App.csproj", c.project}};
    for (const std::string& f : c.files) {
      files.push_back({f, ""});
    }
    FixtureTree tree(files);
    // The location is tested directly on the evaluated project, so that each case can pass its own
    // configuration and framework.
    DiscoveryResult<EvaluatedProject> p =
        read_project_file(tree / "src/App/App.csproj", c.configuration, tree.root());
    ASSERT_TRUE(p.has_value());
    // Stays empty for the cases in which no assembly may be found.
    std::optional<fs::path> want;
    if (c.want) {
      want = tree / *c.want;
    }
    EXPECT_EQ(locate_built_assembly(*p, c.configuration, c.framework), want);
  }
}

TEST(BuiltAssembly, ArtifactsPivotAndLinks) {
  // The properties file at the root applies to all four projects. App names a framework, so its
  // output folder is "debug_net8.0"; Lib names none and gets plain "debug". Link and Dangling have
  // nothing under artifacts and are found below their own bin folders.
  FixtureTree tree({{"Directory.Build.props", group("<UseArtifactsOutput>true</UseArtifactsOutput>")},
                    {"src/App/App.csproj", group("<TargetFramework>net8.0</TargetFramework>")},
                    {"src/Lib/Lib.csproj", "<Project/>"},
                    {"artifacts/bin/App/debug_net8.0/App.dll", ""},
                    {"artifacts/bin/Lib/debug/Lib.dll", ""},
                    {"src/Link/Link.csproj", "<Project/>"},
                    {"real.dll", ""},
                    {"src/Dangling/Dangling.csproj", "<Project/>"}});
  // The expected result is the link's own path, not that of real.dll, which it points to.
  tree.link("src/Link/bin/Debug/Link.dll", (tree / "real.dll").string());
  // gone.dll is never created, so a check that follows the link fails.
  tree.link("src/Dangling/bin/Debug/Dangling.dll", (tree / "gone.dll").string());
  EXPECT_EQ(discovered(tree, "src/App/App.csproj").assembly,
            tree / "artifacts/bin/App/debug_net8.0/App.dll");
  EXPECT_EQ(discovered(tree, "src/Lib/Lib.csproj").assembly, tree / "artifacts/bin/Lib/debug/Lib.dll");
  EXPECT_EQ(discovered(tree, "src/Link/Link.csproj").assembly, tree / "src/Link/bin/Debug/Link.dll");
  // A dangling link is no candidate, but the search takes it by name.
  EXPECT_EQ(discovered(tree, "src/Dangling/Dangling.csproj").assembly,
            tree / "src/Dangling/bin/Debug/Dangling.dll");
}

}  // namespace
}  // namespace aw::dotnet
