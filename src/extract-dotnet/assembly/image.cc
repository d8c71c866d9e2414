// PE/COFF reading: every field is loaded through a checked offset; the first field that does not
// fit names the fault.
#include "extract-dotnet/assembly/image.h"

#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.h"

namespace aw::dotnet {

std::string MetadataError::text() const {
  return fmt::format("malformed {} at offset {:#x}", label, offset);
}

namespace {

constexpr std::uint32_t kMaxEmbeddedPdb = 0x10000000;

std::string_view as_text(Bytes b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Inflates raw DEFLATE `in` into `out` (resized to what arrived), never beyond `limit` bytes.
// False for corrupt or truncated input or output past the limit.
bool inflate_raw(Bytes in, std::uint32_t limit, std::vector<std::uint8_t>& out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) {
    return false;
  }
  out.clear();
  z.next_in = const_cast<Bytef*>(in.data());
  // Chunks of at most 1 GiB of input are fed; an embedded PDB's data is far smaller.
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), 0x40000000));
  std::size_t produced = 0;
  bool good = false;
  std::uint8_t probe = 0;
  for (;;) {
    if (produced == limit) {
      // The output is full: the stream must end here, without one byte more.
      z.next_out = &probe;
      z.avail_out = 1;
      int rc = inflate(&z, Z_FINISH);
      good = rc == Z_STREAM_END && z.avail_out == 1;
      break;
    }
    if (produced == out.size()) {
      std::size_t grown = std::max<std::size_t>(out.size() * 2, 64 * 1024);
      out.resize(std::min<std::size_t>(grown, limit));
    }
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(out.size() - produced);
    int rc = inflate(&z, Z_NO_FLUSH);
    produced = out.size() - z.avail_out;
    if (rc == Z_STREAM_END) {
      good = true;
      break;
    }
    if (rc == Z_BUF_ERROR && z.avail_out != 0) {
      break;  // input ran out before the stream ended
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      break;
    }
  }
  inflateEnd(&z);
  out.resize(produced);
  return good;
}

struct DataDirectory {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
};

Md<DataDirectory> data_directory(Bytes file, std::uint64_t start, std::uint32_t count,
                                 std::uint32_t d) {
  if (d >= count) {
    return DataDirectory{};
  }
  std::uint64_t at = start + 8ull * d;
  DataDirectory dir;
  if (!read_u32(file, at, dir.rva)) {
    return fault("data directory", at);
  }
  if (!read_u32(file, at + 4, dir.size)) {
    return fault("data directory", at + 4);
  }
  return dir;
}

