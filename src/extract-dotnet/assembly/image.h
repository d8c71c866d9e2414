// The PE/COFF container of a built assembly: section table, CLI header, metadata root and the
// debug directory with its embedded portable PDB inflated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "extract-dotnet/assembly/metadata_error.h"

namespace aw::dotnet {

struct SectionHeader {
  std::uint32_t virtual_address = 0;
  std::uint32_t raw_data_pointer = 0;
  std::uint32_t raw_data_size = 0;
};

struct CodeViewEntry {
  std::string pdb_path;
  bool portable = false;
};

// An embedded portable PDB, inflated. Only the first embedded entry of a directory keeps its
// bytes (it is the only one ever read); later ones are checked the same way and kept empty.
struct EmbeddedPdbEntry {
  std::vector<std::uint8_t> bytes;
};

using DebugEntry = std::variant<CodeViewEntry, EmbeddedPdbEntry>;

// One opened assembly; `bytes` and `metadata` borrow the caller's buffer.
struct AssemblyImage {
  std::vector<SectionHeader> sections;
  std::vector<DebugEntry> debug_entries;
  Bytes bytes;
  Bytes metadata;
};

// Opens the PE headers, the CLI header and the debug directory of an assembly file.
Md<AssemblyImage> open_assembly_image(Bytes file);

// The `length` bytes at relative virtual address `rva`, or `label` at the RVA (no section) or at
// the file offset (bytes leave the file).
Md<Bytes> resolve_rva(const AssemblyImage& image, std::uint32_t rva, std::uint32_t length,
                      std::string_view label);

// The section holding `rva` (raw extent only), or none.
const SectionHeader* section_of_rva(const AssemblyImage& image, std::uint32_t rva);

}  // namespace aw::dotnet
