// Metadata root, heaps and compressed integers.
#include "extract-dotnet/assembly/metadata.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/sha256.h"
#include "base/utf8.h"
#include "extract-dotnet/codelayer/identity.h"

namespace aw::dotnet {

namespace {

using StreamHeader = NamedStream;

const StreamHeader* find_stream(const std::vector<StreamHeader>& streams, std::string_view name) {
  for (const StreamHeader& s : streams) {
    if (s.name == name) {
      return &s;
    }
  }
  return nullptr;
}

// The framed length of a blob or user string at `index`, with the heap's label.
Md<Bytes> framed_at(Bytes heap, std::uint32_t index, std::string_view label) {
  if (index >= heap.size()) {
    return fault(label, index);
  }
  ByteCursor c{heap, label, index};
  auto length = read_compressed_unsigned(c);
  if (!length) {
    return length.error();
  }
  if (!fits(heap.size(), c.position, *length)) {
    return fault(label, c.position);
  }
  return heap.subspan(c.position, *length);
}

}  // namespace

Md<std::uint32_t> read_compressed_unsigned(ByteCursor& c) {
  std::uint64_t p = c.position;
  if (p >= c.bytes.size()) {
    return fault(c.label, p);
  }
  std::uint8_t b = c.bytes[p];
  if (b < 0x80) {
    c.position = p + 1;
    return std::uint32_t{b};
  }
  if (b < 0xC0) {
    if (!fits(c.bytes.size(), p + 1, 1)) {
      return fault(c.label, p + 1);
    }
    c.position = p + 2;
    return static_cast<std::uint32_t>(((b & 0x3F) << 8) | c.bytes[p + 1]);
  }
  if (b < 0xE0) {
    if (!fits(c.bytes.size(), p + 1, 3)) {
      return fault(c.label, p + 1);
    }
    c.position = p + 4;
    return (static_cast<std::uint32_t>(b & 0x1F) << 24) |
           (static_cast<std::uint32_t>(c.bytes[p + 1]) << 16) |
           (static_cast<std::uint32_t>(c.bytes[p + 2]) << 8) | c.bytes[p + 3];
  }
  return fault(c.label, p);
}

Md<std::int32_t> read_compressed_signed(ByteCursor& c) {
  std::uint64_t start = c.position;
  AW_MD_TRY(std::uint32_t u, read_compressed_unsigned(c));
  std::uint64_t width = c.position - start;
  std::uint32_t v = u >> 1;
  if (u & 1) {
    v |= width == 1 ? 0xFFFFFFC0u : width == 2 ? 0xFFFFE000u : 0xF0000000u;
  }
  return static_cast<std::int32_t>(v);
}

Md<std::string_view> read_nul_terminated_text(ByteCursor& c) {
  std::uint64_t p = c.position;
  if (p >= c.bytes.size()) {
    return fault(c.label, p);
  }
  auto begin = c.bytes.begin() + static_cast<std::ptrdiff_t>(p);
  auto zero = std::find(begin, c.bytes.end(), std::uint8_t{0});
  if (zero == c.bytes.end()) {
    return fault(c.label, p);
  }
  std::string_view text(reinterpret_cast<const char*>(&*begin),
                        static_cast<std::size_t>(zero - begin));
  if (!base::is_valid_utf8(text)) {
    return fault(c.label, p);
  }
  c.position = p + text.size() + 1;
  return text;
}

Md<PdbStreamHeader> parse_pdb_stream(Bytes s) {
  if (s.size() < 20) {
    return fault("#Pdb stream", 0);
  }
  if (s.size() < 24) {
    return fault("#Pdb stream", 20);
  }
  if (s.size() < 32) {
    return fault("#Pdb stream", 24);
  }
  PdbStreamHeader h;
  std::memcpy(h.pdb_id.data(), s.data(), 20);
  std::uint64_t mask = load_u64(s.data() + 24);
  std::uint64_t at = 32;
  for (int t = 0; t < 64; ++t) {
    if ((mask >> t) & 1) {
      if (!read_u32(s, at, h.type_system_row_counts[t])) {
        return fault("#Pdb stream", at);
      }
      at += 4;
    }
  }
  return h;
}

Md<Metadata> read_metadata(Bytes root, bool read_pdb_stream) {
  if (root.size() < 4) {
    return fault("metadata root", 0);
  }
  if (load_u32(root.data()) != 0x424A5342) {
    return fault("metadata root signature", 0);
  }
  if (!fits(root.size(), 4, 8)) {
    return fault("metadata root", 4);
  }
  std::uint32_t length = 0;
  if (!read_u32(root, 12, length)) {
    return fault("metadata root", 12);
  }
  if (!fits(root.size(), 16, length)) {
    return fault("metadata root", 16);
  }
  Metadata md;
  std::string_view version = bytes_text(root.subspan(16, length));
  if (!base::is_valid_utf8(version)) {
    return fault("metadata version string", 16);
  }
  while (!version.empty() && version.back() == '\0') {
    version.remove_suffix(1);
  }
  md.version = std::string(version);
  std::uint64_t at = 16ull + length;
  if (!fits(root.size(), at, 2)) {
    return fault("metadata root", at);
  }
  std::uint16_t count = 0;
  if (!read_u16(root, at + 2, count)) {
    return fault("metadata root", at + 2);
  }
  std::vector<StreamHeader> streams;
  std::uint64_t h = at + 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    if (!read_u32(root, h, offset)) {
      return fault("metadata root", h);
    }
    if (!read_u32(root, h + 4, size)) {
      return fault("metadata root", h + 4);
    }
    ByteCursor c{root, "metadata root", h + 8};
    AW_MD_TRY(std::string_view name, read_nul_terminated_text(c));
    if (!fits(root.size(), offset, size)) {
      return fault("stream extent", h + 8);
    }
    streams.push_back(StreamHeader{name, root.subspan(offset, size)});
    h = (c.position + 3) & ~std::uint64_t{3};
  }
  const StreamHeader* tilde = find_stream(streams, "#~");
  std::optional<Bytes> table_stream =
      select_tables_stream(tilde ? std::optional<Bytes>(tilde->data) : std::nullopt, streams);
  if (!table_stream) {
    return fault("metadata (no table stream)", 0);
  }
  std::array<std::uint32_t, 64> external{};
  if (read_pdb_stream) {
    if (const StreamHeader* pdb = find_stream(streams, "#Pdb")) {
      AW_MD_TRY(PdbStreamHeader header, parse_pdb_stream(pdb->data));
      external = header.type_system_row_counts;
      md.pdb_stream = pdb->data;
    }
  }
  AW_MD_TRY(md.tables, read_table_stream(*table_stream, &external));
  auto heap = [&](std::string_view name) {
    const StreamHeader* s = find_stream(streams, name);
    return s ? s->data : Bytes{};
  };
  md.strings = heap("#Strings");
  md.user_strings = heap("#US");
  md.blobs = heap("#Blob");
  md.guids = heap("#GUID");
  return md;
}

