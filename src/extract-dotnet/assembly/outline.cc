// The outline reads each table once. The first constructor of every type is answered from one
// pass over the MethodDef names, so crafted method ranges cost no rescans.
#include "extract-dotnet/assembly/outline.h"

#include <algorithm>
#include <set>

#include "base/utf8.h"
#include "extract-dotnet/assembly/loader.h"

namespace aw::dotnet {

namespace {

// The TargetFrameworkAttribute's first string, or none; faults as the outline defines them.
Md<std::optional<std::string>> framework_of(Bytes blob) {
  constexpr std::string_view kLabel = "custom attribute value";
  // A blob too short for its 16-bit prolog is a fault, while a prolog other than 1 just means no
  // framework, so the rest of the outline can still be read.
  if (blob.size() < 2) {
    return fault(kLabel, 0);
  }
  if (load_u16(blob.data()) != 0x0001) {
    return std::optional<std::string>{};
  }
  // This test also guards the read of `blob[2]` below.
  if (blob.size() == 2) {
    return fault(kLabel, 2);
  }
  // 0xFF in place of a length marks a null string, which has no text to return.
  if (blob[2] == 0xFF) {
    return std::optional<std::string>{};
  }
  // The cursor starts past the prolog. For the bytes 01 00 03 'a' 'b' 'c' the length read is 3,
  // the cursor then stands at 3, and the text is the three bytes from there.
  ByteCursor c{blob, kLabel, 2};
  AW_MD_TRY(std::uint32_t length, read_compressed_unsigned(c));
  if (!fits(blob.size(), c.position, length)) {
    return c.fault_here();
  }
  std::string_view text = bytes_text(blob.subspan(c.position, length));
  // Bad UTF-8 gives none rather than a fault, unlike a length that runs past the blob.
  if (!base::is_valid_utf8(text)) {
    return std::optional<std::string>{};
  }
  return std::optional<std::string>{std::string(text)};
}

// (namespace, name) of a TypeRef or TypeDef row as views into the heap, with the faults of
// `read_type_name_pair`.
Md<std::pair<std::string_view, std::string_view>> type_name_view(const Metadata& md, TableId t,
                                                                 std::uint32_t row) {
  // A member's parent may sit in some other table. Two empty views match no attribute name, so the
  // caller needs no separate case for it.
  if (t != table::kTypeRef && t != table::kTypeDef) {
    return std::pair<std::string_view, std::string_view>{};
  }
  // When several parts of a row are bad, the order of these reads decides which fault is reported.
  // It matches `read_type_name_pair`, so keep the two in step.
  AW_MD_TRY(std::uint32_t name, read_cell(md.tables, t, row, 1));
  AW_MD_TRY(std::uint32_t ns, read_cell(md.tables, t, row, 2));
  AW_MD_TRY(std::string_view ns_text, string_at(md, ns));
  AW_MD_TRY(std::string_view name_text, string_at(md, name));
  return std::pair<std::string_view, std::string_view>{ns_text, name_text};
}

}  // namespace

// Returns owned strings, which the outline can keep; the attribute loop uses `type_name_view`
// instead and copies no text.
Md<std::pair<std::string, std::string>> read_type_name_pair(const Metadata& md, TableId t,
                                                            std::uint32_t row) {
  if (t != table::kTypeRef && t != table::kTypeDef) {
    return std::pair<std::string, std::string>{};
  }
  AW_MD_TRY(std::uint32_t name, read_cell(md.tables, t, row, 1));
  AW_MD_TRY(std::uint32_t ns, read_cell(md.tables, t, row, 2));
  AW_MD_TRY(std::string_view ns_text, string_at(md, ns));
  AW_MD_TRY(std::string_view name_text, string_at(md, name));
  return std::pair<std::string, std::string>{std::string(ns_text), std::string(name_text)};
}

Md<AssemblyOutline> read_assembly_outline(Bytes file) {
  AW_MD_TRY(AssemblyImage image, open_assembly_image(file));
  return read_assembly_outline(std::move(image));
}

Md<AssemblyOutline> read_assembly_outline(AssemblyImage&& image) {
  AW_MD_TRY(Metadata md, read_metadata(image.metadata, false));
  const TableStream& ts = md.tables;
  AssemblyOutline out;
  std::uint32_t type_rows = ts.rows(table::kTypeDef);
  std::uint32_t method_rows = ts.rows(table::kMethodDef);
  std::vector<std::uint32_t> starts;
  // `r != 0` ends the loop when the row count is 0xFFFFFFFF: `r` then wraps to 0 and `r <=
  // type_rows` would hold forever. The other row loops carry the same test.
  for (std::uint32_t r = 1; r <= type_rows && r != 0; ++r) {
    // Column 5 holds the first method row of the type. `starts[r - 1]` belongs to type row `r`,
    // and this order must be kept for the ranges built later; only the copy is sorted.
    AW_MD_TRY(std::uint32_t v, read_cell(ts, table::kTypeDef, r, 5));
    starts.push_back(v);
  }
  // The owner of a MethodDef row is the count of starts at or below it, whatever their order.
  std::vector<std::uint32_t> sorted = starts;
  std::sort(sorted.begin(), sorted.end());
  std::set<std::uint32_t> generated;
  for (std::uint32_t r = 1, n = ts.rows(table::kCustomAttribute); r <= n && r != 0; ++r) {
    AW_MD_TRY(std::uint32_t parent, read_cell(ts, table::kCustomAttribute, r, 0));
    CodedValue p = decode_coded_index(CodedIndexKind::kHasCustomAttribute, parent);
    AW_MD_TRY(std::uint32_t type, read_cell(ts, table::kCustomAttribute, r, 1));
    CodedValue t = decode_coded_index(CodedIndexKind::kCustomAttributeType, type);
    if (!t.table) {
      continue;
    }
    TableId owner_table = 0;
    std::uint32_t owner_row = 0;
    if (*t.table == table::kMethodDef) {
      // With starts 1, 3, 3, 7, method row 4 has three starts at or below it, so its owner is type
      // row 3. Row 2, whose range is empty, is passed over.
      auto count = static_cast<std::uint32_t>(
          std::upper_bound(sorted.begin(), sorted.end(), t.row) - sorted.begin());
      // The method lies before the first start, so no type owns it and the attribute is ignored.
      if (count == 0) {
        continue;
      }
      owner_table = table::kTypeDef;
      owner_row = count;
    } else {
      // Here the constructor is a MemberRef, and its column 0 names the attribute type as a coded
      // index.
      AW_MD_TRY(std::uint32_t cls, read_cell(ts, table::kMemberRef, t.row, 0));
      CodedValue c = decode_coded_index(CodedIndexKind::kMemberRefParent, cls);
      // The low three bits are the tag, and only 0 to 4 name a table for a member's parent.
      if ((cls & 7) > 4 || !c.table) {
        continue;
      }
      owner_table = *c.table;
      owner_row = c.row;
    }
    AW_MD_TRY(auto names, type_name_view(md, owner_table, owner_row));
    if (p.table == table::kTypeDef && names.first == "System.Runtime.CompilerServices" &&
        names.second == "CompilerGeneratedAttribute") {
      generated.insert(p.row);
    }
    if (p.table == table::kAssembly && names.first == "System.Runtime.Versioning" &&
        names.second == "TargetFrameworkAttribute") {
      // The value blob is read only once both names match, so a malformed value on another
      // attribute does not fail the outline. If several match, the last one wins, even when it
      // yields none.
      AW_MD_TRY(Bytes blob, read_blob_cell(md, table::kCustomAttribute, r, 2));
      AW_MD_TRY(out.target_framework, framework_of(blob));
    }
  }
  AW_MD_TRY(auto nesting, read_nested_class_map(md));

  // One pass over the method names: for each row, whether it is a ".ctor" or its name cannot be
  // read; `next_event[m]` is the first such row at or after m.
  enum : std::uint8_t { kOther, kCtor, kFault };
  std::uint32_t own_methods = std::min(method_rows, ts.row_counts[table::kMethodDef]);
  // Slot 0 is unused because rows count from 1, and slot `own_methods + 1` is the end marker that
  // the backward pass reads from the last row.
  std::vector<std::uint8_t> state(std::size_t{own_methods} + 2, kOther);
  for (std::uint32_t m = 1; m <= own_methods; ++m) {
    auto name = read_cell(ts, table::kMethodDef, m, 3);
    if (!name) {
      state[m] = kFault;
      continue;
    }
    auto text = string_at(md, *name);
    // An unreadable name is recorded, not returned: it matters only if some type's range reaches
    // it before a constructor.
    state[m] = !text ? kFault : *text == ".ctor" ? kCtor : kOther;
  }
  // With four methods that are other, constructor, other and unreadable, entries 1 to 4 become 2,
  // 2, 4, 4. The value `own_methods + 1` means nothing follows.
  std::vector<std::uint32_t> next_event(std::size_t{own_methods} + 2, own_methods + 1);
  for (std::uint32_t m = own_methods; m >= 1; --m) {
    next_event[m] = state[m] != kOther ? m : next_event[m + 1];
  }
  // Re-reads the name of row `m` for its fault (rows past the table fault on the cell).
  auto name_fault = [&](std::uint32_t m) -> MetadataError {
    // The last return takes an error without testing for one, so callers pass only rows marked
    // `kFault` or rows outside 1 to `own_methods`.
    auto cell = read_cell(ts, table::kMethodDef, m, 3);
    if (!cell) {
      return cell.error();
    }
    return string_at(md, *cell).error();
  };

  std::vector<TypeDefinitionName> names;
  for (std::uint32_t r = 1; r <= type_rows && r != 0; ++r) {
    TypeOutline t;
    t.row = r;
    AW_MD_TRY(auto pair, read_type_name_pair(md, table::kTypeDef, r));
    t.namespace_ = std::move(pair.first);
    t.name = std::move(pair.second);
    t.method_start = starts[r - 1];
    // A type's methods end where the next row's begin, and the last type's end after the final
    // method. The largest count is kept as it is, since adding 1 would wrap to 0.
    std::uint32_t next = r < starts.size()
                             ? starts[r]
                             : (method_rows == 0xFFFFFFFF ? 0xFFFFFFFF : method_rows + 1);
    // Starts may go down: with 5 followed by 3, the first type gets the empty range 5 to 5 instead
    // of a negative one.
    t.method_end = std::max(t.method_start, next);
    if (t.method_end > t.method_start) {
      std::uint32_t s = t.method_start;
      // This must come before the lookup, because `next_event` has meaningful entries only for
      // rows 1 to `own_methods`.
      if (s == 0 || s > own_methods) {
        return name_fault(s);
      }
      // In the four-method example, the range 1 to 3 (end excluded) finds constructor 2, 1 to 2
      // finds none, and 3 to 5 fails on row 4.
      std::uint32_t k = next_event[s];
      if (k < t.method_end && k <= own_methods) {
        if (state[k] == kFault) {
          return name_fault(k);
        }
        t.first_constructor = k;
      } else if (t.method_end > own_methods + 1) {
        return name_fault(own_methods + 1);
      }
    }
    t.is_module_type = r == 1 && t.name == "<Module>";
    if (auto it = nesting.find(r); it != nesting.end()) {
      t.enclosing = it->second;
    }
    t.compiler_generated = generated.count(r) != 0;
    // Names are collected in row order and resolved together after the loop, so index `i` means
    // the same type in `names`, `resolved` and `out.types`.
    names.push_back(TypeDefinitionName{t.namespace_, t.name, t.enclosing});
    out.types.push_back(std::move(t));
  }
  AW_MD_TRY(auto resolved, resolve_nested_type_names(names));
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    out.types[i].namespace_ = std::move(resolved[i].namespace_);
    out.types[i].full_name = std::move(resolved[i].full_name);
  }
  // A file with no Assembly row is named after its Module row, less the module extensions.
  if (ts.rows(table::kAssembly) > 0) {
    AW_MD_TRY(out.name, read_string_cell(md, table::kAssembly, 1, 7));
  } else {
    AW_MD_TRY(std::string name, read_string_cell(md, table::kModule, 1, 1));
    out.name = strip_module_extensions(std::move(name));
  }
  out.debug_entries = std::move(image.debug_entries);
  return out;
}

}  // namespace aw::dotnet
