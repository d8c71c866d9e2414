// Portable PDB reading. Sequence-point blobs are decoded in one forward pass; the first visible
// point of a method stops the pass early.
#include "extract-dotnet/assembly/pdb.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/utf8.h"

namespace aw::dotnet {

namespace {

// Name parts are blob indexes, so a short name blob can point at one large part many times; this
// bounds the joined text in bytes.
constexpr std::size_t kMaxDocumentName = 65536;

// No build writes a portable PDB whose streams take more than this: a file that says so is
// refused before any of it is read.
constexpr std::uint64_t kMaxPdbBytes = std::uint64_t{1} << 30;
// The metadata root and its stream headers fit in this many bytes: a version text of 255 bytes
// at most and a handful of streams with short names.
constexpr std::size_t kRootHeadBytes = 4096;

// Where the last stream of the metadata root at the start of `head` ends, as the root's stream
// headers say; none when `head` holds no whole root.
std::optional<std::uint64_t> streams_end(std::string_view head) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(head.data());
  const std::size_t n = head.size();
  // Sixteen bytes cover the fixed fields up to the version length at offset 12, so the loads below
  // stay inside `head`.
  if (n < 16 || load_u32(p) != 0x424A5342) {
    return std::nullopt;
  }
  // Positions are kept in 64 bits so that a huge version length fails the bounds check instead of
  // wrapping round to a small offset.
  const std::uint64_t version = load_u32(p + 12);
  std::uint64_t at = 16 + version;
  if (at + 4 > n) {
    return std::nullopt;
  }
  const std::uint16_t streams = load_u16(p + at + 2);
  at += 4;
  std::uint64_t end = at;
  for (std::uint16_t i = 0; i < streams; ++i) {
    if (at + 8 > n) {
      return std::nullopt;
    }
    // Each header gives an offset from the root and a size. The largest end is kept because
    // streams need not be listed in file order.
    end = std::max(end, std::uint64_t{load_u32(p + at)} + load_u32(p + at + 4));
    at += 8;
    const std::size_t name = std::string_view(head).find('\0', at);
    if (name == std::string_view::npos) {
      return std::nullopt;
    }
    // For a two-letter name at 40 the terminator is at 42, and (42 + 4) rounded down to a multiple
    // of four is 44, the next header.
    at = (name + 4) & ~std::uint64_t{3};  // the name, its terminator and the padding to four
  }
  // The headers themselves count too, so the result never cuts them off when the streams are empty
  // or claim to end earlier.
  return std::max(end, at);
}

// The bytes of the portable PDB at `path` that its metadata root claims: a file with room to
// spare (a sparse file, a PDB padded by some tool) is read no further than its last stream.
Result<std::string> read_pdb_streams(const std::string& path) {
  // From here the descriptor is open, and each failure before `read_opened_file` closes it by
  // hand; a new early return in between needs the same.
  auto opened = base::open_regular_file(path);
  if (!opened) {
    return Failure{opened.error()};
  }
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(opened->size, kRootHeadBytes)),
                   '\0');
  // A failed or empty read leaves `head` empty. `streams_end` then gives none and the whole file
  // size is wanted.
  const ssize_t got = ::pread(opened->fd, head.data(), head.size(), 0);
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  std::uint64_t want = opened->size;
  // The claim can only lower the amount: a root that promises more than the file holds is held to
  // the file's size. A file with no readable root keeps its full size here.
  if (std::optional<std::uint64_t> end = streams_end(head)) {
    want = std::min(want, *end);
  }
  // The limit applies to the bytes wanted, not to the file: a 5 GiB file whose streams end at 2
  // MiB passes, while one of that size with no root is refused.
  if (want > kMaxPdbBytes) {
    ::close(opened->fd);
    return fail(ErrorKind::kIo,
                fmt::format("its streams take {} bytes, more than any build writes ({} at most); "
                            "it is not read",
                            want, kMaxPdbBytes));
  }
  if (::lseek(opened->fd, 0, SEEK_SET) != 0) {
    ::close(opened->fd);
    return fail(ErrorKind::kIo, base::os_error_text(errno));
  }
  auto bytes = base::read_opened_file(*opened, want);
  // The read may bring back more than was asked for, so the surplus is cut here.
  if (bytes && bytes->size() > want) {
    bytes->resize(static_cast<std::size_t>(want));
  }
  return bytes;
}

