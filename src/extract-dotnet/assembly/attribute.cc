// Custom-attribute values are rendered to text as they are read. Nesting (arrays, boxed values,
// enums) is walked with an explicit stack of open arrays and a depth bound of 16.
#include "extract-dotnet/assembly/attribute.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "base/utf8.h"
#include "extract-dotnet/codelayer/identity.h"

namespace aw::dotnet {

namespace {

// Turns the value blobs of .NET custom attributes into text and gathers the metadata needed to do
// so. A blob does not state the width of an enum value, so the underlying types have to be
// collected first; an EnumResolver then answers from them while the CustomAttribute table is
// walked and the blobs are decoded. Within one blob the readers share a single ByteCursor, passed
// by reference, and on success each leaves it just past what it consumed. One wrong width would
// therefore shift everything read after it, which is why an unresolved enum is a fault and not a
// guess.
constexpr std::uint32_t kMaxDepth = 16;
constexpr std::string_view kLabel = "custom attribute value";

// What the next value in a blob is: `arrays` levels of single-dimension arrays around a
// simple element code or an enum's underlying code.
struct AttrType {
  std::uint32_t arrays = 0;
  bool is_enum = false;
  std::uint8_t code = 0;
};

// Three outcomes are kept apart: the byte 0xFF is a null string and gives an empty optional, a
// length of 0 gives a present but empty string, and a length running past the blob is a fault. The
// result is a view, not a copy, so the blob has to outlive it.
Md<std::optional<std::string_view>> read_serialized_string(ByteCursor& c) {
  // Kept so that a UTF-8 fault points at the start of the string, since the cursor has moved past
  // the length by then.
  std::uint64_t p = c.position;
  if (c.at_end()) {
    return c.fault_here();
  }
  // Has to be tested before the length is read: 0xFF is not a valid first byte of a compressed
  // length.
  if (c.bytes[p] == 0xFF) {
    ++c.position;
    return std::optional<std::string_view>{};
  }
  AW_MD_TRY(std::uint32_t length, read_compressed_unsigned(c));
  if (!fits(c.bytes.size(), c.position, length)) {
    return c.fault_here();
  }
  std::string_view text = bytes_text(c.bytes.subspan(c.position, length));
  if (!base::is_valid_utf8(text)) {
    return fault("custom attribute string", p);
  }
  c.position += length;
  return std::optional<std::string_view>{text};
}

// Reads a type prefix, not a value. The bytes 1D 1D 08 give arrays = 2 and code = 0x08, an
// int[][]; 55 is followed by the enum's name, which is resolved to its underlying code at once.
// Any other byte is stored unchecked, so 0x51 (object) passes through for render_value to unfold
// and an unknown code fails once render_simple meets it.
Md<AttrType> read_field_or_property_type(ByteCursor& c, std::uint32_t depth,
                                         const EnumResolver& resolver) {
  AttrType t;
  for (;;) {
    // Each array prefix adds one to the depth, so starting from 0 sixteen prefixes are accepted
    // and a seventeenth fails.
    if (depth > kMaxDepth) {
      return fault("custom attribute (nested too deeply)", c.position);
    }
    if (c.at_end()) {
      return c.fault_here();
    }
    std::uint8_t b = c.bytes[c.position++];
    if (b == 0x55) {
      AW_MD_TRY(auto name, read_serialized_string(c));
      auto code = resolver.by_name(name.value_or(std::string_view{}));
      if (!code) {
        return fault("custom attribute enum (underlying type unknown)", c.position);
      }
      t.is_enum = true;
      t.code = *code;
      return t;
    }
    if (b == 0x1D) {
      ++t.arrays;
      ++depth;
      continue;
    }
    t.code = b;
    return t;
  }
}

// Shortest digits that read back as the same value, without an exponent: 1e21 becomes a 1 and 21
// zeros. Being a template matters, as a float 0.1 prints as 0.1, while widened to double it would
// print 0.10000000149011612.
template <class F>
std::string shortest(F v) {
  if (std::isnan(v)) {
    return "NaN";
  }
  if (std::isinf(v)) {
    return v < 0 ? "-inf" : "inf";
  }
  // Large enough for any double in fixed notation: the longest have a sign, "0." and a little over
  // 320 decimals. The conversion's error code is not looked at for that reason.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// A simple element (never 0x51, which the caller unfolds).
Md<std::string> render_simple(ByteCursor& c, std::uint8_t code) {
  std::uint64_t p = c.position;
  auto need = [&](std::uint64_t n) { return fits(c.bytes.size(), p, n); };
  const std::uint8_t* at = c.bytes.data() + p;
  std::size_t width = 0;
  switch (code) {
    case 0x02:
    case 0x04:
    case 0x05:
      width = 1;
      break;
    case 0x03:
    case 0x06:
    case 0x07:
      width = 2;
      break;
    case 0x08:
    case 0x09:
    case 0x0C:
      width = 4;
      break;
    case 0x0A:
    case 0x0B:
    case 0x0D:
      width = 8;
      break;
    case 0x0E:
    case 0x50: {
      AW_MD_TRY(auto s, read_serialized_string(c));
      // A null string and the text "null" look the same from here on; a caller that must tell them
      // apart has to look at the blob byte.
      return s ? std::string(*s) : std::string("null");
    }
    default:
      return fault("custom attribute element type", p);
  }
  if (!need(width)) {
    return c.fault_here();
  }
  c.position += width;
  switch (code) {
    case 0x02:
      return std::string(at[0] != 0 ? "True" : "False");
    case 0x03:
      return char_argument_text(load_u16(at));
    case 0x04:
      return fmt::format("{}", static_cast<std::int8_t>(at[0]));
    case 0x05:
      return fmt::format("{}", at[0]);
    case 0x06:
      return fmt::format("{}", static_cast<std::int16_t>(load_u16(at)));
    case 0x07:
      return fmt::format("{}", load_u16(at));
    case 0x08:
      return fmt::format("{}", static_cast<std::int32_t>(load_u32(at)));
    case 0x09:
      return fmt::format("{}", load_u32(at));
    case 0x0A:
      return fmt::format("{}", static_cast<std::int64_t>(load_u64(at)));
    case 0x0B:
      return fmt::format("{}", load_u64(at));
    case 0x0C: {
      float f;
      std::uint32_t bits = load_u32(at);
      std::memcpy(&f, &bits, 4);
      return shortest(f);
    }
    // Only 0x0D gets here, because the first switch has already refused codes without a case.
    default: {
      double d;
      std::uint64_t bits = load_u64(at);
      std::memcpy(&d, &bits, 8);
      return shortest(d);
    }
  }
}

// One value to render: a fixed argument by its parameter type (a node of `sig`), or an element
// of a known attribute type.
struct Item {
  const SignatureType* sig = nullptr;  // set for a fixed argument
  std::size_t node = 0;
  AttrType type;
  std::uint32_t depth = 0;
};

// An array whose elements are still being read. `element` is a template copied for each member, so
// in an object[] every member starts again at 0x51 and reads its own type prefix.
struct OpenArray {
  Item element;
  // At least 1 when pushed, since null and empty arrays never reach the stack; the decrement
  // therefore cannot wrap.
  std::uint32_t remaining;
  std::string text;
  // Whether a separator is due. Testing `text` for emptiness would not do, as a first element may
  // be an empty string: "" and "a" render as [, a].
  bool any = false;
};

// An array's element count, four bytes; the callers take 0xFFFFFFFF as a null array. Nothing is
// reserved from it, so an oversized count simply fails when the blob runs out.
Md<std::uint32_t> read_count(ByteCursor& c) {
  std::uint32_t n = 0;
  if (!read_u32(c.bytes, c.position, n)) {
    return c.fault_here();
  }
  c.position += 4;
  return n;
}

// `types`, when given, receives every System.Type value met, boxed or in arrays, "null" left out.
Md<std::string> render_value(ByteCursor& c,
                             Item item,
                             const EnumResolver& resolver,
                             std::vector<std::string>* types) {
  std::vector<OpenArray> stack;
  for (;;) {
    std::string value;
    bool opened = false;
    for (;;) {
      // Every turn of this loop either leaves it or raises the depth by one, so this check also
      // guarantees that it ends.
      if (item.depth > kMaxDepth) {
        return fault("custom attribute (nested too deeply)", c.position);
      }
      if (item.sig != nullptr) {
        const SignatureType& sig = *item.sig;
        std::size_t at = item.node;
        // Modifiers and pinning do not affect the blob; the type they wrap is the next node.
        while (sig.nodes[at].kind == SignatureKind::kModified ||
               sig.nodes[at].kind == SignatureKind::kPinned) {
          at = at + 1;
        }
        const SignatureNode& n = sig.nodes[at];
        AttrType t;
        if (n.kind == SignatureKind::kPrimitive) {
          std::string_view name = primitive_name(n.code);
          if (name == "System.String") {
            t.code = 0x0E;
          } else if (name == "System.Object") {
            t.code = 0x51;
          } else if (name == "System.Single") {
            t.code = 0x0C;
          } else if (name == "System.Double") {
            t.code = 0x0D;
          } else if (auto code = underlying_type_of_primitive(name)) {
            t.code = *code;
          } else {
            return fault("custom attribute parameter type", c.position);
          }
        } else if (n.kind == SignatureKind::kNamed && n.flag) {
          auto code = resolver.by_handle(n.handle);
          if (!code) {
            return fault("custom attribute enum (underlying type unknown)", c.position);
          }
          t.is_enum = true;
          t.code = *code;
        } else if (n.kind == SignatureKind::kNamed) {
          // Any other named type is read as a System.Type value, stored in the blob as a string.
          t.code = 0x50;
        } else if (n.kind == SignatureKind::kSzArray) {
          AW_MD_TRY(std::uint32_t count, read_count(c));
          if (count == 0xFFFFFFFF) {
            value = "null";
          } else if (count == 0) {
            value = "[]";
          } else {
            // The element's type is the node right after the array's, hence `at + 1`.
            stack.push_back(OpenArray{Item{item.sig, at + 1, {}, item.depth + 1}, count, {}});
            opened = true;
          }
          break;
        } else {
          return fault("custom attribute parameter type", c.position);
        }
        // From here the parameter is handled like a type read from the blob, so arrays, enums and
        // boxed values share the code below.
        item = Item{nullptr, 0, t, item.depth + 1};
        continue;
      }
      AttrType t = item.type;
      if (t.arrays > 0) {
        AW_MD_TRY(std::uint32_t count, read_count(c));
        if (count == 0xFFFFFFFF) {
          value = "null";
        } else if (count == 0) {
          value = "[]";
        } else {
          AttrType inner = t;
          --inner.arrays;
          stack.push_back(OpenArray{Item{nullptr, 0, inner, item.depth + 1}, count, {}});
          opened = true;
        }
        break;
      }
      if (t.is_enum) {
        // The enum becomes a plain value of its underlying type, so it renders as a number and not
        // as a member name.
        item = Item{nullptr, 0, AttrType{0, false, t.code}, item.depth + 1};
        continue;
      }
      if (t.code == 0x51) {
        // A boxed value carries its own type prefix ahead of its data; that type may again be an
        // array or an enum.
        AW_MD_TRY(AttrType boxed, read_field_or_property_type(c, item.depth + 1, resolver));
        item = Item{nullptr, 0, boxed, item.depth + 1};
        continue;
      }
      std::uint64_t start = c.position;
      AW_MD_TRY(value, render_simple(c, t.code));
      // The first byte is checked, not the text, so that a null is left out while a type actually
      // named "null" is kept.
      if (types != nullptr && t.code == 0x50 && c.bytes[start] != 0xFF) {
        types->push_back(value);
      }
      break;
    }
    if (opened) {
      item = stack.back().element;
      continue;
    }
    // A value is complete: hand it to the open arrays.
    bool more = false;
    // One finished value can close several arrays: the last element of an inner array completes
    // it, and the bracketed text becomes the next element of the outer one.
    while (!stack.empty()) {
      OpenArray& top = stack.back();
      if (top.any) {
        top.text += ", ";
      }
      top.any = true;
      top.text += value;
      if (--top.remaining > 0) {
        item = top.element;
        more = true;
        break;
      }
      // Built before the pop, because `top` refers into the stack.
      value = "[" + top.text + "]";
      stack.pop_back();
    }
    if (!more) {
      return value;
    }
  }
}

struct WellKnownEnum {
  std::string_view name;
  std::uint8_t code;
};
// Framework enums that an assembly usually only references, so that their underlying field is not
// there to read. They are consulted after the collected types. The codes set the width read: 0x05
// is one byte, 0x08 four.
constexpr WellKnownEnum kWellKnown[] = {
    {"System.AttributeTargets", 0x08},
    {"System.Security.SecurityRuleSet", 0x05},
    {"System.Runtime.InteropServices.CharSet", 0x08},
    {"System.Runtime.Versioning.ResourceScope", 0x08},
    {"System.Runtime.CompilerServices.LoadHint", 0x08},
    {"System.Diagnostics.DebuggerBrowsableState", 0x08},
    {"System.Runtime.InteropServices.LayoutKind", 0x08},
    {"System.ComponentModel.EditorBrowsableState", 0x08},
    {"System.Security.Permissions.SecurityAction", 0x08},
    {"System.Runtime.InteropServices.UnmanagedType", 0x08},
    {"System.Runtime.CompilerServices.MethodCodeType", 0x08},
    {"System.Runtime.InteropServices.ComInterfaceType", 0x08},
    {"System.Runtime.InteropServices.CallingConvention", 0x08},
    {"System.Runtime.CompilerServices.MethodImplOptions", 0x08},
    {"System.Runtime.InteropServices.ClassInterfaceType", 0x08},
    {"System.ComponentModel.DesignerSerializationVisibility", 0x08},
    {"System.Diagnostics.DebuggableAttribute+DebuggingModes", 0x08},
    {"System.Runtime.CompilerServices.CompilationRelaxations", 0x08},
    {"System.Diagnostics.CodeAnalysis.DynamicallyAccessedMemberTypes", 0x08},
};

}  // namespace

// Covers bool, char and the integers from 8 to 64 bits. Strings, objects and floating-point types
// give nothing, which is why render_value tests for those by name first.
std::optional<std::uint8_t> underlying_type_of_primitive(std::string_view name) {
  static constexpr std::uint8_t kCodes[] = {0x02, 0x03, 0x04, 0x05, 0x06,
                                            0x07, 0x08, 0x09, 0x0A, 0x0B};
  for (std::uint8_t code : kCodes) {
    if (primitive_name(code) == name) {
      return code;
    }
  }
  return std::nullopt;
}

std::optional<std::uint8_t> well_known_enum_underlying_type(std::string_view full_name) {
  for (const WellKnownEnum& e : kWellKnown) {
    if (e.name == full_name) {
      return e.code;
    }
  }
  return std::nullopt;
}

// Cuts at the first comma outside brackets, then trims blanks. "A.B, Lib" gives "A.B", while the
// commas within the generic arguments of "G`1[[A, Lib]], Lib2" are passed over and the result is
// "G`1[[A, Lib]]".
std::string_view strip_assembly_qualification(std::string_view text) {
  int brackets = 0;
  std::size_t end = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '[') {
      ++brackets;
    } else if (ch == ']' && brackets > 0) {
      --brackets;
    } else if (ch == ',' && brackets == 0) {
      end = i;
      break;
    }
  }
  std::string_view part = text.substr(0, end);
  auto space = [](char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
  };
  while (!part.empty() && space(part.front())) {
    part.remove_prefix(1);
  }
  while (!part.empty() && space(part.back())) {
    part.remove_suffix(1);
  }
  return part;
}

