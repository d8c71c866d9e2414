// One whole fixture repository through the discovery and both cache entries, and the entries'
// outcomes on failure.
#include "extract-dotnet/discover/entries.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "extract-dotnet/discover/packages.h"
#include "extract-dotnet/discover/paths.h"
#include "extract-dotnet/discover/testing/fixture_tree.h"

namespace aw::dotnet {
namespace {

using testing::FixtureTree;

// Checks the discovery and the entries built on it against small trees written to disk. One large
// repository is run through the discovery, the input files, the watch paths and the licence
// lookup, and then again without its solution, to show that the walk finds the same projects.
// Smaller trees cover failures and empty results, where a warning, an empty list and
// `NothingToWatch` must stay distinct. The last tests need no tree and exercise the two text
// helpers of the header.
std::string group(std::string_view body) {
  return "<Project><PropertyGroup>" + std::string(body) + "</PropertyGroup></Project>";
}
std::string items(std::string_view body) {
  return "<Project><ItemGroup>" + std::string(body) + "</ItemGroup></Project>";
}
// The path goes in as given; the callers write it with backslashes, and the discovery has to turn
// these into paths of the tree.
std::string project_line(std::string_view path) {
  return "Project(\"{FAE04EC0-301F-11D3-BF4B-00C04F79EFBC}\") = \"P\", \"" + std::string(path) +
         "\", \"{0}\"\r\nEndProject\r\n";
}

// A repository with a solution that lists a missing project, props files at three levels, an
// Arcade project, an artifacts-layout project and a fake packages folder.
std::vector<testing::FixtureFile> repository() {
  // Several entries are there to be told apart or left out. "ref/App.dll" lies one level too deep
  // to be watched, "App.xml" and "App.deps.json" have other extensions, and "Arc.PDB" tests that
  // case is ignored. "Serilog" is referenced without a version in one props file and gets 3.1.1
  // from "serilog" in another.
  return {
      {"App.sln", "Microsoft Visual Studio Solution File, Format Version 12.00\r\n" +
                      project_line("src\\App\\App.csproj") + project_line("src\\Lib\\Lib.csproj") +
                      project_line("src\\Missing\\Missing.csproj") +
                      project_line("eng\\Arc\\Arc.csproj") + project_line("art\\Art\\Art.csproj")},
      {"Directory.Build.props", items(R"(<PackageReference Include="Serilog"/>)")},
      {"Directory.Packages.props", items(R"(<PackageVersion Include="serilog" Version="3.1.1"/>
          <PackageVersion Include="Newtonsoft.Json" Version="13.0.3"/>)")},
      {"src/Directory.Build.props", group("<TargetFramework>net8.0</TargetFramework>")},
      {"src/App/Directory.Build.props", group("<RootNamespace>Company.App</RootNamespace>")},
      {"src/App/App.csproj", items(R"(<ProjectReference Include="..\Lib\Lib.csproj"/>
          <PackageReference Include="Newtonsoft.Json"/>)")},
      {"src/App/bin/Debug/net8.0/App.dll", ""},
      {"src/App/bin/Debug/net8.0/App.pdb", ""},
      {"src/App/bin/Debug/net8.0/App.xml", ""},
      {"src/App/bin/Debug/net8.0/App.deps.json", ""},
      {"src/App/bin/Debug/net8.0/ref/App.dll", ""},
      {"src/Lib/Lib.csproj",
       R"(<Project><PropertyGroup><AssemblyName>$(MSBuildProjectName).Core</AssemblyName>
          </PropertyGroup><ItemGroup><PackageReference Include="Dapper" Version="2.1.0"/>
          </ItemGroup></Project>)"},
      {"src/Lib/bin/Debug/net8.0/Lib.Core.dll", ""},
      {"eng/global.json", "{}"},
      {"eng/Directory.Build.props", R"(<Project><Import Sdk="Microsoft.DotNet.Arcade.Sdk"/></Project>)"},
      {"eng/Arc/Arc.csproj", group("<TargetFramework>net8.0</TargetFramework>")},
      {"eng/artifacts/bin/Arc/Debug/net8.0/Arc.dll", ""},
      {"eng/artifacts/bin/Arc/Debug/net8.0/Arc.PDB", ""},
      {"art/Directory.Build.props", group("<UseArtifactsOutput>true</UseArtifactsOutput>")},
      {"art/Art/Art.csproj", "<Project/>"},
      {"art/artifacts/bin/Art/debug/Art.dll", ""},
      {"packages/serilog/3.1.1/serilog.nuspec",
       "<package><metadata><license type=\"expression\">Apache-2.0</license></metadata></package>"},
      {"packages/newtonsoft.json/13.0.3/newtonsoft.json.nuspec",
       "<package><metadata><licenseUrl>https://licenses.nuget.org/MIT</licenseUrl></metadata></package>"},
  };
}

TEST(Entries, WholeRepository) {
  FixtureTree tree(repository());
  config::DotnetOptions options;
  DiscoveryResult<DotnetDiscovery> d = discover_dotnet_projects(tree.root(), options);
  // Fatal, because the rest of the test reads through `d`.
  ASSERT_TRUE(d.has_value()) << d.error().text();
  auto at = [&tree](std::string_view rel) { return tree / rel; };
  using Packages = std::vector<PackageRef>;
  using Names = std::vector<std::string>;
  // The projects come in path order, not in the solution's order. App takes its namespace from the
  // props file beside it, net8.0 from "src" and Serilog from the top, and Dapper reaches it
  // through its reference to Lib. Lib's name expands from "$(MSBuildProjectName).Core" to
  // "Lib.Core", which also decides the assembly looked for. Art sets no namespace or framework, so
  // the namespace is its name and the frameworks are empty.
  std::vector<DotnetProject> want = {
      {at("art/Art/Art.csproj"), "Art", "Art", {}, {}, Packages{{"Serilog", "3.1.1"}}, {},
       at("art/artifacts/bin/Art/debug/Art.dll"), false},
      {at("eng/Arc/Arc.csproj"), "Arc", "Arc", {"net8.0"}, {}, Packages{{"Serilog", "3.1.1"}}, {},
       at("eng/artifacts/bin/Arc/Debug/net8.0/Arc.dll"), false},
      {at("src/App/App.csproj"), "App", "Company.App", {"net8.0"}, {at("src/Lib/Lib.csproj")},
       Packages{{"Dapper", "2.1.0"}, {"Newtonsoft.Json", "13.0.3"}, {"Serilog", "3.1.1"}},
       Names{"Lib.Core"}, at("src/App/bin/Debug/net8.0/App.dll"), false},
      {at("src/Lib/Lib.csproj"), "Lib.Core", "Lib.Core", {"net8.0"}, {},
       Packages{{"Dapper", "2.1.0"}, {"Serilog", "3.1.1"}}, {},
       at("src/Lib/bin/Debug/net8.0/Lib.Core.dll"), false},
  };
  // Fatal on a mismatch, so that the loop below cannot index past the shorter list.
  ASSERT_EQ(d->projects.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].path);
    EXPECT_EQ(d->projects[i], want[i]);
  }
  std::string missing = at("src/Missing/Missing.csproj").string();
  // The warning names the project once: by its path, not again in its message.
  EXPECT_EQ(d->warnings, (std::vector<Warning>{{missing, "No such file or directory"}}));
  // The options name no solution; this one was found in the root.
  EXPECT_EQ(d->solution, at("App.sln"));

  // The missing project is among the inputs through its warning. The props files are not.
  EXPECT_EQ(collect_dotnet_input_files(tree.root(), options),
            DiscoveryEntries(std::vector<fs::path>{
                at("App.sln"), at("art/Art/Art.csproj"), at("eng/Arc/Arc.csproj"),
                at("src/App/App.csproj"), at("src/Lib/Lib.csproj"), at("src/Missing/Missing.csproj")}));
  // Names sort by bytes, so "Arc.PDB" comes before "Arc.dll": "P" is 0x50 and "d" is 0x64.
  EXPECT_EQ(collect_dotnet_watch_paths(tree.root(), options),
            DiscoveryEntries(std::vector<fs::path>{
                at("art/artifacts/bin/Art/debug/Art.dll"),
                at("eng/artifacts/bin/Arc/Debug/net8.0/Arc.PDB"),
                at("eng/artifacts/bin/Arc/Debug/net8.0/Arc.dll"),
                at("src/App/bin/Debug/net8.0/App.dll"), at("src/App/bin/Debug/net8.0/App.pdb"),
                at("src/Lib/bin/Debug/net8.0/Lib.Core.dll")}));

  // The packages folder comes from the environment.
  const char* old = std::getenv("NUGET_PACKAGES");
  // Copied at once, since the pointer from `getenv` may not outlive the `setenv` below.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("NUGET_PACKAGES", at("packages").c_str(), 1);
  // Has to follow the `setenv`, as the folder is read from the environment.
  std::optional<fs::path> folder = nuget_packages_folder();
  // Index 2 is src/App/App.csproj, as the comparison with `want` has checked.
  const std::vector<PackageRef>& app = d->projects[2].package_references;
  // A longer dotted name finds the package whose name leads it, whatever the case: "Serilog.Sinks"
  // finds Serilog, and "newtonsoft.json.linq" finds Newtonsoft.Json. The first nuspec gives a
  // licence expression, the second only a URL.
  EXPECT_EQ(read_nuspec_license(*find_package_ignoring_case("Serilog.Sinks", app), folder),
            "Apache-2.0");
  EXPECT_EQ(read_nuspec_license(*find_package_ignoring_case("newtonsoft.json.linq", app), folder),
            "https://licenses.nuget.org/MIT");
  // Dapper is referenced but has no nuspec in the packages folder.
  EXPECT_EQ(read_nuspec_license(*find_package_ignoring_case("Dapper", app), folder), std::nullopt);
  // Puts the variable back for later tests in this process, and unsets it if it was not set
  // before.
  if (saved) {
    ::setenv("NUGET_PACKAGES", saved->c_str(), 1);
  } else {
    ::unsetenv("NUGET_PACKAGES");
  }
}

// Without the solution the walk finds the same projects with the same props files at every
// level, though it reads no props file that its own listings show to be absent.
TEST(Entries, TheWalkFindsWhatTheSolutionLists) {
  FixtureTree tree(repository());
  // Must run before the solution is removed. Using one tree for both runs gives the same absolute
  // paths, so the projects compare directly.
  DiscoveryResult<DotnetDiscovery> listed = discover_dotnet_projects(tree.root(), {});
  ASSERT_TRUE(listed.has_value()) << listed.error().text();
  std::error_code ec;
  // A removal that fails does not throw; it would show below, where no solution is expected.
  fs::remove(tree / "App.sln", ec);
  DiscoveryResult<DotnetDiscovery> walked = discover_dotnet_projects(tree.root(), {});
  ASSERT_TRUE(walked.has_value()) << walked.error().text();
  EXPECT_EQ(walked->projects, listed->projects);
  // Only the solution named the missing project, so the walk has nothing to warn about.
  EXPECT_TRUE(walked->warnings.empty());
  EXPECT_EQ(walked->solution, std::nullopt);
}

TEST(Entries, FailuresBecomeWarningsOrNothing) {
  {
    FixtureTree tree({{"readme.md", ""}});
    EXPECT_EQ(collect_dotnet_input_files(tree.root(), {}), DiscoveryEntries(NothingToWatch{}));
    EXPECT_EQ(collect_dotnet_watch_paths(tree.root(), {}), DiscoveryEntries(NothingToWatch{}));
  }
  {
    // Two solutions of different formats are still ambiguous. The warning's path is the root, so
    // the message does not repeat it.
    FixtureTree tree({{"A.sln", ""}, {"B.slnx", "<Solution/>"}});
    std::string root = tree.root().string();
    Warning want{root, "more than one solution; set languages.dotnet.solution"};
    EXPECT_EQ(collect_dotnet_input_files(tree.root(), {}), DiscoveryEntries(want));
    EXPECT_EQ(collect_dotnet_watch_paths(tree.root(), {}), DiscoveryEntries(want));
  }
  {
    FixtureTree tree({{"lib/A.dll", ""}});
    config::DotnetOptions options;
    // A configured folder that does not exist is an I/O failure, reported at that folder rather
    // than at the root.
    options.directories = std::vector<config::DirectoryFilter>{{"gone", std::nullopt}};
    EXPECT_EQ(collect_dotnet_input_files(tree.root(), options),
              DiscoveryEntries(Warning{(tree / "gone").string(), "No such file or directory"}));
    // Here the assembly is itself the project: it is watched but is no input file. The inputs are
    // an empty list and not `NothingToWatch`, because the discovery did find something.
    options.directories = std::vector<config::DirectoryFilter>{{"lib", std::nullopt}};
    EXPECT_EQ(collect_dotnet_input_files(tree.root(), options),
              DiscoveryEntries(std::vector<fs::path>{}));
    EXPECT_EQ(collect_dotnet_watch_paths(tree.root(), options),
              DiscoveryEntries(std::vector<fs::path>{tree / "lib/A.dll"}));
  }
  {
    // No built assembly: nothing watched, even with a bin folder.
    FixtureTree tree({{"A/A.csproj", "<Project/>"}, {"A/bin/Debug/Other.dll", ""}});
    // "Other.dll" does not bear the project's name A, so it is not taken for its assembly and the
    // folder is not watched.
    EXPECT_EQ(collect_dotnet_watch_paths(tree.root(), {}),
              DiscoveryEntries(std::vector<fs::path>{}));
  }
}

TEST(Entries, RelativeDocumentText) {
  struct Case {
    std::string_view base, prefix, path, want;
  };
  // Besides the plain case these cover a doubled slash, the "/_/" root, a path with backslashes
  // outside the base, a folder whose name merely begins like the base, and a prefix that does not
  // match.
  for (const Case& c : std::vector<Case>{{"/repo", "", "/repo/src/A.cs", "src/A.cs"},
                                         {"/repo", "src/", "/repo//src/A.cs", "A.cs"},
                                         {"/repo", "", "/_/src/A.cs", "src/A.cs"},
                                         {"/repo", "", "C:\\b\\A.cs", "C:/b/A.cs"},
                                         {"/repo", "", "/repository/A.cs", "/repository/A.cs"},
                                         {"/repo", "x/", "y/A.cs", "y/A.cs"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(relative_document_text(std::string(c.base), c.prefix, std::string(c.path)), c.want);
  }
}

// `assembly_reference_names` is a template that needs only a `name` member; `version` shows that
// other members are ignored.
struct Identity {
  std::string name;
  int version = 0;
};

TEST(Entries, AssemblyReferenceNames) {
  EXPECT_EQ(assembly_reference_names(std::vector<Identity>{{"System.Runtime", 1}, {"Lib", 2}}),
            (std::vector<std::string>{"System.Runtime", "Lib"}));
}

}  // namespace
}  // namespace aw::dotnet
