// Compiled mode over repositories of mcs-built assemblies: the errors, the warnings, the
// receipt, dependency assemblies, the files beside the outputs, and the repository prefix.
#include "extract-dotnet/compiled/build_state.h"
#include "extract-dotnet/compiled/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "extract-dotnet/compiled/testing/assemblies.h"
#include "model/record_codec.h"
#include "model/vocabulary.h"

namespace aw::dotnet {
namespace {

namespace fs = std::filesystem;
using testing::compile_assembly;
using testing::sdk_project;
using testing::SourceFile;
using testing::Symbols;
using testing::TempRepo;

// The folder is relative and is joined below each project's own folder. The tests set no
// configuration or output option, so discovery has to find the assemblies here by itself.
const char* const kOutput = "bin/Debug/net8.0/";

// Cart has a method body, so a portable PDB can tie it to Cart.cs. ICart has no body and gets no
// source file, which is why tests that compile this file with symbols expect one warning about
// ICart.
const SourceFile kCart{"Cart.cs",
                       "namespace Shop.Web {\n  public class Cart {\n    public int Count() {\n"
                       "      return 1;\n    }\n  }\n  public interface ICart { }\n}\n"};
// Names Ext.Thing both in a signature and in a body, so it compiles only when an assembly defining
// that type is passed as a reference. Build that assembly before calling add_app with this file.
const SourceFile kUsesExt{"Uses.cs",
                          "namespace Shop.Web {\n  public class Uses {\n"
                          "    public Ext.Thing Make() {\n      return new Ext.Thing();\n    }\n"
                          "  }\n}\n"};
// Names no type of another test assembly, so it compiles without references. Tests build it as
// Ext.dll, Lib.dll or x.dll, and its namespace stays Ext whatever the assembly is called.
const SourceFile kThing{"Thing.cs",
                        "namespace Ext {\n  public class Thing {\n    public int N() {\n"
                        "      return 2;\n    }\n  }\n}\n"};

// src/App/App.csproj with its built App.dll; returns the output folder.
fs::path add_app(const TempRepo& repo,
                 std::vector<SourceFile> sources,
                 const std::vector<fs::path>& references = {},
                 Symbols symbols = Symbols::kPortable) {
  // The project file and the assembly share the base name App. The warning for an unbuilt
  // Gone.csproj asks for Gone.dll in the same way, so renaming one of the two here would leave the
  // project without its assembly.
  repo.write("src/App/App.csproj", sdk_project());
  fs::path out = repo.root / "src/App" / kOutput;
  compile_assembly(repo.root / "src/App", sources, out / "App.dll", references, symbols);
  return out;
}

// Ext.dll beside `folder`, without symbols and without a project of its own.
fs::path add_ext(const TempRepo& repo, const fs::path& folder) {
  // The sources go to ext-src, outside any project folder, and no .csproj is written, so Ext
  // counts as a dependency and not as a project. The returned path can be passed straight to
  // add_app as a reference.
  fs::path dll = folder / "Ext.dll";
  compile_assembly(repo.root / "ext-src", {kThing}, dll, {}, Symbols::kNone);
  return dll;
}

// An error is recorded as a non-fatal failure and an empty extraction comes back, so the test goes
// on. Check the size before indexing into the result, or a failed run turns into a crash.
model::Extraction run_ok(const fs::path& root, const config::DotnetOptions& options = {}) {
  CompiledModeResult r = run_dotnet_compiled_mode(root, options);
  if (auto* e = std::get_if<model::ExtractError>(&r)) {
    ADD_FAILURE() << model::extract_error_text(*e);
    return {};
  }
  return std::get<model::Extraction>(std::move(r));
}

// A run that succeeds yields a text that no expected error equals, so the comparison in the caller
// fails and shows it instead of the helper throwing on the wrong alternative.
std::string run_error(const fs::path& root, const config::DotnetOptions& options = {}) {
  CompiledModeResult r = run_dotnet_compiled_mode(root, options);
  if (auto* e = std::get_if<model::ExtractError>(&r)) {
    return model::extract_error_text(*e);
  }
  return "(no error)";
}

// Flattens each warning to "path | message", with "-" where it has no path. The run's order is
// kept, so comparing the whole list also checks the order of the warnings and that there are no
// extra ones.
std::vector<std::string> warning_lines(const model::Extraction& x) {
  std::vector<std::string> out;
  for (const model::Warning& w : x.warnings) {
    out.push_back((w.path ? std::string(w.path->c_str()) : "-") + " | " + w.message);
  }
  return out;
}

// Each block has a repository of its own. Inside the second one the steps build on each other:
// every file added changes which error the next run ends with.
TEST(CompiledModeErrors, EachFailureEndsTheRunWithItsText) {
  {
    // With no project at all the complaint is about the roots, not about missing builds.
    TempRepo repo;
    EXPECT_EQ(run_error(repo.root),
              "no modules found under the given roots; check the paths and the exclude patterns");
  }
  {
    TempRepo repo;
    // A project is found but has no assembly. Without a solution the error names the root.
    repo.write("src/App/App.csproj", sdk_project());
    EXPECT_EQ(run_error(repo.root),
              "no built assemblies for " + repo.root.string() +
                  "; run `dotnet build` first, or set languages.dotnet.configuration");
    // One solution in the root is picked up with no option set, and the same error now names the
    // solution file in place of the root.
    repo.write(
        "Shop.sln",
        "Microsoft Visual Studio Solution File, Format Version 12.00\n"
        "Project(\"{FAE04EC0-301F-11D3-BF4B-00C04F79EFBC}\") = \"App\", "
        "\"src\\App\\App.csproj\", \"{11111111-1111-1111-1111-111111111111}\"\nEndProject\n");
    EXPECT_EQ(run_error(repo.root),
              "no built assemblies for " + (repo.root / "Shop.sln").string() +
                  "; run `dotnet build` first, or set languages.dotnet.configuration");
    // An empty file is enough, since the mere presence of a second solution makes the choice
    // ambiguous. Nothing is built yet, so this also shows that the ambiguity is reported ahead of
    // the missing assemblies.
    repo.write("Other.sln", "");
    EXPECT_EQ(run_error(repo.root),
              repo.root.string() + ": more than one solution; set languages.dotnet.solution");
  }
  {
    TempRepo repo;
    fs::path out = add_app(repo, {kCart});
    // Replaces the portable PDB that add_app built; the temporary stream closes at the end of the
    // statement, before the run reads the file. The literal is split before "DS" because D is a
    // hexadecimal digit and would otherwise become part of the \x1a escape.
    std::ofstream(out / "App.pdb", std::ios::binary | std::ios::trunc)
        << "Microsoft C/C++ MSF 7.00\r\n\x1a"
           "DS";
    EXPECT_EQ(run_error(repo.root),
              (out / "App.dll").string() + " has a Windows PDB; build with -p:DebugType=portable");
  }
}

// Three projects in three states: App is built with a PDB, Lib is built without one, and Gone is
// not built at all. Only Gone lacks modules, and none of the three states ends the run.
TEST(CompiledMode, ModulesWarningsAndReceipt) {
  TempRepo repo;
  add_app(repo, {kCart});
  // Lib is built from Thing.cs without symbols, so its type can be placed only by matching a
  // source file name, and two warnings about the project follow.
  repo.write("src/Lib/Lib.csproj", sdk_project());
  compile_assembly(repo.root / "src/Lib", {kThing}, repo.root / "src/Lib" / kOutput / "Lib.dll", {},
                   Symbols::kNone);
  repo.write("src/Gone/Gone.csproj", sdk_project());
  model::Extraction x = run_ok(repo.root);

  EXPECT_EQ(warning_lines(x),
            (std::vector<std::string>{
                (repo.root / "src/Gone/Gone.csproj").string() +
                    " | no built Gone.dll; run dotnet build -p:DebugType=portable",
                (repo.root / "src/Lib/Lib.csproj").string() +
                    " | no PDB beside the assembly: types have attribution none and path rules "
                    "skip them; build with -p:DebugType=portable",
                (repo.root / "src/Lib/Lib.csproj").string() + " | " +
                    std::string(kUncheckedBuildMessage),
                "App | Shop.Web.ICart: no source file; path-based rules skip it",
            }));
  // Returns a reference into x.modules, so x must outlive it. A miss is reported and the test goes
  // on with an empty module.
  auto find = [&](std::string_view source) -> const model::Module& {
    for (const model::Module& m : x.modules) {
      if (m.source == source) {
        return m;
      }
    }
    // Static, because the function returns a reference: a local object would be gone by the time
    // the caller reads its fields.
    static const model::Module none;
    ADD_FAILURE() << "no module " << source;
    return none;
  };
  const model::Module& cart = find("src/App/Cart.cs");
  // The project is written relative to the root with forward slashes, although the warnings above
  // name project files by their full path.
  EXPECT_EQ(cart.project, "src/App/App.csproj");
  EXPECT_EQ(cart.namespaces, (std::vector<std::string>{"Shop.Web"}));
  EXPECT_EQ(cart.attribution, model::Attribution::kPdb);
  EXPECT_EQ(cart.language, model::Language::kDotnet);
  EXPECT_EQ(cart.followable, true);
  // Without a PDB the type is placed by the name of a C# file of its project.
  EXPECT_EQ(find("src/Lib/Thing.cs").attribution, model::Attribution::kInferred);
  EXPECT_EQ(find("src/Lib/Thing.cs").project, "src/Lib/Lib.csproj");
  // The framework as Mono's mcs references it, and the primitive types of signatures.
  EXPECT_EQ(find("mscorlib").dependency_types,
            std::vector<model::DependencyType>{model::DependencyType::kFramework});
  EXPECT_EQ(find("mscorlib").core_module, true);

  const model::Receipt& r = x.inspected;
  // Cart.cs and Thing.cs are the two files. The framework module is in x.modules but is not a
  // file, so the module count is higher.
  EXPECT_EQ(r.files, 2u);
  EXPECT_EQ(r.assemblies, 2u);
  EXPECT_EQ(r.modules, x.modules.size());
  // Gone counts as a project although it has no assembly, hence three projects against two
  // assemblies.
  EXPECT_EQ(r.projects, 3u);
  // Only App has a PDB, and it lists Cart.cs. Thing.cs was found by name and adds no document.
  EXPECT_EQ(r.pdb_documents, 1u);
  // One type each way, in the order pdb, inferred, none: Cart through the PDB, Thing by its file
  // name, ICart with no file.
  EXPECT_EQ(r.attribution, (model::AttributionCounts{1, 1, 1}));
  EXPECT_FALSE(r.mode);
  EXPECT_FALSE(r.roots);
  EXPECT_TRUE(x.files.empty());
  EXPECT_TRUE(x.code);
}

// A partial class placed in one file whose other file holds code that refers to other types:
// that file is a module of its own, named only by the edges, with no namespaces.
TEST(CompiledMode, FileNamedOnlyByEdgesIsAModule) {
  TempRepo repo;
  add_app(repo,
          {{"Cart.cs",
            "namespace Shop.Web {\n  public partial class Cart {\n"
            "    public int Count() {\n      return 1;\n    }\n  }\n}\n"},
           {"CartMore.cs",
            "namespace Shop.Web {\n  public partial class Cart {\n"
            "    public string Name() {\n      return System.String.Empty;\n    }\n  }\n}\n"}});
  model::Extraction x = run_ok(repo.root);
  std::vector<std::string> sources;
  // Modules outside the projects, such as mscorlib, have no project and are skipped. The test also
  // guards the two dereferences below, which need values that project modules carry.
  for (const model::Module& m : x.modules) {
    if (m.project) {
      sources.push_back(m.source + " " + std::string(model::word_of(*m.attribution)) + " " +
                        std::to_string(m.namespaces->size()));
    }
  }
  // Cart is placed in Cart.cs, so its namespace is counted there and CartMore.cs has 0. Both are
  // still marked pdb, because the PDB names both files.
  EXPECT_EQ(sources,
            (std::vector<std::string>{"src/App/Cart.cs pdb 1", "src/App/CartMore.cs pdb 0"}));
  EXPECT_EQ(x.inspected.files, 2u);
  EXPECT_EQ(x.inspected.pdb_documents, 2u);
}

// A reference beside the output: read as a loaded assembly only with includeDependencies, and
// by the reference search otherwise (no elements, no modules, no warnings of its own). Either
// way the use of its type is an edge to its module; without a PDB it is warned about once.
TEST(CompiledMode, DependencyAssembliesOnlyWhenAsked) {
  // The output folder is worked out by hand because Ext.dll has to be there before add_app
  // compiles Uses.cs against it.
  TempRepo repo;
  fs::path out = repo.root / "src/App" / kOutput;
  fs::path ext = add_ext(repo, out);
  add_app(repo, {kCart, kUsesExt}, {ext});
  // An unset option and an explicit false are separate rows, which pins the default to the
  // behaviour of false.
  struct Row {
    std::optional<bool> include;
    std::uint64_t assemblies;
    std::vector<std::string> warnings;
  };
  const std::vector<Row> rows = {
      {std::nullopt, 1, {"App | Shop.Web.ICart: no source file; path-based rules skip it"}},
      {false, 1, {"App | Shop.Web.ICart: no source file; path-based rules skip it"}},
      {true,
       2,
       {ext.string() + " | no PDB beside this dependency: its types have no source file, and "
                       "path rules skip them",
        "App | Shop.Web.ICart: no source file; path-based rules skip it"}},
  };
  for (const Row& row : rows) {
    config::DotnetOptions options;
    options.include_dependencies = row.include;
    model::Extraction x = run_ok(repo.root, options);
    EXPECT_EQ(x.inspected.assemblies, row.assemblies) << row.include.value_or(false);
    // Ext has no project file, so loading it raises the assembly count from 1 to 2 but leaves the
    // project count at 1.
    EXPECT_EQ(x.inspected.projects, 1u);
    EXPECT_EQ(warning_lines(x), row.warnings) << row.include.value_or(false);
    // Collects the edges of Uses.cs as "resolved module, type used". The check looks for one entry
    // and not for the whole list, since the file may have other edges, for instance to the
    // framework.
    std::vector<std::string> uses;
    for (const model::Module& m : x.modules) {
      if (m.source == "src/App/Uses.cs") {
        for (const model::Dependency& d : m.dependencies) {
          uses.push_back(d.resolved + " " + d.module);
        }
      }
    }
    EXPECT_NE(std::find(uses.begin(), uses.end(), "Ext Ext.Thing"), uses.end())
        << row.include.value_or(false) << ": " << ::testing::PrintToString(uses);
  }
}

// A project's assembly copied beside another project's output, as a build does, is that project
// already loaded: with includeDependencies it is not loaded a second time (its types and
// warnings would be doubled).
TEST(CompiledMode, ProjectAssemblyCopiedBesideAnotherIsLoadedOnce) {
  // Lib has its own project and output. Its assembly is then also copied into App's output, so one
  // assembly can be reached by two paths.
  TempRepo repo;
  repo.write("src/Lib/Lib.csproj", sdk_project());
  fs::path lib = repo.root / "src/Lib" / kOutput / "Lib.dll";
  compile_assembly(repo.root / "src/Lib", {kCart}, lib);
  fs::path out = add_app(repo,
                         {{"Uses.cs",
                           "namespace App {\n  public class Uses {\n"
                           "    public Shop.Web.Cart Make() {\n"
                           "      return new Shop.Web.Cart();\n    }\n  }\n}\n"}},
                         {lib});
  // The PDB is copied too, so the copy would load as completely as the original. A second load
  // would show as a third assembly and a repeated ICart warning.
  fs::copy_file(lib, out / "Lib.dll");
  fs::copy_file(fs::path(lib).replace_extension(".pdb"), out / "Lib.pdb");
  config::DotnetOptions options;
  options.include_dependencies = true;
  model::Extraction x = run_ok(repo.root, options);
  // App and Lib; the copy adds nothing.
  EXPECT_EQ(x.inspected.assemblies, 2u);
  EXPECT_EQ(
      warning_lines(x),
      std::vector<std::string>{"Lib | Shop.Web.ICart: no source file; path-based rules skip it"});
}

// A native file named like a reference: a warning from the reference search, but the run's
// error when it is to be read as a dependency assembly.
TEST(CompiledMode, NativeDllBesideTheOutput) {
  // Ext.dll starts as a real assembly because the compiler needs it to build App. It is
  // overwritten only afterwards.
  TempRepo repo;
  fs::path out = repo.root / "src/App" / kOutput;
  fs::path ext = add_ext(repo, out);
  add_app(repo, {kCart, kUsesExt}, {ext});
  std::ofstream(ext, std::ios::binary | std::ios::trunc) << std::string(200, 'x');
  model::Extraction x = run_ok(repo.root);
  // The unread Ext.dll and the ICart warning make two. ASSERT stops the test here if there are
  // fewer, because the next lines index into the list.
  ASSERT_EQ(x.warnings.size(), 2u);
  EXPECT_EQ(std::string(x.warnings[0].path->c_str()), ext.string());
  EXPECT_EQ(x.warnings[0].message, "not read, so the types it defines are unavailable: " +
                                       ext.string() + ": malformed DOS header at offset 0x0");
  // The same parse error comes back bare: the reference search wraps it in a "not read" warning,
  // while loading the file as a dependency makes it the result of the run.
  config::DotnetOptions options;
  options.include_dependencies = true;
  EXPECT_EQ(run_error(repo.root, options), ext.string() + ": malformed DOS header at offset 0x0");
}

// The shop: Shop.Web sees Shop.Data and uses the package Acme.Json, copied beside its output as
// a build does; Shop.Tests is a test project over Shop.Web. Every kind of dependency target is
// met once: local, project, framework (mscorlib, as Mono compiles), package with its licence from
// the packages folder, test-only and signature-only.
class ShopGolden : public ::testing::Test {
 protected:
  // Points the package lookup at a folder inside the temporary repository, so packages installed
  // on the machine cannot change the golden files. The old value is copied first, because setenv
  // may invalidate the pointer that getenv returned.
  void SetUp() override {
    if (const char* v = std::getenv("NUGET_PACKAGES")) {
      saved_ = v;
    }
    ::setenv("NUGET_PACKAGES", (repo_.root / "nuget").c_str(), 1);
  }
  // Runs even when an ASSERT ends the test early. A variable that was unset is removed again and
  // not set to an empty text, so later tests in the process see the environment they started with.
  void TearDown() override {
    if (saved_) {
      ::setenv("NUGET_PACKAGES", saved_->c_str(), 1);
    } else {
      ::unsetenv("NUGET_PACKAGES");
    }
  }
  TempRepo repo_;
  std::optional<std::string> saved_;
};

// Compares text byte for byte with a stored file. A golden file that cannot be opened reads as
// empty, so it fails as a difference.
void check_golden(const std::string& name, const std::string& text) {
  fs::path golden = fs::path(AW_TESTDATA_DIR) / "compiled" / name;
  // Only the exact value "1" rewrites. That run returns before comparing and so passes whatever
  // the output is; read the changed files before keeping them.
  if (const char* update = std::getenv("AW_UPDATE_GOLDENS"); update && std::string(update) == "1") {
    fs::create_directories(golden.parent_path());
    std::ofstream(golden, std::ios::binary | std::ios::trunc) << text;
    return;
  }
  std::ifstream in(golden, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string want((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, want) << "differs from " << golden << " (AW_UPDATE_GOLDENS=1 rewrites it)";
}

TEST_F(ShopGolden, ModulesAndCodeLayer) {
  const TempRepo& repo = repo_;
  // The folder is in lower case while the project below asks for Acme.Json 1.2.0-RC, so on a
  // case-sensitive file system the licence is found only if both id and version are lowered. The
  // white space around MIT is there on purpose as well.
  repo.write("nuget/acme.json/1.2.0-rc/acme.json.nuspec",
             "<?xml version=\"1.0\"?>\n<package xmlns=\"http://schemas.microsoft.com/packaging/"
             "2013/05/nuspec.xsd\"><metadata><id>Acme.Json</id><license type=\"expression\">"
             "\n  MIT  \n</license></metadata></package>\n");
  // The assemblies are compiled in dependency order, Shop.Data, Acme.Json, Shop.Web and then
  // Shop.Tests, because each compilation needs the files it references to exist.
  repo.write("src/Shop.Data/Shop.Data.csproj", sdk_project());
  fs::path data = repo.root / "src/Shop.Data" / kOutput / "Shop.Data.dll";
  compile_assembly(repo.root / "src/Shop.Data",
                   {{"Order.cs",
                     "namespace Shop.Data {\n  public class Order {\n    public int Total() {\n"
                     "      return 3;\n    }\n  }\n  public interface IRepo {\n"
                     "    Order Find(int id);\n  }\n}\n"}},
                   data);
  // Acme.Json is written straight into this output folder without symbols or a project file. The
  // package reference in Shop.Web.csproj is what links it to a package.
  fs::path web_out = repo.root / "src/Shop.Web" / kOutput;
  compile_assembly(repo.root / "acme",
                   {{"Writer.cs",
                     "namespace Acme.Json {\n  public class Writer {\n"
                     "    public string Write(object o) {\n      return \"\";\n    }\n  }\n}\n"}},
                   web_out / "Acme.Json.dll", {}, Symbols::kNone);
  repo.write("src/Shop.Web/Shop.Web.csproj",
             sdk_project({"..\\Shop.Data\\Shop.Data.csproj"}, {{"Acme.Json", "1.2.0-RC"}}));
  compile_assembly(
      repo.root / "src/Shop.Web",
      {{"Cart.cs",
        "namespace Shop.Web {\n  public class Cart : Shop.Data.IRepo {\n"
        "    Shop.Data.Order last;\n    public Shop.Data.Order Find(int id) {\n"
        "      System.Console.WriteLine(id);\n      return last;\n    }\n"
        "    public string Save() {\n      return new Acme.Json.Writer().Write(this);\n"
        "    }\n  }\n}\n"},
       {"View.cs",
        "namespace Shop.Web {\n  public class View {\n"
        "    public void Show(Shop.Data.Order o) {\n    }\n"
        "    public Cart Owner() {\n      return null;\n    }\n  }\n}\n"}},
      web_out / "Shop.Web.dll", {data, web_out / "Acme.Json.dll"});
  // A project's assembly beside another output, as a build leaves it. The receipt below still
  // counts three assemblies, so the copy is not a fourth.
  fs::copy_file(data, web_out / "Shop.Data.dll");
  // Written out in full for the IsTestProject property. It references Shop.Web only, so Shop.Data
  // is reached through that project.
  repo.write("src/Shop.Tests/Shop.Tests.csproj",
             "<Project Sdk=\"Microsoft.NET.Sdk\">\n  <PropertyGroup>\n"
             "    <TargetFramework>net8.0</TargetFramework>\n"
             "    <IsTestProject>true</IsTestProject>\n  </PropertyGroup>\n  <ItemGroup>\n"
             "    <ProjectReference Include=\"..\\Shop.Web\\Shop.Web.csproj\" />\n"
             "  </ItemGroup>\n</Project>\n");
  // Shop.Data is passed to the compiler as well, because Cart implements an interface from it.
  compile_assembly(repo.root / "src/Shop.Tests",
                   {{"CartTest.cs",
                     "namespace Shop.Tests {\n  public class CartTest {\n"
                     "    public string Run() {\n      return new Shop.Web.Cart().Save();\n"
                     "    }\n  }\n}\n"}},
                   repo.root / "src/Shop.Tests" / kOutput / "Shop.Tests.dll",
                   {web_out / "Shop.Web.dll", data});

  model::Extraction x = run_ok(repo.root);
  // An interface has no method bodies to place it by.
  EXPECT_EQ(warning_lines(x), std::vector<std::string>{
                                  "Shop.Data | Shop.Data.IRepo: no source file; path-based rules "
                                  "skip it"});
  // The final newline is added by the test, so the stored files end with one.
  auto modules = model::write_json(x.modules, model::JsonStyle::kPretty);
  ASSERT_TRUE(modules);
  check_golden("shop_modules.json", *modules + "\n");
  ASSERT_TRUE(x.code);
  auto code = model::write_json(*x.code, model::JsonStyle::kPretty);
  ASSERT_TRUE(code);
  check_golden("shop_code_layer.json", *code + "\n");
  auto receipt = model::write_json(x.inspected, model::JsonStyle::kCompact);
  ASSERT_TRUE(receipt);
  // Order.cs, Cart.cs, View.cs and CartTest.cs give 4 files, 4 PDB documents and 4 types placed by
  // PDB; IRepo is the 1 without a file. Acme.Json is not among the assemblies, since dependencies
  // were not asked for.
  EXPECT_EQ(*receipt,
            "{\"files\":4,\"assemblies\":3,\"modules\":7,\"projects\":3,\"pdbDocuments\":4,"
            "\"attribution\":{\"pdb\":4,\"inferred\":0,\"none\":1}}");
}

TEST(ReferenceSearch, CopiesAreParsedOnceAndOtherFilesNever) {
  TempRepo repo;
  fs::path first = repo.root / "a";
  compile_assembly(repo.root / "src", {kThing}, first / "Ext.dll", {}, Symbols::kNone);
  for (const char* folder : {"b", "c"}) {
    fs::create_directories(repo.root / folder);
    fs::copy_file(first / "Ext.dll", repo.root / folder / "Ext.dll");
  }
  // The same length, one byte different: not a copy.
  std::ifstream in(first / "Ext.dll", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  fs::create_directories(repo.root / "d");
  std::string changed = bytes;
  // Flips the lowest bit of the last byte. Name and length stay equal, so telling the files apart
  // takes a comparison of content, and the result can still be parsed.
  changed[changed.size() - 1] ^= 1;
  std::ofstream(repo.root / "d/Ext.dll", std::ios::binary) << changed;

  // "Missing" exists in none of the folders. An absent reference is skipped in silence, which the
  // empty warning list below confirms.
  std::deque<ReferenceItem> work;
  for (const char* folder : {"a", "b", "c"}) {
    work.push_back(ReferenceItem{repo.root / folder, {"Ext", "Missing"}});
  }
  // The worklist is taken by value, so work is still full afterwards and can be extended for the
  // second search.
  ReferenceSearch three = search_referenced_assemblies(work, {});
  EXPECT_EQ(three.models.size(), 1u);
  EXPECT_TRUE(three.warnings.empty());
  work.push_back(ReferenceItem{repo.root / "d", {"Ext"}});
  // One model for the equal files in a, b and c, and one for the changed file in d.
  EXPECT_EQ(search_referenced_assemblies(work, {}).models.size(), 2u);
  // A path already seen is not read again.
  EXPECT_TRUE(
      search_referenced_assemblies({ReferenceItem{first, {"Ext"}}}, {(first / "Ext.dll").string()})
          .models.empty());
}

// A copy of a project's assembly beside another output is that project: the file is never read
// (junk here, which a read would warn about), and the folder is searched with the project's
// references, whose files are read as usual.
TEST(ReferenceSearch, CopiesOfKnownAssembliesStandForThemUnread) {
  TempRepo repo;
  fs::path out = repo.root / "out";
  compile_assembly(repo.root / "src", {kThing}, out / "Ext.dll", {}, Symbols::kNone);
  // The junk makes a read visible: the search without known assemblies gives one warning for it,
  // and the search with them must give none.
  std::ofstream(out / "Proj.dll", std::ios::binary) << "not an assembly";
  const std::deque<ReferenceItem> work = {ReferenceItem{out, {"Proj"}}};

  EXPECT_EQ(search_referenced_assemblies(work, {}).warnings.size(), 1u);
  // The key is in lower case while the file is Proj.dll. Position 3 is arbitrary and must come
  // back unchanged. The references include Proj itself, so the search must also cope with an
  // assembly that leads back to itself.
  const std::map<std::string, KnownAssembly, std::less<>> known = {
      {"proj", KnownAssembly{3, {"Ext", "Proj"}}}};
  ReferenceSearch s = search_referenced_assemblies(work, {}, known);
  EXPECT_TRUE(s.warnings.empty());
  ASSERT_EQ(s.models.size(), 1u);
  // Proj comes first, as known assembly 3. Ext was found through its references and is index 0 of
  // the models. Proj's reference to itself adds no second entry.
  EXPECT_EQ(s.found, (std::vector<ReferenceSearch::Found>{{true, 3}, {false, 0}}));
}

// A reference name from metadata never leads out of the output folder: such names count as
// absent files, even where the file they would name exists.
TEST(ReferenceSearch, NamesThatAreNotPlainFileNamesAreAbsent) {
  // The copies sit where a simple join of folder, name and ".dll" would land: "../x" on x.dll in
  // the root, "" on ".dll", "." on "..dll" and ".." on "...dll". A missing check would therefore
  // produce a model and fail the test.
  TempRepo repo;
  compile_assembly(repo.root / "src", {kThing}, repo.root / "x.dll", {}, Symbols::kNone);
  fs::create_directories(repo.root / "out/sub");
  fs::copy_file(repo.root / "x.dll", repo.root / "out/sub/x.dll");
  fs::copy_file(repo.root / "x.dll", repo.root / "out/.dll");
  fs::copy_file(repo.root / "x.dll", repo.root / "out/..dll");
  fs::copy_file(repo.root / "x.dll", repo.root / "out/...dll");
  // The absolute path matters because joining one to a folder discards the folder. The last name
  // is built with its length, since a plain literal would end at the NUL and become the valid name
  // "x".
  const std::vector<std::string> names = {"../x", "sub/x", "sub\\x", (repo.root / "x").string(),
                                          "",     ".",     "..",     std::string("x\0y", 3)};
  for (const std::string& name : names) {
    EXPECT_FALSE(is_plain_assembly_name(name)) << name;
    ReferenceSearch s =
        search_referenced_assemblies({ReferenceItem{repo.root / "out", {name}}}, {});
    EXPECT_TRUE(s.models.empty()) << name;
    EXPECT_TRUE(s.warnings.empty()) << name;
  }
  EXPECT_TRUE(is_plain_assembly_name("System.Text.Json"));
  // Only the exact names "." and ".." are refused. Three dots name an ordinary file and pass.
  EXPECT_TRUE(is_plain_assembly_name("..."));
}

// The entry may be a folder, as in top, or a plain file, as in work. The plain row relies on there
// being no ".git" above the temporary folder.
TEST(RepositoryPrefix, IsTheRootsPlaceBelowTheGitEntry) {
  TempRepo repo;
  fs::create_directories(repo.root / "top/.git");
  fs::create_directories(repo.root / "top/a/b");
  fs::create_directories(repo.root / "work/x");
  repo.write("work/.git", "gitdir: elsewhere\n");
  fs::create_directories(repo.root / "plain");
  // For link/b the expected prefix is "a/b/", so the root is resolved through the symlink before
  // the search goes upwards; by its spelled path it would find no ".git" in top.
  fs::create_directory_symlink(repo.root / "top/a", repo.root / "link");
  struct Row {
    fs::path root;
    std::string want;
  };
  for (const Row& row : std::vector<Row>{{repo.root / "top", ""},
                                         {repo.root / "top/a/b", "a/b/"},
                                         {repo.root / "link/b", "a/b/"},
                                         {repo.root / "work/x", "x/"},
                                         {repo.root / "plain", ""},
                                         {repo.root / "missing", ""}}) {
    // A prefix that is not empty ends in a slash, and a root that does not exist gives an empty
    // one and no error.
    EXPECT_EQ(repository_prefix(row.root), row.want) << row.root;
  }
}

TEST(ProjectDisplayPath, IsRelativeToTheRootAndThePrefix) {
  struct Row {
    fs::path root;
    std::string prefix;
    fs::path path;
    std::string want;
  };
  // Most rows name folders that need not exist, so the result follows from the text of the paths.
  // "/rx" is not below "/r" and stays whole, which a plain prefix comparison would get wrong. With
  // "svc/", "/r/svc/App.csproj" loses the root and then the prefix, leaving "App.csproj". A
  // backslash becomes a forward slash.
  for (const Row& row : std::vector<Row>{
           {"/r", "", "/r/src/App/App.csproj", "src/App/App.csproj"},
           {"/r/", "", "/r//src/App.csproj", "src/App.csproj"},
           {"/r", "", "/rx/App.csproj", "/rx/App.csproj"},
           {"/r", "", "/_/src/App.csproj", "src/App.csproj"},
           {"/r", "svc/", "/r/svc/App.csproj", "App.csproj"},
           {".", "", "./src\\App.csproj", "src/App.csproj"},
       }) {
    EXPECT_EQ(project_display_path(row.root, row.prefix, row.path), row.want) << row.path;
  }
}

}  // namespace
}  // namespace aw::dotnet
