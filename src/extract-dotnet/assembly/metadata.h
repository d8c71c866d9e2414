// The metadata root of an assembly or portable PDB: its streams, the heaps and their lookups, the
// byte cursor with the compressed-integer readers, and the row readers built on cells.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract-dotnet/assembly/metadata_error.h"
#include "extract-dotnet/assembly/tables.h"

namespace aw::dotnet {

struct PdbStreamHeader {
  std::array<std::uint8_t, 20> pdb_id{};
  std::array<std::uint32_t, 64> type_system_row_counts{};
};

struct Metadata {
  std::string version;
  Bytes strings;
  Bytes user_strings;
  Bytes blobs;
  Bytes guids;
  TableStream tables;
  std::optional<Bytes> pdb_stream;
};

// A labelled reading position in a byte range; faults carry `label` and offsets within `bytes`.
struct ByteCursor {
  Bytes bytes;
  std::string_view label;
  std::uint64_t position = 0;

  bool at_end() const { return position >= bytes.size(); }
  std::uint64_t remaining() const { return at_end() ? 0 : bytes.size() - position; }
  MetadataError fault_here() const { return {label, position}; }
};

Md<Metadata> read_metadata(Bytes root, bool read_pdb_stream);
Md<PdbStreamHeader> parse_pdb_stream(Bytes stream);

Md<std::uint32_t> read_compressed_unsigned(ByteCursor& c);
Md<std::int32_t> read_compressed_signed(ByteCursor& c);
Md<std::string_view> read_nul_terminated_text(ByteCursor& c);

Md<std::string_view> string_at(const Metadata& md, std::uint32_t index);
Md<Bytes> blob_at(const Metadata& md, std::uint32_t index);
Md<std::string> user_string_at(const Metadata& md, std::uint32_t index);

Md<std::string> read_string_cell(const Metadata& md, TableId t, std::uint32_t row,
                                 std::uint32_t column);
Md<Bytes> read_blob_cell(const Metadata& md, TableId t, std::uint32_t row, std::uint32_t column);

// Nested TypeDef row -> enclosing TypeDef row; a later row for the same nested type wins.
Md<std::map<std::uint32_t, std::uint32_t>> read_nested_class_map(const Metadata& md);

struct TypeDefinitionName {
  std::string namespace_;
  std::string name;
  std::optional<std::uint32_t> enclosing;
};
Md<std::vector<TypeDefinitionName>> read_type_definition_names(const Metadata& md);

struct AssemblyIdentity {
  std::string name;
  std::string culture;
  std::optional<std::string> public_key_token;
  std::array<std::uint16_t, 4> version{};
};

// Assembly (0x20) or AssemblyRef (0x23) row.
Md<AssemblyIdentity> read_assembly_identity(const Metadata& md, TableId t, std::uint32_t row);

// The text of bytes that are known to be valid UTF-8.
inline std::string_view bytes_text(Bytes b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace aw::dotnet
