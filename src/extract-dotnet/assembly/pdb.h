// Portable PDBs: locating one for an assembly, its documents, the sequence points of a method and
// the TypeDefinitionDocuments records; document paths relative to the repository.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "extract-dotnet/assembly/image.h"
#include "extract-dotnet/assembly/metadata.h"

namespace aw::dotnet {

enum class PdbOrigin : std::uint8_t { kBeside, kEmbedded, kNotPortable, kAbsent };

struct PdbLocation {
  PdbOrigin origin = PdbOrigin::kAbsent;
  std::optional<std::vector<std::uint8_t>> bytes;
};

struct SequencePoint {
  std::uint32_t offset = 0;
  std::uint32_t document = 0;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  friend bool operator==(const SequencePoint&, const SequencePoint&) = default;
};

struct SourcePosition {
  std::uint32_t document = 0;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  friend bool operator==(const SourcePosition&, const SourcePosition&) = default;
};

using TypeDocumentRows = std::map<std::uint32_t, std::vector<std::uint32_t>>;

// The assembly path with its last extension replaced by "pdb" (appended when it has none).
std::filesystem::path pdb_path_beside(const std::filesystem::path& assembly_path);

// The first embedded PDB, else the file beside the assembly. An unreadable file beside it is an
// I/O error carrying that file's path.
Result<PdbLocation> locate_portable_pdb(const std::filesystem::path& assembly_path,
                                        const std::vector<DebugEntry>& debug_entries);

// True when `bytes` hold at least 4 bytes starting with the metadata signature.
bool starts_with_metadata_signature(const std::vector<std::uint8_t>& bytes);

Md<std::string> read_document_name(const Metadata& pdb, std::uint32_t row);
Md<std::vector<std::string>> read_document_names(const Metadata& pdb);
Md<std::vector<SequencePoint>> read_sequence_points(const Metadata& pdb, std::uint32_t method);
Md<std::optional<SourcePosition>> read_first_sequence_point(const Metadata& pdb,
                                                            std::uint32_t method);
Md<TypeDocumentRows> read_type_definition_documents(const Metadata& pdb);

// The algorithm of a document's checksum, as the Document table's HashAlgorithm GUID names it.
enum class ChecksumAlgorithm : std::uint8_t { kNone, kSha1, kSha256 };

// What the compiler recorded of one source document: its name as written, and the checksum of
// the bytes it compiled (empty, with kNone, when it recorded none or one of another algorithm).
struct DocumentChecksum {
  std::string name;
  ChecksumAlgorithm algorithm = ChecksumAlgorithm::kNone;
  std::vector<std::uint8_t> hash;
  friend bool operator==(const DocumentChecksum&, const DocumentChecksum&) = default;
};

// Every row of the Document table with its checksum, in row order.
Md<std::vector<DocumentChecksum>> read_document_checksums(const Metadata& pdb);

// Whose build wrote a PDB's documents: a project of the repository, whose deterministic "/_/"
// root stands for the repository, or a package, whose "/_/" root is its own source tree.
enum class DocumentOwner : std::uint8_t { kRepository, kPackage };

// A document's path relative to the repository root, forward slashes; a path outside it stays
// absolute, as does a package's "/_/" path.
std::string relative_document_path(std::string_view document,
                                   const std::filesystem::path& repository_root,
                                   DocumentOwner owner = DocumentOwner::kRepository);

}  // namespace aw::dotnet
