// Metadata root, heaps, compressed integers and the table stream.
#include "extract-dotnet/assembly/metadata.h"

#include <gtest/gtest.h>

#include <functional>

#include "extract-dotnet/assembly/testing/image_writer.h"

namespace aw::dotnet {
namespace {

using testing::ByteVec;
using testing::MetadataBuilder;

// Builds metadata roots and single streams in memory, feeds them to the readers, and checks either
// the decoded values or the exact label and offset of the MetadataError. Well-formed input comes
// from MetadataBuilder; the fault cases cut it short or patch a few bytes of it, so that the
// reader gets as far as the damaged field and stops there. Metadata holds views of the bytes it
// was read from, so a test that goes on using a result keeps the built vector in a local that
// outlives it.
ByteVec root() {
  MetadataBuilder md;
  testing::add_minimal_assembly(md, "Tiny");
  return md.build();
}

// Offset of the first stream header (the version text is 12 bytes long in the writer's roots).
constexpr std::size_t kFirstHeader = 16 + 12 + 4;

// The rows follow the order of the root's layout, and a cut field is reported at its own start
// rather than at the end of the bytes. With a 12-byte version text the flags stand at 28, the
// stream count at 30 and the first stream header at 32, so a root of 31 bytes faults at 30.
TEST(MetadataRoot, FaultTable) {
  struct Case {
    const char* name;
    // A function rather than stored bytes: each case patches a fresh root, so damage from one row
    // can't reach another.
    std::function<ByteVec()> bytes;
    std::string_view label;
    std::uint64_t offset;
  };
  const Case cases[] = {
      {"3 bytes", [] { return ByteVec{'B', 'S', 'J'}; }, "metadata root", 0},
      {"bad signature", [] { auto r = root(); r[0] = 'X'; return r; }, "metadata root signature", 0},
      {"versions cut", [] { auto r = root(); r.resize(8); return r; }, "metadata root", 4},
      {"length cut", [] { auto r = root(); r.resize(14); return r; }, "metadata root", 12},
      {"version past the end",
       [] { auto r = root(); testing::patch_u32(r, 12, 0x7FFFFFFF); return r; }, "metadata root",
       16},
      {"version not UTF-8", [] { auto r = root(); r[16] = 0xFF; return r; },
       "metadata version string", 16},
      {"flags cut", [] { auto r = root(); r.resize(16 + 12 + 1); return r; }, "metadata root",
       28},
      {"count cut", [] { auto r = root(); r.resize(16 + 12 + 3); return r; }, "metadata root",
       30},
      {"stream offset cut", [] { auto r = root(); r.resize(kFirstHeader + 2); return r; },
       "metadata root", kFirstHeader},
      {"stream size cut", [] { auto r = root(); r.resize(kFirstHeader + 6); return r; },
       "metadata root", kFirstHeader + 4},
      {"stream name unterminated", [] { auto r = root(); r.resize(kFirstHeader + 9); return r; },
       "metadata root", kFirstHeader + 8},
      {"stream extent",
       [] { auto r = root(); testing::patch_u32(r, kFirstHeader + 4, 0x10000); return r; },
       "stream extent", kFirstHeader + 8},
      {"no table stream", [] { auto r = root(); r[kFirstHeader + 9] = 'x'; return r; },
       "metadata (no table stream)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The vector from c.bytes() dies at the end of this statement. That is harmless for a fault,
    // which holds a static label and a number, but a successful result would be left with dangling
    // views.
    auto r = read_metadata(c.bytes(), false);
    // This has to stop the test, because error() on a result that holds a value throws from
    // std::get.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().label, c.label);
    EXPECT_EQ(r.error().offset, c.offset);
  }
}

TEST(MetadataRoot, StreamsByExactName) {
  MetadataBuilder md;
  testing::add_minimal_assembly(md, "Tiny");
  // The table stream is accepted under this name as well as under the builder's default one.
  md.table_stream_name = "#-";
  const auto r_bytes = md.build();  // the metadata views these bytes
  auto r = read_metadata(r_bytes, false);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->version, "v4.0.30319");  // the padding zeros are removed
  EXPECT_EQ(r->tables.rows(0x02), 1u);
  auto name = string_at(*r, 1);
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, "Tiny.dll");

