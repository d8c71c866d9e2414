// The module graph over hand-made assemblies and edges: classification, licences, merging,
// test-only and signature-only, package modules and the orders.
#include "extract-dotnet/compiled/module_graph.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/testing/temp_folder.h"
#include "extract-dotnet/codelayer/testing/module_edges.h"
#include "model/vocabulary.h"

namespace aw::dotnet {
namespace {

namespace fs = std::filesystem;
using model::DependencyKind;

// Numbers the rows from 1 in the order given. With "<Module>" first, the first real type of each
// model is row 2.
TypeModel model_of(std::string name, std::vector<std::string> types) {
  TypeModel m;
  m.identity.name = std::move(name);
  std::uint32_t row = 1;
  for (std::string& t : types) {
    TypeDefinition d;
    d.full_name = std::move(t);
    d.row = row++;
    m.types.push_back(std::move(d));
  }
  return m;
}

// The folder has to be declared before the path, because members are initialised in that order and
// the path is taken from the folder.
struct TempDir {
  base::testing::TempFolder folder{"aw-graph"};
  const fs::path path = folder.root();
  void write(const std::string& relative, const std::string& text) const {
    folder.write(relative, text);
  }
};

// Assembly 0 "App" (packages, sees Lib), 1 "Lib", 2 "App.Tests" (a test project).
struct Graph {
  // The entries of `files` point into this vector. It is sized once in the constructor and must
  // not grow or be reallocated afterwards, and a copied Graph would still point at the elements of
  // the one it came from.
  std::vector<LoadedAssembly> loaded;
  std::vector<TypeModel> models;
  std::vector<AssemblyTypeFiles> files;

