// Method headers and the IL walk. Operand sizes follow the instruction set's tables.
#include "extract-dotnet/assembly/body.h"

#include <array>

namespace aw::dotnet {

namespace {

// Operand size of each opcode; kBad marks an undefined opcode, kSwitch the switch table.
constexpr std::uint8_t kBad = 0xFF;
constexpr std::uint8_t kSwitch = 0xFE;

// An entry that no line below sets stays 0, which means an opcode with no operand. The sizes are
// written after the undefined ranges, so an opcode listed in both would take the later value.
constexpr std::array<std::uint8_t, 256> one_byte_operands() {
  std::array<std::uint8_t, 256> a{};
  for (auto& v : a) {
    v = 0;
  }
  auto bad = [&](int lo, int hi) {
    for (int i = lo; i <= hi; ++i) {
      a[i] = kBad;
    }
  };
  bad(0x24, 0x24);
  bad(0x77, 0x78);
  bad(0xA6, 0xB2);
  bad(0xBB, 0xC1);
  bad(0xC4, 0xC5);
  bad(0xC7, 0xCF);
  // 0xFE is left out of the undefined ranges because walk_il treats it as the two-byte prefix
  // before it looks at this table.
  bad(0xE1, 0xFD);
  bad(0xFF, 0xFF);
  // 1-byte operands: ldarg.s ldarga.s starg.s ldloc.s ldloca.s stloc.s ldc.i4.s, short branches,
  // leave.s, unaligned is two-byte.
  for (int op : {0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x1F, 0xDE}) {
    a[op] = 1;
  }
  for (int op = 0x2B; op <= 0x37; ++op) {
    a[op] = 1;
  }
  // 4-byte operands: ldc.i4, ldc.r4, jmp, call, calli, long branches, tokens, leave.
  for (int op : {0x20, 0x22, 0x27, 0x28, 0x29, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x79,
                 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x81, 0x8C, 0x8D, 0x8F, 0xA3, 0xA4, 0xA5,
                 0xC2, 0xC6, 0xD0, 0xDD}) {
    a[op] = 4;
  }
  for (int op = 0x38; op <= 0x44; ++op) {
    a[op] = 4;
  }
  a[0x21] = 8;  // ldc.i8
  a[0x23] = 8;  // ldc.r8
  a[0x45] = kSwitch;
  return a;
}

// This table starts from the opposite default: every second byte is undefined until a line below
// defines it, so everything from 0x1F to 0xFF stays rejected.
constexpr std::array<std::uint8_t, 256> two_byte_operands() {
  std::array<std::uint8_t, 256> a{};
  for (auto& v : a) {
    v = kBad;
  }
  // The whole range is first opened as operand-free, then the gaps and the sized opcodes overwrite
  // their entries, so this loop has to come before them.
  for (int op = 0x00; op <= 0x1E; ++op) {
    a[op] = 0;
  }
  a[0x08] = kBad;
  a[0x10] = kBad;
  a[0x1B] = kBad;
  for (int op : {0x06, 0x07, 0x15, 0x16, 0x1C}) {  // ldftn ldvirtftn initobj constrained. sizeof
    a[op] = 4;
  }
  for (int op : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}) {  // ldarg ldarga starg ldloc ldloca stloc
    a[op] = 2;
  }
  a[0x12] = 1;  // unaligned.
  a[0x19] = 1;  // no.
  return a;
}

constexpr auto kOneByte = one_byte_operands();
constexpr auto kTwoByte = two_byte_operands();

// Each opcode given a kind here must have a 4-byte operand in the tables above, because walk_il
// loads a 32-bit token for it after checking just the table's size. Opcodes without a kind, such
// as calli (0x29), are stepped over and not recorded.
std::optional<IlOperandKind> kind_of(std::uint16_t opcode) {
  switch (opcode) {
    case 0x27: case 0x28: case 0x6F: case 0xFE06: case 0xFE07:
      return IlOperandKind::kMethod;
    case 0x73:
      return IlOperandKind::kConstructor;
    case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F: case 0x80:
      return IlOperandKind::kField;
    case 0x70: case 0x71: case 0x74: case 0x75: case 0x79: case 0x81: case 0x8C: case 0x8D:
    case 0x8F: case 0xA3: case 0xA4: case 0xA5: case 0xC2: case 0xC6: case 0xFE15: case 0xFE16:
    case 0xFE1C:
      return IlOperandKind::kType;
    case 0xD0:
      return IlOperandKind::kToken;
    case 0x72:
      return IlOperandKind::kString;
    default:
      return std::nullopt;
  }
}

constexpr std::uint8_t kMoreSects = 0x08;  // fat header flag: sections follow the code
constexpr std::uint8_t kSectEhTable = 0x01;
constexpr std::uint8_t kSectFatFormat = 0x40;
constexpr std::uint8_t kSectMoreSects = 0x80;
constexpr std::uint32_t kClauseException = 0;  // the clause's last field is a class token
constexpr std::uint32_t kMaxSections = 4096;

}  // namespace