  // A second "#Strings" is ignored and "#strings" is not the heap.
  MetadataBuilder other;
  testing::add_minimal_assembly(other, "Tiny");
  // Index 1 tells the two heaps apart: it would read "z" if the later stream replaced the first.
  other.extra_streams.emplace_back("#Strings", ByteVec{0, 'z', 0, 0});
  const auto second_bytes = other.build();
  auto second = read_metadata(second_bytes, false);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*string_at(*second, 1), "Tiny.dll");
}

// The unsigned rows sit on the edges of the three encoded lengths: 0x7F is the last value in one
// byte, 0x80 to 0x3FFF take two, and 0x4000 to 0x1FFFFFFF take four. In signed values the lowest
// bit is the sign: 0x06 gives 3, while 0x01 has zero value bits and the sign set, which gives -64,
// the one-byte minimum.
TEST(ByteCursor, CompressedIntegers) {
  struct Case {
    ByteVec bytes;
    bool is_signed;
    std::int64_t value;  // or the fault offset when `fails`
    bool fails;
  };
  const Case cases[] = {
      {{0x03}, false, 3, false},
      {{0x7F}, false, 0x7F, false},
      {{0x80, 0x80}, false, 0x80, false},
      {{0xBF, 0xFF}, false, 0x3FFF, false},
      {{0xC0, 0x00, 0x40, 0x00}, false, 0x4000, false},
      {{0xDF, 0xFF, 0xFF, 0xFF}, false, 0x1FFFFFFF, false},
      {{0xE0}, false, 0, true},
      {{0x80}, false, 1, true},
      {{0xC0, 0x00, 0x01}, false, 1, true},
      {{}, false, 0, true},
      {{0x06}, true, 3, false},
      {{0x7F}, true, -1, false},
      {{0x01}, true, -64, false},
      {{0x80, 0x01}, true, -8192, false},
      {{0xC0, 0x00, 0x00, 0x01}, true, -268435456, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::ByteVec(c.bytes).size());
    ByteCursor cur{c.bytes, "blob", 0};
    if (c.is_signed) {
      auto v = read_compressed_signed(cur);
      ASSERT_TRUE(v.has_value());
      EXPECT_EQ(*v, c.value);
    } else {
      auto v = read_compressed_unsigned(cur);
      if (c.fails) {
        ASSERT_FALSE(v.has_value());
        // An empty input or an invalid lead byte such as 0xE0 faults at the lead, offset 0. A
        // valid lead whose remaining bytes are cut off faults at the byte after it, offset 1.
        EXPECT_EQ(v.error(), (MetadataError{"blob", static_cast<std::uint64_t>(c.value)}));
      } else {
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, c.value);
        // The cursor must stop right behind the integer, since the next read of a blob starts from
        // this position.
        EXPECT_EQ(cur.position, c.bytes.size());
      }
    }
  }
}

TEST(Heaps, LookupsAndFaults) {
  MetadataBuilder b;
  testing::add_minimal_assembly(b, "Tiny");
  // Strings and blobs are added before build(), and the returned indexes are used on the finished
  // heaps. The escape puts in a high surrogate with no low one after it.
  std::uint32_t hi = b.user_string(u"H\u00e9\xD800!");
  std::uint32_t blob = b.blob({1, 2, 3});
  const auto md_bytes = b.build();
  auto md = read_metadata(md_bytes, false);
  ASSERT_TRUE(md.has_value());
  EXPECT_EQ(*user_string_at(*md, hi), "H\xC3\xA9\xEF\xBF\xBD!");  // the lone surrogate is U+FFFD
  EXPECT_EQ(blob_at(*md, blob)->size(), 3u);
  EXPECT_EQ(*string_at(*md, 0), "");
  auto past = string_at(*md, 100000);
  EXPECT_EQ(past.error(), (MetadataError{"#Strings heap", 100000}));
  EXPECT_EQ(blob_at(*md, 100000).error(), (MetadataError{"#Blob heap", 100000}));

  // Heaps written by hand for the framing faults.
  Metadata h;
  // One byte sequence serves as three heaps, because the index chosen decides what is read. Index
  // 1 has length 6 with five bytes left, index 3 has an invalid length byte, index 4 has length 1,
  // and index 5 starts the text "x" that ends at the final zero.
  ByteVec heap{0x00, 0x06, 'a', 0xE0, 0x01, 'x', 0x00};
  h.blobs = heap;
  h.user_strings = heap;
  h.strings = heap;
  EXPECT_EQ(blob_at(h, 1).error(), (MetadataError{"#Blob heap", 2}));  // 6 bytes do not fit
  EXPECT_EQ(blob_at(h, 3).error(), (MetadataError{"#Blob heap", 3}));
  EXPECT_EQ(*user_string_at(h, 4), "");  // one marker byte only
  EXPECT_EQ(*string_at(h, 5), "x");
}

