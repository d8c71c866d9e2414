// Portable PDBs written by Mono.Cecil from mcs-built fixtures (mcs itself writes only .mdb): a
// small converter run by mono rewrites each fixture with its PDB beside it or embedded; the
// documents and sequence points read here equal Cecil's reading, and the types are attributed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "extract-dotnet/assembly/read.h"

namespace aw::dotnet {
namespace {

namespace fs = std::filesystem;

const char* const kCecil = "/usr/lib/mono/gac/Mono.Cecil/0.11.0.0__0738eb9f132ed756";

std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  char buf[4096];
  std::size_t n = 0;
  while (p != nullptr && (n = std::fread(buf, 1, sizeof buf, p)) > 0) {
    out.append(buf, n);
  }
  *status = p != nullptr ? ::pclose(p) : -1;
  return out;
}

struct Built {
  fs::path dir;
  ~Built() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

class PortablePdbFixture : public ::testing::TestWithParam<bool> {};

TEST_P(PortablePdbFixture, DocumentsAndSequencePointsEqualCecil) {
  bool embedded = GetParam();
  ASSERT_TRUE(fs::exists(fs::path(kCecil) / "Mono.Cecil.dll")) << "mono-devel is missing";
  char tmpl[] = "/tmp/aw-cecil-XXXXXX";
  Built b{::mkdtemp(tmpl)};
  std::string data = std::string(AW_SOURCE_DIR) + "/src/extract-dotnet/assembly/testdata/";
  std::string d = b.dir.string();
  int status = 0;
  std::string out = run("cd '" + d + "' && cp '" + data + "Fixture.cs' . && mcs -debug -target:library -out:App.dll Fixture.cs && mcs -out:conv.exe -r:" +
                            std::string(kCecil) + "/Mono.Cecil.dll -r:Mono.CompilerServices.SymbolWriter.dll '" + data +
                            "mdb_to_portable_pdb.cs' && mkdir -p out && MONO_PATH=" + kCecil +
                            " mono conv.exe convert App.dll out/App.dll" + (embedded ? " embed" : ""),
                        &status);
  ASSERT_EQ(status, 0) << out;
  ASSERT_EQ(fs::exists(b.dir / "out/App.pdb"), !embedded);
  std::string dump = run("MONO_PATH=" + std::string(kCecil) + " mono '" + d + "/conv.exe' dump '" +
                             d + "/out/App.dll'",
                         &status);
  ASSERT_EQ(status, 0) << dump;

  DotnetProject project;
  project.path = b.dir / "App.csproj";
  auto read = read_assembly(project, b.dir / "out/App.dll", b.dir, "");
  ASSERT_TRUE(std::holds_alternative<LoadedAssembly>(read))
      << model::extract_error_text(std::get<model::ExtractError>(read));
  const LoadedAssembly& a = std::get<LoadedAssembly>(read);
  EXPECT_EQ(a.type_documents.pdb_origin, embedded ? PdbOrigin::kEmbedded : PdbOrigin::kBeside);
  EXPECT_EQ(a.documents, (std::vector<std::string>{"Fixture.cs"}));

  std::set<std::string> cecil;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string rid, offset, url, start, column;
    f >> rid >> offset >> url >> start >> column;
    cecil.insert(rid + " " + offset + " " + relative_document_path(url, b.dir) + " " + start + " " + column);
  }
  std::set<std::string> ours;
  for (const auto& [row, points] : a.sequence_points) {
    for (const SequencePoint& p : points) {
      ours.insert(fmt::format("{} {} {} {} {}", row, p.offset, a.documents.at(p.document - 1),
                              p.line, p.column));
    }
  }
  EXPECT_FALSE(cecil.empty());
  EXPECT_EQ(ours, cecil);

  auto find = [&](std::string_view name) -> const TypeDocument& {
    for (const TypeDocument& t : a.type_documents.types) {
      if (t.full_name == name) {
        return t;
      }
    }
    static TypeDocument none;
    ADD_FAILURE() << "no type " << name;
    return none;
  };
  // The constructor starts with the field initialiser on line 6.
  EXPECT_EQ(find("App.Models.Widget").document, "Fixture.cs");
  EXPECT_EQ(find("App.Models.Widget").line, 6u);
  EXPECT_EQ(find("App.Models.Widget").attribution, TypeAttribution::kPdb);
  EXPECT_EQ(find("App.Models.Widget+Part").document, "Fixture.cs");
  // An interface has no method bodies, and this writer cannot record its documents.
  EXPECT_EQ(find("App.Models.IShape").attribution, TypeAttribution::kNone);
  std::size_t hidden = 0;
  for (const TypeDocument& t : a.type_documents.types) {
    hidden += t.hidden ? 1 : 0;
  }
  EXPECT_EQ(hidden, 2u);  // the module type and the async state machine (mcs keeps the lambda in Widget)
}

INSTANTIATE_TEST_SUITE_P(BesideAndEmbedded, PortablePdbFixture, ::testing::Values(false, true));

}  // namespace
}  // namespace aw::dotnet