// Each section: a kind byte, then its size (one byte and two reserved in the small form, three
// bytes in the fat one) counting the four header bytes, then clauses of 12 (small) or 24 (fat)
// bytes: flags, try offset and length, handler offset and length, class token or filter offset.
// A section that is not an exception table is skipped by its size.
Md<std::vector<CatchClause>> read_exception_sections(Bytes body, std::uint64_t at) {
  std::vector<CatchClause> out;
  for (std::uint32_t n = 0; n < kMaxSections; ++n) {
    // Sections start on a multiple of four, counted from the first byte of the body. A 12-byte
    // header with 5 bytes of code ends at 17, so the first section is read at 20.
    at = (at + 3) & ~std::uint64_t{3};
    if (!fits(body.size(), at, 4)) {
      return fault("method body section", at);
    }
    std::uint8_t kind = body[at];
    bool fat = (kind & kSectFatFormat) != 0;
    // The fat size is a little-endian 24-bit number: bytes 1C 00 00 give 28, the four header bytes
    // plus one 24-byte clause.
    std::uint64_t size = fat ? (std::uint64_t{body[at + 1]} | std::uint64_t{body[at + 2]} << 8 |
                                std::uint64_t{body[at + 3]} << 16)
                             : body[at + 1];
    // A size below 4 would not cover the section's own header. Refusing it also guarantees that
    // each round moves forward.
    if (size < 4 || !fits(body.size(), at, size)) {
      return fault("method body section", at);
    }
    if ((kind & kSectEhTable) != 0) {
      const std::uint64_t clause = fat ? 24 : 12;
      // A clause must lie wholly inside the section, so leftover bytes are ignored: a small
      // section of size 20 yields one clause, at bytes 4 to 15.
      for (std::uint64_t c = at + 4; c + clause <= at + size; c += clause) {
        const std::uint8_t* p = body.data() + c;
        std::uint32_t flags = fat ? load_u32(p) : load_u16(p);
        // Filter, finally and fault clauses are passed over, since their last field does not name
        // a caught type.
        if (flags != kClauseException) {
          continue;
        }
        // In the small form flags and try offset take two bytes each and the try length one, which
        // puts the handler offset at 5 and the token at 8. In the fat form all six fields are four
        // bytes wide, giving 12 and 20.
        std::uint32_t handler = fat ? load_u32(p + 12) : load_u16(p + 5);
        out.push_back(CatchClause{handler, load_u32(p + (fat ? 20 : 8))});
      }
    }
    if ((kind & kSectMoreSects) == 0) {
      return out;
    }
    at += size;
  }
  return fault("method body section", at);
}

Md<std::vector<IlReference>> walk_il(Bytes code) {
  std::vector<IlReference> out;
  std::uint64_t at = 0;
  const std::uint64_t size = code.size();
  while (at < size) {
    // References record the offset of the instruction's first byte, the prefix included, which is
    // the offset sequence points and strings are matched against.
    std::uint64_t start = at;
    std::uint16_t opcode = code[at];
    std::uint8_t operand = 0;
    if (opcode == 0xFE) {
      if (at + 1 >= size) {
        return fault("IL code", at + 1);
      }
      std::uint8_t second = code[at + 1];
      operand = kTwoByte[second];
      if (operand == kBad) {
        return fault("IL opcode", start);
      }
      opcode = static_cast<std::uint16_t>(0xFE00 | second);
      at += 2;
    } else {
      operand = kOneByte[opcode];
      if (operand == kBad) {
        return fault("IL opcode", start);
      }
      at += 1;
    }
    if (operand == kSwitch) {
      std::uint32_t n = 0;
      if (!read_u32(code, at, n)) {
        return fault("IL code", at);
      }
      // The count comes from the code itself, so the jump table is checked in 64 bits before it is
      // skipped. With n = 3 the instruction spans 1 + 4 + 12 = 17 bytes.
      if (!fits(size, at + 4, 4ull * n)) {
        return fault("IL code", start + 5);
      }
      at = start + 5 + 4ull * n;
      continue;
    }
    if (!fits(size, at, operand)) {
      return fault("IL code", at);
    }
    if (auto kind = kind_of(opcode)) {
      out.push_back(IlReference{static_cast<std::uint32_t>(start), load_u32(code.data() + at),
                                opcode, *kind});
    }
    at += operand;
  }
  return out;
}

