// Signature decoding with the blobs of the format's own examples, and IL bodies.
#include "extract-dotnet/assembly/signature.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "extract-dotnet/assembly/body.h"
#include "extract-dotnet/assembly/testing/image_writer.h"

namespace aw::dotnet {
namespace {

using testing::ByteVec;

// A compact test notation of a decoded type.
std::string show(const SignatureType& t, std::size_t i = 0) {
  // Node i is the root of what gets printed, and each recursive call moves to a child index of the
  // same flat node array, so calling without i prints the whole type.
  const SignatureNode& n = t.nodes[i];
  auto kid = [&](std::uint32_t k) { return show(t, t.child(i, k)); };
  switch (n.kind) {
    case SignatureKind::kPrimitive:
      return std::string(primitive_name(n.code));
    case SignatureKind::kNamed:
      // The token's two low bits pick the table and the rest is the row: blob byte 0x05 is tag 1,
      // row 1, printed as C1:1 after element 0x12 and as V1:1 after 0x11. The table is in hex and
      // the row in decimal.
      return fmt::format("{}{:x}:{}", n.flag ? "V" : "C", n.handle.table, n.handle.row);
    case SignatureKind::kGenericInstance: {
      std::string s = kid(0) + "<";
      // Child 0 is the generic type itself, so the arguments start at 1 and the first comma comes
      // before child 2.
      for (std::uint32_t k = 1; k < n.children; ++k) {
        s += (k > 1 ? "," : "") + kid(k);
      }
      return s + ">";
    }
    case SignatureKind::kSzArray:
      return kid(0) + "[]";
    case SignatureKind::kArray:
      // For an array, code carries the rank instead of an element type. Sizes and lower bounds are
      // not part of the text, so these cases can't tell whether they were kept.
      return fmt::format("{}[rank {}]", kid(0), n.code);
    case SignatureKind::kPointer:
      return kid(0) + "*";
    case SignatureKind::kByRef:
      return kid(0) + "&";
    case SignatureKind::kTypeParameter:
      return fmt::format("!{}", n.number);
    case SignatureKind::kMethodParameter:
      return fmt::format("!!{}", n.number);
    case SignatureKind::kFunctionPointer: {
      // Child 0 is the return type; the parameters follow it.
      std::string s = "fn " + kid(0) + "(";
      for (std::uint32_t k = 1; k < n.children; ++k) {
        s += (k > 1 ? "," : "") + kid(k);
      }
      return s + ")";
    }
    case SignatureKind::kModified:
      // The modifier comes after the type it modifies, though the blob has it first: 0x1F 0x09
      // 0x08 prints as System.Int32 modreq(1:2).
      return fmt::format("{} {}({:x}:{})", kid(0), n.flag ? "modreq" : "modopt", n.handle.table,
                         n.handle.row);
    case SignatureKind::kPinned:
      return kid(0) + " pinned";
  }
  // Reached only when kind matches none of the cases above.
  return "?";
}

std::string show(const MethodSignature& m) {
  // The text ends in the generic parameter count, so an instance method with no parameters that
  // returns void reads "this System.Void () g0".
  std::string s = fmt::format("{}{} (", m.has_this ? "this " : "", show(m.return_type));
  for (std::size_t i = 0; i < m.parameters.size(); ++i) {
    s += (i ? "," : "") + show(m.parameters[i]);
  }
  return s + fmt::format(") g{}", m.generic_parameter_count);
}

// One row of a decoding table. Success and failure share the want field, so a blob that decodes
// when it should fail shows up as a text mismatch.
struct Case {
  const char* name;
  ByteVec blob;
  std::string want;  // the decoded text, or "label@offset" for a fault
};

// Runs one table against any decoder whose result has a show overload, here SignatureType or
// MethodSignature. Each case is traced by name, and a failed one doesn't stop the rest.
template <class F>
void run(const std::vector<Case>& cases, F decode) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode(c.blob);
    if (r.has_value()) {
      EXPECT_EQ(show(*r), c.want);
    } else {
      EXPECT_EQ(fmt::format("{}@{}", r.error().label, r.error().offset), c.want);
    }
  }
}