// The HashAlgorithm GUIDs of the Document table, in the byte order of the #GUID heap.
constexpr std::uint8_t kSha1Guid[16] = {0xEC, 0x16, 0x18, 0xFF, 0x5E, 0xAA, 0x10, 0x4D,
                                        0x87, 0xF7, 0x6F, 0x49, 0x63, 0x83, 0x34, 0x60};
constexpr std::uint8_t kSha256Guid[16] = {0x0F, 0xD0, 0x29, 0x88, 0xB8, 0x11, 0x13, 0x42,
                                          0x87, 0x8B, 0x77, 0x0E, 0x85, 0x97, 0xAC, 0x16};

constexpr std::uint8_t kTypeDefinitionDocuments[16] = {
    0xBC, 0x74, 0x2E, 0x93, 0xA9, 0xDB, 0x78, 0x44, 0x8D, 0x46, 0x0F, 0x32, 0xA7, 0xBA, 0xB3, 0xD3};

// Walks the sequence points of `method`, calling `visible` for each kept point until it returns
// false.
template <class F>
Md<void> walk_points(const Metadata& pdb, std::uint32_t method, F visible) {
  // Rows here run parallel to the method rows. A method with no row of its own is a success with
  // no points, as is one whose blob index is 0.
  if (method == 0 || method > pdb.tables.rows(table::kMethodDebugInformation)) {
    return md_ok();
  }
  AW_MD_TRY(std::uint32_t document,
            read_cell(pdb.tables, table::kMethodDebugInformation, method, 0));
  AW_MD_TRY(std::uint32_t index, read_cell(pdb.tables, table::kMethodDebugInformation, method, 1));
  if (index == 0) {
    return md_ok();
  }
  AW_MD_TRY(Bytes blob, blob_at(pdb, index));
  ByteCursor c{blob, "sequence points", 0};
  // A nonzero index must lead to at least the signature, so an empty blob is a fault and not a
  // method without points.
  if (blob.empty()) {
    return c.fault_here();
  }
  // The value is unused, but it has to be read to bring the cursor to what follows.
  AW_MD_TRY(read_compressed_unsigned(c));  // LocalSignature
  // A zero document column means that the blob itself names the starting document, right after the
  // signature.
  if (document == 0) {
    AW_MD_TRY(document, read_compressed_unsigned(c));
  }
  std::uint64_t offset = 0;
  std::int64_t line = 0;
  std::int64_t column = 0;
  bool first_record = true;
  bool any_visible = false;
  while (!c.at_end()) {
    AW_MD_TRY(std::uint32_t delta, read_compressed_unsigned(c));
    // A zero offset delta after the first record marks a change of document, and the next number
    // is the new row. In the first record zero is an ordinary offset, hence the flag.
    if (delta == 0 && !first_record) {
      AW_MD_TRY(document, read_compressed_unsigned(c));
      continue;
    }
    first_record = false;
    // The offset is a running sum of deltas, held at the 32-bit maximum so that the cast below
    // loses nothing.
    offset = std::min<std::uint64_t>(offset + delta, 0xFFFFFFFF);
    AW_MD_TRY(std::uint32_t lines, read_compressed_unsigned(c));
    std::uint32_t columns = 0;
    // On a single line the column delta is unsigned. Across lines the end column may be smaller
    // than the start, so it is signed; its value is not kept, but it must be consumed.
    if (lines == 0) {
      AW_MD_TRY(columns, read_compressed_unsigned(c));
    } else {
      AW_MD_TRY(read_compressed_signed(c));
    }
    // A hidden point carries no start position, so nothing more is read for it. Its delta has
    // already moved the offset, which later points build on.
    if (lines == 0 && columns == 0) {
      continue;  // hidden
    }
    if (!any_visible) {
      AW_MD_TRY(std::uint32_t l, read_compressed_unsigned(c));
      AW_MD_TRY(std::uint32_t col, read_compressed_unsigned(c));
      line = l;
      column = col;
      any_visible = true;
    } else {
      AW_MD_TRY(std::int32_t dl, read_compressed_signed(c));
      AW_MD_TRY(std::int32_t dc, read_compressed_signed(c));
      line += dl;
      column += dc;
      // The 64-bit sum shows when a step leaves the 32-bit range. The value then restarts at 0,
      // and later steps count from there.
      if (line < 0 || line > 0xFFFFFFFF) {
        line = 0;
      }
      if (column < 0 || column > 0xFFFFFFFF) {
        column = 0;
      }
    }
    // When the callback returns false, the rest of the blob is not decoded, so damage after that
    // point raises no fault.
    if (!visible(SequencePoint{static_cast<std::uint32_t>(offset), document,
                               static_cast<std::uint32_t>(line),
                               static_cast<std::uint32_t>(column)})) {
      break;
    }
  }
  return md_ok();
}

}  // namespace