Md<std::optional<MethodBody>> read_method_body(const AssemblyImage& image, const Metadata& md,
                                               std::uint32_t rva) {
  if (rva == 0) {
    return std::optional<MethodBody>{};
  }
  const SectionHeader* s = section_of_rva(image, rva);
  if (s == nullptr) {
    return fault("method body RVA", rva);
  }
  // With a section at virtual address 0x2000 and raw data at 0x200, RVA 0x2050 becomes file offset
  // 0x250.
  std::uint64_t off = std::uint64_t{rva} - s->virtual_address + s->raw_data_pointer;
  // The body may run neither past its section's raw data nor past the file. The check that follows
  // keeps the length, end minus off, from wrapping below zero.
  std::uint64_t end = std::min<std::uint64_t>(
      std::uint64_t{s->raw_data_pointer} + s->raw_data_size, image.bytes.size());
  if (off > end) {
    return fault("method body RVA", rva);
  }
  Bytes body = image.bytes.subspan(off, end - off);
  if (body.empty()) {
    return fault("method body header", 0);
  }
  MethodBody out;
  std::uint64_t code_start = 0;
  std::uint64_t code_size = 0;
  bool more_sections = false;
  // The low two bits select the header form. A tiny header is one byte with the code size in the
  // upper six bits: 0x1A has low bits 2 and gives 6 bytes of code.
  switch (body[0] & 3) {
    case 2:
      code_start = 1;
      code_size = body[0] >> 2;
      break;
    case 3: {
      // The length is tested field by field so that the fault carries the offset of the first
      // field that is cut off: flags, stack size, code size, local signature.
      if (body.size() < 2) {
        return fault("method body header", 0);
      }
      if (body.size() < 4) {
        return fault("method body header", 2);
      }
      if (body.size() < 8) {
        return fault("method body header", 4);
      }
      if (body.size() < 12) {
        return fault("method body header", 8);
      }
      std::uint16_t flags_and_size = load_u16(body.data());
      // The top four bits hold the header size in 4-byte words, and fewer than 3 words could not
      // hold the fields read below. 0x3013 gives 3, so the code starts at 12.
      if (flags_and_size < 0x3000) {
        return fault("fat method header", 0);
      }
      code_start = 4ull * (flags_and_size >> 12);
      code_size = load_u32(body.data() + 4);
      out.local_signature_token = load_u32(body.data() + 8);
      more_sections = (flags_and_size & kMoreSects) != 0;
      break;
    }
    default:
      return fault("method body header", 0);
  }
  if (!fits(body.size(), code_start, code_size)) {
    return fault("method body (code exceeds the image)", code_start);
  }
  AW_MD_TRY(out.instructions, walk_il(body.subspan(code_start, code_size)));
  if (more_sections) {
    AW_MD_TRY(out.catches, read_exception_sections(body, code_start + code_size));
  }
  std::uint32_t token = out.local_signature_token;
  // Zero means the body declares no locals. A token of another table is ignored and leaves the
  // locals empty.
  if (token != 0 && (token >> 24) == table::kStandAloneSig) {
    AW_MD_TRY(Bytes blob, read_blob_cell(md, table::kStandAloneSig, token & 0xFFFFFF, 0));
    AW_MD_TRY(out.locals, decode_local_variable_signature(blob));
  }
  // Strings are appended in instruction order, so their offsets ascend. The binary search in
  // body_references.cc depends on that.
  for (const IlReference& ref : out.instructions) {
    if (ref.operand_kind == IlOperandKind::kString) {
      AW_MD_TRY(std::string text, user_string_at(md, ref.token & 0xFFFFFF));
      out.strings.push_back(BodyString{ref.offset, std::move(text)});
    }
  }
  return std::optional<MethodBody>{std::move(out)};
}

}  // namespace aw::dotnet