TEST(Signature, FieldSignatures) {
  // Both blobs have the field marker 0x06 in front and int32 (0x08) at the end, with only pointer
  // prefixes between. They sit on either side of the nesting limit: 64 pointers decode, while with
  // 65 the int32 at offset 66 is one level too many.
  ByteVec deep(64, 0x0F);
  deep.insert(deep.begin(), 0x06);
  deep.push_back(0x08);
  ByteVec too_deep(65, 0x0F);
  too_deep.insert(too_deep.begin(), 0x06);
  too_deep.push_back(0x08);
  // The count bytes C0 0F 42 40 decode to 1,000,000 arguments, but only two follow. The expected
  // fault at 10, the blob's length, shows that decoding stops where the bytes run out.
  ByteVec huge_generic{0x06, 0x15, 0x12, 0x05, 0xC0, 0x0F, 0x42, 0x40, 0x08, 0x08};
  // Offsets in the wanted faults count from the start of the blob. Running out of bytes is
  // reported at the blob's length, as in {0x06} giving @1, while a bad value is reported where it
  // starts, as with rank 33 at 3. Token 0x13 has tag 3, which names no table, and token 0x00 has
  // row 0, which names no row.
  std::vector<Case> cases = {
      {"int32", {0x06, 0x08}, "System.Int32"},
      {"sentinel skipped", {0x06, 0x41, 0x08}, "System.Int32"},
      {"high bits ignored", {0x26, 0x08}, "System.Int32"},
      {"one byte", {0x06}, "field signature@1"},
      {"empty", {}, "field signature@0"},
      {"wrong kind", {0x07, 0x08}, "field signature@0"},
      {"rank 33", {0x06, 0x14, 0x08, 0x21, 0, 0}, "signature array rank@3"},
      {"rank 32", {0x06, 0x14, 0x08, 0x20, 0, 0}, "System.Int32[rank 32]"},
      {"array with sizes and bounds", {0x06, 0x14, 0x08, 0x02, 0x02, 0x05, 0x05, 0x02, 0x00, 0x00},
       "System.Int32[rank 2]"},
      {"64 pointers", deep, "System.Int32" + std::string(64, '*')},
      {"65 pointers", too_deep, "signature (nested too deeply)@66"},
      {"token tag 3", {0x06, 0x12, 0x13}, "signature type token@2"},
      {"token row 0", {0x06, 0x12, 0x00}, "signature type token@2"},
      {"generic instance", {0x06, 0x15, 0x12, 0x05, 0x02, 0x0E, 0x11, 0x08},
       "C1:1<System.String,V2:2>"},
      {"huge argument count", huge_generic, "field signature@10"},
      {"unknown element", {0x06, 0x17}, "signature element type@1"},
      {"sentinel as element", {0x06, 0x12, 0x08, 0x41}, "C2:2"},
      {"modifiers", {0x06, 0x1F, 0x09, 0x08}, "System.Int32 modreq(1:2)"},
      {"function pointer", {0x06, 0x1B, 0x00, 0x02, 0x01, 0x08, 0x0E},
       "fn System.Void(System.Int32,System.String)"},
      {"function pointer cut", {0x06, 0x1B, 0x00, 0x02, 0x01, 0x08}, "field signature@6"},
      {"type parameters", {0x06, 0x15, 0x12, 0x05, 0x02, 0x13, 0x00, 0x1E, 0x01},
       "C1:1<!0,!!1>"},
  };
  run(cases, [](const ByteVec& b) { return decode_field_signature(b); });
}

