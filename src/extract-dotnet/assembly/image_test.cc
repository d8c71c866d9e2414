// PE container faults, one row per label and offset, on images from the test-side writer.
#include "extract-dotnet/assembly/image.h"

#include <gtest/gtest.h>

#include <functional>

#include "extract-dotnet/assembly/testing/image_writer.h"

namespace aw::dotnet {
namespace {

using testing::ByteVec;
using testing::DebugRecord;
using testing::ImageBuilder;
using testing::MetadataBuilder;
using testing::patch_u32;

ByteVec metadata() {
  MetadataBuilder md;
  testing::add_minimal_assembly(md, "Tiny");
  return md.build();
}

ByteVec image(std::vector<DebugRecord> debug = {}, bool plus = false) {
  ImageBuilder b;
  b.debug = std::move(debug);
  b.pe32_plus = plus;
  return b.build(metadata());
}

constexpr std::size_t kOpt = ImageBuilder::kOptional;
constexpr std::size_t kDirs = kOpt + 96;
constexpr std::size_t kSections = kDirs + 128;

// Stands for the file offset of the first debug entry's data.
constexpr std::uint64_t kEntryData = ~std::uint64_t{0};

std::uint64_t entry_data(const ByteVec& f, int entry) {
  std::uint32_t rva = load_u32(f.data() + kDirs + 8 * 6);
  std::size_t at = rva - ImageBuilder::kSectionRva + ImageBuilder::kSectionFile + 28 * entry + 24;
  return load_u32(f.data() + at);
}

ByteVec bytes_of(std::string_view s) { return ByteVec(s.begin(), s.end()); }

ByteVec rsds(std::string_view path, bool terminate = true) {
  ByteVec d = bytes_of("RSDS");
  d.resize(24, 0);
  d.insert(d.end(), path.begin(), path.end());
  if (terminate) {
    d.push_back(0);
  }
  return d;
}

ByteVec embedded(const ByteVec& pdb, std::uint32_t declared) {
  ByteVec d = bytes_of("MPDB");
  testing::put_u32(d, declared);
  ByteVec z = testing::deflate_raw(pdb);
  d.insert(d.end(), z.begin(), z.end());
  return d;
}

TEST(AssemblyImage, FaultTable) {
  struct Case {
    const char* name;
    std::function<ByteVec()> file;
    std::string_view label;
    std::uint64_t offset;
  };
  const std::uint64_t lfanew = ImageBuilder::kLfanew;
  const Case cases[] = {
      {"one byte", [] { return ByteVec{'M'}; }, "DOS header", 0},
      {"not MZ", [] { auto f = image(); f[0] = 'X'; return f; }, "DOS header", 0},
      {"40 bytes", [] { auto f = image(); f.resize(40); return f; }, "DOS header", 0x3c},
      {"lfanew past the end",
       [] { auto f = image(); patch_u32(f, 0x3C, 0xFFFFFFF0); return f; }, "PE header",
       0xFFFFFFF0},
      {"bad signature", [] { auto f = image(); f[lfanew] = 'Q'; return f; }, "PE header", lfanew},
      {"machine cut", [=] { auto f = image(); f.resize(lfanew + 5); return f; }, "PE header",
       lfanew + 4},
      {"symbols cut", [=] { auto f = image(); f.resize(lfanew + 12); return f; }, "PE header",
       lfanew + 8},
      {"magic cut", [] { auto f = image(); f.resize(kOpt + 1); return f; }, "optional header",
       kOpt},
      {"bad magic", [] { auto f = image(); f[kOpt] = 0x07; return f; }, "optional header", kOpt},
      {"directories cut", [] { auto f = image(); f.resize(kOpt + 50); return f; },
       "optional header", kOpt + 92},
      {"section field cut", [] { auto f = image(); f.resize(kSections + 10); return f; },
       "section table", kSections + 8},
      {"section tail cut", [] { auto f = image(); f.resize(kSections + 30); return f; },
       "section table", kSections + 24},
      {"fourteen directories",
       [] { auto f = image(); patch_u32(f, kDirs - 4, 14); return f; },
       "CLI header (not a .NET assembly)", kOpt},
      {"CLI header too small",
       [] { auto f = image(); patch_u32(f, kDirs + 8 * 14 + 4, 71); return f; },
       "CLI header (not a .NET assembly)", kOpt},
      {"CLI header in no section",
       [] { auto f = image(); patch_u32(f, kDirs + 8 * 14, 0x9000); return f; }, "CLI header",
       0x9000},
      {"metadata in no section",
       [] {
         auto f = image();
         patch_u32(f, ImageBuilder::kSectionFile + 8, 0x1000);
         return f;
       },
       "metadata root", 0x1000},
      {"metadata leaves the file",
       [] {
         auto f = image();
         patch_u32(f, ImageBuilder::kSectionFile + 12, 0x7FFFFFFF);
         return f;
       },
       "metadata root", 0},  // offset filled below
      {"data directory cut",
       [] {
         auto f = image();
         f[ImageBuilder::kLfanew + 20] = 2;  // SizeOfOptionalHeader 2: sections at kOpt + 2
         f[ImageBuilder::kLfanew + 21] = 0;
         ByteVec sec(f.begin() + kSections, f.begin() + kSections + 40);
         std::copy(sec.begin(), sec.end(), f.begin() + kOpt + 2);
         f.resize(kDirs + 8 * 14 + 2);
         return f;
       },
       "data directory", kDirs + 8 * 14},
      {"debug directory in no section",
       [] {
         auto f = image({DebugRecord{2, 0, rsds("a.pdb")}});
         patch_u32(f, kDirs + 8 * 6, 0x100);
         return f;
       },
       "debug directory", 0x100},
      {"CodeView under 4 bytes", [] { return image({DebugRecord{2, 0, bytes_of("RS")}}); },
       "CodeView entry", 0},
      {"RSDS of 20 bytes",
       [] { auto d = rsds(""); d.resize(20); return image({DebugRecord{2, 0, d}}); },
       "CodeView entry", 4},
      {"RSDS of 24 bytes",
       [] { auto d = rsds(""); d.resize(24); return image({DebugRecord{2, 0, d}}); },
       "CodeView entry", 24},
      {"RSDS without zero", [] { return image({DebugRecord{2, 0, rsds("a.pdb", false)}}); },
       "CodeView entry", 24},
      {"RSDS not UTF-8", [] { return image({DebugRecord{2, 0, rsds("\xC3(")}}); },
       "CodeView entry", 24},
      {"embedded under 4 bytes", [] { return image({DebugRecord{17, 0, bytes_of("MP")}}); },
       "embedded PDB", 0},
      {"embedded bad magic",
       [] { return image({DebugRecord{17, 0, bytes_of("XPDB1234")}}); }, "embedded PDB",
       kEntryData},
      {"embedded under 8 bytes",
       [] { return image({DebugRecord{17, 0, bytes_of("MPDB12")}}); }, "embedded PDB", 4},
      {"embedded too large",
       [] { return image({DebugRecord{17, 0, embedded({1, 2}, 0x10000001)}}); },
       "embedded PDB (declared size too large)", kEntryData},
      {"embedded corrupt",
       [] {
         auto d = bytes_of("MPDB");
         testing::put_u32(d, 100);
         d.push_back(0xFF);
         d.push_back(0xFF);
         return image({DebugRecord{17, 0, d}});
       },
       "embedded PDB (deflate)", kEntryData},
      {"embedded past its declared size",
       [] { return image({DebugRecord{17, 0, embedded(ByteVec(100, 7), 99)}}); },
       "embedded PDB (deflate)", kEntryData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteVec f = c.file();
    std::uint64_t want = c.offset == kEntryData ? entry_data(f, 0) : c.offset;
    if (std::string_view(c.name) == "metadata leaves the file") {
      std::size_t md_at = 0;
      ImageBuilder{}.build(metadata(), &md_at);
      want = md_at;
    }
    auto r = open_assembly_image(f);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().label, c.label);
    EXPECT_EQ(r.error().offset, want);
  }
}

TEST(AssemblyImage, OpensAndKeepsDebugEntries) {
  ByteVec pdb(5000, 0x42);
  auto f = image({DebugRecord{2, 0x504D, rsds("C:\\src\\a.pdb")}, DebugRecord{2, 0, bytes_of("NB10xxxx")},
                  DebugRecord{17, 0, embedded(pdb, 5000)}, DebugRecord{17, 0, embedded(pdb, 6000)},
                  DebugRecord{2, 0, rsds("b.pdb"), 0x7FFFFFF0}});
  auto r = open_assembly_image(f);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  ASSERT_EQ(r->debug_entries.size(), 3u);  // NB10 and the entry past the file are skipped
  const auto& cv = std::get<CodeViewEntry>(r->debug_entries[0]);
  EXPECT_EQ(cv.pdb_path, "C:\\src\\a.pdb");
  EXPECT_TRUE(cv.portable);
  EXPECT_EQ(std::get<EmbeddedPdbEntry>(r->debug_entries[1]).bytes, pdb);
  // A later embedded PDB is checked but, never being read, keeps no bytes.
  EXPECT_TRUE(std::get<EmbeddedPdbEntry>(r->debug_entries[2]).bytes.empty());
  EXPECT_EQ(r->sections.size(), 1u);
  EXPECT_EQ(r->metadata.size(), metadata().size());
}

TEST(AssemblyImage, LaterEmbeddedPdbStillFaults) {
  auto f = image({DebugRecord{17, 0, embedded({1, 2, 3}, 3)},
                  DebugRecord{17, 0, embedded(ByteVec(10, 1), 9)}});
  auto r = open_assembly_image(f);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), (MetadataError{"embedded PDB (deflate)", entry_data(f, 1)}));
}

TEST(AssemblyImage, Pe32PlusAndRvaRules) {
  auto f = image({}, true);
  auto r = open_assembly_image(f);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  // Raw data only: an RVA past the raw size is in no section, even inside the virtual size.
  AssemblyImage img = *r;
  img.sections[0].raw_data_size = 0x60;
  auto in = resolve_rva(img, ImageBuilder::kSectionRva + 0x5F, 1, "x");
  EXPECT_TRUE(in.has_value());
  auto out = resolve_rva(img, ImageBuilder::kSectionRva + 0x60, 1, "x");
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().offset, ImageBuilder::kSectionRva + 0x60u);
}

TEST(AssemblyImage, ErrorText) {
  EXPECT_EQ((MetadataError{"DOS header", 60}).text(), "malformed DOS header at offset 0x3c");
  EXPECT_EQ((MetadataError{"DOS header", 0}).text(), "malformed DOS header at offset 0x0");
}

}  // namespace
}  // namespace aw::dotnet
