// The test-side image writer.
#include "extract-dotnet/assembly/testing/image_writer.h"

#include <zlib.h>

#include <cstring>

namespace aw::dotnet::testing {

// Writes little-endian and drops bits above 16 without notice, so callers can pass wider values
// directly.
void put_u16(ByteVec& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(ByteVec& out, std::uint32_t v) {
  put_u16(out, v & 0xFFFF);
  put_u16(out, v >> 16);
}
void put_u64(ByteVec& out, std::uint64_t v) {
  put_u32(out, static_cast<std::uint32_t>(v));
  put_u32(out, static_cast<std::uint32_t>(v >> 32));
}
// Overwrites bytes that already exist and doesn't grow the vector, so at + 4 must not exceed its
// size.
void patch_u32(ByteVec& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}
// Writes the metadata's variable-length number, high byte first, with the length marked in the top
// bits: 0x7F stays one byte, 0x80 becomes 80 80 and 0x4000 becomes C0 00 40 00. The value must be
// below 0x20000000 to leave the three marker bits of the long form intact.
void put_compressed(ByteVec& out, std::uint32_t v) {
  if (v < 0x80) {
    out.push_back(static_cast<std::uint8_t>(v));
  } else if (v < 0x4000) {
    out.push_back(static_cast<std::uint8_t>(0x80 | (v >> 8)));
    out.push_back(static_cast<std::uint8_t>(v));
  } else {
    out.push_back(static_cast<std::uint8_t>(0xC0 | (v >> 24)));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
}

// Index 0 stands for the empty string, so asking for "" returns 0 without adding bytes.
MetadataBuilder::MetadataBuilder() { string_index_[""] = 0; }

std::uint32_t MetadataBuilder::string(std::string_view text) {
  // Equal texts share one index. Blobs and user strings are not merged this way: each call appends
  // a new copy.
  if (auto it = string_index_.find(text); it != string_index_.end()) {
    return it->second;
  }
  auto at = static_cast<std::uint32_t>(strings_.size());
  strings_.insert(strings_.end(), text.begin(), text.end());
  strings_.push_back(0);
  string_index_.emplace(std::string(text), at);
  return at;
}

std::uint32_t MetadataBuilder::blob(const ByteVec& bytes) {
  // The index is the offset of the length prefix, not of the first content byte.
  auto at = static_cast<std::uint32_t>(blobs_.size());
  put_compressed(blobs_, static_cast<std::uint32_t>(bytes.size()));
  blobs_.insert(blobs_.end(), bytes.begin(), bytes.end());
  return at;
}

std::uint32_t MetadataBuilder::user_string(std::u16string_view text) {
  auto at = static_cast<std::uint32_t>(user_strings_.size());
  // The stored length is in bytes and includes one trailing flag byte: "hi" gives 2 * 2 + 1 = 5,
  // followed by 68 00 69 00 00.
  put_compressed(user_strings_, static_cast<std::uint32_t>(text.size() * 2 + 1));
  for (char16_t u : text) {
    put_u16(user_strings_, u);
  }
  user_strings_.push_back(0);
  return at;
}

std::uint32_t MetadataBuilder::guid(const std::array<std::uint8_t, 16>& bytes) {
  guids_.insert(guids_.end(), bytes.begin(), bytes.end());
  // GUID indexes count 16-byte entries from 1, unlike the byte offsets of the other heaps, so the
  // first GUID added to an empty heap gets 1.
  return static_cast<std::uint32_t>(guids_.size() / 16);
}

std::uint32_t MetadataBuilder::row(TableId t, std::vector<std::uint32_t> cells) {
  rows_[t].push_back(std::move(cells));
  // Returns the row number, counted from 1, for use in tokens and index columns. Cells are not
  // checked here; table_stream fits them to the schema later.
  return static_cast<std::uint32_t>(rows_[t].size());
}

std::uint8_t MetadataBuilder::effective_heap_sizes() const {
  // Starts from the flags the caller set and only adds to them, so a test can force wide indexes
  // on small heaps, but a heap over 65535 never gets narrow ones.
  std::uint8_t flags = heap_sizes;
  if (strings_.size() > 0xFFFF) {
    flags |= 0x01;
  }
  if (guids_.size() / 16 > 0xFFFF) {
    flags |= 0x02;
  }
  if (blobs_.size() > 0xFFFF) {
    flags |= 0x04;
  }
  return flags;
}

ByteVec MetadataBuilder::table_stream() const {
  // Serves only as input to column_width. Using the same function as read_table_stream keeps the
  // writer's and the reader's column widths in step.
  TableStream widths;
  widths.heap_sizes = effective_heap_sizes();
  std::uint64_t valid = 0;
  for (int t = 0; t < 64; ++t) {
    // A forced count replaces the real one in the header, the mask and the width calculation, but
    // the rows written below are still the ones added. This lets a test claim more rows than the
    // stream holds.
    auto it = forced_.find(static_cast<TableId>(t));
    widths.row_counts[t] = it != forced_.end() ? it->second
                                               : static_cast<std::uint32_t>(rows_[t].size());
    if (widths.row_counts[t] != 0) {
      valid |= 1ull << t;
    }
  }
  if (pdb_row_counts) {
    widths.external_row_counts = *pdb_row_counts;
  }
  ByteVec out;
  // The fixed 24 bytes: 4 reserved, two version bytes, heap sizes, one more reserved byte, the
  // table mask and the sorted mask, left at zero.
  put_u32(out, 0);
  out.push_back(2);
  out.push_back(0);
  out.push_back(widths.heap_sizes);
  out.push_back(1);
  put_u64(out, valid);
  put_u64(out, 0);
  for (int t = 0; t < 64; ++t) {
    if (valid >> t & 1) {
      put_u32(out, widths.row_counts[t]);
    }
  }
  // Supplies the 4 bytes that read_table_stream skips when this flag is set.
  if (widths.heap_sizes & 0x40) {
    put_u32(out, 0);
  }
  for (int t = 0; t < 64; ++t) {
    auto schema = table_schema(static_cast<TableId>(t));
    if (!schema) {
      // Rows of a table without a schema are left out, but its mask bit and count are already
      // written, so read_table_stream reports an unknown table.
      continue;
    }
    for (const auto& cells : rows_[t]) {
      for (std::size_t c = 0; c < schema->size(); ++c) {
        // Missing trailing cells become zero and surplus ones are ignored.
        std::uint32_t v = c < cells.size() ? cells[c] : 0;
        if (column_width(widths, (*schema)[c]) == 4) {
          put_u32(out, v);
        } else {
          put_u16(out, v);
        }
      }
    }
  }
  return out;
}

ByteVec MetadataBuilder::build() const {
  std::vector<std::pair<std::string, ByteVec>> streams;
  streams.emplace_back(table_stream_name, table_stream());
  auto padded = [](ByteVec b) {
    // The stream's size is recorded after this step, so the padding counts as part of the heap.
    while (b.size() % 4 != 0) {
      b.push_back(0);
    }
    return b;
  };
  streams.emplace_back("#Strings", padded(strings_));
  streams.emplace_back("#US", padded(user_strings_));
  streams.emplace_back("#GUID", guids_);
  streams.emplace_back("#Blob", padded(blobs_));
  if (pdb_row_counts) {
    // The #Pdb stream starts with a 20-byte id, filled with a fixed byte, and a zero entry point.
    // Then come a mask of the tables with rows and one count for each set bit, in ascending order.
    ByteVec pdb(20, 0x11);
    put_u32(pdb, 0);
    std::uint64_t mask = 0;
    for (int t = 0; t < 64; ++t) {
      if ((*pdb_row_counts)[t] != 0) {
        mask |= 1ull << t;
      }
    }
    put_u64(pdb, mask);
    for (int t = 0; t < 64; ++t) {
      if ((*pdb_row_counts)[t] != 0) {
        put_u32(pdb, (*pdb_row_counts)[t]);
      }
    }
    streams.emplace_back("#Pdb", pdb);
  }
  for (const auto& s : extra_streams) {
    streams.push_back(s);
  }
  std::string version = "v4.0.30319";
  ByteVec header;
  put_u32(header, 0x424A5342);
  put_u16(header, 1);
  put_u16(header, 1);
  put_u32(header, 0);
  // Rounds the text and its terminator up to a multiple of 4: 10 + 1 bytes become 12. The fields
  // before the text take 16 bytes, which gives the resize below its 16 + vlen.
  std::size_t vlen = (version.size() + 1 + 3) & ~std::size_t{3};
  put_u32(header, static_cast<std::uint32_t>(vlen));
  header.insert(header.end(), version.begin(), version.end());
  header.resize(16 + vlen, 0);
  put_u16(header, 0);
  put_u16(header, static_cast<std::uint32_t>(streams.size()));
  // Stream headers first, with offsets filled in once their size is known.
  std::vector<std::size_t> offset_at;
  for (const auto& [name, bytes] : streams) {
    // Remembers where this stream's offset field is, since its value depends on the length of all
    // the headers.
    offset_at.push_back(header.size());
    put_u32(header, 0);
    put_u32(header, static_cast<std::uint32_t>(bytes.size()));
    header.insert(header.end(), name.begin(), name.end());
    header.push_back(0);
    // Names are zero-terminated and padded to 4 bytes: "#US" takes 4 and "#Strings" takes 12.
    while (header.size() % 4 != 0) {
      header.push_back(0);
    }
  }
  for (std::size_t i = 0; i < streams.size(); ++i) {
    // The header vector begins at the metadata root, so its current size is the offset relative to
    // that root that the format asks for.
    patch_u32(header, offset_at[i], static_cast<std::uint32_t>(header.size()));
    header.insert(header.end(), streams[i].second.begin(), streams[i].second.end());
  }
  return header;
}

std::uint32_t ImageBuilder::body(const ByteVec& bytes) {
  // Aligns each body to 4 bytes, as a fat method header requires.
  while (bodies_.size() % 4 != 0) {
    bodies_.push_back(0);
  }
  // The RVA is final as soon as it is returned, because build reserves exactly 0x50 bytes ahead of
  // the bodies. Changing that size in one place only would shift every RVA handed out here.
  auto rva = static_cast<std::uint32_t>(kSectionRva + 0x50 + bodies_.size());
  bodies_.insert(bodies_.end(), bytes.begin(), bytes.end());
  return rva;
}

ByteVec ImageBuilder::build(const ByteVec& metadata, std::size_t* metadata_offset) const {
  // Section contents: CLI header, bodies, metadata, debug directory, debug data.
  ByteVec section(0x50, 0);
  section.insert(section.end(), bodies_.begin(), bodies_.end());
  while (section.size() % 4 != 0) {
    section.push_back(0);
  }
  std::uint32_t md_rva = kSectionRva + static_cast<std::uint32_t>(section.size());
  if (metadata_offset != nullptr) {
    *metadata_offset = kSectionFile + section.size();
  }
  section.insert(section.end(), metadata.begin(), metadata.end());
  while (section.size() % 4 != 0) {
    section.push_back(0);
  }
  std::uint32_t debug_rva = kSectionRva + static_cast<std::uint32_t>(section.size());
  std::size_t debug_at = section.size();
  // Reserves all 28-byte directory entries before any data is appended, so the entries stay
  // contiguous and the data follows them. Positions are kept as indexes because the inserts below
  // can move the buffer.
  section.resize(section.size() + 28 * debug.size(), 0);
  for (std::size_t i = 0; i < debug.size(); ++i) {
    const DebugRecord& d = debug[i];
    std::size_t data_at = section.size();
    section.insert(section.end(), d.data.begin(), d.data.end());
    std::size_t e = debug_at + 28 * i;
    section[e + 10] = static_cast<std::uint8_t>(d.minor);
    section[e + 11] = static_cast<std::uint8_t>(d.minor >> 8);
    patch_u32(section, e + 12, d.type);
    patch_u32(section, e + 16, static_cast<std::uint32_t>(d.data.size()));
    patch_u32(section, e + 20, static_cast<std::uint32_t>(kSectionRva + data_at));
    // The file pointer normally agrees with the RVA written just before; setting pointer on the
    // record makes the two disagree on purpose.
    patch_u32(section, e + 24, d.pointer.value_or(static_cast<std::uint32_t>(kSectionFile + data_at)));
  }
  // CLI header: cb, runtime version, metadata directory.
  patch_u32(section, 0, 72);
  // The directory entry holds the metadata's unpadded size.
  patch_u32(section, 8, md_rva);
  patch_u32(section, 12, static_cast<std::uint32_t>(metadata.size()));

  ByteVec file(kSectionFile, 0);
  file[0] = 'M';
  file[1] = 'Z';
  // Offset 0x3C of the DOS header tells a reader where the PE signature starts.
  patch_u32(file, 0x3C, kLfanew);
  patch_u32(file, kLfanew, 0x00004550);
  std::size_t coff = kLfanew + 4;
  file[coff] = 0x4C;
  file[coff + 1] = 0x01;
  file[coff + 2] = 1;  // one section
  // The fixed part is 96 bytes for PE32 and 112 for PE32+, followed by 16 directories of 8 bytes,
  // for a total of 224 or 240.
  std::uint32_t optional_size = (pe32_plus ? 112 : 96) + 8 * 16;
  file[coff + 16] = static_cast<std::uint8_t>(optional_size);
  file[coff + 17] = static_cast<std::uint8_t>(optional_size >> 8);
  std::size_t opt = kOptional;
  file[opt] = 0x0B;
  file[opt + 1] = pe32_plus ? 0x02 : 0x01;
  std::size_t dirs = opt + (pe32_plus ? 112 : 96);
  // The count sits in the 4 bytes right before the directories. Space for 16 is kept whatever
  // directory_count says, so a test can change the claim without moving the section header.
  patch_u32(file, dirs - 4, directory_count);
  // Directory 14 points to the CLI header at the start of the section; directory 6 below is the
  // debug directory.
  patch_u32(file, dirs + 8 * 14, kSectionRva);
  patch_u32(file, dirs + 8 * 14 + 4, 72);
  if (!debug.empty()) {
    patch_u32(file, dirs + 8 * 6, debug_rva);
    patch_u32(file, dirs + 8 * 6 + 4, static_cast<std::uint32_t>(28 * debug.size()));
  }
  std::size_t s = opt + optional_size;
  std::memcpy(file.data() + s, ".text\0\0\0", 8);
  // Virtual and raw size are equal, so every RVA in the section maps to a file byte at rva -
  // kSectionRva + kSectionFile.
  patch_u32(file, s + 8, static_cast<std::uint32_t>(section.size()));
  patch_u32(file, s + 12, kSectionRva);
  patch_u32(file, s + 16, static_cast<std::uint32_t>(section.size()));
  patch_u32(file, s + 20, kSectionFile);
  // The file is exactly kSectionFile bytes long up to here, which puts the section where its
  // header says.
  file.insert(file.end(), section.begin(), section.end());
  return file;
}

ByteVec deflate_raw(const ByteVec& bytes) {
  z_stream z{};
  // Negative window bits select a raw deflate stream, without the zlib header and checksum.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // Sized from zlib's upper bound so that one deflate call with Z_FINISH can complete; the unused
  // end is cut off afterwards.
  ByteVec out(deflateBound(&z, bytes.size()) + 16);
  z.next_in = const_cast<std::uint8_t*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

void add_minimal_assembly(MetadataBuilder& md, std::string_view name) {
  md.row(table::kModule, {0, md.string(std::string(name) + ".dll"), 0, 0, 0});
  md.row(table::kAssembly, {0x8004, 1, 2, 3, 4, 0, 0, md.string(name), 0});
  md.row(table::kTypeDef, {0, md.string("<Module>"), 0, 0, 1, 1});
}

// The types hold the return type first, then the parameters, while params counts only the latter:
// convention 0 with 1 and {0x01, 0x08} gives 00 01 01 08, a void method taking an int32. The count
// is not checked against types, so mismatched signatures can be built too.
ByteVec method_sig(std::uint8_t convention, std::uint32_t params, const ByteVec& types) {
  ByteVec out{convention};
  put_compressed(out, params);
  out.insert(out.end(), types.begin(), types.end());
  return out;
}

}  // namespace aw::dotnet::testing