TEST(PdbStream, FixedPartAndCounts) {
  // The fixed part takes 32 bytes: 20 for the id, 4 at 0x14 and the 8-byte table mask at 0x18. 31
  // bytes therefore cut the mask, 22 cut the field before it and 19 cut the id.
  ByteVec s(31, 0);
  EXPECT_EQ(parse_pdb_stream(ByteVec(19, 0)).error(), (MetadataError{"#Pdb stream", 0}));
  EXPECT_EQ(parse_pdb_stream(ByteVec(22, 0)).error(), (MetadataError{"#Pdb stream", 0x14}));
  EXPECT_EQ(parse_pdb_stream(s).error(), (MetadataError{"#Pdb stream", 0x18}));
  ByteVec ok(32, 0);
  // The mask is little-endian, so its first byte covers tables 0 to 7, and 0x04 is bit 2. One row
  // count follows for each set bit, the first of them at offset 32.
  ok[24] = 0x04;  // TypeDef only
  testing::put_u32(ok, 7);
  auto h = parse_pdb_stream(ok);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->type_system_row_counts[2], 7u);
  EXPECT_EQ(h->type_system_row_counts[6], 0u);
  // Bit 6 now asks for a second count at 32 + 4 = 36, which is exactly where the bytes end.
  ok[24] = 0x44;  // and MethodDef, whose count is missing
  EXPECT_EQ(parse_pdb_stream(ok).error(), (MetadataError{"#Pdb stream", 36}));
}

// Makes the 24-byte fixed part of a table stream: the heap size flags at offset 6, the mask of
// present tables at 8 and a zero sorted mask at 16. Callers append the row counts, so the first
// one stands at 24.
ByteVec stream_header(std::uint8_t heap_sizes, std::uint64_t valid) {
  ByteVec s{0, 0, 0, 0, 2, 0, heap_sizes, 1};
  testing::put_u64(s, valid);
  testing::put_u64(s, 0);
  return s;
}