std::optional<std::uint8_t> EnumResolver::by_name(std::string_view serialized) const {
  std::string_view name = strip_assembly_qualification(serialized);
  if (auto it = types_.by_name.find(name); it != types_.by_name.end()) {
    return it->second;
  }
  return well_known_enum_underlying_type(name);
}

// A TypeDef is looked up by row alone, with no fallback to the well-known names. A TypeRef goes by
// name, with rows counted from 1 and out-of-range rows giving nothing. Handles into other tables
// give nothing.
std::optional<std::uint8_t> EnumResolver::by_handle(TypeHandle handle) const {
  if (handle.table == table::kTypeDef) {
    if (auto it = types_.by_definition.find(handle.row); it != types_.by_definition.end()) {
      return it->second;
    }
    return std::nullopt;
  }
  if (handle.table == table::kTypeRef) {
    if (handle.row == 0 || handle.row > type_reference_names_.size()) {
      return std::nullopt;
    }
    const std::string& name = type_reference_names_[handle.row - 1];
    if (auto it = types_.by_name.find(name); it != types_.by_name.end()) {
      return it->second;
    }
    return well_known_enum_underlying_type(name);
  }
  return std::nullopt;
}

// The layout is a two-byte prolog, the fixed arguments in parameter order without type prefixes, a
// two-byte count, then the named arguments, which do carry their types. An empty blob is a valid
// value without arguments. `type_values` is filled from the fixed arguments only.
Md<CustomAttributeValue> decode_custom_attribute_value(
    Bytes blob, const std::vector<SignatureType>& parameter_types, const EnumResolver& resolver) {
  CustomAttributeValue out;
  if (blob.empty()) {
    return out;
  }
  if (blob.size() == 1) {
    return fault(kLabel, 0);
  }
  if (load_u16(blob.data()) != 0x0001) {
    return fault("custom attribute prolog", 0);
  }
  ByteCursor c{blob, kLabel, 2};
  out.fixed_arguments.reserve(parameter_types.size());
  for (const SignatureType& t : parameter_types) {
    AW_MD_TRY(std::string v, render_value(c, Item{&t, 0, {}, 0}, resolver, &out.type_values));
    out.fixed_arguments.push_back(std::move(v));
  }
  // A blob that ends before the count is accepted as having no named arguments.
  if (c.remaining() < 2) {
    return out;
  }
  std::uint16_t named = load_u16(blob.data() + c.position);
  c.position += 2;
  for (std::uint32_t i = 0; i < named; ++i) {
    if (c.at_end()) {
      return c.fault_here();
    }
    // Steps over the byte that tells a field from a property; both end up in the same list.
    ++c.position;
    AW_MD_TRY(AttrType t, read_field_or_property_type(c, 0, resolver));
    AW_MD_TRY(auto name, read_serialized_string(c));
    AW_MD_TRY(std::string v, render_value(c, Item{nullptr, 0, t, 0}, resolver, nullptr));
    out.named_arguments.emplace_back(std::string(name.value_or(std::string_view{})), std::move(v));
  }
  return out;
}