TEST(Signature, MethodAndListBlobs) {
  // The cursor's label is what a fault reports when the bytes run out, so the wanted text below
  // starts with "method signature".
  auto method = [](const ByteVec& b) {
    ByteCursor c{b, "method signature", 0};
    return decode_method_signature(c, 0);
  };
  // 0x30 is the instance bit 0x20 plus the generic bit 0x10, so a generic parameter count comes
  // before the parameter count. In the vararg case the sentinel 0x41 stands between the two
  // parameters and is neither counted nor printed.
  run({{"instance void", {0x20, 0x00, 0x01}, "this System.Void () g0"},
       {"generic", {0x30, 0x01, 0x00, 0x1E, 0x00}, "this !!0 () g1"},
       {"vararg call site", {0x05, 0x02, 0x01, 0x08, 0x41, 0x0E},
        "System.Void (System.Int32,System.String) g0"},
       {"empty", {}, "method signature@0"},
       {"no return type", {0x00, 0x00}, "method signature@2"},
       {"parameter missing", {0x00, 0x02, 0x01, 0x08}, "method signature@4"}},
      method);
  // 0x28 is the property marker 0x08 with the instance bit 0x20. The parameter count comes before
  // the property's own type, which show prints in the place of a return type.
  run({{"property", {0x28, 0x01, 0x08, 0x0E}, "this System.Int32 (System.String) g0"},
       {"property without type", {0x08, 0x00}, "property signature@2"},
       {"not a property", {0x06, 0x00, 0x08}, "property signature@0"}},
      [](const ByteVec& b) { return decode_property_signature(b); });
  // Adapts a decoder that yields a list of types to run, by presenting the list as the parameters
  // of a made-up method. The fixed return type with code 0x01 is why each decoded list below
  // starts with "System.Void (".
  auto list = [](auto decode) {
    return [decode](const ByteVec& b) -> Md<MethodSignature> {
      auto r = decode(b);
      if (!r) {
        // The error passes through with its label and offset, so faults read the same as without
        // the wrapper.
        return r.error();
      }
      MethodSignature m;
      m.return_type.nodes.push_back(SignatureNode{});
      m.return_type.nodes[0].code = 0x01;
      m.parameters = *r;
      return m;
    };
  };
  // In the second local, 0x45 pins, 0x10 makes a reference and 0x05 is the byte type. 0xE0 starts
  // no valid compressed number and faults in place at 1, whereas 0x80 opens a two-byte number
  // whose second byte is absent and so faults at the end, 2.
  run({{"locals", {0x07, 0x02, 0x08, 0x45, 0x10, 0x05}, "System.Void (System.Int32,System.Byte& pinned) g0"},
       {"locals wrong kind", {0x06, 0x01, 0x08}, "local variable signature@0"},
       {"locals one byte", {0x07}, "local variable signature@1"},
       {"locals bad count", {0x07, 0xE0}, "local variable signature@1"},
       {"locals count cut", {0x07, 0x80}, "local variable signature@2"},
       {"locals run out", {0x07, 0x03, 0x08}, "local variable signature@3"}},
      list([](const ByteVec& b) { return decode_local_variable_signature(b); }));
  // Unlike the field and method blobs above, a method spec does not skip the sentinel: 0x41 is
  // read as an element type and faults at its own offset.
  run({{"method spec", {0x0A, 0x01, 0x0E}, "System.Void (System.String) g0"},
       {"method spec kind", {0x0B, 0x01, 0x0E}, "method spec@0"},
       {"method spec sentinel kept", {0x0A, 0x01, 0x41}, "signature element type@2"}},
      list([](const ByteVec& b) { return decode_method_spec_blob(b); }));
}

TEST(Signature, CollectsHandlesDepthFirst) {
  // A generic instance of TypeRef 1 with two arguments: a value type with token 0x0C (tag 0, row
  // 3: TypeDef 3) under a required modifier with token 0x09 (TypeRef 2), and an array of a class
  // with token 0x0E (tag 2, row 3: TypeSpec 3).
  ByteVec b{0x06, 0x15, 0x12, 0x05, 0x02, 0x1F, 0x09, 0x11, 0x0C, 0x1D, 0x12, 0x0E};
  auto t = decode_field_signature(b);
  ASSERT_TRUE(t.has_value());
  std::vector<TypeHandle> handles;
  collect_type_handles(*t, handles);
  // The modifier's handle comes before that of the type it modifies, following blob order,
  // although show prints them the other way round.
  EXPECT_EQ(handles, (std::vector<TypeHandle>{{0x01, 1}, {0x01, 2}, {0x02, 3}, {0x1B, 3}}));
  // Child 0 of the root is the generic type, so child 1 is the first argument. The copy is printed
  // from its own node 0, which works only if its child links hold without the tree it came from.
  SignatureType copy = t->subtree(t->child(0, 1));
  EXPECT_EQ(show(copy), "V2:3 modreq(1:2)");
}

