// Project files with their props files, on small trees.
#include "extract-dotnet/discover/project_file.h"

#include <gtest/gtest.h>

#include "extract-dotnet/discover/paths.h"
#include "extract-dotnet/discover/testing/fixture_tree.h"

namespace aw::dotnet {
namespace {

using testing::FixtureFile;
using testing::FixtureTree;

// The body goes in unescaped, so it has to be well-formed XML itself; a case can put several
// properties side by side in one group.
std::string group(std::string_view body) {
  return "<Project><PropertyGroup>" + std::string(body) + "</PropertyGroup></Project>";
}
std::string items(std::string_view body) {
  return "<Project><ItemGroup>" + std::string(body) + "</ItemGroup></Project>";
}

// Reads without a cache, so the props lists are collected afresh from the tree on each call. A
// failed read is recorded without ending the test: the caller gets an empty project, and its own
// comparisons then run against that.
EvaluatedProject read(const FixtureTree& tree, std::string_view project,
                      std::string configuration = "Debug") {
  DiscoveryResult<EvaluatedProject> p = read_project_file(tree / project, configuration, tree.root());
  EXPECT_TRUE(p.has_value()) << (p.has_value() ? "" : p.error().text());
  return p.has_value() ? *p : EvaluatedProject{};
}

TEST(ProjectFile, Defaults) {
  FixtureTree tree({{"App.csproj", "<Project/>"}});
  // With no property set anywhere, the assembly name falls back to the file name without its
  // extension, and the root namespace falls back to the assembly name.
  EvaluatedProject p = read(tree, "App.csproj");
  EXPECT_EQ(p.name, "App");
  EXPECT_EQ(p.assembly_name, "App");
  EXPECT_EQ(p.root_namespace, "App");
  EXPECT_TRUE(p.target_frameworks.empty());
  EXPECT_FALSE(p.is_test);
  EXPECT_EQ(p.output_path, std::nullopt);
  EXPECT_EQ(p.artifacts_path, std::nullopt);
  EXPECT_EQ(p.arcade_output, std::nullopt);
  // The byte 0xFF occurs in no valid UTF-8 text, so the name comes back empty, not as a damaged
  // string.
  EXPECT_EQ(project_name_of("bad\xFF.csproj"), "");
}

TEST(ProjectFile, TargetFrameworks) {
  struct Case {
    std::string body;
    std::vector<std::string> want;
  };
  // The singular property is asked first, and the plural one only when it yields nothing. Either
  // value is split at semicolons, its pieces trimmed and empty ones dropped. A repeat goes only
  // when it directly follows its equal: "net8.0; net6.0;;net8.0" keeps both net8.0 entries, while
  // "net8.0;net8.0" keeps one.
  for (const Case& c : std::vector<Case>{
           {"<TargetFramework>net8.0</TargetFramework><TargetFrameworks>net6.0;net7.0</TargetFrameworks>",
            {"net8.0"}},
           {"<TargetFrameworks>net8.0; net6.0;;net8.0</TargetFrameworks>",
            {"net8.0", "net6.0", "net8.0"}},
           {"<TargetFrameworks>net8.0;net8.0</TargetFrameworks>", {"net8.0"}},
           {"<TargetFramework>a;b</TargetFramework>", {"a", "b"}},
       }) {
    SCOPED_TRACE(c.body);
    FixtureTree tree({{"App.csproj", group(c.body)}});
    EXPECT_EQ(read(tree, "App.csproj").target_frameworks, c.want);
  }
}

TEST(ProjectFile, TestMarker) {
  struct Case {
    std::vector<FixtureFile> files;
    bool want;
  };
  // Lower-cased on purpose: the package is matched ignoring ASCII case, and one inherited from a
  // props file two folders up marks the project as well as its own would.
  std::string sdk_props = items(R"(<PackageReference Include="microsoft.net.test.sdk"/>)");
  std::vector<Case> cases = {
      {{{"Directory.Build.props", sdk_props}, {"a/b/T.csproj", "<Project/>"}}, true},
      {{{"a/b/T.csproj", group("<IsTestProject>True</IsTestProject>")}}, true},
      {{{"a/b/T.csproj", group("<IsTestProject>yes</IsTestProject>")}}, false},
      {{{"a/b/T.csproj", group("<IsTestProject>$(X)</IsTestProject>")}}, false},
  };
  for (const Case& c : cases) {
    FixtureTree tree(c.files);
    EXPECT_EQ(read(tree, "a/b/T.csproj").is_test, c.want);
  }
}

TEST(ProjectFile, ArtifactsLayout) {
  struct Case {
    std::string_view name;
    std::vector<FixtureFile> files;
    std::optional<std::string_view> want;  // relative to the tree
  };
  // Props files are searched nearest first and the first switch found decides, so a "false" in src
  // ends the search before the root's "true" is seen. A path without any switch also turns the
  // layout on. Relative paths, and the default "artifacts", are joined to the folder of the props
  // file, not the project's.
  std::vector<Case> cases = {
      {"switch only", {{"Directory.Build.props", group("<UseArtifactsOutput>true</UseArtifactsOutput>")}},
       "artifacts"},
      {"this file directory",
       {{"Directory.Build.props",
         group("<UseArtifactsOutput>true</UseArtifactsOutput>"
               "<ArtifactsPath>$(MSBuildThisFileDirectory).artifacts</ArtifactsPath>")}},
       ".artifacts"},
      {"path alone turns it on",
       {{"Directory.Build.props", group("<ArtifactsPath>out\\art</ArtifactsPath>")}}, "out/art"},
      {"nearer false wins",
       {{"Directory.Build.props", group("<UseArtifactsOutput>true</UseArtifactsOutput>")},
        {"src/Directory.Build.props", group("<UseArtifactsOutput>false</UseArtifactsOutput>")}},
       std::nullopt},
      {"unresolved falls back",
       {{"Directory.Build.props",
         group("<UseArtifactsOutput>true</UseArtifactsOutput><ArtifactsPath>$(Own)/x</ArtifactsPath>")}},
       "artifacts"},
      {"none", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FixtureFile> files = c.files;
    // "Own" is defined in the project alone. The artifacts path is expanded from the props file's
    // view, so $(Own) stays unexpanded there and the default folder is used.
    files.push_back({"src/App/App.csproj", group("<Own>o</Own>")});
    FixtureTree tree(files);
    std::optional<fs::path> want;
    if (c.want) {
      want = tree / *c.want;
    }
    EXPECT_EQ(read(tree, "src/App/App.csproj").artifacts_path, want);
  }
}

TEST(ProjectFile, ArcadeOutput) {
  std::string arcade = R"(<Project><Import Sdk="microsoft.dotnet.arcade.sdk"/></Project>)";
  {
    // The search for global.json climbs from src/App to the tree's root, which becomes the repo
    // root. Without OutDirName the last folder is the project's name.
    FixtureTree tree({{"global.json", "{}"},
                      {"Directory.Build.props", arcade},
                      {"src/App/App.csproj", group("<X>$(RepoRoot)y</X>")}});
    EvaluatedProject p = read(tree, "src/App/App.csproj");
    EXPECT_EQ(p.arcade_output, tree / "artifacts/bin/App");
  }
  {
    // ArtifactsDir expands to an absolute path, so the project's folder is not put before it; its
    // closing backslash becomes a slash and is normalised away.
    FixtureTree tree({{"global.json", "{}"},
                      {"Directory.Build.props", arcade},
                      {"src/App/App.csproj", group("<OutDirName>Foo</OutDirName>"
                                                   "<ArtifactsDir>$(RepoRoot)art\\</ArtifactsDir>")}});
    EXPECT_EQ(read(tree, "src/App/App.csproj").arcade_output, tree / "art/bin/Foo");
  }
  {
    // The SDK import alone is not enough: without global.json there is no repo root, so no output
    // folder is set and $(RepoRoot) has no value, which sends the assembly name back to its
    // default.
    FixtureTree tree({{"Directory.Build.props", arcade},
                      {"src/App/App.csproj", group("<AssemblyName>$(RepoRoot)</AssemblyName>")}});
    EvaluatedProject p = read(tree, "src/App/App.csproj");
    EXPECT_EQ(p.arcade_output, std::nullopt);
    EXPECT_EQ(p.assembly_name, "App");
  }
}

TEST(ProjectFile, ReferencesAndPackages) {
  // The nearer packages file does not list Newtonsoft.Json, so its version comes from the root's.
  // Of equal names the first in package order stays, wherever it was declared: "Serilog" sorts
  // before "serilog" by bytes, so the project's 3.1.1 is kept, but for "Dup" version "2" sorts
  // before "3", so the inherited one is.
  FixtureTree tree(
      {{"Directory.Packages.props",
        items(R"(<PackageVersion Include="newtonsoft.json" Version="13.0.3"/>)")},
       {"src/Directory.Packages.props", items(R"(<PackageVersion Include="Other" Version="1"/>)")},
       {"src/Directory.Build.props",
        items(R"(<PackageReference Include="serilog" Version="2.12.0"/>
                 <PackageReference Include="Dup" Version="2"/>)")},
       {"src/App/App.csproj",
        items(R"(<ProjectReference Include="..\Lib\Lib.csproj"/>
                 <ProjectReference Include="./../Lib/Lib.csproj"/>
                 <PackageReference Include="Newtonsoft.Json"/>
                 <PackageReference Include="Serilog" Version="3.1.1"/>
                 <PackageReference Include="Dup" Version="3"/>)")}});
  EvaluatedProject p = read(tree, "src/App/App.csproj");
  // Both spellings normalise to one path, and the duplicate is dropped after sorting.
  EXPECT_EQ(p.project_references, std::vector<std::string>{(tree / "src/Lib/Lib.csproj").native()});
  EXPECT_EQ(p.package_references,
            (std::vector<PackageRef>{{"Dup", "2"}, {"Newtonsoft.Json", "13.0.3"}, {"Serilog", "3.1.1"}}));
}

TEST(ProjectFile, OnlyTheProjectFileItselfFails) {
  // The broken props file lies above all three reads, yet App.csproj still succeeds; the two
  // failures below come from the project files themselves, one unparsable and one absent.
  FixtureTree tree({{"Directory.Build.props", "<Project"},
                    {"App.csproj", "<Project/>"},
                    {"Bad.csproj", "not xml"}});
  EXPECT_EQ(read(tree, "App.csproj").name, "App");
  EXPECT_EQ(read_project_file(tree / "Bad.csproj", "Debug", tree.root()).error().kind,
            DiscoveryErrorKind::kInvalidXml);
  EXPECT_EQ(read_project_file(tree / "No.csproj", "Debug", tree.root()).error().kind,
            DiscoveryErrorKind::kIo);
}

}  // namespace
}  // namespace aw::dotnet