  Graph() {
    loaded.resize(3);
    // Three direct references with different roles: Pkg.Name has a .nuspec and a version in mixed
    // case, Q is reached by an assembly written in lower case, and System.Text.Json has a name
    // that also looks like the framework's.
    loaded[0].project.package_references = {
        {"Pkg.Name", "1.0.0-Beta"}, {"Q", "2.0"}, {"System.Text.Json", "8.0"}};
    // Lower case here against the model name Lib, so the match has to ignore letter case.
    loaded[0].project.referenced_assemblies = {"lib"};
    loaded[2].project.is_test = true;
    // The positions match those in `loaded` and `files`. Rows of App: 2 is App.A, 3 is App.B, 4 is
    // App.C and 5 is App.D.
    models = {model_of("App", {"<Module>", "App.A", "App.B", "App.C", "App.D"}),
              model_of("Lib", {"<Module>", "Lib.X", "Lib.Y"}),
              model_of("App.Tests", {"<Module>", "App.Tests.T"})};
    // App.B and App.C share b.cs, so uses of both can merge into one dependency. App.D has no file
    // although its assembly has others, so a use of it is dropped unless a package is named for
    // it.
    files = {{"app", &loaded[0], {{"App.A", "a.cs"}, {"App.B", "b.cs"}, {"App.C", "b.cs"}}, {}, {}},
             {"lib", &loaded[1], {{"Lib.X", "lib/x.cs"}, {"Lib.Y", "lib/x.cs"}}, {}, {}},
             {"tests", &loaded[2], {{"App.Tests.T", "t.cs"}}, {}, {}}};
    // What App's restore resolved through its packages: an assembly of another name than any
    // package it references, and one named like the framework's.
    files[0].restored_packages = {{"deep.core", {"Deep.Extensibility", "2.0"}},
                                  {"microsoft.extra", {"Microsoft.Extra", "1.0"}}};
  }
};

// An edge to a type of a loaded assembly by position and row: position 1, row 2 is Lib.X. The
// source's assembly is App unless the last argument says otherwise, and that argument, not the
// file name, decides which project's references and test flag apply.
ModuleEdge local(std::string from,
                 std::uint64_t position,
                 std::uint32_t row,
                 DependencyKind kind,
                 std::uint64_t from_assembly = 0) {
  ModuleEdge e;
  e.from = std::move(from);
  e.target = LoadedType{position, row};
  e.kind = kind;
  e.from_assembly = from_assembly;
  return e;
}

// An edge to a type that is known by name alone. Passing no assembly makes the classification fall
// back to System.Runtime.
ModuleEdge external(std::string from,
                    std::string type,
                    std::optional<std::string> assembly,
                    DependencyKind kind,
                    std::uint64_t from_assembly = 0) {
  ModuleEdge e;
  e.from = std::move(from);
  e.target = UnloadedType{std::move(type), std::move(assembly)};
  e.kind = kind;
  e.from_assembly = from_assembly;
  return e;
}

// Adds a position, and if wanted a member and the dynamic flag, to an edge and returns it, so it
// can wrap local and external inside a list. The column is fixed at 1 and render does not print
// it.
ModuleEdge at(ModuleEdge e,
              std::uint32_t line,
              std::optional<std::string> member = {},
              bool dynamic = false) {
  e.line = line;
  e.column = 1;
  e.member = std::move(member);
  e.dynamic = dynamic;
  return e;
}

// Joins the words with commas in the order of the vector, so an expected text such as
// "project,test-only" also checks the order of the marks.
std::string types_text(const std::vector<model::DependencyType>& types) {
  std::string out;
  for (model::DependencyType t : types) {
    out += (out.empty() ? "" : ",") + std::string(model::word_of(t));
  }
  return out;
}

// One line per module, then one per dependency.
std::vector<std::string> render(const std::vector<model::Module>& modules) {
  std::vector<std::string> out;
  for (const model::Module& m : modules) {
    // The source modules of these tests carry no types and print as a bare name. The graph gives
    // types to the external modules it adds, along with the core and unresolved flags read below
    // without a check.
    if (m.dependency_types) {
      out.push_back(fmt::format("{} [{}] licence={} core={} unresolved={}", m.source,
                                types_text(*m.dependency_types), m.license.value_or("-"),
                                *m.core_module, *m.could_not_resolve));
    } else {
      out.push_back(m.source);
    }
    for (const model::Dependency& d : m.dependencies) {
      // An edge without a line prints a dash, as a missing member or licence does.
      std::string line = d.line ? std::to_string(*d.line) : "-";
      out.push_back(fmt::format(
          "  -> {} {} [{}] {} member={} line={} follow={} core={} "
          "unresolved={} dynamic={} licence={}",
          d.resolved, d.module, types_text(d.dependency_types), model::word_of(*d.dependency_kind),
          d.member.value_or("-"), line, d.followable, d.core_module, d.could_not_resolve, d.dynamic,
          d.license.value_or("-")));
    }
  }
  return out;
}

// One row of the table: the edges go in, and the rendered lines must match exactly, order
// included.
struct Case {
  std::string name;
  std::vector<ModuleEdge> edges;
  // Covers all the modules, so a module that should not be there fails the case just as a missing
  // one does.
  std::vector<std::string> want;
  // Lower-cased assembly names. In ReferencedAssembliesBySight they hold lib and other: App lists
  // lib itself and sees a project, while the Lib and App.Tests assemblies list nothing and see a
  // package. The module ends as a project because that class outranks a package. Gone is in no
  // list and stays unresolved.
  std::set<std::string> referenced = {};
};

class ModuleGraph : public ::testing::TestWithParam<Case> {};

// Runs each case twice over the same fixture, once with the plain edges and once with the
// summarised ones, and expects the same text from both.
TEST_P(ModuleGraph, GivesTheDependenciesAndPackageModules) {
  const Case& c = GetParam();
  TempDir nuget;
  // The folders are in lower case while the reference says Pkg.Name and 1.0.0-Beta. The licence
  // text has spaces and a line break around it, and the expected value is plain MIT.
  nuget.write("pkg.name/1.0.0-beta/pkg.name.nuspec",
              "<package xmlns=\"urn:x\"><metadata><license type=\"expression\">  MIT \n"
              "</license></metadata></package>");
  // Belongs to the package that App's restore gives for the assembly Deep.Core. The expected
  // module keeps the assembly's name but shows this licence.
  nuget.write("deep.extensibility/2.0/deep.extensibility.nuspec",
              "<package><metadata><license>Apache-2.0</license></metadata></package>");
  // The licence element is empty, and the expected licence is the text of licenseUrl without the
  // spaces around it.
  nuget.write("q/2.0/q.nuspec",
              "<package><metadata><license></license><licenseUrl> https://q.example/l "
              "</licenseUrl></metadata></package>");
  Graph g;
  // These are references to the models inside `g`, and the graph reads type names through the
  // index, so `g` has to live as long as the index is used.
  std::vector<std::reference_wrapper<const TypeModel>> refs(g.models.begin(), g.models.end());
  TypeIndex index = build_type_index(refs);
  // Given out of order, so the expected lists also check the final sort.
  std::vector<model::Module> modules(4);
  modules[0].source = "t.cs";
  modules[1].source = "a.cs";
  modules[2].source = "lib/x.cs";
  modules[3].source = "b.cs";
  // Copied before the first call, which fills and reorders `modules`. The second run needs the
  // untouched list.
  std::vector<model::Module> from_summaries = modules;
  build_compiled_module_graph(index, g.files, c.edges, modules, nuget.path, c.referenced);
  EXPECT_EQ(render(modules), c.want);
  // The summaries the builder hands over in a run give the same graph.
  build_compiled_module_graph(index, g.files, testing::summarised_by_type(c.edges), from_summaries,
                              nuget.path, c.referenced);
  EXPECT_EQ(render(from_summaries), c.want);
}

// Short names for the table below. The expected lists put field before body and before signature
// for the same target, as the graph sorts by the enumeration's own order.
const DependencyKind kBody = DependencyKind::kBody;
const DependencyKind kField = DependencyKind::kField;
const DependencyKind kSignature = DependencyKind::kSignature;
const DependencyKind kInherits = DependencyKind::kInherits;

INSTANTIATE_TEST_SUITE_P(
    Cases,
    ModuleGraph,
    ::testing::Values(
        Case{"LocalAndProject",
             {at(local("a.cs", 0, 2, kBody), 3), at(local("a.cs", 0, 3, kField), 4),
              at(local("a.cs", 1, 2, kInherits), 5), local("a.cs", 0, 5, kBody),
              local("a.cs", 9, 2, kBody), local("a.cs", 0, 0, kBody)},
             {"a.cs",
              "  -> b.cs App.B [local] field member=- line=4 follow=true core=false "
              "unresolved=false dynamic=false licence=-",
              "  -> lib/x.cs Lib.X [project] inherits member=- line=5 follow=true core=false "
              "unresolved=false dynamic=false licence=-",
              "b.cs", "lib/x.cs", "t.cs"}},
        Case{"FrameworkWhenNoAssemblyIsNamed",
             {at(external("a.cs", "System.Object", std::nullopt, kInherits), 1),
              at(external("t.cs", "System.Object", std::nullopt, kInherits, 2), 1)},
             {"System.Runtime [framework] licence=- core=true unresolved=false", "a.cs",
              "  -> System.Runtime System.Object [framework] inherits member=- line=1 "
              "follow=false core=true unresolved=false dynamic=false licence=-",
              "b.cs", "lib/x.cs", "t.cs",
              "  -> System.Runtime System.Object [framework,test-only] inherits member=- line=1 "
              "follow=false core=true unresolved=false dynamic=false licence=-"}},
        Case{"PackagesWinOverFrameworkAndTakeTheLongestPrefix",
             {external("a.cs", "Pkg.Name.Extra.T", "Pkg.Name.Extra", kBody),
              external("a.cs", "System.Text.Json.J", "System.Text.Json", kBody),
              external("a.cs", "Q.T", "q", kBody)},
             {"Pkg.Name.Extra [package] licence=MIT core=false unresolved=false",
              "System.Text.Json [package] licence=- core=false unresolved=false", "a.cs",
              "  -> Pkg.Name.Extra Pkg.Name.Extra.T [package] body member=- line=- "
              "follow=false core=false unresolved=false dynamic=false licence=MIT",
              "  -> System.Text.Json System.Text.Json.J [package] body member=- line=- "
              "follow=false core=false unresolved=false dynamic=false licence=-",
              "  -> q Q.T [package] body member=- line=- follow=false core=false "
              "unresolved=false dynamic=false licence=https://q.example/l",
              "b.cs", "lib/x.cs",
              "q [package] licence=https://q.example/l core=false "
              "unresolved=false",
              "t.cs"}},
        // A project's package through another one is named by its restore; another project
        // without that restore leaves it unresolved.
        Case{"TransitivePackagesFromTheRestore",
             {external("a.cs", "Deep.T", "Deep.Core", kBody),
              external("a.cs", "Microsoft.Extra.T", "Microsoft.Extra", kBody),
              external("lib/x.cs", "Deep.T", "Deep.Core", kBody, 1)},
             {"Deep.Core [package] licence=Apache-2.0 core=false unresolved=false",
              "Microsoft.Extra [package] licence=- core=false unresolved=false", "a.cs",
              "  -> Deep.Core Deep.T [package] body member=- line=- follow=false core=false "
              "unresolved=false dynamic=false licence=Apache-2.0",
              "  -> Microsoft.Extra Microsoft.Extra.T [package] body member=- line=- follow=false "
              "core=false unresolved=false dynamic=false licence=-",
              "b.cs", "lib/x.cs",
              "  -> Deep.Core Deep.T [unresolved] body member=- line=- follow=false core=false "
              "unresolved=true dynamic=false licence=-",
              "t.cs"}},
        Case{"EdgesOfOneKeyMerge",
             {at(local("a.cs", 0, 4, kBody), 7, "Run"), at(local("a.cs", 0, 3, kBody), 9, "Go"),
              at(local("a.cs", 0, 3, kBody), 2, "Ab", true), at(local("a.cs", 0, 3, kField), 1)},
             {"a.cs",
              "  -> b.cs App.B [local] field member=- line=1 follow=true core=false "
              "unresolved=false dynamic=false licence=-",
              "  -> b.cs App.B [local] body member=App.B.Ab line=7 follow=true core=false "
              "unresolved=false dynamic=true licence=-",
              "b.cs", "lib/x.cs", "t.cs"}},
        Case{"SignatureOnlyUnlessAnotherUseOfTheTarget",
             {local("a.cs", 1, 2, kSignature), local("a.cs", 1, 3, kField),
              local("a.cs", 0, 3, kSignature), local("t.cs", 0, 2, kSignature, 2)},
             {"a.cs",
              "  -> b.cs App.B [local,signature-only] signature member=- line=- follow=true "
              "core=false unresolved=false dynamic=false licence=-",
              "  -> lib/x.cs Lib.Y [project] field member=- line=- follow=true core=false "
              "unresolved=false dynamic=false licence=-",
              "  -> lib/x.cs Lib.X [project] signature member=- line=- follow=true core=false "
              "unresolved=false dynamic=false licence=-",
              "b.cs", "lib/x.cs", "t.cs",
              "  -> a.cs App.A [project,test-only,signature-only] signature member=- line=- "
              "follow=true core=false unresolved=false dynamic=false licence=-"}},
        Case{"ReferencedAssembliesBySight",
             {external("a.cs", "Lib.Z", "Lib", kBody), external("a.cs", "Other.Z", "Other", kBody),
              external("a.cs", "Gone.Z", "Gone", kBody), external("b.cs", "Lib.Z", "Lib", kBody, 1),
              external("lib/x.cs", "Lib.Z", "Lib", kBody, 2)},
             {"Gone [unresolved] licence=- core=false unresolved=true",
              "Lib [project] licence=- core=false unresolved=false",
              "Other [package] licence=- core=false unresolved=false", "a.cs",
              "  -> Gone Gone.Z [unresolved] body member=- line=- follow=false core=false "
              "unresolved=true dynamic=false licence=-",
              "  -> Lib Lib.Z [project] body member=- line=- follow=false core=false "
              "unresolved=false dynamic=false licence=-",
              "  -> Other Other.Z [package] body member=- line=- follow=false core=false "
              "unresolved=false dynamic=false licence=-",
              "b.cs",
              "  -> Lib Lib.Z [package] body member=- line=- follow=false core=false "
              "unresolved=false dynamic=false licence=-",
              "lib/x.cs",
              "  -> Lib Lib.Z [package,test-only] body member=- line=- follow=false "
              "core=false unresolved=false dynamic=false licence=-",
              "t.cs"},
             {"lib", "other"}},
        Case{"NoPackageModuleNamedLikeAModuleAndNoEdgeWithoutItsModule",
             {external("a.cs", "X.T", "b.cs", kBody), external("gone.cs", "Y.T", "Y", kBody),
              external(std::string(), "Y.T", "Y", kBody, 7)},
             {"Y [unresolved] licence=- core=false unresolved=true", "a.cs",
              "  -> b.cs X.T [unresolved] body member=- line=- follow=false core=false "
              "unresolved=true dynamic=false licence=-",
              "b.cs", "lib/x.cs", "t.cs"}}),
    [](const ::testing::TestParamInfo<Case>& row) { return row.param.name; });

// A type whose source a package put into the build is the package's: a use of it is a use of
// the package's module, which is there even when nothing uses it, and what the package's own
// source uses counts for no module.
TEST(ModuleGraph, SourcesOfAPackageAreThePackagesModule) {
  TempDir nuget;
  // No id is written here, so the module keeps the name of the reference, Pkg.Name.
  nuget.write("pkg.name/1.0.0-beta/pkg.name.nuspec",
              "<package><metadata><license>MIT</license></metadata></package>");
  Graph g;
  // App.D has no source file in the fixture. With this entry a use of it goes to the package
  // instead of being dropped.
  g.files[0].type_packages = {{"App.D", PackageRef{"Pkg.Name", "1.0.0-Beta"}}};
  // No edge leads to this type, yet module Q is expected, because packages that hold sources are
  // recorded on their own. Its licence is a dash, as this test writes no .nuspec for Q.
  g.files[2].type_packages = {{"App.Tests.T", PackageRef{"Q", "2.0"}}};
  std::vector<std::reference_wrapper<const TypeModel>> refs(g.models.begin(), g.models.end());
  TypeIndex index = build_type_index(refs);
  std::vector<model::Module> modules(2);
  modules[0].source = "a.cs";
  modules[1].source = "b.cs";
  // An absolute path, as a document outside the repository has. The graph skips edges that start
  // from such a path.
  const std::string outside = (nuget.path / "pkg.name/1.0.0-beta/build/P.cs").string();
  // The first edge is the use of App.D, row 5, from b.cs. The other two start in the package's own
  // source, so neither Gone nor a dependency on the Lib source may show up in the result.
  std::vector<ModuleEdge> edges = {at(local("b.cs", 0, 5, kBody), 3),
                                   external(outside, "Gone.T", "Gone", kBody),
                                   local(outside, 1, 2, kBody)};
  build_compiled_module_graph(index, g.files, edges, modules, nuget.path, {});
  EXPECT_EQ(render(modules),
            (std::vector<std::string>{
                "Pkg.Name [package] licence=MIT core=false unresolved=false",
                "Q [package] licence=- core=false unresolved=false", "a.cs", "b.cs",
                "  -> Pkg.Name App.D [package] body member=- line=3 follow=false core=false "
                "unresolved=false dynamic=false licence=MIT"}));
}

// Checks the path reading alone, without a graph.
TEST(ModuleGraph, PackageOfADocument) {
  // The one direct reference. Paths of other packages must fall back to the id and version in the
  // folder names.
  const std::vector<PackageRef> references = {{"Microsoft.NET.Test.Sdk", "18.0.1"}};
  struct Row {
    std::string document;
    // The NuGet folder, or none when it is not known. It is text so that a row can keep a trailing
    // slash.
    std::optional<std::string> folder;
    std::optional<PackageRef> want;
  };
  // The first row has a lower-case folder and a trailing slash and must return the reference's
  // spelling. The third and fourth lie outside the given folder, or have none, and are found
  // through .nuget/packages. The last three give nothing: a file directly in the folder, a folder
  // that merely begins with the same letters, and a path in no packages folder.
  const Row rows[] = {
      {"/n/p/microsoft.net.test.sdk/18.0.1/build/net8.0/Microsoft.NET.Test.Sdk.Program.cs", "/n/p/",
       PackageRef{"Microsoft.NET.Test.Sdk", "18.0.1"}},
      {"/n/p/polysharp/1.15.0/contentFiles/cs/any/IsExternalInit.cs", "/n/p",
       PackageRef{"polysharp", "1.15.0"}},
      {"/home/u/.nuget/packages/polysharp/1.15.0/x/Y.cs", "/n/p",
       PackageRef{"polysharp", "1.15.0"}},
      {"/home/u/.nuget/packages/polysharp/1.15.0/x/Y.cs", std::nullopt,
       PackageRef{"polysharp", "1.15.0"}},
      {"/n/p/Loose.cs", "/n/p", std::nullopt},
      {"/n/pkg/a/1/Y.cs", "/n/p", std::nullopt},
      {"/usr/share/dotnet/sdk/Generated.cs", "/n/p", std::nullopt},
  };
  for (const Row& row : rows) {
    // Adds the path to a failure message, since the rows share one assertion.
    SCOPED_TRACE(row.document);
    std::optional<fs::path> folder;
    if (row.folder) {
      folder = fs::path(*row.folder);
    }
    EXPECT_EQ(package_of_document(row.document, folder, references), row.want);
  }
}

}  // namespace
}  // namespace aw::dotnet