// The first half checks the header faults through read_table_stream; the second sets counts on a
// bare TableStream by hand and checks where column_width switches from 2 to 4 bytes.
TEST(TableStream, HeaderFaultsAndWidths) {
  struct Case {
    const char* name;
    ByteVec bytes;
    std::string_view label;  // empty: reads
    std::uint64_t offset;
  };
  // Mask 0x6 announces two tables but a single count follows, so the second one is missing at 24 +
  // 4 = 28.
  ByteVec counts_cut = stream_header(0, 0x6);
  testing::put_u32(counts_cut, 1);
  // Flag 0x40 announces extra bytes after the row counts. With no tables they would start at 24,
  // where the stream already ends.
  ByteVec extra_missing = stream_header(0x40, 0);
  // Rows of a table without a known layout have no known size, so nothing behind them could be
  // located. With a count of zero there is nothing to step over, and the same bit is accepted.
  ByteVec unknown = stream_header(0, 1ull << 0x2D);
  testing::put_u32(unknown, 1);
  ByteVec unknown_empty = stream_header(0, 1ull << 0x2D);
  testing::put_u32(unknown_empty, 0);
  // Three rows of 2 bytes need 6 bytes, but 4 follow. The fault is placed at the start of the row
  // data, 28.
  ByteVec exceed = stream_header(0, 1ull << 0x1A);  // ModuleRef: one 2-byte string column
  testing::put_u32(exceed, 3);
  exceed.insert(exceed.end(), {1, 0, 2, 0});
  const Case cases[] = {
      {"reserved cut", {0, 0, 0}, "table stream header", 0},
      {"heap sizes cut", {0, 0, 0, 0, 2, 0}, "table stream header", 6},
      {"valid cut", {0, 0, 0, 0, 2, 0, 0, 1, 0}, "table stream header", 8},
      {"sorted cut", ByteVec(20, 0), "table stream header", 16},
      {"empty", stream_header(0, 0), "", 0},
      {"count cut", counts_cut, "table stream header", 28},
      {"extra bytes missing", extra_missing, "table stream header", 24},
      {"unknown table", unknown, "table stream (unknown table)", 28},
      {"unknown table without rows", unknown_empty, "", 0},
      {"tables exceed", exceed, "table stream (tables exceed the stream)", 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_table_stream(c.bytes, nullptr);
    if (c.label.empty()) {
      EXPECT_TRUE(r.has_value()) << r.error().text();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().label, c.label);
      EXPECT_EQ(r.error().offset, c.offset);
    }
  }

  TableStream ts;
  auto idx = [](TableId t) { return ColumnKind{ColumnType::kTableIndex, t}; };
  auto coded = [](CodedIndexKind k) {
    return ColumnKind{ColumnType::kCodedIndex, static_cast<std::uint8_t>(k)};
  };
  // A plain index has all 16 bits for the row, so 65535 rows still fit in 2 bytes. One row more
  // needs 4.
  ts.row_counts[0x02] = 65535;
  EXPECT_EQ(column_width(ts, idx(0x02)), 2u);
  ts.row_counts[0x02] = 65536;
  EXPECT_EQ(column_width(ts, idx(0x02)), 4u);
  // This coded index spends 2 bits on the table tag and leaves 14 for the row, so 16383 is the
  // last count that fits.
  ts.row_counts[0x02] = 16383;
  EXPECT_EQ(column_width(ts, coded(CodedIndexKind::kTypeDefOrRef)), 2u);
  // The largest of the candidate tables decides: TypeDef still has 16383 rows, and this one table
  // widens the column.
  ts.row_counts[0x1B] = 16384;
  EXPECT_EQ(column_width(ts, coded(CodedIndexKind::kTypeDefOrRef)), 4u);
  // The earlier counts are cleared first, because they would already widen this index. It has a
  // 5-bit tag, which leaves 11 bits and a limit of 2047 rows.
  ts.row_counts = {};
  ts.row_counts[0x2B] = 2047;
  EXPECT_EQ(column_width(ts, coded(CodedIndexKind::kHasCustomAttribute)), 2u);
  ts.row_counts[0x2B] = 2048;
  EXPECT_EQ(column_width(ts, coded(CodedIndexKind::kHasCustomAttribute)), 4u);
  // External counts widen too (a PDB's MethodDef rows live in the assembly).
  ts.external_row_counts[0x06] = 65536;
  EXPECT_EQ(column_width(ts, idx(0x06)), 4u);
  // Bits 0 and 2 are set, for the string and blob heaps. Bit 1 is clear, so GUID indexes stay
  // narrow.
  ts.heap_sizes = 0x05;
  EXPECT_EQ(column_width(ts, {ColumnType::kStringIndex}), 4u);
  EXPECT_EQ(column_width(ts, {ColumnType::kGuidIndex}), 2u);
  EXPECT_EQ(column_width(ts, {ColumnType::kBlobIndex}), 4u);
}

