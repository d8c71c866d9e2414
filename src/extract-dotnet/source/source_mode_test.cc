// The inventory of .cs files and the source-mode driver on small repositories on disk.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <string>

#include "base/testing/temp_folder.h"
#include "extract-dotnet/source/mod.h"
#include "model/json_writer.h"
#include "model/vocabulary.h"

namespace aw::dotnet {
namespace {

namespace fs = std::filesystem;

// Stands in for a checkout: each test makes its own, so no files leak from one test to another.
// The writers are const because they change the disk and not the object, which lets helpers take a
// const Repo&.
class Repo {
 public:
  const fs::path& path() const { return folder_.root(); }
  void write(const std::string& rel, const std::string& text) const { folder_.write(rel, text); }
  // Items go unescaped into the single ItemGroup, so a caller passes whole XML elements. With
  // none, the group is empty and the project refers to nothing.
  void project(const std::string& rel, const std::string& items = "") const {
    write(rel,
          "<Project Sdk=\"Microsoft.NET.Sdk\"><PropertyGroup><TargetFramework>net8.0"
          "</TargetFramework></PropertyGroup><ItemGroup>" +
              items + "</ItemGroup></Project>");
  }

 private:
  base::testing::TempFolder folder_{"aw-source-mode"};
};

// Flattens either outcome into one string, so that a single comparison covers projects,
// visibility, files and their order. The number after a file points back to a project line:
// "src/App/Tools/x/A.cs 1" belongs to the one printed as "project 1". A file under no project
// prints "-".
std::string inventory_text(const Repo& repo, const InventoryResult& result) {
  // The error has to be ruled out first, since std::get below throws when the variant holds the
  // other alternative.
  if (const auto* e = std::get_if<model::ExtractError>(&result)) {
    return "error " + model::extract_error_text(*e);
  }
  const SourceInventory& inv = std::get<SourceInventory>(result);
  std::string out;
  for (std::size_t i = 0; i < inv.table.projects.size(); ++i) {
    const KeptProject& p = inv.table.projects[i];
    out += fmt::format("project {} {} sees", i, p.path);
    for (std::uint64_t s : p.sees) {
      out += fmt::format(" {}", s);
    }
    out += "\n";
  }
  for (const InventoryFile& f : inv.files) {
    out += relative_path_text(repo.path(), f.path) + " " +
           (f.project ? std::to_string(*f.project) : "-") + "\n";
  }
  return out;
}

TEST(Inventory, GeneratedNames) {
  struct NameCase {
    std::string_view name;
    bool generated;
  };
  // The suffix is matched whatever its case ("Model.G.CS"), but it needs a name and a dot before
  // it: "Designer.cs" and "g.cs" are ordinary files.
  for (const NameCase& c : std::vector<NameCase>{{"Form1.Designer.cs", true},
                                                 {"Model.G.CS", true},
                                                 {"Model.g.i.cs", true},
                                                 {"Designer.cs", false},
                                                 {"Generated.cs", false},
                                                 {"g.cs", false},
                                                 {"Foo.CS", false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_generated_cs_file(c.name), c.generated);
  }
}

TEST(Inventory, WalkFoldersProjectsAndShields) {
  Repo repo;
  repo.write(
      "App.sln",
      "Project(\"{FAE04EC0-301F-11D3-BF4B-00C04F79EFBC}\") = \"App\", \"src\\App\\App.csproj\", "
      "\"{1}\"\nEndProject\n"
      "Project(\"{FAE04EC0-301F-11D3-BF4B-00C04F79EFBC}\") = \"Tools\", "
      "\"src\\App\\Tools\\Tools.csproj\", \"{2}\"\nEndProject\n");
  // The two projects refer to each other, so the visibility search has to end on a cycle. Each
  // then sees itself and the other, hence "sees 0 1" on both project lines.
  repo.project("src/App/App.csproj", "<ProjectReference Include=\"Tools\\Tools.csproj\" />");
  repo.project("src/App/Tools/Tools.csproj", "<ProjectReference Include=\"..\\App.csproj\" />");
  // The solution does not list this project. It gets no project line, yet it still shields its
  // folder: Old.cs is absent from the result and is not handed to App, the project around it.
  repo.project("src/App/Legacy/Legacy.csproj");
  for (const char* f :
       {"src/App/B.cs", "src/App/Form1.Designer.cs", "src/App/Model.G.CS", "src/App/Model.g.i.cs",
        "src/App/Designer.cs", "src/App/Foo.CS", "src/App/.cs", "src/App/bin/X.cs",
        "src/App/Bin/Y.cs", "src/App/OBJ/Z.cs", "src/App/obj/W.cs", "src/App/.graph/G.cs",
        "src/App/node_modules/N.cs", "src/App/a/b.cs", "src/App/a-c.cs", "src/App/a.b/c.cs",
        "src/App/Tools/x/A.cs", "src/App/Legacy/Old.cs", "Loose.cs"}) {
    repo.write(f, "class C { }");
  }
  // Neither link may show up in the result: B.cs and a/b.cs would otherwise be listed twice under
  // different paths.
  fs::create_symlink(repo.path() / "src/App/B.cs", repo.path() / "src/App/Link.cs");
  fs::create_directory_symlink(repo.path() / "src/App/a", repo.path() / "src/App/linked");
  // Order goes by path component, not by the whole string. As plain bytes '-' < '.' < '/', which
  // would give a-c.cs, a.b/c.cs, a/b.cs; by component, "a" comes before "a-c.cs" and "a.b", so
  // a/b.cs is first.
  EXPECT_EQ(inventory_text(repo, collect_project_cs_files(repo.path(), {})),
            "project 0 src/App/App.csproj sees 0 1\n"
            "project 1 src/App/Tools/Tools.csproj sees 0 1\n"
            "src/App/B.cs 0\n"
            "src/App/Bin/Y.cs 0\n"
            "src/App/Designer.cs 0\n"
            "src/App/Foo.CS 0\n"
            "src/App/OBJ/Z.cs 0\n"
            "src/App/Tools/x/A.cs 1\n"
            "src/App/a/b.cs 0\n"
            "src/App/a-c.cs 0\n"
            "src/App/a.b/c.cs 0\n");
}

TEST(Inventory, WithoutProjects) {
  Repo repo;
  EXPECT_EQ(inventory_text(repo, collect_project_cs_files(repo.path(), {})),
            "error no modules found under the given roots; check the paths and the exclude "
            "patterns");
  repo.write("b/B.cs", "class B { }");
  repo.write("A.cs", "class A { }");
  EXPECT_EQ(inventory_text(repo, collect_project_cs_files(repo.path(), {})), "A.cs -\nb/B.cs -\n");
}

// Only the intersection comes out: x.cs is kept but not asked for, z.cs is asked for but not kept.
// The result pairs a path with its facts alone, leaving project and table behind.
TEST(Inventory, SelectKeptFactsInSet) {
  std::map<std::string, Kept> kept;
  kept["x.cs"].facts.top_level = true;
  kept["y.cs"].facts.syntax_errors = true;
  kept["y.cs"].project = 3;
  kept["y.cs"].table = Table{};
  auto out = select_kept_facts_in_set(std::move(kept), {"y.cs", "z.cs"});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].first, "y.cs");
  EXPECT_TRUE(out[0].second.syntax_errors);
}

std::string modules_json(const model::Extraction& e) {
  return model::write_json(e.modules, model::JsonStyle::kCompact).value();
}

// Unwraps the result for tests that expect success. An error is reported with ADD_FAILURE, because
// the fatal ASSERT macros need a function returning void; the caller then goes on with an empty
// extraction.
model::Extraction run(const Repo& repo,
                      const config::DotnetOptions& options = {},
                      const DotnetPrevious* previous = nullptr,
                      KeepFacts keep = KeepFacts::kNo) {
  SourceModeResult r = run_dotnet_source_mode(repo.path(), options, previous, keep);
  if (auto* e = std::get_if<model::ExtractError>(&r)) {
    ADD_FAILURE() << model::extract_error_text(*e);
    return {};
  }
  return std::get<model::Extraction>(std::move(r));
}

TEST(SourceMode, AssembliesGuard) {
  Repo repo;
  repo.write("A.cs", "class A { }");
  config::DotnetOptions with_assemblies;
  // Setting the list is enough to be refused, even with nothing in it; options left at their
  // defaults pass, as the other tests show.
  with_assemblies.assemblies = std::vector<std::string>{};
  config::DotnetOptions with_directories;
  with_directories.directories = std::vector<config::DirectoryFilter>{};
  for (const config::DotnetOptions& o : {with_assemblies, with_directories}) {
    SourceModeResult r = run_dotnet_source_mode(repo.path(), o, nullptr, KeepFacts::kNo);
    ASSERT_TRUE(std::holds_alternative<model::ExtractError>(r));
    EXPECT_EQ(model::extract_error_text(std::get<model::ExtractError>(r)),
              repo.path().string() + ": " + std::string(kReadsNoAssembliesMessage));
  }
}

TEST(SourceMode, NamespacesFilterAndReceipt) {
  Repo repo;
  // Shop.WebApi shares its first letters with Shop.Web but is not inside it, whereas Shop.Web.Api
  // is. One file using both shows whether the filter stops at a dot.
  repo.write("Web.cs",
             "namespace Shop.Web { class Home { Shop.WebApi.Api a; Shop.Web.Api.Ok o; } }");
  repo.write("Api.cs", "namespace Shop.Web.Api { public class Ok { } }");
  repo.write("WebApi.cs", "using System.Text; namespace Shop.WebApi { public class Api { } }");
  model::Extraction all = run(repo);
  // Three files give four modules: the extra one stands for System.Text, which a file uses and
  // none declares.
  EXPECT_EQ(all.modules.size(), 4u);
  EXPECT_EQ(all.inspected.files, 3u);
  EXPECT_EQ(all.inspected.projects, 0u);
  EXPECT_EQ(all.inspected.mode, model::ExtractionMode::kSource);
  config::DotnetOptions options;
  options.namespaces = std::vector<std::string>{"Shop.Web"};
  model::Extraction some = run(repo, options);
  ASSERT_EQ(some.modules.size(), 2u);
  EXPECT_EQ(some.modules[0].source, "Api.cs");
  EXPECT_EQ(some.modules[1].source, "Web.cs");
  // Web.cs also uses Shop.WebApi.Api, but that edge goes together with the module the filter
  // removed.
  ASSERT_EQ(some.modules[1].dependencies.size(), 1u);
  EXPECT_EQ(some.modules[1].dependencies[0].resolved, "Api.cs");
  EXPECT_EQ(some.inspected.modules, 2u);
  // An empty list keeps nothing, unlike a list that was not set, which keeps everything.
  options.namespaces = std::vector<std::string>{};
  EXPECT_TRUE(run(repo, options).modules.empty());
}

TEST(SourceMode, SyntaxWarning) {
  struct WarnCase {
    int broken;
    std::string_view want;
  };
  // Up to three files are named and the rest are counted: four broken files read "a.cs, b.cs, c.cs
  // and 1 more".
  for (const WarnCase& c : std::vector<WarnCase>{
           {0, ""}, {3, "(a.cs, b.cs, c.cs)"}, {4, "(a.cs, b.cs, c.cs and 1 more)"}}) {
    SCOPED_TRACE(c.broken);
    Repo repo;
    for (int i = 0; i < c.broken; ++i) {
      // The unclosed brackets force a syntax error. Names run from a.cs upwards, so a count above
      // 25 would reach z.cs, the valid file written below.
      repo.write(std::string(1, static_cast<char>('a' + i)) + ".cs", "class X { void M( }");
    }
    repo.write("z.cs", "class Z { }");
    model::Extraction e = run(repo);
    if (c.want.empty()) {
      EXPECT_TRUE(e.warnings.empty());
      continue;
    }
    ASSERT_EQ(e.warnings.size(), 1u);
    EXPECT_EQ(e.warnings[0].message,
              fmt::format("--mode source: {} file(s) hold syntax tree-sitter-c-sharp did not "
                          "recognise {}; their edges come from the parts it did",
                          c.broken, c.want));
  }
}

// A run handed its own kept records, with one file changed, equals a cold run of the changed
// tree; the first-file rules see the files in the walk's order either way.
TEST(SourceMode, ReusedRunEqualsColdRun) {
  Repo repo;
  repo.project("P0.csproj");
  repo.project("a/P1.csproj", "<PackageReference Include=\"Acme\" Version=\"1.0\" />");
  repo.write("a/b.cs", "using Acme.Json;\nnamespace A { public class B { } }");
  repo.write("a-c.cs", "using Acme.Json;\nnamespace A { public class C { } }");
  repo.write("d.cs", "namespace A { class D { C c; } }");
  model::Extraction first = run(repo, {}, nullptr, KeepFacts::kYes);
  ASSERT_EQ(first.files.size(), 3u);
  // Moves the edge of d.cs from a-c.cs to a/b.cs, so a stale record would show in the JSON.
  repo.write("d.cs", "namespace A { class D { B b; } }");
  model::Extraction cold = run(repo, {}, nullptr, KeepFacts::kYes);
  // Holds a pointer to the first extraction, which must outlive each run that is given it.
  DotnetPrevious previous{&first, {"d.cs"}, {"a-c.cs", "a/b.cs"}};
  model::Extraction reused = run(repo, {}, &previous, KeepFacts::kYes);
  EXPECT_EQ(modules_json(reused), modules_json(cold));
  EXPECT_EQ(reused.files, cold.files);
  EXPECT_EQ(reused.inspected, cold.inspected);
  EXPECT_NE(
      modules_json(cold).find(
          R"({"source":"Acme.Json","dependencies":[],"valid":true,"followable":false,"coreModule":false,"couldNotResolve":false,"dependencyTypes":["package"])"),
      std::string::npos);

  // A reused run takes its files from the kept records: a file added on disk is not in it.
  repo.write("added.cs", "class Added { }");
  EXPECT_EQ(run(repo, {}, &previous).inspected.files, 3u);
  // Without a table in the least record there is no reuse, and the walk finds the new file.
  model::Extraction tableless = first;
  Kept holder = *read_kept_record(tableless.files.at("a-c.cs"));
  // Without a table here to begin with, the reset would change nothing and the case would prove
  // nothing.
  ASSERT_TRUE(holder.table);
  holder.table.reset();
  tableless.files["a-c.cs"].code = model::JsonValue(write_kept_record(holder).value());
  DotnetPrevious no_table{&tableless, {"d.cs"}, {"a-c.cs", "a/b.cs"}};
  EXPECT_EQ(run(repo, {}, &no_table).inspected.files, 4u);
  fs::remove(repo.path() / "added.cs");

  // One changed path without a kept record: no reuse at all, every file read again.
  fs::remove(repo.path() / "d.cs");
  DotnetPrevious unknown{&first, {"e.cs"}, {"a-c.cs", "a/b.cs", "d.cs"}};
  EXPECT_EQ(run(repo, {}, &unknown).inspected.files, 2u);
  // The kept inventory names d.cs, which can no longer be read: a warning, and the run goes on.
  DotnetPrevious gone{&first, {"d.cs"}, {"a-c.cs", "a/b.cs"}};
  model::Extraction partial = run(repo, {}, &gone);
  // Three files are in the kept inventory, and the unreadable one is not counted as inspected.
  EXPECT_EQ(partial.inspected.files, 2u);
  ASSERT_EQ(partial.warnings.size(), 1u);
  EXPECT_EQ(partial.warnings[0].path, model::PathString((repo.path() / "d.cs").string()));
}

TEST(SourceMode, OneThreadEqualsEight) {
  Repo repo;
  for (int i = 0; i < 60; ++i) {
    // For i = 0 this writes p0/F0.cs with "using N1", namespace N0 and class T0 : T3, which has a
    // T5 field and creates a T2. Seven class names spread over sixty namespaces give name lookup
    // many candidates, so a result that hung on thread timing would have room to show.
    repo.write(fmt::format("p{}/F{}.cs", i % 4, i),
               fmt::format("using N{};\nnamespace N{} {{ public partial class T{} : T{} {{ T{} f; "
                           "void M() {{ new T{}(); }} }} }}",
                           (i + 1) % 60, i, i % 7, (i + 3) % 7, (i + 5) % 7, (i + 2) % 7));
  }
  auto at = [&](int threads) {
    // The limit holds only while this object lives. It outlasts the run and ends with the lambda,
    // so the cap of one thread does not carry over into the run with eight.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                              static_cast<std::size_t>(threads));
    return modules_json(run(repo));
  };
  std::string one = at(1);
  EXPECT_EQ(at(8), one);
}

}  // namespace
}  // namespace aw::dotnet
