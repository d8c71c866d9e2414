// Table schema and cells. Widths are fixed when the stream is read, so a cell is one offset sum
// and one load.
#include "extract-dotnet/assembly/tables.h"

#include <vector>

namespace aw::dotnet {

namespace {

// Keeps the tag lists below short. An entry's position in its list is its tag, so an unused tag
// needs a placeholder to keep the later ones in place.
constexpr int U = kUnusedTag;
constexpr int kTypeDefOrRef[] = {0x02, 0x01, 0x1B};
constexpr int kHasConstant[] = {0x04, 0x08, 0x17};
// 22 tables, which is why this kind needs a 5-bit tag.
constexpr int kHasCustomAttribute[] = {0x06, 0x04, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x00,
                                       0x0E, 0x17, 0x14, 0x11, 0x1A, 0x1B, 0x20, 0x23,
                                       0x26, 0x27, 0x28, 0x2A, 0x2C, 0x2B};
constexpr int kHasFieldMarshal[] = {0x04, 0x08};
constexpr int kHasDeclSecurity[] = {0x02, 0x06, 0x20};
constexpr int kMemberRefParent[] = {0x02, 0x01, 0x1A, 0x06, 0x1B};
constexpr int kHasSemantics[] = {0x14, 0x17};
constexpr int kMethodDefOrRef[] = {0x06, 0x0A};
constexpr int kMemberForwarded[] = {0x04, 0x06};
constexpr int kImplementation[] = {0x26, 0x23, 0x27};
// Only tags 2 and 3 name a table, MethodDef and MemberRef.
constexpr int kCustomAttributeType[] = {U, U, 0x06, 0x0A, U};
constexpr int kResolutionScope[] = {0x00, 0x1A, 0x23, 0x01};
constexpr int kTypeOrMethodDef[] = {0x02, 0x06};
// Repeats the tags of kHasCustomAttribute and appends five debug tables. The total of 27 still
// fits in 5 bits.
constexpr int kHasCustomDebugInformation[] = {
    0x06, 0x04, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x00, 0x0E, 0x17, 0x14, 0x11, 0x1A, 0x1B,
    0x20, 0x23, 0x26, 0x27, 0x28, 0x2A, 0x2C, 0x2B, 0x30, 0x32, 0x33, 0x34, 0x35};

// Indexed by the value of CodedIndexKind, so the entries must stay in the order of that enum. The
// first number is the tag width, the fewest bits that can number the list: five entries need 3
// bits. The spans refer to the constant arrays above, which live as long as the program.
const CodedIndexInfo kCoded[] = {
    {2, kTypeDefOrRef},    {2, kHasConstant},     {5, kHasCustomAttribute},
    {1, kHasFieldMarshal}, {2, kHasDeclSecurity}, {3, kMemberRefParent},
    {1, kHasSemantics},    {1, kMethodDefOrRef},  {1, kMemberForwarded},
    {2, kImplementation},  {3, kCustomAttributeType}, {2, kResolutionScope},
    {1, kTypeOrMethodDef}, {5, kHasCustomDebugInformation},
};

using CT = ColumnType;
// u16c is as wide as u16; the separate type only lets a reader of the schema tell the Constant
// table's first column apart.
constexpr ColumnKind u16c{CT::kU16Constant}, u16{CT::kU16}, u32{CT::kU32}, str{CT::kStringIndex},
    guid{CT::kGuidIndex}, blob{CT::kBlobIndex};
constexpr ColumnKind idx(TableId t) { return {CT::kTableIndex, t}; }
// The target byte holds the kind here rather than a table number; column_width casts it back.
constexpr ColumnKind coded(CodedIndexKind k) {
  return {CT::kCodedIndex, static_cast<std::uint8_t>(k)};
}
using K = CodedIndexKind;

// The known flag tells a number without a schema from one that has been defined, so table_schema
// need not infer it from an empty column list.
struct Schema {
  std::vector<ColumnKind> columns;
  bool known = false;
};

std::vector<Schema> build_schemas() {
  // One slot for each bit of the stream's 64-bit table mask. Numbers not defined below stay
  // unknown, and read_table_stream rejects them if they have rows.
  std::vector<Schema> s(64);
  auto def = [&](TableId t, std::vector<ColumnKind> cols) { s[t] = Schema{std::move(cols), true}; };
  // The order of columns is their order in a stored row. Offsets are summed from it and read_cell
  // takes positions in it, so moving a column changes both. With 2-byte indexes this row takes 2 +
  // 2 + 3 * 2 = 10 bytes.
  def(0x00, {u16, str, guid, guid, guid});
  def(0x01, {coded(K::kResolutionScope), str, str});
  def(0x02, {u32, str, str, coded(K::kTypeDefOrRef), idx(0x04), idx(0x06)});
  def(0x03, {idx(0x04)});
  def(0x04, {u16, str, blob});
  def(0x05, {idx(0x06)});
  def(0x06, {u32, u16, u16, str, blob, idx(0x08)});
  def(0x07, {idx(0x08)});
  def(0x08, {u16, u16, str});
  def(0x09, {idx(0x02), coded(K::kTypeDefOrRef)});
  def(0x0A, {coded(K::kMemberRefParent), str, blob});
  def(0x0B, {u16c, coded(K::kHasConstant), blob});
  def(0x0C, {coded(K::kHasCustomAttribute), coded(K::kCustomAttributeType), blob});
  def(0x0D, {coded(K::kHasFieldMarshal), blob});
  def(0x0E, {u16, coded(K::kHasDeclSecurity), blob});
  def(0x0F, {u16, u32, idx(0x02)});
  def(0x10, {u32, idx(0x04)});
  def(0x11, {blob});
  def(0x12, {idx(0x02), idx(0x14)});
  def(0x13, {idx(0x14)});
  def(0x14, {u16, str, coded(K::kTypeDefOrRef)});
  def(0x15, {idx(0x02), idx(0x17)});
  def(0x16, {idx(0x17)});
  def(0x17, {u16, str, blob});
  def(0x18, {u16, idx(0x06), coded(K::kHasSemantics)});
  def(0x19, {idx(0x02), coded(K::kMethodDefOrRef), coded(K::kMethodDefOrRef)});
  def(0x1A, {str});
  def(0x1B, {blob});
  def(0x1C, {u16, coded(K::kMemberForwarded), str, idx(0x1A)});
  def(0x1D, {u32, idx(0x04)});
  def(0x1E, {u32, u32});
  def(0x1F, {u32});
  def(0x20, {u32, u16, u16, u16, u16, u32, blob, str, str});
  def(0x21, {u32});
  def(0x22, {u32, u32, u32});
  // Nine columns, as in 0x20, is the most a table has. The column arrays in TableStream are sized
  // for that, so a wider table would need them enlarged too.
  def(0x23, {u16, u16, u16, u16, u32, blob, str, str, blob});
  def(0x24, {u32, idx(0x23)});
  def(0x25, {u32, u32, u32, idx(0x23)});
  def(0x26, {u32, str, blob});
  def(0x27, {u32, u32, str, str, coded(K::kImplementation)});
  def(0x28, {u32, u32, str, coded(K::kImplementation)});
  def(0x29, {idx(0x02), idx(0x02)});
  def(0x2A, {u16, u16, coded(K::kTypeOrMethodDef), str});
  def(0x2B, {coded(K::kMethodDefOrRef), blob});
  def(0x2C, {idx(0x2A), coded(K::kTypeDefOrRef)});
  def(0x30, {blob, guid, blob, guid});
  def(0x31, {idx(0x30), blob});
  // The first column points into the method table, which for a portable PDB is in the assembly's
  // metadata. Its width then depends on the external row counts.
  def(0x32, {idx(0x06), idx(0x35), idx(0x33), idx(0x34), u32, u32});
  def(0x33, {u16, u16, str});
  def(0x34, {str, blob});
  def(0x35, {idx(0x35), blob});
  def(0x36, {idx(0x06), idx(0x06)});
  def(0x37, {coded(K::kHasCustomDebugInformation), guid, blob});
  return s;
}

const std::vector<Schema>& schemas() {
  // Built once on first use, then never changed. The spans that table_schema hands out point into
  // it and stay valid for the rest of the program.
  static const std::vector<Schema> s = build_schemas();
  return s;
}

}  // namespace

const CodedIndexInfo& coded_index_info(CodedIndexKind kind) {
  // There is no range check, so kind must be one of the enumerators.
  return kCoded[static_cast<int>(kind)];
}

CodedValue decode_coded_index(CodedIndexKind kind, std::uint32_t value) {
  const CodedIndexInfo& info = coded_index_info(kind);
  // For kTypeDefOrRef, value 0x0E has tag 0x0E & 3 = 2, which is table 0x1B, and row 0x0E >> 2 =
  // 3.
  std::uint32_t tag = value & ((1u << info.tag_bits) - 1);
  CodedValue out;
  // The row is set even when the tag names no table, so callers have to check table before using
  // it.
  out.row = value >> info.tag_bits;
  if (tag < info.tables.size() && info.tables[tag] != kUnusedTag) {
    out.table = static_cast<TableId>(info.tables[tag]);
  }
  return out;
}

std::optional<std::span<const ColumnKind>> table_schema(TableId id) {
  // The range test comes first because it guards the lookup: TableId can hold up to 255, but there
  // are 64 slots.
  if (id >= 64 || !schemas()[id].known) {
    return std::nullopt;
  }
  return std::span<const ColumnKind>(schemas()[id].columns);
}

unsigned column_width(const TableStream& tables, ColumnKind kind) {
  switch (kind.type) {
    case CT::kU16Constant:
    case CT::kU16:
      return 2;
    case CT::kU32:
      return 4;
    case CT::kStringIndex:
      // Bits 0x01, 0x02 and 0x04 widen the string, GUID and blob indexes in turn.
      return (tables.heap_sizes & 0x01) ? 4 : 2;
    case CT::kGuidIndex:
      return (tables.heap_sizes & 0x02) ? 4 : 2;
    case CT::kBlobIndex:
      return (tables.heap_sizes & 0x04) ? 4 : 2;
    case CT::kTableIndex:
      // Rows count from 1, so 65535 rows are the most that a 2-byte index can address.
      return tables.rows(kind.target) >= 65536 ? 4 : 2;
    case CT::kCodedIndex: {
      const CodedIndexInfo& info = coded_index_info(static_cast<CodedIndexKind>(kind.target));
      // The tag takes its bits from the 16, so wide indexes start at fewer rows: 16384 with a
      // 2-bit tag and 2048 with a 5-bit one. Row 16383 with tag 3 is 65535, the last value that
      // fits.
      std::uint64_t limit = 1ull << (16 - info.tag_bits);
      for (int t : info.tables) {
        // One large table is enough to widen the column for rows that point to small ones as well.
        if (t != kUnusedTag && tables.rows(static_cast<TableId>(t)) >= limit) {
          return 4;
        }
      }
      return 2;
    }
  }
  return 2;
}

Md<TableStream> read_table_stream(Bytes stream,
                                  const std::array<std::uint32_t, 64>* external_row_counts) {
  TableStream ts;
  ts.bytes = stream;
  // The header is checked field by field so that a fault's offset names the first field that is
  // cut off.
  if (!fits(stream.size(), 0, 6)) {
    return fault("table stream header", 0);
  }
  if (!fits(stream.size(), 6, 1)) {
    return fault("table stream header", 6);
  }
  ts.heap_sizes = stream[6];
  if (!fits(stream.size(), 7, 1)) {
    return fault("table stream header", 7);
  }
  if (!fits(stream.size(), 8, 8)) {
    return fault("table stream header", 8);
  }
  std::uint64_t valid = load_u64(stream.data() + 8);
  if (!fits(stream.size(), 16, 8)) {
    return fault("table stream header", 16);
  }
  std::uint64_t at = 24;
  // Counts are stored only for tables whose mask bit is set, packed in ascending table order, so
  // at moves on only for those.
  for (int t = 0; t < 64; ++t) {
    if ((valid >> t) & 1) {
      if (!read_u32(stream, at, ts.row_counts[t])) {
        return fault("table stream header", at);
      }
      at += 4;
    }
  }
  // This flag announces 4 extra bytes between the counts and the first row. They are skipped,
  // since otherwise each table would start 4 bytes too early.
  if (ts.heap_sizes & 0x40) {
    if (!fits(stream.size(), at, 4)) {
      return fault("table stream header", at);
    }
    at += 4;
  }
  // Has to happen before the layout loop, because column_width compares against these counts.
  if (external_row_counts != nullptr) {
    ts.external_row_counts = *external_row_counts;
  }
  // The layout needs a pass of its own: a column's width can depend on the row count of a later
  // table, so all counts must be in first. Tables with a schema get offsets and widths even when
  // they are empty.
  for (int t = 0; t < 64; ++t) {
    auto schema = table_schema(static_cast<TableId>(t));
    if (schema) {
      std::uint8_t off = 0;
      for (std::size_t c = 0; c < schema->size(); ++c) {
        auto w = static_cast<std::uint8_t>(column_width(ts, (*schema)[c]));
        ts.column_offsets[t][c] = off;
        ts.column_widths[t][c] = w;
        off = static_cast<std::uint8_t>(off + w);
      }
      // The entry after the last column holds the row size, which is why column_offsets has ten
      // slots for nine columns.
      ts.column_offsets[t][schema->size()] = off;
      ts.row_sizes[t] = off;
      ts.column_counts[t] = static_cast<std::uint8_t>(schema->size());
    }
    if (ts.row_counts[t] == 0) {
      continue;
    }
    // Without a schema the row size is unknown, so neither this table nor the ones after it could
    // be located.
    if (!schema) {
      return fault("table stream (unknown table)", at);
    }
    ts.table_offsets[t] = at;
    std::uint64_t length = std::uint64_t{ts.row_counts[t]} * ts.row_sizes[t];  // < 2^36
    // Tables lie back to back in ascending number, so at is both the end of the previous table and
    // the start of this one.
    if (!fits(stream.size(), at, length)) {
      return fault("table stream (tables exceed the stream)", at);
    }
    at += length;
  }
  return ts;
}

Md<std::uint32_t> read_cell(const TableStream& ts, TableId t, std::uint32_t row,
                            std::uint32_t column) {
  // The column count read with the stream answers the common case without the schema table.
  std::size_t columns = t < 64 ? ts.column_counts[t] : 0;
  // Zero means a table number that has no schema, one above 63, or a stream whose layout was never
  // filled in. The schema lookup separates the first two from the last.
  if (columns == 0) {
    auto schema = table_schema(t);
    if (!schema) {
      return fault("table (unknown)", 0);
    }
    columns = schema->size();
  }
  // Row 0 is the null reference in metadata and so faults like a row past the end. From here on t
  // is below 64, as larger numbers have no schema.
  if (row == 0 || row > ts.row_counts[t] || column >= columns) {
    return fault("table row", ts.table_offsets[t]);
  }
  // With 2-byte indexes a Param row has 6 bytes, so row 3, column 2 is at 2 * 6 + 4 = 16 past the
  // table's start. Widening before the multiplication keeps large tables from overflowing 32 bits.
  std::uint64_t at = ts.table_offsets[t] + std::uint64_t{row - 1} * ts.row_sizes[t] +
                     ts.column_offsets[t][column];
  unsigned w = ts.column_widths[t][column];
  if (!fits(ts.bytes.size(), at, w)) {
    return fault("table cell", at);
  }
  const std::uint8_t* p = ts.bytes.data() + at;
  return w == 2 ? std::uint32_t{load_u16(p)} : load_u32(p);
}

}  // namespace aw::dotnet