Md<std::string_view> string_at(const Metadata& md, std::uint32_t index) {
  if (index >= md.strings.size()) {
    return fault("#Strings heap", index);
  }
  // Names are short and mostly ASCII: one pass finds the end and whether validation is needed.
  const std::uint8_t* begin = md.strings.data() + index;
  const std::uint8_t* end = md.strings.data() + md.strings.size();
  const std::uint8_t* at = begin;
  std::uint8_t high = 0;
  while (at != end && *at != 0) {
    high |= *at;
    ++at;
  }
  if (at == end) {
    return fault("#Strings heap", index);
  }
  std::string_view text(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(at - begin));
  if ((high & 0x80) != 0 && !base::is_valid_utf8(text)) {
    return fault("#Strings heap", index);
  }
  return text;
}

Md<Bytes> blob_at(const Metadata& md, std::uint32_t index) {
  return framed_at(md.blobs, index, "#Blob heap");
}

Md<std::string> user_string_at(const Metadata& md, std::uint32_t index) {
  AW_MD_TRY(Bytes b, framed_at(md.user_strings, index, "#US heap"));
  std::string out;
  if (b.size() < 2) {
    return out;
  }
  std::size_t units = b.size() / 2;
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    char32_t u = load_u16(b.data() + 2 * i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      char32_t lo = load_u16(b.data() + 2 * i + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        base::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    base::append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t{0xFFFD} : u);
  }
  return out;
}

