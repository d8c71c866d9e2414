// Judging a build against its sources: checksums of both algorithms, files gone, files the build
// never saw, what is not a source, and which projects the cruised paths hold.
#include "extract-dotnet/compiled/build_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sha256.h"
#include "base/testing/temp_folder.h"
#include "extract-dotnet/compiled/driver.h"

namespace aw::dotnet {
namespace {

namespace fs = std::filesystem;
using base::testing::TempFolder;

constexpr std::string_view kProject = "<Project Sdk=\"Microsoft.NET.Sdk\"></Project>\n";

DocumentChecksum sha256_of(std::string name, std::string_view bytes) {
  base::Sha256Digest d = base::sha256(bytes);
  return DocumentChecksum{std::move(name), ChecksumAlgorithm::kSha256, {d.begin(), d.end()}};
}

DocumentChecksum sha1_of(std::string name, std::string_view bytes) {
  base::Sha1Digest d = base::sha1(bytes);
  return DocumentChecksum{std::move(name), ChecksumAlgorithm::kSha1, {d.begin(), d.end()}};
}

TEST(StaleSources, ComparesWhatTheBuildRecordedWithTheFilesNow) {
  struct Case {
    std::string_view name;
    std::string_view project_text;
    std::vector<std::pair<std::string_view, std::string_view>> files;  // on disk now
    std::vector<std::pair<std::string_view, std::string_view>> built;  // as the PDB names them
    std::vector<StaleSource> want;
  };
  const std::string a = "class A { }\n";
  const std::vector<Case> cases = {
      {"as built", kProject, {{"src/App/A.cs", a}}, {{"src/App/A.cs", a}}, {}},
      {"changed",
       kProject,
       {{"src/App/A.cs", "class A { int x; }\n"}},
       {{"src/App/A.cs", a}},
       {{"src/App/A.cs", StaleKind::kChanged}}},
      {"line endings are bytes too",
       kProject,
       {{"src/App/A.cs", "class A { }\r\n"}},
       {{"src/App/A.cs", a}},
       {{"src/App/A.cs", StaleKind::kChanged}}},
      {"deleted", kProject, {}, {{"src/App/A.cs", a}}, {{"src/App/A.cs", StaleKind::kDeleted}}},
      {"added",
       kProject,
       {{"src/App/A.cs", a}, {"src/App/Sub/B.cs", a}},
       {{"src/App/A.cs", a}},
       {{"src/App/Sub/B.cs", StaleKind::kNotBuilt}}},
      // What the build wrote, and the files of other projects or hidden folders, are no sources.
      {"not sources",
       kProject,
       {{"src/App/A.cs", a},
        {"src/App/obj/Gen.cs", a},
        {"src/App/bin/X.cs", a},
        {"src/App/.hidden/H.cs", a},
        {"src/App/Inner/Inner.csproj", kProject},
        {"src/App/Inner/I.cs", a}},
       {{"src/App/A.cs", a}, {"src/App/obj/Deleted.g.cs", a}},
       {}},
      // A project that lists its own files is not second-guessed about the rest.
      {"compile items of its own",
       "<Project><ItemGroup><Compile Remove=\"Old/**\" /></ItemGroup></Project>",
       {{"src/App/A.cs", a}, {"src/App/Old/B.cs", a}},
       {{"src/App/A.cs", a}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    dir.write("src/App/App.csproj", c.project_text);
    for (const auto& [path, text] : c.files) {
      dir.write(path, text);
    }
    std::vector<DocumentChecksum> checksums;
    for (const auto& [path, text] : c.built) {
      checksums.push_back(sha256_of(dir.path(path).string(), text));
    }
    DotnetProject project;
    project.path = dir.path("src/App/App.csproj").string();
    EXPECT_EQ(stale_sources(dir.root(), "", project, checksums), c.want);
  }
}

TEST(StaleSources, ReadsSha1AndDeterministicRoots) {
  TempFolder dir;
  dir.write("repo/src/App/App.csproj", kProject);
  dir.write("repo/src/App/A.cs", "class A { }\n");
  dir.write("repo/src/App/B.cs", "class B { }\n");
  DotnetProject project;
  project.path = dir.path("repo/src/App/App.csproj").string();
  // "/_/" stands for the repository's top, of which the root is "repo/"; a document outside the
  // root (a package's) is not judged.
  const std::vector<DocumentChecksum> checksums = {
      sha1_of("/_/repo/src/App/A.cs", "class A { }\n"),
      sha1_of("/_/repo/src/App/B.cs", "class B { int changed; }\n"),
      sha1_of("/elsewhere/Package.cs", "")};
  EXPECT_EQ(stale_sources(dir.path("repo"), "repo/", project, checksums),
            (std::vector<StaleSource>{{"src/App/B.cs", StaleKind::kChanged}}));
  // No documents at all (no PDB): nothing to compare with.
  EXPECT_TRUE(stale_sources(dir.path("repo"), "repo/", project, {}).empty());
}

TEST(StaleSources, MessageCountsAndNamesTheFirstFew) {
  std::vector<StaleSource> stale;
  for (int i = 0; i < 7; ++i) {
    stale.push_back({"src/F" + std::to_string(i) + ".cs", StaleKind::kChanged});
  }
  stale[1].kind = StaleKind::kDeleted;
  stale[2].kind = StaleKind::kNotBuilt;
  const std::string text = stale_sources_message(stale);
  EXPECT_NE(text.find("7 source file(s)"), std::string::npos) << text;
  EXPECT_NE(text.find("src/F0.cs (changed), src/F1.cs (deleted), src/F2.cs (not in the build)"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("src/F5.cs"), std::string::npos) << text;
  EXPECT_NE(text.find("2 more"), std::string::npos) << text;
  EXPECT_NE(text.find("run dotnet build"), std::string::npos) << text;
}

TEST(MapMovedBuild, PutsTheDocumentsUnderTheRootNow) {
  struct Case {
    std::string_view name;
    std::vector<std::string> documents;  // as the PDB of a build under /build names them
    std::vector<std::string> want;       // relative to the root now
    bool warns;
    std::string_view project = "src/App/App.csproj";
  };
  const std::vector<Case> cases = {
      {"every file",
       {"/build/src/App/A.cs", "/build/src/App/Domain/B.cs", "/build/src/App/Gone.cs"},
       {"src/App/A.cs", "src/App/Domain/B.cs", "src/App/Gone.cs"},
       false},
      // All in one subfolder: their common folder is not the root's.
      {"one subfolder", {"/build/src/App/Domain/B.cs"}, {"src/App/Domain/B.cs"}, false},
      // Outside the project's folder: a linked file and a generator's output under a shared
      // obj/ folder, gone or not.
      {"linked and generated files",
       {"/build/src/App/A.cs", "/build/shared/Linked.cs", "/build/artifacts/obj/App/Gen.g.cs"},
       {"src/App/A.cs", "shared/Linked.cs", "artifacts/obj/App/Gen.g.cs"},
       false},
      // A name that would lead out of the folder stays as it is, judged by its name only.
      {"no way out",
       {"/build/src/App/A.cs", "/build/src/../../etc/x.cs", "/build/src/./App/A.cs"},
       {"src/App/A.cs", "/build/src/../../etc/x.cs", "/build/src/./App/A.cs"},
       false},
      // Only the project's folder was copied into the build.
      {"the project's folder alone",
       {"/app/A.cs", "/app/Domain/B.cs"},
       {"src/App/A.cs", "src/App/Domain/B.cs"},
       false},
      // A package's file stays the package's.
      {"a package's file",
       {"/build/src/App/A.cs", "/home/u/.nuget/packages/sdk/1.0/build/Program.cs"},
       {"src/App/A.cs", "/home/u/.nuget/packages/sdk/1.0/build/Program.cs"},
       false},
      // An assembly named by the configuration, with no project file.
      {"an assembly by itself",
       {"/build/src/App/A.cs", "/build/shared/Linked.cs"},
       {"src/App/A.cs", "shared/Linked.cs"},
       false,
       "src/App/bin/App.dll"},
      {"nothing here", {"/build/src/App/Missing.cs"}, {"/build/src/App/Missing.cs"}, true},
      {"nothing here, by itself",
       {"/build/src/App/Missing.cs"},
       {"/build/src/App/Missing.cs"},
       true,
       "src/App/bin/App.dll"},
      // Files added from elsewhere beside the project's own, which lie in the root already.
      {"beside files in the root",
       {"src/App/A.cs", "/opt/shared/Extra.cs"},
       {"src/App/A.cs", "/opt/shared/Extra.cs"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    dir.write("src/App/App.csproj", kProject);
    dir.write("src/App/A.cs", "class A { }\n");
    dir.write("src/App/Domain/B.cs", "class B { }\n");
    dir.write("shared/Linked.cs", "class L { }\n");
    LoadedAssembly a;
    a.project.path = dir.path(c.project).string();
    a.documents = c.documents;
    for (const std::string& d : c.documents) {
      TypeDocument t;
      t.document = d;
      a.type_documents.types.push_back(t);
      a.checksums.push_back(DocumentChecksum{d, ChecksumAlgorithm::kNone, {}});
    }
    std::optional<std::string> warning = map_moved_build(dir.root(), a, std::nullopt);
    EXPECT_EQ(warning.has_value(), c.warns) << warning.value_or("");
    EXPECT_EQ(a.documents, c.want);
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(a.type_documents.types[i].document, c.want[i]);
      // The checksums of the documents put here name the files now, for the check of the
      // build against them.
      EXPECT_EQ(fs::path(a.checksums[i].name),
                c.want[i] == c.documents[i] ? fs::path(c.want[i]) : dir.path(c.want[i]));
    }
  }
}

TEST(StaleSources, JudgesANameLeadingOutOfTheTreeByTheNameAlone) {
  TempFolder dir;
  dir.write("repo/src/App/App.csproj", kProject);
  dir.write("secret.cs", "class S { }\n");
  DotnetProject project;
  project.path = dir.path("repo/src/App/App.csproj").string();
  // A document the PDB names below the root, leading out of it: neither changed nor deleted,
  // since nothing outside the root is opened.
  const std::vector<DocumentChecksum> checksums = {
      sha1_of(dir.path("repo").string() + "/../secret.cs", "other bytes"),
      sha1_of(dir.path("repo").string() + "/src/../../gone.cs", "")};
  EXPECT_EQ(stale_sources(dir.path("repo"), "", project, checksums), std::vector<StaleSource>{});
}

TEST(ProjectInPaths, KeepsTheProjectsUnderTheCruisedPaths) {
  struct Case {
    std::string_view project;
    std::vector<std::string> paths;
    bool want;
  };
  const std::vector<Case> cases = {
      {"src/App/App.csproj", {}, true},
      {"src/App/App.csproj", {"."}, true},
      {"src/App/App.csproj", {"src"}, true},
      {"src/App/App.csproj", {"src/"}, true},
      {"src/App/App.csproj", {"./src/../src"}, true},
      {"tests/App.Tests/App.Tests.csproj", {"src"}, false},
      {"tests/App.Tests/App.Tests.csproj", {"src", "tests"}, true},
      // A path inside a project keeps that project.
      {"src/App/App.csproj", {"src/App/Domain/Order.cs"}, true},
      // Names are compared whole: "src" holds no "srcgen".
      {"srcgen/Gen/Gen.csproj", {"src"}, false},
      {"/repo/src/App/App.csproj", {"/repo/src"}, true},
      {"src/App/App.csproj", {"src/**"}, true},
      {"src/App/App.csproj", {"src/A*/*.cs"}, true},
      {"tests/T/T.csproj", {"src/**/*.cs"}, false},
      {"tests/T/T.csproj", {"**/*.cs"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.project) + " under " +
                 (c.paths.empty() ? std::string("(none)") : c.paths.front()));
    const fs::path root = c.project.starts_with('/') ? fs::path("/repo") : fs::path(".");
    EXPECT_EQ(project_in_paths(root, fs::path(c.project), c.paths), c.want);
  }
}

TEST(RelativeDocumentPath, PackageDeterministicPathsStayTheirs) {
  EXPECT_EQ(relative_document_path("/_/src/Lib/Clock.cs", "/repo", DocumentOwner::kPackage),
            "/_/src/Lib/Clock.cs");
  EXPECT_EQ(relative_document_path("/_/src/Lib/Clock.cs", "/repo"), "src/Lib/Clock.cs");
  EXPECT_EQ(relative_document_path("/repo/src/A.cs", "/repo", DocumentOwner::kPackage), "src/A.cs");
}

// A name that climbs out of the root stays as written: outside the tree, never opened.
TEST(RelativeDocumentPath, ANameThatClimbsOutStaysAsWritten) {
  EXPECT_EQ(relative_document_path("/repo/src/../../etc/A.cs", "/repo"),
            "/repo/src/../../etc/A.cs");
  EXPECT_EQ(relative_document_path("/_/../A.cs", "/repo"), "/_/../A.cs");
  EXPECT_EQ(relative_document_path("/repo/src/..A.cs", "/repo"), "src/..A.cs");
}

}  // namespace
}  // namespace aw::dotnet
