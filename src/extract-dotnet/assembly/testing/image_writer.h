// Test-side writer of small assemblies and portable PDBs: heaps, tables, a metadata root and a
// one-section PE image, with the offsets of its parts so that tests can damage them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract-dotnet/assembly/tables.h"

namespace aw::dotnet::testing {

using ByteVec = std::vector<std::uint8_t>;

void put_u16(ByteVec& out, std::uint32_t v);
void put_u32(ByteVec& out, std::uint32_t v);
void put_u64(ByteVec& out, std::uint64_t v);
void put_compressed(ByteVec& out, std::uint32_t v);
void patch_u32(ByteVec& out, std::size_t at, std::uint32_t v);

// Builds a metadata root with heaps and tables.
class MetadataBuilder {
 public:
  MetadataBuilder();
  std::uint32_t string(std::string_view text);
  std::uint32_t blob(const ByteVec& bytes);
  std::uint32_t user_string(std::u16string_view text);
  std::uint32_t guid(const std::array<std::uint8_t, 16>& bytes);
  // Appends a row; returns its 1-based number.
  std::uint32_t row(TableId t, std::vector<std::uint32_t> cells);
  std::uint32_t rows(TableId t) const {
    return static_cast<std::uint32_t>(rows_[t].size());
  }
  // Raw row-count overrides (a count without rows) and the heap-size flags.
  void force_count(TableId t, std::uint32_t n) { forced_[t] = n; }
  std::uint8_t heap_sizes = 0;
  // Portable PDB: the #Pdb stream with these type-system row counts.
  std::optional<std::array<std::uint32_t, 64>> pdb_row_counts;
  // Extra streams appended after the standard ones (name, bytes).
  std::vector<std::pair<std::string, ByteVec>> extra_streams;
  std::string table_stream_name = "#~";

  ByteVec table_stream() const;
  // The heap-size flags, widened where a heap needs 4-byte indexes.
  std::uint8_t effective_heap_sizes() const;
  ByteVec build() const;

 private:
  ByteVec strings_{0};
  ByteVec blobs_{0};
  ByteVec user_strings_{0};
  ByteVec guids_;
  std::map<std::string, std::uint32_t, std::less<>> string_index_;
  std::array<std::vector<std::vector<std::uint32_t>>, 64> rows_;
  std::map<TableId, std::uint32_t> forced_;
};

struct DebugRecord {
  DebugRecord(std::uint32_t t, std::uint16_t m, ByteVec d,
              std::optional<std::uint32_t> p = std::nullopt)
      : type(t), minor(m), data(std::move(d)), pointer(p) {}
  std::uint32_t type = 0;
  std::uint16_t minor = 0;
  ByteVec data;
  std::optional<std::uint32_t> pointer;  // overrides the data's file offset
};

// A one-section PE image holding the CLI header, method bodies, the metadata and debug data.
class ImageBuilder {
 public:
  static constexpr std::uint32_t kSectionRva = 0x2000;
  static constexpr std::uint32_t kSectionFile = 0x200;
  static constexpr std::uint32_t kLfanew = 0x80;
  static constexpr std::uint32_t kOptional = kLfanew + 24;

  bool pe32_plus = false;
  std::uint32_t directory_count = 16;
  // Adds a method body; returns its RVA.
  std::uint32_t body(const ByteVec& bytes);
  std::vector<DebugRecord> debug;

  // The whole file for `metadata`; `metadata_offset` receives the root's file offset.
  ByteVec build(const ByteVec& metadata, std::size_t* metadata_offset = nullptr) const;

 private:
  ByteVec bodies_;
};

// The raw DEFLATE of `bytes`.
ByteVec deflate_raw(const ByteVec& bytes);

// A Module row, an Assembly row named `name` and the "<Module>" type.
void add_minimal_assembly(MetadataBuilder& md, std::string_view name);

// Encodes a MethodDef signature blob: `convention`, parameter count and the element bytes.
ByteVec method_sig(std::uint8_t convention, std::uint32_t params, const ByteVec& types);

}  // namespace aw::dotnet::testing
