// Portable PDB documents, sequence points and type documents; the outline and the attribution of
// types to documents on written assemblies and PDBs.
#include "extract-dotnet/assembly/pdb.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/testing/temp_folder.h"
#include "extract-dotnet/assembly/attribution.h"
#include "extract-dotnet/assembly/outline.h"
#include "extract-dotnet/assembly/read.h"
#include "extract-dotnet/assembly/testing/image_writer.h"

namespace aw::dotnet {
namespace {

using testing::ByteVec;
using testing::MetadataBuilder;

// Writes a signed number as ECMA-335 compresses it: the sign moves to bit 0 and the value shifts
// up by one. -4 becomes 0x79 in one byte, 64 becomes 0x80 0x80 in two. There is no four-byte form
// here, so callers must stay within -8192 to 8191; the mask would drop the higher bits of anything
// larger.
void signed_compressed(ByteVec& out, std::int32_t v) {
  // Rotated sign bit, in the smallest form that holds the value.
  if (v >= -64 && v < 64) {
    std::uint32_t u = (static_cast<std::uint32_t>(v) << 1 | (v < 0)) & 0x7F;
    out.push_back(static_cast<std::uint8_t>(u));
  } else {
    // 14 payload bits remain after the 10 prefix that marks a two-byte form, so the high byte
    // carries six of them. -8192 gives 0x80 0x01.
    std::uint32_t u = (static_cast<std::uint32_t>(v) << 1 | (v < 0)) & 0x3FFF;
    out.push_back(static_cast<std::uint8_t>(0x80 | (u >> 8)));
    out.push_back(static_cast<std::uint8_t>(u));
  }
}

// One record of a sequence points blob, either a point or a switch of document. points_blob
// decides the encoding from the values, so a field can be written signed, unsigned or not at all.
struct Point {
  // Distance from the previous point, hidden ones included; for the first point it is the IL
  // offset itself.
  std::uint32_t il_delta;
  std::uint32_t lines;   // 0 with columns 0: hidden
  // End column minus start column. It may be negative only when `lines` is nonzero, because it is
  // written unsigned otherwise.
  std::int32_t columns;
  std::int32_t line;     // absolute for the first visible point, else a delta
  std::int32_t column;
  // When set, the other fields of the record are ignored.
  std::optional<std::uint32_t> document;  // a document record instead
};

// Encodes the blob of a MethodDebugInformation row. `initial_document` must be given when the
// row's Document column is 0 and left out when that column names a document, since a reader
// decides from the column whether to expect the number.
ByteVec points_blob(std::optional<std::uint32_t> initial_document, std::vector<Point> points) {
  ByteVec b{0};  // LocalSignature
  if (initial_document) {
    testing::put_compressed(b, *initial_document);
  }
  // The first visible point stores its line and column unsigned and absolute; later ones store
  // signed deltas from the last visible point. Hidden points and document records leave this flag
  // as it is.
  bool first_visible = true;
  for (const Point& p : points) {
    if (p.document) {
      // A zero IL delta after the first record announces a document switch. Points after the first
      // therefore need a nonzero il_delta, while the first may sit at offset 0.
      b.push_back(0);
      testing::put_compressed(b, *p.document);
      continue;
    }
    testing::put_compressed(b, p.il_delta);
    testing::put_compressed(b, p.lines);
    // On a single line the end column cannot precede the start, so the delta is unsigned. Across
    // lines it can, which needs the signed form.
    if (p.lines == 0) {
      testing::put_compressed(b, static_cast<std::uint32_t>(p.columns));
    } else {
      signed_compressed(b, p.columns);
    }
    // Both deltas zero mark a hidden point, which has no start line or column to write.
    if (p.lines == 0 && p.columns == 0) {
      continue;
    }
    if (first_visible) {
      testing::put_compressed(b, static_cast<std::uint32_t>(p.line));
      testing::put_compressed(b, static_cast<std::uint32_t>(p.column));
      first_visible = false;
    } else {
      signed_compressed(b, p.line);
      signed_compressed(b, p.column);
    }
  }
  return b;
}

// Builds a document name blob: the separator byte, then the blob heap index of each part. The
// parts are added to the heap of `md`, so it must be the builder that also receives the Document
// row. Index 0 stands for an empty part, and separator 0 for joining without one.
ByteVec name_blob(MetadataBuilder& md, std::uint8_t separator, std::vector<std::string> parts) {
  ByteVec b{separator};
  for (const std::string& p : parts) {
    testing::put_compressed(b, p.empty() ? 0 : md.blob(ByteVec(p.begin(), p.end())));
  }
  return b;
}

constexpr std::array<std::uint8_t, 16> kTypeDocs = {0xBC, 0x74, 0x2E, 0x93, 0xA9, 0xDB, 0x78, 0x44,
                                                   0x8D, 0x46, 0x0F, 0x32, 0xA7, 0xBA, 0xB3, 0xD3};

// Starts a PDB whose MethodDef and TypeDef tables live in the assembly. Their row counts have to
// be stated here, as index sizes in the PDB depend on them. Four types cover the highest TypeDef
// row used as a parent in these tests.
MetadataBuilder pdb_builder(std::uint32_t methods) {
  MetadataBuilder md;
  std::array<std::uint32_t, 64> counts{};
  counts[table::kMethodDef] = methods;
  counts[table::kTypeDef] = 4;
  md.pdb_row_counts = counts;
  return md;
}

// Uses EXPECT_TRUE because the ASSERT macros return void and cannot be used in a function with a
// result.
Metadata read_pdb(const ByteVec& bytes) {
  auto md = read_metadata(bytes, true);
  EXPECT_TRUE(md.has_value()) << md.error().text();
  return *md;
}

TEST(PortablePdb, DocumentNames) {
  MetadataBuilder md = pdb_builder(1);
  md.row(table::kDocument, {md.blob(name_blob(md, '\\', {"src", "App", "a.cs"})), 0, 0, 0});
  // A separator followed by one empty part, which reads as an empty name.
  md.row(table::kDocument, {md.blob({0x2F, 0x00}), 0, 0, 0});
  md.row(table::kDocument, {md.blob(name_blob(md, 0, {"ab", "cd"})), 0, 0, 0});
  // 65,535 characters, a separator and an empty last part make 65,536, the longest name accepted.
  // The next row is one character longer and fails.
  md.row(table::kDocument, {md.blob(name_blob(md, '/', {std::string(65535, 'x'), ""})), 0, 0, 0});
  md.row(table::kDocument, {md.blob(name_blob(md, '/', {std::string(65535, 'x'), "y"})), 0, 0, 0});
  // Three malformed names: no separator byte at all, a part index starting with 0xE0, which begins
  // no compressed number, and a part that is not UTF-8. The last error counts its offset within
  // the part, not within the name blob.
  md.row(table::kDocument, {md.blob({}), 0, 0, 0});
  md.row(table::kDocument, {md.blob({'/', 0xE0}), 0, 0, 0});
  md.row(table::kDocument, {md.blob(name_blob(md, '/', {"\xFF"})), 0, 0, 0});
  auto bytes = md.build();
  Metadata pdb = read_pdb(bytes);
  EXPECT_EQ(*read_document_name(pdb, 1), "src\\App\\a.cs");
  EXPECT_EQ(*read_document_name(pdb, 2), "");
  EXPECT_EQ(*read_document_name(pdb, 3), "abcd");
  EXPECT_EQ(read_document_name(pdb, 4)->size(), 65536u);
  EXPECT_EQ(read_document_name(pdb, 5).error().label, "document name (too long)");
  EXPECT_EQ(read_document_name(pdb, 6).error(), (MetadataError{"document name", 0}));
  EXPECT_EQ(read_document_name(pdb, 7).error(), (MetadataError{"document name", 1}));
  EXPECT_EQ(read_document_name(pdb, 8).error(), (MetadataError{"document name part", 0}));
  // Reading all names fails as a whole, with the error of row 5, the first bad row.
  EXPECT_EQ(read_document_names(pdb).error().label, "document name (too long)");
}

TEST(PortablePdb, SequencePointsAndTypeDocuments) {
  MetadataBuilder md = pdb_builder(5);
  md.row(table::kDocument, {md.blob(name_blob(md, '/', {"a.cs"})), 0, 0, 0});
  md.row(table::kDocument, {md.blob(name_blob(md, '/', {"b.cs"})), 0, 0, 0});
  // Method 1: document column 1; a hidden point between two visible ones, then a switch to
  // document 2.
  md.row(table::kMethodDebugInformation,
         {1, md.blob(points_blob(std::nullopt, {{0, 0, 5, 10, 9, {}},
                                                {2, 0, 0, 0, 0, {}},
                                                {3, 1, 4, 2, -4, {}},
                                                {0, 0, 0, 0, 0, 2u},
                                                {4, 0, 1, 1, 1, {}}}))});
  // Method 2: no blob. Method 3: initial document from the blob, only hidden points.
  md.row(table::kMethodDebugInformation, {0, 0});
  md.row(table::kMethodDebugInformation, {0, md.blob(points_blob(2u, {{1, 0, 0, 0, 0, {}}}))});
  // Unlike the 0 index of method 2, which means no points, an entry of length zero is an error:
  // even the LocalSignature is missing.
  md.row(table::kMethodDebugInformation, {1, md.blob({})});
  std::uint32_t docs = md.guid(kTypeDocs);
  std::uint32_t other = md.guid({1});
  // The parent is a row shifted by five bits over a tag, 3 for TypeDef and 0 for MethodDef. Type 2
  // has two records and the later one replaces the earlier, keeping its order 2, 1. The other two
  // rows are skipped, one for its kind and one for its method parent.
  md.row(table::kCustomDebugInformation, {2 << 5 | 3, docs, md.blob({1})});
  md.row(table::kCustomDebugInformation, {2 << 5 | 3, docs, md.blob({2, 1})});
  md.row(table::kCustomDebugInformation, {3 << 5 | 3, other, md.blob({1})});
  md.row(table::kCustomDebugInformation, {3 << 5 | 0, docs, md.blob({1})});
  auto bytes = md.build();
  Metadata pdb = read_pdb(bytes);
  auto points = read_sequence_points(pdb, 1);
  ASSERT_TRUE(points.has_value()) << points.error().text();
  // The hidden point is left out but its delta still counts: 0 + 2 + 3 = 5. Lines run 10, 10 + 2 =
  // 12, 12 + 1 = 13 and columns 9, 5, 6, so the switch to document 2 does not restart the deltas.
  EXPECT_EQ(*points, (std::vector<SequencePoint>{{0, 1, 10, 9}, {5, 1, 12, 5}, {9, 2, 13, 6}}));
  EXPECT_EQ(*read_first_sequence_point(pdb, 1), (SourcePosition{1, 10, 9}));
  EXPECT_TRUE(read_sequence_points(pdb, 2)->empty());
  EXPECT_FALSE(read_first_sequence_point(pdb, 3)->has_value());
  EXPECT_EQ(read_sequence_points(pdb, 4).error(), (MetadataError{"sequence points", 0}));
  EXPECT_TRUE(read_sequence_points(pdb, 5)->empty());  // beyond the table
  auto types = read_type_definition_documents(pdb);
  ASSERT_TRUE(types.has_value()) << types.error().text();
  EXPECT_EQ(*types, (TypeDocumentRows{{2, {2, 1}}}));
}

TEST(PortablePdb, RelativeDocumentPaths) {
  // The "/_/" root is dropped whatever the repository root is, as the owner defaults to
  // kRepository.
  EXPECT_EQ(relative_document_path("/_/src/a.cs", "/elsewhere"), "src/a.cs");
  EXPECT_EQ(relative_document_path("/repo/src/a.cs", "/repo/"), "src/a.cs");
  // The root must end at a separator; a mere string prefix does not put a path inside the
  // repository.
  EXPECT_EQ(relative_document_path("/repository/a.cs", "/repo"), "/repository/a.cs");
  EXPECT_EQ(relative_document_path("C:\\repo\\src\\a.cs", "C:\\repo"), "src/a.cs");
  EXPECT_EQ(relative_document_path("/repo//a.cs", "/repo"), "a.cs");
}

struct TempDir {
  base::testing::TempFolder folder{"aw-pdb"};
  // Initialized from `folder`, so it must stay declared after it.
  const std::filesystem::path path = folder.root();
  void write(const std::string& name, const ByteVec& bytes) const {
    std::filesystem::create_directories((path / name).parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test reads it.
    std::ofstream(path / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
};

// An assembly with Ns.Widget (a constructor in two documents), Ns.Widget+Part (no methods),
// Ns.Shape (an interface placed by TypeDefinitionDocuments), Ns.Foo`1 (no PDB record), and a
// compiler-generated <>c closure.
struct Fixture {
  ByteVec assembly;
  ByteVec pdb;
};

// Row numbers are written by hand, so the order of the rows matters. TypeDef row 1 is the module
// type, which puts Widget at 2, Part at 3, Shape at 4, Foo`1 at 5 and <>c at 6.
Fixture fixture() {
  MetadataBuilder md;
  testing::add_minimal_assembly(md, "App");
  md.row(table::kAssemblyRef, {4, 0, 0, 0, 0, 0, md.string("mscorlib"), 0, 0});
  std::uint32_t cg = md.row(table::kTypeRef, {1 << 2 | 2, md.string("CompilerGeneratedAttribute"),
                                             md.string("System.Runtime.CompilerServices")});
  md.row(table::kMemberRef, {cg << 3 | 1, md.string(".ctor"), md.blob({0x20, 0, 1})});
  ByteVec sig{0x20, 0, 1};
  // Widget's methods run from row 1 up to Part's start at 3, so it owns both. The later types
  // start at 3, past the last method, and own none.
  md.row(table::kTypeDef, {0, md.string("Widget"), md.string("Ns"), 0, 1, 1});
  md.row(table::kTypeDef, {0, md.string("Part"), 0, 0, 1, 3});
  md.row(table::kTypeDef, {0xA0, md.string("Shape"), md.string("Ns"), 0, 1, 3});
  md.row(table::kTypeDef, {0, md.string("Foo`1"), md.string("Ns"), 0, 1, 3});
  md.row(table::kTypeDef, {0, md.string("<>c"), md.string("Ns"), 0, 1, 3});
  md.row(table::kMethodDef, {0, 0, 0, md.string(".cctor"), md.blob(sig), 1});
  md.row(table::kMethodDef, {0, 0, 0, md.string(".ctor"), md.blob(sig), 1});
  md.row(table::kNestedClass, {3, 2});
  // Attaches the attribute to TypeDef row 6, <>c, through MemberRef row 1, the attribute's
  // constructor.
  md.row(table::kCustomAttribute, {6 << 5 | 3, 1 << 3 | 3, md.blob({1, 0})});
  testing::ImageBuilder img;
  Fixture f;
  f.assembly = img.build(md.build());

  MetadataBuilder p = pdb_builder(2);
  p.row(table::kDocument, {p.blob(name_blob(p, '/', {"", "repo", "src", "Widget.cs"})), 0, 0, 0});
  p.row(table::kDocument, {p.blob(name_blob(p, '/', {"", "repo", "src", "Widget.Fields.cs"})), 0, 0, 0});
  p.row(table::kDocument, {p.blob(name_blob(p, '/', {"", "repo", "obj", "Shape.g.cs"})), 0, 0, 0});
  p.row(table::kDocument, {p.blob(name_blob(p, '/', {"", "repo", "src", "Shape.cs"})), 0, 0, 0});
  p.row(table::kMethodDebugInformation, {0, 0});
  // The constructor starts in Widget.Fields.cs (line 3), moves to Widget.cs (line 7), comes
  // back to Widget.Fields.cs (line 9) and ends in Widget.cs (line 20).
  p.row(table::kMethodDebugInformation,
        {0, p.blob(points_blob(2u, {{0, 0, 1, 3, 5, {}}, {0, 0, 0, 0, 0, 1u}, {2, 0, 1, 4, 0, {}},
                                    {0, 0, 0, 0, 0, 2u}, {2, 0, 1, 2, 0, {}},
                                    {0, 0, 0, 0, 0, 1u}, {2, 0, 1, 11, 0, {}}}))});
  std::uint32_t kind = p.guid(kTypeDocs);
  // Shape lists the generated file under obj first and its real source second, so taking the first
  // document would place it wrongly.
  p.row(table::kCustomDebugInformation, {4 << 5 | 3, kind, p.blob({3, 4})});
  f.pdb = p.build();
  return f;
}

TEST(Attribution, PlacesTypesFromThePdbEnclosingTypesAndFiles) {
  TempDir dir;
  Fixture f = fixture();
  dir.write("bin/App.dll", f.assembly);
  dir.write("bin/App.pdb", f.pdb);
  dir.write("src/Things/Foo.cs", {});
  dir.write("src/Ns/Foo.cs", {});
  dir.write("bin/Foo.cs", {});  // under bin: never walked
  // "/repo" is the root used in the PDB's names, while the source files searched for lie in the
  // temporary folder.
  auto result = attribute_types_to_documents(dir.path / "bin/App.dll", dir.path, "/repo");
  ASSERT_TRUE(std::holds_alternative<AssemblyDocuments>(result))
      << std::get<AttributionError>(result).text();
  const auto& docs = std::get<AssemblyDocuments>(result);
  EXPECT_EQ(docs.assembly_name, "App");
  EXPECT_EQ(docs.pdb_origin, PdbOrigin::kBeside);
  ASSERT_EQ(docs.types.size(), 6u);
  EXPECT_TRUE(docs.types[0].hidden);
  EXPECT_EQ(docs.types[1].full_name, "Ns.Widget");
  EXPECT_EQ(docs.types[1].document, "src/Widget.cs");
  EXPECT_EQ(docs.types[1].line, 7u);
  EXPECT_EQ(docs.types[2].full_name, "Ns.Widget+Part");
  // Part has no methods and no record, so it takes the document of its enclosing type and counts
  // as inferred.
  EXPECT_EQ(docs.types[2].document, "src/Widget.cs");
  EXPECT_EQ(docs.types[2].attribution, TypeAttribution::kInferred);
  EXPECT_EQ(docs.types[3].document, "src/Shape.cs");
  EXPECT_EQ(docs.types[3].attribution, TypeAttribution::kPdb);
  EXPECT_EQ(docs.types[4].attribution, TypeAttribution::kInferred);
  // Of the two Foo.cs files, the one in the folder named like the namespace wins, and the arity
  // suffix of Foo`1 plays no part. The path stays absolute because the temporary folder is outside
  // "/repo".
  EXPECT_EQ(docs.types[4].document, (dir.path / "src/Ns/Foo.cs").string());
  EXPECT_TRUE(docs.types[5].hidden);
  EXPECT_FALSE(docs.types[5].attribution.has_value());
  EXPECT_EQ(docs.type_count, 6u);
  EXPECT_EQ(docs.hidden_count, 2u);
  EXPECT_EQ(docs.pdb_count, 2u);
  EXPECT_EQ(docs.inferred_count, 2u);
  EXPECT_EQ(docs.none_count, 0u);

  // Reading the assembly: its documents and sequence points, with the prefix removed.
  DotnetProject project;
  project.path = dir.path / "App.csproj";
  auto loaded = read_assembly(project, dir.path / "bin/App.dll", "/repo", "src/");
  ASSERT_TRUE(std::holds_alternative<LoadedAssembly>(loaded))
      << model::extract_error_text(std::get<model::ExtractError>(loaded));
  const auto& a = std::get<LoadedAssembly>(loaded);
  EXPECT_EQ(a.documents,
            (std::vector<std::string>{"Widget.cs", "Widget.Fields.cs", "obj/Shape.g.cs", "Shape.cs"}));
  EXPECT_EQ(a.type_documents.types[1].document, "Widget.cs");
  // Keyed by MethodDef row: the .cctor in row 1 has no points and gets no entry. The constructor's
  // three document switches are not counted among its four points.
  ASSERT_EQ(a.sequence_points.size(), 1u);
  EXPECT_EQ(a.sequence_points.at(2).size(), 4u);
}

TEST(Attribution, WithoutPdbAndWithWindowsPdb) {
  TempDir dir;
  Fixture f = fixture();
  dir.write("App.dll", f.assembly);
  dir.write("Foo.cs", {});
  DotnetProject project;
  project.path = dir.path / "App.csproj";
  auto none = read_assembly(project, dir.path / "App.dll", dir.path, "");
  ASSERT_TRUE(std::holds_alternative<LoadedAssembly>(none));
  const auto& a = std::get<LoadedAssembly>(none);
  EXPECT_EQ(a.type_documents.pdb_origin, PdbOrigin::kAbsent);
  EXPECT_TRUE(a.documents.empty());
  // Relative this time, since the temporary folder is itself the repository root.
  EXPECT_EQ(a.type_documents.types[4].document, "Foo.cs");
  EXPECT_EQ(a.type_documents.types[1].attribution, TypeAttribution::kNone);

  // Any content without the metadata signature will do here; such a file beside the assembly is an
  // error, not treated like an absent PDB.
  dir.write("App.pdb", {'M', 'i', 'c', 'r', 'o', 's', 'o', 'f', 't'});
  auto windows = read_assembly(project, dir.path / "App.dll", dir.path, "");
  ASSERT_TRUE(std::holds_alternative<model::ExtractError>(windows));
  EXPECT_EQ(model::extract_error_text(std::get<model::ExtractError>(windows)),
            (dir.path / "App.dll").string() + " has a Windows PDB; build with -p:DebugType=portable");

  auto missing = read_assembly(project, dir.path / "Nope.dll", dir.path, "");
  ASSERT_TRUE(std::holds_alternative<model::ExtractError>(missing));
  EXPECT_EQ(model::extract_error_text(std::get<model::ExtractError>(missing)),
            "No such file or directory");

  // The file ends before 0x3c, where the DOS header keeps the offset of the PE header.
  dir.write("Bad.dll", {'M', 'Z'});
  auto bad = read_assembly(project, dir.path / "Bad.dll", dir.path, "");
  EXPECT_EQ(model::extract_error_text(std::get<model::ExtractError>(bad)),
            (dir.path / "Bad.dll").string() + ": malformed DOS header at offset 0x3c");
}

TEST(AssemblyOutline, ConstructorsRangesAndFramework) {
  Fixture f = fixture();
  auto outline = read_assembly_outline(f.assembly);
  ASSERT_TRUE(outline.has_value()) << outline.error().text();
  EXPECT_EQ(outline->name, "App");
  ASSERT_EQ(outline->types.size(), 6u);
  EXPECT_EQ(outline->types[1].first_constructor, 2u);  // .cctor does not count
  EXPECT_EQ(outline->types[1].method_start, 1u);
  // The end is exclusive: rows 1 and 2 belong to Widget.
  EXPECT_EQ(outline->types[1].method_end, 3u);
  EXPECT_FALSE(outline->types[2].first_constructor.has_value());
  EXPECT_EQ(outline->types[2].full_name, "Ns.Widget+Part");
  // Part's own namespace column is empty; the value comes from the enclosing type.
  EXPECT_EQ(outline->types[2].namespace_, "Ns");
  EXPECT_TRUE(outline->types[5].compiler_generated);
  EXPECT_TRUE(outline->types[0].is_module_type);
}

TEST(AssemblyOutline, CraftedMethodListsCostNoRescans) {
  // 20,000 types whose MethodList values alternate between row 1 and the end of a 20,000-method
  // table: every other range covers the whole table. Scanning each would read 2e8 names.
  const std::uint32_t n = 20000;
  auto build = [&](bool with_ctor, bool runaway) {
    MetadataBuilder md;
    testing::add_minimal_assembly(md, "Big");
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint32_t high = runaway ? 0xFFFFFF : n + 1;
      md.row(table::kTypeDef, {0, md.string("m"), 0, 0, 1, i % 2 == 0 ? 1 : high});
      // The only constructor sits in the last row, so a search from row 1 has to pass every other
      // method first.
      md.row(table::kMethodDef, {0, 0, 0, md.string(with_ctor && i + 1 == n ? ".ctor" : "m"),
                                 md.blob({0x20, 0, 1}), 1});
    }
    return testing::ImageBuilder{}.build(md.build());
  };
  auto good = read_assembly_outline(build(true, false));
  ASSERT_TRUE(good.has_value()) << good.error().text();
  EXPECT_EQ(good->types[1].first_constructor, n);
  // This range starts at n + 1 and the next type starts at row 1, so it is empty.
  EXPECT_FALSE(good->types[2].first_constructor.has_value());
  EXPECT_EQ(good->types[n - 1].first_constructor, n);
  // Without a constructor, the ranges that run to 0xFFFFFF read past the table, as a scan would.
  auto bad = read_assembly_outline(build(false, true));
  // The search from row 1 finds no constructor in 20,000 rows and goes on to row 20,001, which
  // does not exist.
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().label, "table row");
}

}  // namespace
}  // namespace aw::dotnet