TEST(TableStream, CellsAndPdbWidths) {
  MetadataBuilder b;
  b.row(table::kMethodDebugInformation, {1, 0});
  std::array<std::uint32_t, 64> counts{};
  // More than 65535 methods make the first LocalScope column 4 bytes wide, although the image has
  // no MethodDef rows of its own. The row is then 18 bytes long, and method 69999 would not
  // survive in a 2-byte column.
  counts[table::kMethodDef] = 70000;
  b.pdb_row_counts = counts;
  b.row(table::kLocalScope, {69999, 0, 0, 0, 5, 6});
  const auto md_bytes = b.build();
  auto md = read_metadata(md_bytes, true);
  ASSERT_TRUE(md.has_value()) << md.error().text();
  EXPECT_EQ(md->tables.row_sizes[table::kLocalScope], 4u + 2 + 2 + 2 + 4 + 4);
  EXPECT_EQ(*read_cell(md->tables, table::kLocalScope, 1, 0), 69999u);
  EXPECT_EQ(*read_cell(md->tables, table::kLocalScope, 1, 5), 6u);
  // Rows count from 1 and columns from 0. With one row of six columns, rows 0 and 2 and column 6
  // are all out of range.
  EXPECT_EQ(read_cell(md->tables, table::kLocalScope, 0, 0).error().label, "table row");
  EXPECT_EQ(read_cell(md->tables, table::kLocalScope, 2, 0).error().label, "table row");
  EXPECT_EQ(read_cell(md->tables, table::kLocalScope, 1, 6).error().label, "table row");
  // A row within the external count only is still past the own count.
  EXPECT_EQ(read_cell(md->tables, table::kMethodDef, 1, 0).error().label, "table row");
  EXPECT_EQ(read_cell(md->tables, 0x2E, 1, 0).error(), (MetadataError{"table (unknown)", 0}));
  // Without the #Pdb stream, the widths are narrower.
  const auto plain_bytes = b.build();
  // The same tables still read without the external counts: each LocalScope row is then taken as
  // 16 bytes instead of 18, so the rows can't run past the stream.
  auto plain = read_metadata(plain_bytes, false);
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->pdb_stream.has_value());
}

TEST(AssemblyIdentity, TokensFromKeysAndStoredTokens) {
  MetadataBuilder b;
  b.row(table::kModule, {0, b.string("m.dll"), 0, 0, 0});
  // The ECMA standard public key, whose token is b77a5c561934e089.
  ByteVec key{0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
  // The flags cell is 0 here, yet the token is still computed from the blob: an Assembly row
  // stores a full key, whatever that cell says.
  b.row(table::kAssembly, {0x8004, 1, 2, 3, 4, 0, b.blob(key), b.string("Lib"), 0});
  ByteVec token{0xb7, 0x7a, 0x5c, 0x56, 0x19, 0x34, 0xe0, 0x89};
  // With flag bit 0 clear, a reference's blob is taken as the token itself and written out in hex.
  // The next row sets the bit, so its blob is a full key and is reduced to the token first.
  b.row(table::kAssemblyRef, {4, 0, 0, 0, 0, b.blob(token), b.string("mscorlib"), 0, 0});
  b.row(table::kAssemblyRef, {1, 0, 0, 0, 1, b.blob(key), b.string("netstandard"),
                              b.string("de"), 0});
  // Without the flag a long blob isn't hashed either: 160 bytes come out as 320 hex digits.
  b.row(table::kAssemblyRef, {1, 0, 0, 0, 0, b.blob(ByteVec(160, 0xAB)), b.string("Big"), 0, 0});
  // Blob index 0 means no key, which must give an absent token rather than an empty text.
  b.row(table::kAssemblyRef, {1, 0, 0, 0, 0, 0, b.string("NoKey"), 0, 0});
  const auto md_bytes = b.build();
  auto md = read_metadata(md_bytes, false);
  ASSERT_TRUE(md.has_value());
  auto self = read_assembly_identity(*md, table::kAssembly, 1);
  ASSERT_TRUE(self.has_value()) << self.error().text();
  EXPECT_EQ(self->name, "Lib");
  EXPECT_EQ(self->version, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(self->public_key_token, "b77a5c561934e089");
  EXPECT_EQ(read_assembly_identity(*md, table::kAssemblyRef, 1)->public_key_token,
            "b77a5c561934e089");
  auto full = read_assembly_identity(*md, table::kAssemblyRef, 2);
  EXPECT_EQ(full->public_key_token, "b77a5c561934e089");
  EXPECT_EQ(full->culture, "de");
  EXPECT_EQ(read_assembly_identity(*md, table::kAssemblyRef, 3)->public_key_token->size(), 320u);
  EXPECT_FALSE(read_assembly_identity(*md, table::kAssemblyRef, 4)->public_key_token.has_value());
}

}  // namespace
}  // namespace aw::dotnet