TEST(MethodBody, IlWalk) {
  struct IlCase {
    const char* name;
    ByteVec code;
    std::string want;  // "offset:opcode:token;" or a fault
  };
  // Offsets are those of the opcode's first byte, and instructions without a token leave no entry.
  // The switch takes 1 byte of opcode, 4 of count and 2 * 4 of targets, so the next opcode is at
  // 13. An operand cut short faults where it begins, cut switch targets at 5 after the count, and
  // an undefined two-byte opcode at its 0xFE prefix.
  const IlCase cases[] = {
      {"call and ldstr", {0x00, 0x72, 1, 0, 0, 0x70, 0x28, 2, 0, 0, 0x0A, 0x2A},
       "1:72:70000001;6:28:a000002;"},
      {"two-byte ldftn", {0xFE, 0x06, 5, 0, 0, 0x06}, "0:fe06:6000005;"},
      {"switch", {0x45, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0x8C, 1, 0, 0, 0x01},
       "13:8c:1000001;"},
      {"switch cut", {0x45, 2, 0}, "IL code@1"},
      {"switch targets cut", {0x45, 2, 0, 0, 0, 1, 0, 0, 0}, "IL code@5"},
      {"undefined opcode", {0x00, 0x24}, "IL opcode@1"},
      {"undefined two-byte", {0xFE, 0x1B}, "IL opcode@0"},
      {"0xFE last", {0x00, 0xFE}, "IL code@2"},
      {"token cut", {0x28, 1, 0}, "IL code@1"},
      {"ldc.i8 and ldarg.s", {0x21, 1, 2, 3, 4, 5, 6, 7, 8, 0x0E, 1, 0xD0, 1, 0, 0, 2},
       "11:d0:2000001;"},
  };
  for (const IlCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = walk_il(c.code);
    if (!r) {
      EXPECT_EQ(fmt::format("{}@{}", r.error().label, r.error().offset), c.want);
      continue;
    }
    std::string got;
    for (const IlReference& ref : *r) {
      got += fmt::format("{}:{:x}:{:x};", ref.offset, ref.opcode, ref.token);
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(MethodBody, ExceptionSections) {
  // Small clause: flags u16, try u16+u8, handler u16+u8, token; fat: six u32.
  auto small = [](std::uint16_t flags, std::uint16_t handler, std::uint32_t token) {
    ByteVec c{
        static_cast<std::uint8_t>(flags),        0, 0, 0, 1, static_cast<std::uint8_t>(handler),
        static_cast<std::uint8_t>(handler >> 8), 2};
    testing::put_u32(c, token);
    return c;
  };
  // Writes a 24-byte clause with the same fields in the same order, each widened to 32 bits.
  auto fat = [](std::uint32_t flags, std::uint32_t handler, std::uint32_t token) {
    ByteVec c;
    for (std::uint32_t v : {flags, 0u, 1u, handler, 2u, token}) {
      testing::put_u32(c, v);
    }
    return c;
  };
  auto join = [](std::initializer_list<ByteVec> parts) {
    ByteVec out;
    for (const ByteVec& p : parts) {
      out.insert(out.end(), p.begin(), p.end());
    }
    return out;
  };
  struct SectionCase {
    const char* name;
    ByteVec body;
    std::uint64_t at;
    std::string want;  // "handler:token;" or a fault
  };
  // Section sizes include the 4-byte header: 28 is 4 + 2 * 12 and 52 is 4 + 2 * 24. Only typed
  // clauses are reported, so the finally clause (flags 2) and the filter clause (flags 1) leave no
  // entry. Sections start on 4-byte boundaries, so position 1 moves up to 4, which also explains
  // the fault at 4 for a one-byte body.
  const SectionCase cases[] = {
      {"small: a typed clause and a finally",
       join({{0x01, 28, 0, 0}, small(0, 0x0105, 0x01000007), small(2, 9, 0)}), 0, "261:1000007;"},
      {"aligned past the code", join({{0x2A, 0, 0, 0, 0x01, 16, 0, 0}, small(0, 3, 0x1B000001)}), 1,
       "3:1b000001;"},
      {"fat, after a section that is no table",
       join({{0x80 | 0x40, 8, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA, 0x41, 52, 0, 0},
             fat(0, 70000, 0x02000003),
             fat(1, 5, 77)}),
       0, "70000:2000003;"},
      {"section cut", join({{0x01, 28, 0, 0}, small(0, 1, 2)}), 0, "method body section@0"},
      {"no header left", {0x2A}, 1, "method body section@4"},
      {"size below its header", {0x01, 2, 0, 0}, 0, "method body section@0"},
  };
  for (const SectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_exception_sections(c.body, c.at);
    if (!r) {
      EXPECT_EQ(fmt::format("{}@{}", r.error().label, r.error().offset), c.want);
      continue;
    }
    std::string got;
    for (const CatchClause& clause : *r) {
      got += fmt::format("{}:{:x};", clause.handler_offset, clause.class_token);
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(MethodBody, Headers) {
  testing::MetadataBuilder md;
  testing::add_minimal_assembly(md, "Tiny");
  std::uint32_t text = md.user_string(u"hi");
  std::uint32_t sig = md.row(table::kStandAloneSig, {md.blob({0x07, 0x01, 0x0E})});
  testing::ImageBuilder img;
  // A tiny header keeps the code size in its upper six bits and 2 in the lower two. The six bytes
  // of code are ldstr (1), its token (4) and ret (1).
  ByteVec tiny{static_cast<std::uint8_t>((6 << 2) | 2), 0x72};
  testing::put_u32(tiny, 0x70000000 | text);
  tiny.push_back(0x2A);
  // Flags 0x3003 in little-endian order: the low bits 3 mark a fat header and the top nibble gives
  // its size as 3 words of four bytes, 12 in all. Then come max stack 8, code size 1 and the local
  // signature token.
  ByteVec fat{0x03, 0x30, 0x08, 0x00, 0x01, 0, 0, 0};
  testing::put_u32(fat, 0x11000000 | sig);
  fat.push_back(0x2A);
  // Same layout, but the top nibble claims 2 words, or 8 bytes, which is less than a fat header
  // takes.
  ByteVec small_fat{0x03, 0x20, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  std::uint32_t tiny_rva = img.body(tiny);
  std::uint32_t fat_rva = img.body(fat);
  std::uint32_t small_rva = img.body(small_fat);
  // Low bits 01 mark neither a tiny (2) nor a fat (3) header.
  std::uint32_t bad_rva = img.body({0x01});
  // The bodies and metadata rows have to be added before this call, since it copies what the two
  // builders hold at that point.
  auto file = img.build(md.build());
  auto image = open_assembly_image(file);
  ASSERT_TRUE(image.has_value());
  auto meta = read_metadata(image->metadata, false);
  ASSERT_TRUE(meta.has_value());

  // RVA 0 means a method without a body: the read succeeds and the optional inside it is empty.
  EXPECT_FALSE(read_method_body(*image, *meta, 0)->has_value());
  auto t = read_method_body(*image, *meta, tiny_rva);
  ASSERT_TRUE(t.has_value()) << t.error().text();
  ASSERT_EQ((*t)->strings.size(), 1u);
  EXPECT_EQ((*t)->strings[0].text, "hi");
  // String offsets count from the first byte of code, not from the header, so the ldstr after the
  // one-byte header is at 0.
  EXPECT_EQ((*t)->strings[0].offset, 0u);
  auto f = read_method_body(*image, *meta, fat_rva);
  ASSERT_TRUE(f.has_value()) << f.error().text();
  EXPECT_EQ((*f)->locals.size(), 1u);
  EXPECT_EQ((*f)->local_signature_token, 0x11000000u | sig);
  EXPECT_EQ(read_method_body(*image, *meta, small_rva).error(),
            (MetadataError{"fat method header", 0}));
  EXPECT_EQ(read_method_body(*image, *meta, bad_rva).error(),
            (MetadataError{"method body header", 0}));
  // When the RVA can't be mapped, the fault carries the RVA itself; the header faults above count
  // from the start of the body.
  EXPECT_EQ(read_method_body(*image, *meta, 0x100).error(), (MetadataError{"method body RVA", 0x100}));
  // A fat header cut short at each field.
  std::uint32_t end_rva = testing::ImageBuilder::kSectionRva + image->sections[0].raw_data_size;
  // The section's data ends the file, so replacing the file's last bytes leaves exactly that many
  // bytes for the header. One 3 and left - 1 bytes of 0x30 go in for the left bytes removed, which
  // keeps the file size and therefore the section mapping unchanged.
  for (std::uint32_t left : {1u, 3u, 7u, 11u}) {
    ByteVec shortened(file.begin(), file.end() - left);
    shortened.insert(shortened.end(), 3);
    shortened.insert(shortened.end(), left - 1, 0x30);
    AssemblyImage view = *image;
    view.bytes = shortened;
    auto r = read_method_body(view, *meta, end_rva - left);
    ASSERT_FALSE(r.has_value());
    // The wanted offset is that of the first field that doesn't fit: flags at 0, max stack at 2,
    // code size at 4, local signature at 8. With 7 bytes left, for example, the size field would
    // need bytes 4 to 7 and only 4 to 6 exist.
    std::uint64_t want = left < 2 ? 0 : left < 4 ? 2 : left < 8 ? 4 : 8;
    EXPECT_EQ(r.error(), (MetadataError{"method body header", want})) << left;
  }
  // A tiny header in the last byte, claiming 63 bytes of code.
  ByteVec last(file.begin(), file.end() - 1);
  // 0xFE is 63 << 2 | 2. The code would start right after this byte, hence the fault at 1.
  last.push_back(0xFE);
  AssemblyImage view = *image;
  view.bytes = last;
  EXPECT_EQ(read_method_body(view, *meta, end_rva - 1).error(),
            (MetadataError{"method body (code exceeds the image)", 1}));
}

}  // namespace
}  // namespace aw::dotnet