// Only the last extension is replaced: `Foo.Bar.dll` gives `Foo.Bar.pdb`. The disk is not touched.
std::filesystem::path pdb_path_beside(const std::filesystem::path& assembly_path) {
  std::filesystem::path p = assembly_path;
  p.replace_extension("pdb");
  return p;
}

// The size is tested first because the load reads four bytes.
bool starts_with_metadata_signature(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= 4 && load_u32(bytes.data()) == 0x424A5342;
}

Result<PdbLocation> locate_portable_pdb(const std::filesystem::path& assembly_path,
                                        const std::vector<DebugEntry>& debug_entries) {
  // An embedded PDB wins over a file beside the assembly, and the first one found is returned
  // without looking at the disk.
  for (const DebugEntry& e : debug_entries) {
    if (const auto* embedded = std::get_if<EmbeddedPdbEntry>(&e)) {
      return PdbLocation{PdbOrigin::kEmbedded, embedded->bytes};
    }
  }
  std::filesystem::path beside = pdb_path_beside(assembly_path);
  std::error_code ec;
  auto status = std::filesystem::status(beside, ec);
  // A missing file, a failed status call or something other than a regular file all count as
  // absent. Once a regular file is there, failing to read it is an error.
  if (ec || !std::filesystem::is_regular_file(status)) {
    return PdbLocation{PdbOrigin::kAbsent, std::nullopt};
  }
  auto bytes = read_pdb_streams(beside.string());
  if (!bytes) {
    return Failure{bytes.error()};
  }
  std::vector<std::uint8_t> data(bytes->begin(), bytes->end());
  // A file with another signature is reported as not portable, and its bytes are dropped.
  if (starts_with_metadata_signature(data)) {
    return PdbLocation{PdbOrigin::kBeside, std::move(data)};
  }
  return PdbLocation{PdbOrigin::kNotPortable, std::nullopt};
}

