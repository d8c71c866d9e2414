// The table stream: its header, the schema of every known ECMA-335 and portable PDB table, column
// widths and single cells.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "extract-dotnet/assembly/metadata_error.h"

namespace aw::dotnet {

using TableId = std::uint8_t;

namespace table {
inline constexpr TableId kModule = 0x00, kTypeRef = 0x01, kTypeDef = 0x02, kField = 0x04,
                         kMethodDef = 0x06, kParam = 0x08, kInterfaceImpl = 0x09,
                         kMemberRef = 0x0A, kConstant = 0x0B, kCustomAttribute = 0x0C,
                         kDeclSecurity = 0x0E, kStandAloneSig = 0x11, kEventMap = 0x12,
                         kEvent = 0x14, kPropertyMap = 0x15, kProperty = 0x17,
                         kMethodSemantics = 0x18, kModuleRef = 0x1A, kTypeSpec = 0x1B,
                         kAssembly = 0x20, kAssemblyRef = 0x23, kFile = 0x26,
                         kExportedType = 0x27, kManifestResource = 0x28, kNestedClass = 0x29,
                         kGenericParam = 0x2A, kMethodSpec = 0x2B,
                         kGenericParamConstraint = 0x2C, kDocument = 0x30,
                         kMethodDebugInformation = 0x31, kLocalScope = 0x32,
                         kLocalVariable = 0x33, kLocalConstant = 0x34, kImportScope = 0x35,
                         kStateMachineMethod = 0x36, kCustomDebugInformation = 0x37;
}  // namespace table

enum class CodedIndexKind : std::uint8_t {
  kTypeDefOrRef,
  kHasConstant,
  kHasCustomAttribute,
  kHasFieldMarshal,
  kHasDeclSecurity,
  kMemberRefParent,
  kHasSemantics,
  kMethodDefOrRef,
  kMemberForwarded,
  kImplementation,
  kCustomAttributeType,
  kResolutionScope,
  kTypeOrMethodDef,
  kHasCustomDebugInformation,
};

// Marks an unused tag of a coded index.
inline constexpr int kUnusedTag = -1;

struct CodedIndexInfo {
  std::uint8_t tag_bits;
  std::span<const int> tables;  // by tag; kUnusedTag where a tag names no table
};

const CodedIndexInfo& coded_index_info(CodedIndexKind kind);

// Decodes a coded value: the table of its tag (none for a tag beyond the list or unused) and the
// row (value shifted right by the tag bits).
struct CodedValue {
  std::optional<TableId> table;
  std::uint32_t row = 0;
};
CodedValue decode_coded_index(CodedIndexKind kind, std::uint32_t value);

enum class ColumnType : std::uint8_t {
  kU16Constant,
  kU16,
  kU32,
  kStringIndex,
  kGuidIndex,
  kBlobIndex,
  kTableIndex,
  kCodedIndex,
};

struct ColumnKind {
  ColumnType type;
  std::uint8_t target = 0;  // the table of kTableIndex, the CodedIndexKind of kCodedIndex
};

// The columns of a table, or none for a number without schema.
std::optional<std::span<const ColumnKind>> table_schema(TableId id);

struct TableStream {
  Bytes bytes;
  std::uint8_t heap_sizes = 0;
  std::array<std::uint32_t, 64> row_counts{};
  std::array<std::uint32_t, 64> external_row_counts{};
  std::array<std::uint64_t, 64> table_offsets{};
  std::array<std::uint64_t, 64> row_sizes{};
  // Column offsets within a row and widths, per table (at most nine columns).
  std::array<std::array<std::uint8_t, 10>, 64> column_offsets{};
  std::array<std::array<std::uint8_t, 9>, 64> column_widths{};
  // Columns of each table with a schema (0 for the others).
  std::array<std::uint8_t, 64> column_counts{};

  // The larger of the table's own and external row counts.
  std::uint32_t rows(TableId t) const {
    return row_counts[t] > external_row_counts[t] ? row_counts[t] : external_row_counts[t];
  }
};

Md<TableStream> read_table_stream(Bytes stream,
                                  const std::array<std::uint32_t, 64>* external_row_counts);

// 2 or 4.
unsigned column_width(const TableStream& tables, ColumnKind kind);

// One cell, rows from 1, columns from 0 in schema order.
Md<std::uint32_t> read_cell(const TableStream& tables, TableId t, std::uint32_t row,
                            std::uint32_t column);

}  // namespace aw::dotnet