// The half-open run of member rows owned by the type at index k, which ends where the next type's
// run starts. With starts {1, 3, 3} and 4 members, the types own [1, 3), nothing and [3, 5).
RowRange member_range(std::span<const std::uint32_t> list, std::size_t k,
                      std::uint32_t member_rows) {
  // One past the last row; the largest count is kept as it is, since adding 1 would wrap to 0.
  std::uint32_t limit = member_rows == 0xFFFFFFFF ? member_rows : member_rows + 1;
  RowRange r;
  r.start = k < list.size() ? std::min(list[k], limit) : limit;
  r.end = k + 1 < list.size() ? std::min(list[k + 1], limit) : limit;
  // A list that descends would give an end before its start; such a run becomes empty.
  r.end = std::max(r.end, r.start);
  return r;
}

Md<std::vector<std::uint32_t>> read_column(const Metadata& md, TableId t, std::uint32_t column) {
  std::vector<std::uint32_t> out;
  std::uint32_t n = md.tables.rows(t);
  out.reserve(std::min(n, md.tables.row_counts[t]));
  // `r != 0` ends the loop if the row number wraps, which `r <= n` alone would not do for the
  // largest n.
  for (std::uint32_t r = 1; r <= n && r != 0; ++r) {
    AW_MD_TRY(std::uint32_t v, read_cell(md.tables, t, r, column));
    out.push_back(v);
  }
  return out;
}

