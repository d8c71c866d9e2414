// Signature decoding on an explicit stack: a type is appended node by node in blob order, and an
// open node is completed when its last child is.
#include "extract-dotnet/assembly/signature.h"

#include <algorithm>

namespace aw::dotnet {

namespace {

// Decodes signature blobs into flat pre-order node lists and reads the MemberRef and MethodSpec
// rows built around them. The public decoders check a blob's leading byte and counts, then hand
// each type to decode_into, which moves the shared ByteCursor past exactly one type, so
// consecutive calls read consecutive types. Nesting lives on an explicit stack and is limited by
// this depth: the outermost type is at the caller's depth, usually 0, and a node at depth 64 is
// accepted while one at 65 is a fault. Malformed input comes back as a fault with a position.
constexpr std::uint32_t kMaxDepth = 64;

// An open node that still waits for children. It is held by index, since the node list may
// reallocate as children are appended.
struct Frame {
  std::uint32_t node;
  std::uint32_t depth;
  std::uint64_t remaining;  // children still to decode (GenericInstance: after its count)
  bool counted = false;     // GenericInstance: the argument count has been read
};

// The sentinel separates the fixed from the extra arguments of a vararg call. It is stepped over
// and not recorded, so the decoded parameters do not show where the extra ones begin.
bool skip_sentinel(ByteCursor& c) {
  if (!c.at_end() && c.bytes[c.position] == 0x41) {
    ++c.position;
    return true;
  }
  return false;
}

// Reads the head of a method signature: calling convention, generic count, parameter count.
struct MethodHead {
  std::uint8_t convention;
  std::uint32_t generic_count;
  std::uint32_t param_count;
};
Md<MethodHead> read_method_head(ByteCursor& c) {
  if (c.at_end()) {
    return c.fault_here();
  }
  MethodHead h{c.bytes[c.position++], 0, 0};
  // Bit 0x10 marks a generic method, and only then is a generic count stored before the parameter
  // count. Reading it unconditionally would take the parameter count for it.
  if (h.convention & 0x10) {
    AW_MD_TRY(h.generic_count, read_compressed_unsigned(c));
  }
  AW_MD_TRY(h.param_count, read_compressed_unsigned(c));
  return h;
}

// Decodes one element at `depth` and appends its nodes.
Md<void> decode_into(ByteCursor& c, std::uint32_t depth, std::vector<SignatureNode>& nodes) {
  std::vector<Frame> stack;
  std::uint32_t want = depth;
  for (;;) {
    if (want > kMaxDepth) {
      return fault("signature (nested too deeply)", c.position);
    }
    if (c.at_end()) {
      return c.fault_here();
    }
    std::uint64_t p = c.position;
    std::uint8_t e = c.bytes[c.position++];
    SignatureNode n;
    std::uint64_t open = 0;  // children this node waits for
    // primitive_name also decides which bytes are leaves here, so a byte added to its table is no
    // longer seen by the switch below.
    if (!primitive_name(e).empty()) {
      n.kind = SignatureKind::kPrimitive;
      n.code = e;
    } else {
      switch (e) {
        case 0x0F:
          n.kind = SignatureKind::kPointer;
          open = 1;
          break;
        case 0x10:
          n.kind = SignatureKind::kByRef;
          open = 1;
          break;
        case 0x1D:
          n.kind = SignatureKind::kSzArray;
          open = 1;
          break;
        case 0x45:
          n.kind = SignatureKind::kPinned;
          open = 1;
          break;
        case 0x11:
        case 0x12: {
          n.kind = SignatureKind::kNamed;
          n.flag = e == 0x11;
          AW_MD_TRY(n.handle, decode_type_handle(c));
          break;
        }
        case 0x13:
        case 0x1E: {
          n.kind = e == 0x13 ? SignatureKind::kTypeParameter : SignatureKind::kMethodParameter;
          AW_MD_TRY(n.number, read_compressed_unsigned(c));
          break;
        }
        case 0x14:
          n.kind = SignatureKind::kArray;
          open = 1;
          break;
        case 0x15:
          n.kind = SignatureKind::kGenericInstance;
          // Only the generic type itself is awaited at first, because the argument count comes
          // after it in the blob.
          open = 1;
          break;
        case 0x1B: {
          n.kind = SignatureKind::kFunctionPointer;
          AW_MD_TRY(MethodHead h, read_method_head(c));
          n.flag = (h.convention & 0x20) != 0;
          n.number = h.generic_count;
          if (c.at_end()) {
            return c.fault_here();
          }
          skip_sentinel(c);
          // One more than the parameters, for the return type that precedes them.
          open = std::uint64_t{h.param_count} + 1;
          break;
        }
        case 0x1F:
        case 0x20: {
          n.kind = SignatureKind::kModified;
          n.flag = e == 0x1F;
          AW_MD_TRY(n.handle, decode_type_handle(c));
          open = 1;
          break;
        }
        default:
          return fault("signature element type", p);
      }
    }
    nodes.push_back(n);
    if (open > 0) {
      // The frame stores this node's own depth, from which the depth of its later children is
      // computed.
      stack.push_back(Frame{static_cast<std::uint32_t>(nodes.size() - 1), want, open});
      want = want + 1;
      continue;
    }
    // A node is complete: close every parent that it completes.
    bool next = false;
    while (!stack.empty() && !next) {
      Frame& top = stack.back();
      SignatureNode& parent = nodes[top.node];
      // No node is appended inside this loop, so the reference to the parent stays valid.
      ++parent.children;
      --top.remaining;
      switch (parent.kind) {
        // The shape follows the element type: rank, then a list of sizes, then a list of lower
        // bounds. Only the rank is kept, but the lists must be read to leave the cursor at the
        // next type. For 14 08 02 00 00 the rank is 2 and both lists are empty.
        case SignatureKind::kArray: {
          std::uint64_t at = c.position;
          AW_MD_TRY(std::uint32_t rank, read_compressed_unsigned(c));
          if (rank > 32) {
            return fault("signature array rank", at);
          }
          parent.code = static_cast<std::uint8_t>(rank);
          AW_MD_TRY(std::uint32_t sizes, read_compressed_unsigned(c));
          for (std::uint32_t i = 0; i < sizes; ++i) {
            AW_MD_TRY(read_compressed_unsigned(c));
          }
          AW_MD_TRY(std::uint32_t bounds, read_compressed_unsigned(c));
          for (std::uint32_t i = 0; i < bounds; ++i) {
            AW_MD_TRY(read_compressed_signed(c));
          }
          break;
        }
        case SignatureKind::kGenericInstance:
          // The first completed child is the generic type. Now the count can be read and replaces
          // remaining; a count of 0 closes the node at once. Later children are arguments and must
          // not trigger another read.
          if (!top.counted) {
            top.counted = true;
            AW_MD_TRY(std::uint32_t count, read_compressed_unsigned(c));
            top.remaining = count;
          }
          break;
        case SignatureKind::kFunctionPointer:
          // Another child follows, and a sentinel may stand before it.
          if (top.remaining > 0) {
            if (c.at_end()) {
              return c.fault_here();
            }
            skip_sentinel(c);
          }
          break;
        default:
          break;
      }
      if (top.remaining > 0) {
        want = top.depth + 1;
        next = true;
      } else {
        // All descendants lie between the node and the end of the list at this moment, so the
        // difference is the subtree's size, the node included.
        parent.size = static_cast<std::uint32_t>(nodes.size() - top.node);
        stack.pop_back();
      }
    }
    if (!next) {
      return md_ok();
    }
  }
}

Md<std::uint8_t> first_byte(ByteCursor& c) {
  if (c.at_end()) {
    return c.fault_here();
  }
  return c.bytes[c.position++];
}

// The `count` elements of a list blob, each after an end check and an optional sentinel.
Md<std::vector<SignatureType>> decode_list(ByteCursor& c, std::uint32_t count, std::size_t reserve,
                                           bool sentinels) {
  std::vector<SignatureType> out;
  // The count comes from the blob, so the reservation is capped; a huge count then runs into the
  // end check instead of a huge allocation.
  out.reserve(std::min<std::size_t>(count, reserve));
  for (std::uint32_t i = 0; i < count; ++i) {
    if (c.at_end()) {
      return c.fault_here();
    }
    if (sentinels) {
      skip_sentinel(c);
    }
    SignatureType t;
    AW_MD_TRY(decode_into(c, 0, t.nodes));
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace

// Steps over the earlier siblings by their subtree sizes. With the nodes SzArray, GenericInstance,
// Named, Primitive, child(1, 1) starts at 2, adds Named's size 1 and returns 3. k must be below
// the node's children count.
std::size_t SignatureType::child(std::size_t i, std::uint32_t k) const {
  std::size_t at = i + 1;
  for (std::uint32_t j = 0; j < k; ++j) {
    at += nodes[at].size;
  }
  return at;
}

// Sizes are relative counts, not positions, so the copied nodes form a valid type without
// adjustment.
SignatureType SignatureType::subtree(std::size_t i) const {
  SignatureType out;
  out.nodes.assign(nodes.begin() + static_cast<std::ptrdiff_t>(i),
                   nodes.begin() + static_cast<std::ptrdiff_t>(i + nodes[i].size));
  return out;
}

std::string_view primitive_name(std::uint8_t code) {
  switch (code) {
    case 0x01: return "System.Void";
    case 0x02: return "System.Boolean";
    case 0x03: return "System.Char";
    case 0x04: return "System.SByte";
    case 0x05: return "System.Byte";
    case 0x06: return "System.Int16";
    case 0x07: return "System.UInt16";
    case 0x08: return "System.Int32";
    case 0x09: return "System.UInt32";
    case 0x0A: return "System.Int64";
    case 0x0B: return "System.UInt64";
    case 0x0C: return "System.Single";
    case 0x0D: return "System.Double";
    case 0x0E: return "System.String";
    case 0x16: return "System.TypedReference";
    case 0x18: return "System.IntPtr";
    case 0x19: return "System.UIntPtr";
    case 0x1C: return "System.Object";
    default: return {};
  }
}

// The low two bits choose the table and the rest is the row: 0x49 is tag 1 and row 18, a TypeRef.
// Tag 3 and row 0 are faults, but the row is not compared with the table's length here.
Md<TypeHandle> decode_type_handle(ByteCursor& c) {
  std::uint64_t p = c.position;
  AW_MD_TRY(std::uint32_t v, read_compressed_unsigned(c));
  static constexpr std::uint8_t kTables[] = {0x02, 0x01, 0x1B};
  std::uint32_t tag = v & 3;
  if (tag == 3 || (v >> 2) == 0) {
    return fault("signature type token", p);
  }
  return TypeHandle{kTables[tag], v >> 2};
}

Md<SignatureType> decode_signature_type(ByteCursor& c, std::uint32_t depth) {
  SignatureType t;
  AW_MD_TRY(decode_into(c, depth, t.nodes));
  return t;
}

// Reads the head, the return type, then the parameters. The bytes 20 01 01 0E give an instance
// method with one parameter, returning System.Void and taking a System.String. The depth given by
// the caller applies to each of these types.
Md<MethodSignature> decode_method_signature(ByteCursor& c, std::uint32_t depth) {
  AW_MD_TRY(MethodHead h, read_method_head(c));
  MethodSignature sig;
  sig.generic_parameter_count = (h.convention & 0x10) ? h.generic_count : 0;
  sig.has_this = (h.convention & 0x20) != 0;
  if (c.at_end()) {
    return c.fault_here();
  }
  skip_sentinel(c);
  AW_MD_TRY(decode_into(c, depth, sig.return_type.nodes));
  sig.parameters.reserve(std::min<std::uint32_t>(h.param_count, 32));
  for (std::uint32_t i = 0; i < h.param_count; ++i) {
    if (c.at_end()) {
      return c.fault_here();
    }
    skip_sentinel(c);
    SignatureType t;
    AW_MD_TRY(decode_into(c, depth, t.nodes));
    sig.parameters.push_back(std::move(t));
  }
  return sig;
}

Md<SignatureType> decode_field_signature(Bytes blob) {
  ByteCursor c{blob, "field signature", 0};
  AW_MD_TRY(std::uint8_t b, first_byte(c));
  // Only the low four bits identify the kind of signature; the upper ones are flags.
  if ((b & 0x0F) != 6) {
    return fault(c.label, 0);
  }
  if (c.at_end()) {
    return c.fault_here();
  }
  skip_sentinel(c);
  return decode_signature_type(c, 0);
}

// The parameter count stands before the property's type, and the parameters are those of an
// indexer. 28 01 08 0E is an instance property of type System.Int32 indexed by a System.String.
Md<MethodSignature> decode_property_signature(Bytes blob) {
  ByteCursor c{blob, "property signature", 0};
  AW_MD_TRY(std::uint8_t b, first_byte(c));
  if ((b & 0x0F) != 8) {
    return fault(c.label, 0);
  }
  AW_MD_TRY(std::uint32_t count, read_compressed_unsigned(c));
  if (c.at_end()) {
    return c.fault_here();
  }
  MethodSignature sig;
  sig.has_this = (b & 0x20) != 0;
  skip_sentinel(c);
  AW_MD_TRY(decode_into(c, 0, sig.return_type.nodes));
  AW_MD_TRY(sig.parameters, decode_list(c, count, 32, true));
  return sig;
}

Md<std::vector<SignatureType>> decode_local_variable_signature(Bytes blob) {
  ByteCursor c{blob, "local variable signature", 0};
  AW_MD_TRY(std::uint8_t b, first_byte(c));
  if (b != 0x07) {
    return fault(c.label, 0);
  }
  AW_MD_TRY(std::uint32_t count, read_compressed_unsigned(c));
  return decode_list(c, count, 64, true);
}

Md<std::vector<SignatureType>> decode_method_spec_blob(Bytes blob) {
  ByteCursor c{blob, "method spec", 0};
  AW_MD_TRY(std::uint8_t b, first_byte(c));
  if (b != 0x0A) {
    return fault(c.label, 0);
  }
  AW_MD_TRY(std::uint32_t count, read_compressed_unsigned(c));
  // Sentinels are not accepted in generic arguments, so a 0x41 here ends as an element type fault.
  return decode_list(c, count, 16, false);
}

void collect_type_handles(const SignatureType& type, std::vector<TypeHandle>& out) {
  for (const SignatureNode& n : type.nodes) {
    // Other kinds leave their handle at its default. A generic instance needs no case of its own,
    // as its generic type is a Named child. Repeated handles are kept, and out is appended to, not
    // cleared.
    if (n.kind == SignatureKind::kNamed || n.kind == SignatureKind::kModified) {
      out.push_back(n.handle);
    }
  }
}

Md<MemberReference> read_member_reference(const Metadata& md, std::uint32_t row) {
  MemberReference ref;
  AW_MD_TRY(std::uint32_t parent, read_cell(md.tables, table::kMemberRef, row, 0));
  // The low three bits are the parent's tag and the rest its row: 0x29 is tag 1 and row 5, a
  // TypeRef. Tag 3 is a MethodDef, kept as a bare row number; a tag without a branch below leaves
  // the parent as none.
  std::uint32_t tag = parent & 7;
  std::uint32_t prow = parent >> 3;
  if ((tag == 0 || tag == 1 || tag == 4) && prow != 0) {
    static constexpr std::uint8_t kTables[] = {0x02, 0x01, 0, 0, 0x1B};
    ref.parent = TypeHandle{kTables[tag], prow};
  } else if (tag == 3) {
    ref.parent = prow;
  }
  AW_MD_TRY(Bytes blob, read_blob_cell(md, table::kMemberRef, row, 2));
  // The blob's first byte tells a field from a method. The field cursor starts at 1, past that
  // byte, while the method decoder needs it as its calling convention. An empty blob takes the
  // method branch and faults there.
  if (!blob.empty() && (blob[0] & 0x0F) == 6) {
    ByteCursor c{blob, "field signature", 1};
    if (c.at_end()) {
      return c.fault_here();
    }
    skip_sentinel(c);
    AW_MD_TRY(SignatureType t, decode_signature_type(c, 0));
    ref.signature = std::move(t);
  } else {
    ByteCursor c{blob, "method signature", 0};
    AW_MD_TRY(MethodSignature sig, decode_method_signature(c, 0));
    ref.signature = std::move(sig);
  }
  AW_MD_TRY(ref.name, read_string_cell(md, table::kMemberRef, row, 1));
  return ref;
}

Md<MethodSpecification> read_method_specification(const Metadata& md, std::uint32_t row) {
  AW_MD_TRY(std::uint32_t method, read_cell(md.tables, table::kMethodSpec, row, 0));
  MethodSpecification spec;
  // Bit 0 picks the table, MemberRef when set and MethodDef when clear, and the row follows: 0x0B
  // is MemberRef row 5.
  spec.method_is_member_reference = (method & 1) != 0;
  spec.method_row = (method >> 1) & 0xFFFFFF;
  if ((method >> 1) == 0) {
    return fault("MethodSpec method", row);
  }
  AW_MD_TRY(Bytes blob, read_blob_cell(md, table::kMethodSpec, row, 1));
  AW_MD_TRY(spec.arguments, decode_method_spec_blob(blob));
  return spec;
}

}  // namespace aw::dotnet
