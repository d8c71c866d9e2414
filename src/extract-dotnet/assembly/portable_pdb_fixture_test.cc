// Portable PDBs written by Mono.Cecil from mcs-built fixtures (mcs itself writes only .mdb): the
// test helper's converter rewrites each fixture with its PDB beside it or embedded; the
// documents and sequence points read here equal Cecil's reading, and the types are attributed.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "extract-dotnet/assembly/read.h"
#include "extract-dotnet/compiled/testing/assemblies.h"

namespace aw::dotnet {
namespace {

namespace fs = std::filesystem;

class PortablePdbFixture : public ::testing::TestWithParam<bool> {};

TEST_P(PortablePdbFixture, DocumentsAndSequencePointsEqualCecil) {
  bool embedded = GetParam();
  testing::TempRepo b;
  std::ifstream fixture(
      std::string(AW_SOURCE_DIR) + "/src/extract-dotnet/assembly/testdata/Fixture.cs",
      std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(fixture)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(testing::compile_assembly(
      b.root, {{"Fixture.cs", text}}, b.root / "out/App.dll", {},
      embedded ? testing::Symbols::kEmbedded : testing::Symbols::kPortable));
  ASSERT_EQ(fs::exists(b.root / "out/App.pdb"), !embedded);
  std::string dump = testing::cecil_sequence_points(b.root / "out/App.dll");
  ASSERT_FALSE(dump.empty());

  DotnetProject project;
  project.path = b.root / "App.csproj";
  auto read = read_assembly(project, b.root / "out/App.dll", b.root, "");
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
    cecil.insert(rid + " " + offset + " " + relative_document_path(url, b.root) + " " + start +
                 " " + column);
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
  EXPECT_EQ(hidden,
            2u);  // the module type and the async state machine (mcs keeps the lambda in Widget)
}

INSTANTIATE_TEST_SUITE_P(BesideAndEmbedded, PortablePdbFixture, ::testing::Values(false, true));

}  // namespace
}  // namespace aw::dotnet