// Any type with a field named value__ counts as an enum, and that field's signature gives the
// code. If two types share a full name, the later one wins in `by_name`, while `by_definition`
// keeps both.
Md<EnumUnderlyingTypes> collect_enum_underlying_types(const Metadata& md,
                                                      std::span<const std::string> full_names) {
  AW_MD_TRY(auto field_list, read_column(md, table::kTypeDef, 4));
  std::uint32_t fields = md.tables.rows(table::kField);
  EnumUnderlyingTypes out;
  for (std::size_t i = 0; i < field_list.size(); ++i) {
    RowRange range = member_range(field_list, i, fields);
    for (std::uint32_t f = range.start; f < range.end; ++f) {
      AW_MD_TRY(std::string name, read_string_cell(md, table::kField, f, 1));
      if (name != "value__") {
        continue;
      }
      AW_MD_TRY(Bytes blob, read_blob_cell(md, table::kField, f, 2));
      AW_MD_TRY(SignatureType t, decode_field_signature(blob));
      if (t.kind() == SignatureKind::kPrimitive) {
        if (auto code = underlying_type_of_primitive(primitive_name(t.root().code))) {
          // The list index starts at 0, metadata rows at 1.
          auto row = static_cast<std::uint32_t>(i + 1);
          out.by_definition[row] = *code;
          if (i < full_names.size()) {
            out.by_name[full_names[i]] = *code;
          }
        }
      }
      // Only the first value__ field counts, even when its type gave no code.
      break;
    }
  }
  return out;
}