Md<std::string> read_string_cell(const Metadata& md, TableId t, std::uint32_t row,
                                 std::uint32_t column) {
  AW_MD_TRY(std::uint32_t index, read_cell(md.tables, t, row, column));
  AW_MD_TRY(std::string_view text, string_at(md, index));
  return std::string(text);
}

Md<Bytes> read_blob_cell(const Metadata& md, TableId t, std::uint32_t row, std::uint32_t column) {
  AW_MD_TRY(std::uint32_t index, read_cell(md.tables, t, row, column));
  return blob_at(md, index);
}

Md<std::map<std::uint32_t, std::uint32_t>> read_nested_class_map(const Metadata& md) {
  std::map<std::uint32_t, std::uint32_t> map;
  std::uint32_t n = md.tables.rows(table::kNestedClass);
  for (std::uint32_t r = 1; r <= n && r != 0; ++r) {
    AW_MD_TRY(std::uint32_t nested, read_cell(md.tables, table::kNestedClass, r, 0));
    AW_MD_TRY(std::uint32_t enclosing, read_cell(md.tables, table::kNestedClass, r, 1));
    map[nested] = enclosing;
  }
  return map;
}

Md<std::vector<TypeDefinitionName>> read_type_definition_names(const Metadata& md) {
  AW_MD_TRY(auto nesting, read_nested_class_map(md));
  std::vector<TypeDefinitionName> out;
  std::uint32_t n = md.tables.rows(table::kTypeDef);
  out.reserve(std::min<std::uint32_t>(n, md.tables.row_counts[table::kTypeDef]));
  for (std::uint32_t r = 1; r <= n && r != 0; ++r) {
    TypeDefinitionName entry;
    AW_MD_TRY(entry.namespace_, read_string_cell(md, table::kTypeDef, r, 2));
    AW_MD_TRY(entry.name, read_string_cell(md, table::kTypeDef, r, 1));
    if (auto it = nesting.find(r); it != nesting.end()) {
      entry.enclosing = it->second;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

namespace {

std::string hex_text(const std::uint8_t* p, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(2 * n, '0');
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[p[i] >> 4];
    out[2 * i + 1] = kDigits[p[i] & 15];
  }
  return out;
}

}  // namespace

Md<AssemblyIdentity> read_assembly_identity(const Metadata& md, TableId t, std::uint32_t row) {
  std::uint32_t first = t == table::kAssembly ? 1 : 0;
  AssemblyIdentity id;
  for (std::uint32_t i = 0; i < 4; ++i) {
    AW_MD_TRY(std::uint32_t v, read_cell(md.tables, t, row, first + i));
    id.version[i] = static_cast<std::uint16_t>(v);
  }
  AW_MD_TRY(std::uint32_t flags, read_cell(md.tables, t, row, first + 4));
  AW_MD_TRY(Bytes key, read_blob_cell(md, t, row, first + 5));
  if (!key.empty()) {
    if (t == table::kAssembly || (flags & 0x0001) != 0) {
      const base::Sha1Digest digest = base::sha1(
          std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
      std::uint8_t token[8];
      for (int i = 0; i < 8; ++i) {
        token[i] = digest[digest.size() - 1 - i];
      }
      id.public_key_token = hex_text(token, 8);
    } else {
      id.public_key_token = hex_text(key.data(), key.size());
    }
  }
  AW_MD_TRY(id.name, read_string_cell(md, t, row, first + 6));
  AW_MD_TRY(id.culture, read_string_cell(md, t, row, first + 7));
  return id;
}

}  // namespace aw::dotnet