// The blob is one separator byte followed by compressed blob indexes, one for each part. With '/'
// and the parts "", "src" and "a.cs" the name is "/src/a.cs".
Md<std::string> read_document_name(const Metadata& pdb, std::uint32_t row) {
  AW_MD_TRY(Bytes blob, read_blob_cell(pdb, table::kDocument, row, 0));
  ByteCursor c{blob, "document name", 0};
  if (blob.empty()) {
    return c.fault_here();
  }
  std::string separator;
  // A zero byte means that the parts are joined with nothing between them.
  if (blob[0] != 0) {
    base::append_utf8(separator, blob[0]);
  }
  c.position = 1;
  std::string name;
  bool first = true;
  while (!c.at_end()) {
    AW_MD_TRY(std::uint32_t part, read_compressed_unsigned(c));
    std::string_view text;
    // Index 0 is an empty part. It still counts as the first part, which is how a leading
    // separator comes about.
    if (part != 0) {
      AW_MD_TRY(Bytes b, blob_at(pdb, part));
      text = bytes_text(b);
      if (!base::is_valid_utf8(text)) {
        return fault("document name part", 0);
      }
    }
    // The growth, separator included, is checked before anything is appended, so `name` never
    // exceeds the limit.
    std::size_t grow = text.size() + (first ? 0 : separator.size());
    if (name.size() + grow > kMaxDocumentName) {
      return fault("document name (too long)", c.position);
    }
    if (!first) {
      name += separator;
    }
    name += text;
    first = false;
  }
  return name;
}

Md<std::vector<std::string>> read_document_names(const Metadata& pdb) {
  std::vector<std::string> out;
  std::uint32_t n = pdb.tables.rows(table::kDocument);
  out.reserve(std::min(n, pdb.tables.row_counts[table::kDocument]));
  // Entry `i` of the result is document row `i + 1`, and one unreadable name fails the whole list.
  for (std::uint32_t r = 1; r <= n && r != 0; ++r) {
    AW_MD_TRY(std::string name, read_document_name(pdb, r));
    out.push_back(std::move(name));
  }
  return out;
}

Md<std::vector<DocumentChecksum>> read_document_checksums(const Metadata& pdb) {
  std::vector<DocumentChecksum> out;
  std::uint32_t n = pdb.tables.rows(table::kDocument);
  for (std::uint32_t r = 1; r <= n && r != 0; ++r) {
    DocumentChecksum d;
    AW_MD_TRY(d.name, read_document_name(pdb, r));
    AW_MD_TRY(std::uint32_t kind, read_cell(pdb.tables, table::kDocument, r, 1));
    if (kind != 0) {
      // GUID indexes count from 1 in units of 16 bytes, so index 3 is at byte 32. Index 0 means no
      // GUID and is excluded above.
      std::uint64_t at = (std::uint64_t{kind} - 1) * 16;
      if (!fits(pdb.guids.size(), at, 16)) {
        return fault("#GUID heap", at);
      }
      const std::uint8_t* guid = pdb.guids.data() + at;
      if (std::memcmp(guid, kSha1Guid, 16) == 0) {
        d.algorithm = ChecksumAlgorithm::kSha1;
      } else if (std::memcmp(guid, kSha256Guid, 16) == 0) {
        d.algorithm = ChecksumAlgorithm::kSha256;
      }
    }
    // The hash is read only under a recognised algorithm, so a row with some other GUID keeps its
    // name and cannot fault on its hash column.
    if (d.algorithm != ChecksumAlgorithm::kNone) {
      AW_MD_TRY(Bytes hash, read_blob_cell(pdb, table::kDocument, r, 2));
      d.hash.assign(hash.begin(), hash.end());
    }
    out.push_back(std::move(d));
  }
  return out;
}

Md<std::vector<SequencePoint>> read_sequence_points(const Metadata& pdb, std::uint32_t method) {
  std::vector<SequencePoint> out;
  AW_MD_TRY(walk_points(pdb, method, [&](const SequencePoint& p) {
    out.push_back(p);
    return true;
  }));
  return out;
}

Md<std::optional<SourcePosition>> read_first_sequence_point(const Metadata& pdb,
                                                            std::uint32_t method) {
  std::optional<SourcePosition> out;
  AW_MD_TRY(walk_points(pdb, method, [&](const SequencePoint& p) {
    // Returning false ends the walk at the first visible point. A method that has only hidden
    // points leaves the result empty.
    out = SourcePosition{p.document, p.line, p.column};
    return false;
  }));
  return out;
}