// Rows whose parent or constructor cannot be resolved are skipped, whereas an unreadable cell,
// blob or method signature fails the whole collection. Attributes of one parent stay in table
// order.
Md<AttributeMap> collect_custom_attributes(const Metadata& md,
                                           std::span<const MemberReference> member_references,
                                           const EnumResolver& resolver) {
  AW_MD_TRY(auto method_list, read_column(md, table::kTypeDef, 5));
  // The owner of a MethodDef constructor is the last type whose MethodList value is at most the
  // row. Suffix minima make that a binary search even when the list is not ascending.
  std::vector<std::uint32_t> suffix_min(method_list.size());
  for (std::size_t i = method_list.size(); i-- > 0;) {
    suffix_min[i] = i + 1 < method_list.size() ? std::min(method_list[i], suffix_min[i + 1])
                                               : method_list[i];
  }
  AttributeMap map;
  std::uint32_t n = md.tables.rows(table::kCustomAttribute);
  for (std::uint32_t r = 1; r <= n && r != 0; ++r) {
    AW_MD_TRY(std::uint32_t parent, read_cell(md.tables, table::kCustomAttribute, r, 0));
    CodedValue p = decode_coded_index(CodedIndexKind::kHasCustomAttribute, parent);
    if (!p.table) {
      continue;
    }
    AW_MD_TRY(std::uint32_t type, read_cell(md.tables, table::kCustomAttribute, r, 1));
    // The low three bits choose the table and the rest is the row: 0x2B is tag 3, a MemberRef, at
    // row 5.
    std::uint32_t tag = type & 7;
    std::uint32_t ctor = type >> 3;
    TypeHandle attribute_type;
    std::vector<SignatureType> parameters;
    if (tag == 2) {
      // The last index whose suffix minimum is at most the row.
      auto it = std::upper_bound(suffix_min.begin(), suffix_min.end(), ctor);
      // The row lies before every type's methods, as row 0 does, so it has no owner.
      if (it == suffix_min.begin()) {
        continue;
      }
      auto owner = static_cast<std::uint32_t>(it - suffix_min.begin());
      AW_MD_TRY(Bytes sig_blob, read_blob_cell(md, table::kMethodDef, ctor, 4));
      ByteCursor c{sig_blob, "method signature", 0};
      AW_MD_TRY(MethodSignature sig, decode_method_signature(c, 0));
      parameters = std::move(sig.parameters);
      attribute_type = TypeHandle{table::kTypeDef, owner};
    } else if (tag == 3) {
      if (ctor == 0 || ctor > member_references.size()) {
        continue;
      }
      const MemberReference& ref = member_references[ctor - 1];
      const auto* parent_type = std::get_if<TypeHandle>(&ref.parent);
      const auto* sig = std::get_if<MethodSignature>(&ref.signature);
      // The constructor must belong to a type handle and have a method signature; a reference to a
      // field, for one, has no parameters to decode by.
      if (parent_type == nullptr || sig == nullptr) {
        continue;
      }
      attribute_type = *parent_type;
      parameters = sig->parameters;
    } else {
      continue;
    }
    AW_MD_TRY(Bytes value, read_blob_cell(md, table::kCustomAttribute, r, 2));
    map[{*p.table, p.row}].push_back(
        decode_attribute_record(attribute_type, value, parameters, resolver));
  }
  return map;
}

}  // namespace aw::dotnet
