// MSBuild reading and property evaluation on small trees.
#include "extract-dotnet/discover/msbuild.h"

#include <gtest/gtest.h>

#include "extract-dotnet/discover/paths.h"
#include "extract-dotnet/discover/testing/fixture_tree.h"

namespace aw::dotnet {
namespace {

using testing::FixtureTree;

// Writes small MSBuild trees into a fixture folder, reads them back through the discovery code and
// checks the results. The tests first pin down what a document keeps, then how a property is
// looked up and expanded, and last how ancestor props files are collected with and without a
// cache. Project XML goes from the tree into an MsbuildDocument, which is joined with the props
// files in a PropertyContext for evaluation. A document that fails to read is recorded as a test
// failure and replaced by an empty one, so the remaining checks still run.
MsbuildDocument read_text(std::string_view xml) {
  FixtureTree tree({{"p.csproj", std::string(xml)}});
  DiscoveryResult<MsbuildDocument> doc = read_msbuild_document(tree / "p.csproj");
  EXPECT_TRUE(doc.has_value()) << (doc.has_value() ? "" : doc.error().text());
  return doc.has_value() ? *doc : MsbuildDocument{};
}

using Props = std::vector<std::pair<std::string, std::string>>;

// The values in the skipped elements differ from those expected, so a wrongly kept part shows up
// by name in the failure.
TEST(MsbuildDocument, KeepsOnlyUnconditionalParts) {
  MsbuildDocument doc = read_text(R"(<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup Condition="'$(X)' == ''"><AssemblyName>Skipped</AssemblyName></PropertyGroup>
  <PropertyGroup><AssemblyName>  Kept  </AssemblyName><assemblyname>Second</assemblyname>
    <Empty>   </Empty><Nested><Inner>x</Inner></Nested><OwnCond Condition="1">c</OwnCond></PropertyGroup>
  <Choose><When Condition="true"><PropertyGroup><InChoose>1</InChoose></PropertyGroup></When>
    <Otherwise><PropertyGroup><InOtherwise>1</InOtherwise></PropertyGroup></Otherwise></Choose>
  <ItemGroup Condition="x"><PackageReference Include="Cond.Group" Version="1"/></ItemGroup>
  <ItemGroup>
    <PackageReference Include="Own.Cond" Condition="x" Version="1"/>
    <PackageReference Include="A" Version=" 1.0 "/>
    <PackageReference Include="B"><Version>  2.0 </Version></PackageReference>
    <PackageReference Include="C"/>
    <PackageReference Include="D"><Version/><Version>9</Version></PackageReference>
    <PackageReference Update="E" Version="1"/>
    <ProjectReference Include=" ..\Lib\Lib.csproj "/>
    <PackageVersion Include="V" Version="3"/><PackageVersion Include="NoVersion"/>
  </ItemGroup>
  <Import Sdk="Microsoft.DotNet.Arcade.Sdk" Project="Sdk.props"/><Import Project="x"/>
  <Import Sdk="   "/><Other Sdk="NotRead"/>
</Project>)");
  // Names stay as written, in document order, so both spellings survive here; case is only ignored
  // later, at lookup. The whitespace-only, nested, conditional and Choose values are all absent.
  EXPECT_EQ(doc.properties, (Props{{"AssemblyName", "Kept"}, {"assemblyname", "Second"}}));
  ASSERT_EQ(doc.package_references.size(), 4u);
  // The attribute form keeps its blanks (" 1.0 "), while the child element form of B is trimmed to
  // "2.0".
  EXPECT_EQ(doc.package_references[0], (PackageRef{"A", " 1.0 "}));
  EXPECT_EQ(doc.package_references[1], (PackageRef{"B", "2.0"}));
  EXPECT_EQ(doc.package_references[2], (PackageRef{"C", std::nullopt}));
  // The first Version child decides even when it is empty: the 9 in the second is not taken up.
  EXPECT_EQ(doc.package_references[3], (PackageRef{"D", std::nullopt}));
  EXPECT_EQ(doc.project_references, std::vector<std::string>{" ..\\Lib\\Lib.csproj "});
  // A PackageVersion without a version is dropped, unlike a PackageReference, which is kept with
  // none.
  EXPECT_EQ(doc.package_versions, (Props{{"V", "3"}}));
  // Only Import elements feed this list: the Sdk attribute of the Project itself is not in it. A
  // blank Sdk is trimmed and kept as an empty entry, and an Import without Sdk adds nothing.
  EXPECT_EQ(doc.sdks, (std::vector<std::string>{"Microsoft.DotNet.Arcade.Sdk", ""}));
}

TEST(MsbuildDocument, TextIsOneRunOfTextAndCdataWithNamespacesIgnored) {
  MsbuildDocument doc = read_text(
      R"(<m:Project xmlns:m="urn:x"><m:PropertyGroup><A> a<![CDATA[b]]>c </A><B><!--c-->x</B>)"
      R"(<C>&amp;lt;</C></m:PropertyGroup></m:Project>)");
  // In A, the pieces " a", "b" and "c " are joined before trimming, giving "abc". B starts with a
  // comment, so it has no text and is left out. C is unescaped exactly once, from "&amp;lt;" to
  // "&lt;".
  EXPECT_EQ(doc.properties, (Props{{"A", "abc"}, {"C", "&lt;"}}));
}

TEST(MsbuildDocument, Failures) {
  // The second file is refused for its document type declaration, and the third has a root other
  // than Project, which is no error.
  FixtureTree tree({{"bad.csproj", "<Project>"},
                    {"dtd.csproj", "<!DOCTYPE Project []><Project/>"},
                    {"ok.csproj", "<Other/>"}});
  struct Case {
    std::string_view file;
    DiscoveryErrorKind kind;
  };
  for (const Case& c : std::vector<Case>{{"bad.csproj", DiscoveryErrorKind::kInvalidXml},
                                         {"dtd.csproj", DiscoveryErrorKind::kInvalidXml},
                                         {"missing.csproj", DiscoveryErrorKind::kIo}}) {
    SCOPED_TRACE(c.file);
    DiscoveryResult<MsbuildDocument> doc = read_msbuild_document(tree / c.file);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().kind, c.kind);
    // A search for the prefix limited to position 0 is a starts-with test: the message must open
    // with the file's full path.
    EXPECT_EQ(doc.error().text().rfind((tree / c.file).string() + ": ", 0), 0u);
  }
  EXPECT_TRUE(read_msbuild_document(tree / "ok.csproj").has_value());
  EXPECT_EQ(read_msbuild_document(tree / "bad.csproj").error().text().find(": not valid XML: ") !=
                std::string::npos,
            true);
}

// The props file sits one folder above the project, so the walk up to the root must find it. The
// project XML has to be readable, as the result is dereferenced unchecked. The context only points
// at the local document and props list, which therefore have to live until the evaluation returns.
std::optional<std::string> evaluate_in(std::string_view project_xml, std::string_view name,
                                       std::string_view props_xml = "<Project/>") {
  FixtureTree tree({{"a/Directory.Build.props", std::string(props_xml)},
                    {"a/App/App.csproj", std::string(project_xml)}});
  MsbuildDocument doc = *read_msbuild_document(tree / "a/App/App.csproj");
  std::vector<PropsFile> props =
      collect_ancestor_props_files(tree / "a/App/App.csproj", tree.root(), "Directory.Build.props");
  // "App" is the value the cases expect for $(MSBuildProjectName), and "Debug" the one for
  // $(Configuration).
  PropertyContext context{&doc, &props, "App", "Debug", std::nullopt, ""};
  return evaluate_msbuild_property(context, name);
}

// The group carries no condition, since the reader would otherwise skip everything in it.
std::string group(std::string_view body) {
  return "<Project><PropertyGroup>" + std::string(body) + "</PropertyGroup></Project>";
}

TEST(EvaluateProperty, ExpansionRules) {
  struct Case {
    std::string body;
    std::string_view name;
    std::optional<std::string> want;
  };
  // Brackets the depth limit: P2 needs four references followed to reach "six" and succeeds, P1
  // needs five and gives none.
  std::string chain =
      "<P1>$(P2)</P1><P2>$(P3)</P2><P3>$(P4)</P3><P4>$(P5)</P4><P5>$(P6)</P5><P6>six</P6>";
  // A reference that cannot be resolved, a cycle or an unclosed "$(" makes the whole value none
  // instead of leaving a half-expanded text. Built-in names must match in case ($(configuration)
  // fails), while defined properties do not (assemblyname answers AssemblyName). Of two
  // definitions the first wins, and a blank one counts as not set, so the search goes on to the
  // props file.
  std::vector<Case> cases = {
      {"<AssemblyName>$(MSBuildProjectName).Core</AssemblyName>", "AssemblyName", "App.Core"},
      {"<AssemblyName>$(msbuildprojectname).Core</AssemblyName>", "AssemblyName", std::nullopt},
      {"<OutputPath>$(OutputPath)x</OutputPath>", "OutputPath", std::nullopt},
      {"<A>$(B)</A><B>$(A)</B>", "A", std::nullopt},
      {"<A>$(B)</A><B>$(A)</B>", "B", std::nullopt},
      {chain, "P1", std::nullopt},
      {chain, "P2", "six"},
      {chain, "P5", "six"},
      {chain, "P6", "six"},
      {"<A>x$(B</A>", "A", std::nullopt},
      {"<A>$$(B)</A><B>b</B>", "A", "$b"},
      {"<A>first</A><A>second</A>", "A", "first"},
      {"<A>bin/$(Configuration)/</A>", "A", "bin/Debug/"},
      {"<A>$(configuration)</A>", "A", std::nullopt},
      {"<A>$(RepoRoot)</A>", "A", std::nullopt},
      {"<AssemblyName>   </AssemblyName>", "AssemblyName", "FromProps"},
      {"", "AssemblyName", "FromProps"},
      {"<assemblyname>Own</assemblyname>", "AssemblyName", "Own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body + " / " + std::string(c.name));
    // Each case runs above a props file that defines AssemblyName, so "FromProps" appears only
    // when the project itself gives no value.
    EXPECT_EQ(evaluate_in(group(c.body), c.name, group("<AssemblyName>FromProps</AssemblyName>")),
              c.want);
  }
}

TEST(EvaluateProperty, RunawayExpansionReturnsItsInput) {
  // Each replacement brings back the reference it replaced: one pass over the input adds 40000
  // characters and still leaves two references. Expansion has to give up, and then hands back the
  // original text, not a partly grown one.
  PropertyResolver doubling = [](std::string_view) { return std::string(20000, 'x') + "$(A)"; };
  EXPECT_EQ(expand_property_references("$(A)$(A)", doubling), "$(A)$(A)");
}

TEST(PropsFiles, NearestFirstUpToTheRootAndBrokenOnesDropped) {
  FixtureTree tree({{"Directory.Build.props", group("<A>top</A><B>top</B><C>top</C>")},
                    {"src/Directory.Build.props", "<Project>"},
                    {"src/app/Directory.Build.props", group("<A>near</A>")},
                    {"src/app/App.csproj", group("<C>own</C>")}});
  fs::path project = tree / "src/app/App.csproj";
  std::vector<PropsFile> props =
      collect_ancestor_props_files(project, tree.root(), "Directory.Build.props");
  // Three props files lie on the way up, but the one in src is malformed and is left out without
  // stopping the walk.
  ASSERT_EQ(props.size(), 2u);
  EXPECT_EQ(props[0].folder, tree / "src/app");
  EXPECT_EQ(props[1].folder, tree.root());
  MsbuildDocument doc = *read_msbuild_document(project);
  // The name matches in another case, and "near" hides "top" because the list is searched from the
  // nearest folder outward.
  EXPECT_EQ(find_msbuild_property(doc, props, "a"), "near");
  EXPECT_EQ(find_msbuild_property(doc, props, "B"), "top");
  // The project's own value comes before that of any props file.
  EXPECT_EQ(find_msbuild_property(doc, props, "C"), "own");
  // The value is the folder of the props file, not of the project, and ends in a separator.
  EXPECT_EQ(resolve_props_file_property(props[0], "msbuildthisfiledirectory"),
            (tree / "src/app").string() + "/");
  EXPECT_EQ(resolve_props_file_property(props[0], "ArtifactsPath"), std::nullopt);
  // Only the given file is consulted: B is defined in the top file, yet asking the nearest one
  // gives none.
  EXPECT_EQ(resolve_props_file_property(props[0], "B"), std::nullopt);
  // The root bounds the walk.
  EXPECT_EQ(collect_ancestor_props_files(project, tree / "src", "Directory.Build.props").size(), 1u);
}

// One cache serves projects at every depth and several roots, and gives each the walk's own list.
TEST(PropsFiles, CachedWalksEqualFreshOnes) {
  // The tree has a folder without a props file (a/b) and one whose file is malformed (a/b/c/d), so
  // the cache must also remember absent and unusable files correctly.
  FixtureTree tree({{"Directory.Build.props", "<Project/>"},
                    {"a/Directory.Build.props", "<Project/>"},
                    {"a/b/c/Directory.Build.props", "<Project/>"},
                    {"a/b/c/d/Directory.Build.props", "<Project>"},
                    {"a/b/c/d/P.csproj", "<Project/>"},
                    {"a/b/c/Q.csproj", "<Project/>"},
                    {"a/b/R.csproj", "<Project/>"},
                    {"a/b/c/e/S.csproj", "<Project/>"},
                    {"T.csproj", "<Project/>"}});
  // Lists are compared by their folders, in order, as the contents are the same empty project.
  auto folders = [](const std::vector<PropsFile>& props) {
    std::vector<fs::path> out;
    for (const PropsFile& p : props) out.push_back(p.folder);
    return out;
  };
  // Shared by every root and project below on purpose: an answer found under one root must not
  // show up under a narrower one.
  PropsCache cache;
  // The second root is no ancestor of T.csproj, and the third of none of the projects, which
  // covers walks that never meet their root.
  for (const fs::path& root : {tree.root(), tree / "a/b", tree / "elsewhere"}) {
    // The deepest project comes first, so the later, shallower walks meet folders the cache has
    // already seen.
    for (const char* project :
         {"a/b/c/d/P.csproj", "a/b/c/e/S.csproj", "a/b/c/Q.csproj", "a/b/R.csproj", "T.csproj"}) {
      std::vector<PropsFile> fresh =
          collect_ancestor_props_files(tree / project, root, "Directory.Build.props");
      std::vector<PropsFile> cached =
          collect_ancestor_props_files(tree / project, root, "Directory.Build.props", &cache);
      EXPECT_EQ(folders(cached), folders(fresh)) << project << " under " << root;
    }
  }
}

// A folder listing rules out a props file only when no entry of it could be what an open of
// that name reaches, on a file system that folds case or normalises names as well.
TEST(PropsFiles, AListingRulesOutOnlyWhatNoOpenCouldReach) {
  struct Case {
    std::vector<std::string> top_entries;
    std::size_t want;  // props files found for the project
  };
  // The props file in a/ always counts, as no listing is noted for that folder. The root's file
  // exists on disk throughout, so the count shows whether the listing kept it from being opened:
  // an empty listing gives 1, a name differing only in case gives 2.
  const Case cases[] = {
      {{}, 1},
      {{"Directory.Packages.props"}, 1},
      {{"Directory.Build.props"}, 2},
      {{"directory.build.PROPS"}, 2},
      {{"Directory.Build.prop\xC5\xBF"}, 2},
  };
  FixtureTree tree({{"Directory.Build.props", "<Project/>"},
                    {"a/Directory.Build.props", "<Project/>"},
                    {"a/b/P.csproj", "<Project/>"}});
  for (const Case& c : cases) {
    // A new cache for each case, so that no listing carries over from the case before.
    PropsCache cache;
    // The listing has to be noted before the walk asks for this folder, or the walk would go to
    // the disk without it.
    cache.note_listing(tree.root().string(), c.top_entries);
    EXPECT_EQ(cache.ancestors(tree / "a/b", tree.root(), "Directory.Build.props").size(), c.want)
        << ::testing::PrintToString(c.top_entries);
  }
  // Covers both props file names. True only means that an open might reach such a file, so
  // lookalike names pass too.
  const std::pair<std::string_view, bool> names[] = {
      {"Directory.Build.props", true},
      {"DIRECTORY.PACKAGES.PROPS", true},
      {"Directory.Build.prop\xC5\xBF", true},
      {"Directory.Build.targets", false},
      {"P.csproj", false},
  };
  for (const auto& [name, want] : names) {
    EXPECT_EQ(PropsCache::may_open_as_props_file(name), want) << name;
  }
}

}  // namespace
}  // namespace aw::dotnet