Md<TypeDocumentRows> read_type_definition_documents(const Metadata& pdb) {
  TypeDocumentRows out;
  std::uint32_t n = pdb.tables.rows(table::kCustomDebugInformation);
  for (std::uint32_t r = 1; r <= n && r != 0; ++r) {
    AW_MD_TRY(std::uint32_t parent, read_cell(pdb.tables, table::kCustomDebugInformation, r, 0));
    // The low five bits are the tag, where 3 means TypeDef, and the rest is the row: 67 has tag 3
    // and row 2.
    if ((parent & 0x1F) != 3) {
      continue;
    }
    AW_MD_TRY(std::uint32_t kind, read_cell(pdb.tables, table::kCustomDebugInformation, r, 1));
    std::uint8_t guid[16] = {};
    if (kind != 0) {
      std::uint64_t at = (std::uint64_t{kind} - 1) * 16;
      if (!fits(pdb.guids.size(), at, 16)) {
        return fault("#GUID heap", at);
      }
      std::memcpy(guid, pdb.guids.data() + at, 16);
    }
    if (std::memcmp(guid, kTypeDefinitionDocuments, 16) != 0) {
      continue;
    }
    AW_MD_TRY(Bytes blob, read_blob_cell(pdb, table::kCustomDebugInformation, r, 2));
    ByteCursor c{blob, "TypeDefinitionDocuments", 0};
    std::vector<std::uint32_t> rows;
    // The blob has no count; document rows follow one another to its end.
    while (!c.at_end()) {
      AW_MD_TRY(std::uint32_t d, read_compressed_unsigned(c));
      rows.push_back(d);
    }
    // If a type has more than one such row, the last replaces the others.
    out[parent >> 5] = std::move(rows);
  }
  return out;
}

namespace {

// Whether a relative path has a ".." component: below the root in its text only, it may name a
// file anywhere, so it stays as the PDB wrote it, outside the tree.
bool climbs_out(std::string_view path) {
  // Whole components are compared, so "a..b" does not count but "src/../x" does, even though it
  // stays inside. The path must already use '/'. The loop runs once more at the very end to take
  // in the last component.
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    if (path.substr(start, end - start) == "..") {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string relative_document_path(std::string_view document,
                                   const std::filesystem::path& repository_root,
                                   DocumentOwner owner) {
  // Separators are made uniform first, as the tests below and `climbs_out` look only for '/'. A
  // path returned whole therefore has forward slashes too.
  std::string path(document);
  for (char& ch : path) {
    if (ch == '\\') {
      ch = '/';
    }
  }
  if (path.rfind("/_/", 0) == 0) {
    // A package's deterministic paths name its own tree ("/_/src/<Package>/..."): read as the
    // repository's, they would stand beside (or on) the user's files.
    if (owner == DocumentOwner::kPackage || climbs_out(std::string_view(path).substr(3))) {
      return path;
    }
    return path.substr(3);
  }
  // The root gets the same treatment as the path, because the two are compared as plain text, case
  // included.
  std::string root = base::utf8_lossy(repository_root.native());
  for (char& ch : root) {
    if (ch == '\\') {
      ch = '/';
    }
  }
  // Trailing slashes go so that the character after the prefix can be tested. A root of "/"
  // becomes empty and then matches every path that starts with '/'.
  while (!root.empty() && root.back() == '/') {
    root.pop_back();
  }
  // The slash after the prefix is required, or a root of "/repo" would also claim "/repo2/a.cs".
  if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
      path[root.size()] == '/') {
    std::size_t at = root.size();
    // The whole run of slashes is skipped so that the result stays relative: "/repo//a.cs" gives
    // "a.cs".
    while (at < path.size() && path[at] == '/') {
      ++at;
    }
    if (!climbs_out(std::string_view(path).substr(at))) {
      return path.substr(at);
    }
  }
  return path;
}

}  // namespace aw::dotnet