// Reads the debug directory; `scratch` serves the embedded PDBs after the first.
Md<std::vector<DebugEntry>> read_debug_directory(const AssemblyImage& image, DataDirectory dir) {
  const SectionHeader* s = section_of_rva(image, dir.rva);
  if (s == nullptr) {
    return fault("debug directory", dir.rva);
  }
  std::uint64_t off = std::uint64_t{dir.rva} - s->virtual_address + s->raw_data_pointer;
  if (!fits(image.bytes.size(), off, dir.size)) {
    return fault("debug directory", off);
  }
  std::vector<DebugEntry> entries;
  std::vector<std::uint8_t> scratch;
  bool have_embedded = false;
  std::uint32_t n = dir.size / 28;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* e = image.bytes.data() + off + 28ull * i;
    std::uint16_t minor = load_u16(e + 10);
    std::uint32_t type = load_u32(e + 12);
    std::uint32_t size = load_u32(e + 16);
    std::uint32_t pointer = load_u32(e + 24);
    if (!fits(image.bytes.size(), pointer, size)) {
      continue;
    }
    Bytes data = image.bytes.subspan(pointer, size);
    if (type == 2) {
      if (data.size() < 4) {
        return fault("CodeView entry", 0);
      }
      if (as_text(data.first(4)) != "RSDS") {
        continue;
      }
      if (data.size() <= 23) {
        return fault("CodeView entry", 4);
      }
      if (data.size() == 24) {
        return fault("CodeView entry", 24);
      }
      Bytes tail = data.subspan(24);
      auto zero = std::find(tail.begin(), tail.end(), std::uint8_t{0});
      if (zero == tail.end()) {
        return fault("CodeView entry", 24);
      }
      std::string_view path = as_text(tail.first(static_cast<std::size_t>(zero - tail.begin())));
      if (!base::is_valid_utf8(path)) {
        return fault("CodeView entry", 24);
      }
      entries.push_back(CodeViewEntry{std::string(path), minor == 0x504D});
    } else if (type == 17) {
      if (data.size() < 4) {
        return fault("embedded PDB", 0);
      }
      if (load_u32(data.data()) != 0x4244504D) {
        return fault("embedded PDB", pointer);
      }
      if (data.size() < 8) {
        return fault("embedded PDB", 4);
      }
      std::uint32_t declared = load_u32(data.data() + 4);
      if (declared > kMaxEmbeddedPdb) {
        return fault("embedded PDB (declared size too large)", pointer);
      }
      EmbeddedPdbEntry entry;
      std::vector<std::uint8_t>& into = have_embedded ? scratch : entry.bytes;
      if (!inflate_raw(data.subspan(8), declared, into)) {
        return fault("embedded PDB (deflate)", pointer);
      }
      have_embedded = true;
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

}  // namespace

const SectionHeader* section_of_rva(const AssemblyImage& image, std::uint32_t rva) {
  for (const SectionHeader& s : image.sections) {
    if (s.virtual_address <= rva &&
        std::uint64_t{rva} < std::uint64_t{s.virtual_address} + s.raw_data_size) {
      return &s;
    }
  }
  return nullptr;
}

Md<Bytes> resolve_rva(const AssemblyImage& image, std::uint32_t rva, std::uint32_t length,
                      std::string_view label) {
  const SectionHeader* s = section_of_rva(image, rva);
  if (s == nullptr) {
    return fault(label, rva);
  }
  std::uint64_t off = std::uint64_t{rva} - s->virtual_address + s->raw_data_pointer;
  if (!fits(image.bytes.size(), off, length)) {
    return fault(label, off);
  }
  return image.bytes.subspan(off, length);
}

Md<AssemblyImage> open_assembly_image(Bytes file) {
  AssemblyImage image;
  image.bytes = file;
  if (file.size() < 2 || file[0] != 'M' || file[1] != 'Z') {
    return fault("DOS header", 0);
  }
  if (file.size() < 64) {
    return fault("DOS header", 0x3c);
  }
  std::uint64_t lfanew = load_u32(file.data() + 0x3C);
  std::uint32_t signature = 0;
  if (!read_u32(file, lfanew, signature) || signature != 0x00004550) {
    return fault("PE header", lfanew);
  }
  std::uint16_t u16 = 0;
  std::uint16_t sections = 0;
  std::uint16_t optional_size = 0;
  if (!read_u16(file, lfanew + 4, u16)) {
    return fault("PE header", lfanew + 4);
  }
  if (!read_u16(file, lfanew + 6, sections)) {
    return fault("PE header", lfanew + 6);
  }
  if (!fits(file.size(), lfanew + 8, 12)) {
    return fault("PE header", lfanew + 8);
  }
  if (!read_u16(file, lfanew + 20, optional_size)) {
    return fault("PE header", lfanew + 20);
  }
  if (!read_u16(file, lfanew + 22, u16)) {
    return fault("PE header", lfanew + 22);
  }
  std::uint64_t opt = lfanew + 24;
  std::uint16_t magic = 0;
  if (!read_u16(file, opt, magic)) {
    return fault("optional header", opt);
  }
  std::uint64_t dirs = 0;
  if (magic == 0x10B) {
    dirs = opt + 96;
  } else if (magic == 0x20B) {
    dirs = opt + 112;
  } else {
    return fault("optional header", opt);
  }
  std::uint32_t dir_count = 0;
  if (!read_u32(file, dirs - 4, dir_count)) {
    return fault("optional header", dirs - 4);
  }
  std::uint64_t table = opt + optional_size;
  image.sections.reserve(std::min<std::uint32_t>(sections, 96));
  for (std::uint32_t i = 0; i < sections; ++i) {
    std::uint64_t s = table + 40ull * i;
    static constexpr std::uint64_t kFieldAt[] = {0, 8, 12, 16, 20, 24};
    static constexpr std::uint64_t kFieldSize[] = {8, 4, 4, 4, 4, 16};
    for (int f = 0; f < 6; ++f) {
      if (!fits(file.size(), s + kFieldAt[f], kFieldSize[f])) {
        return fault("section table", s + kFieldAt[f]);
      }
    }
    image.sections.push_back(SectionHeader{load_u32(file.data() + s + 12),
                                           load_u32(file.data() + s + 20),
                                           load_u32(file.data() + s + 16)});
  }
  AW_MD_TRY(DataDirectory cli, data_directory(file, dirs, dir_count, 14));
  if (cli.rva == 0 || cli.size < 72) {
    return fault("CLI header (not a .NET assembly)", opt);
  }
  AW_MD_TRY(Bytes header, resolve_rva(image, cli.rva, 72, "CLI header"));
  std::uint32_t md_rva = load_u32(header.data() + 8);
  std::uint32_t md_size = load_u32(header.data() + 12);
  AW_MD_TRY(image.metadata, resolve_rva(image, md_rva, md_size, "metadata root"));
  AW_MD_TRY(DataDirectory debug, data_directory(file, dirs, dir_count, 6));
  if (debug.rva != 0 && debug.size >= 28) {
    AW_MD_TRY(image.debug_entries, read_debug_directory(image, debug));
  }
  return image;
}

}  // namespace aw::dotnet
