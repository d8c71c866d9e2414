// The Mono framework assemblies (the test tools' mono-devel) against monodis: every assembly loads
// and outlines without a fault, and its type definitions, type references, assembly references,
// member-reference signatures and attribute arguments equal monodis's tables. Known notation
// differences: "/" for "+", the module type as "(null)", parameter direction marks ([out]),
// attribute arguments of enums of other assemblies (left undecoded here).
#include "extract-dotnet/testing/monodis.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "extract-dotnet/assembly/attribute.h"
#include "extract-dotnet/assembly/loader.h"
#include "extract-dotnet/assembly/outline.h"
#include "extract-dotnet/assembly/read.h"

namespace aw::dotnet {
namespace {

namespace fs = std::filesystem;

// Checks the assembly reader against the text that monodis prints for the same files. Worker
// threads take distinct assemblies from a shared counter, load each into a TypeModel and pass it
// to five comparisons. Each comparison runs monodis with one table option, picks the entries out
// with a regular expression, renders the same row of the model in monodis's notation and compares
// the two texts. Differences and counts go into one mutex-guarded Report, and the test judges it
// after the threads have joined.
std::string slashes(std::string s) {
  std::replace(s.begin(), s.end(), '+', '/');
  return s;
}

// Signatures in monodis's notation.
class Ilasm {
 public:
  // Keeps a reference, so the model must outlive this object.
  explicit Ilasm(const TypeModel& m) : m_(m) {}

  // Rows count from 1 and the model's vectors from 0, hence the row - 1. A row out of range or
  // another table gives "?", which then shows up as a difference in the comparison instead of an
  // invalid access.
  std::string handle(TypeHandle h) const {
    if (h.table == 0x02 && h.row >= 1 && h.row <= m_.types.size()) {
      return slashes(m_.types[h.row - 1].full_name);
    }
    if (h.table == 0x01 && h.row >= 1 && h.row <= m_.type_references.size()) {
      TypeReferenceName n = type_reference_full_name(m_, h.row);
      // The scope comes from the outermost reference, because the scope of a nested type names its
      // enclosing row and not an assembly.
      std::string scope = outer_scope(h.row);
      return scope + slashes(n.full_name);
    }
    if (h.table == 0x1B && h.row >= 1 && h.row <= m_.type_specs.size()) {
      // A type spec has no name of its own: its signature is rendered from node 0, which may lead
      // back into handle().
      return type(m_.type_specs[h.row - 1], 0);
    }
    return "?";
  }

  // Renders the subtree at node i. The nodes lie in one flat vector, and child(i, k) gives the
  // position of the k-th child, so an array of strings renders its child "string" first and then
  // adds "[]".
  std::string type(const SignatureType& t, std::size_t i) const {
    const SignatureNode& n = t.nodes[i];
    auto kid = [&](std::uint32_t k) { return type(t, t.child(i, k)); };
    switch (n.kind) {
      case SignatureKind::kPrimitive:
        return primitive(n.code);
      case SignatureKind::kNamed: {
        // A type spec's text already carries its own "class" or "valuetype", so a prefix here
        // would double it.
        if (n.handle.table == 0x1B) {
          return handle(n.handle);
        }
        return (n.flag ? "valuetype " : "class ") + handle(n.handle);
      }
      case SignatureKind::kGenericInstance: {
        std::string s = kid(0) + "<";
        // Child 0 is the generic type and the arguments start at 1, so the comma is left out
        // before k = 1.
        for (std::uint32_t k = 1; k < n.children; ++k) {
          s += (k > 1 ? "," : "") + kid(k);
        }
        return s + ">";
      }
      case SignatureKind::kSzArray:
        return kid(0) + "[]";
      case SignatureKind::kArray:
        // The code is the rank, and a rank of n takes n - 1 commas: 2 gives "[,]". The test for
        // rank 0 keeps the subtraction from turning into a huge string length. Sizes and bounds
        // are not rendered.
        return kid(0) + "[" + std::string(n.code > 1 ? n.code - 1 : 0, ',') + "]";
      case SignatureKind::kPointer:
        return kid(0) + "*";
      case SignatureKind::kByRef:
        return kid(0) + "&";
      case SignatureKind::kTypeParameter:
        return fmt::format("!{}", n.number);
      case SignatureKind::kMethodParameter:
        return fmt::format("!!{}", n.number);
      // Child 0 is the return type and the parameters follow it, as in "method void *(int32,
      // string)".
      case SignatureKind::kFunctionPointer: {
        std::string s = "method " + kid(0) + " *(";
        for (std::uint32_t k = 1; k < n.children; ++k) {
          s += (k > 1 ? ", " : "") + kid(k);
        }
        return s + ")";
      }
      case SignatureKind::kModified:
        return kid(0) + (n.flag ? " modreq (" : " modopt (") + handle(n.handle) + ")";
      case SignatureKind::kPinned:
        return kid(0) + " pinned";
    }
    return "?";
  }

  // Gives a form such as "instance void(int32, string)". No method name appears;
  // compare_memberrefs puts the member's name in front.
  std::string method(const MethodSignature& s) const {
    std::string out = s.has_this ? "instance " : "";
    out += type(s.return_type, 0) + "(";
    for (std::size_t i = 0; i < s.parameters.size(); ++i) {
      out += (i ? ", " : "") + type(s.parameters[i], 0);
    }
    return out + ")";
  }

 private:
  // "[assembly]" of the outermost reference of a nested chain.
  std::string outer_scope(std::uint32_t row) const {
    // The limit of 64 steps ends the walk even when nested references form a cycle.
    for (int i = 0; i < 64 && row >= 1 && row <= m_.type_references.size(); ++i) {
      const TypeReference& r = m_.type_references[row - 1];
      if (const auto* a = std::get_if<ScopeAssemblyReference>(&r.scope)) {
        // The assembly index counts from 0, unlike the rows used elsewhere in this class.
        return a->index < m_.assembly_references.size()
                   ? "[" + m_.assembly_references[a->index].name + "]"
                   : "";
      }
      if (const auto* n = std::get_if<ScopeNested>(&r.scope)) {
        row = n->row;
        continue;
      }
      // Scopes other than an assembly or an enclosing type give no prefix.
      return "";
    }
    return "";
  }

  // Names follow monodis's spelling, which writes unsigned types as "unsigned int8" and so on.
  // From 0x04 to 0x0B even codes are signed and odd ones unsigned, a pattern that ilasm_arguments
  // relies on.
  static std::string primitive(std::uint8_t code) {
    switch (code) {
      case 0x01:
        return "void";
      case 0x02:
        return "bool";
      case 0x03:
        return "char";
      case 0x04:
        return "int8";
      case 0x05:
        return "unsigned int8";
      case 0x06:
        return "int16";
      case 0x07:
        return "unsigned int16";
      case 0x08:
        return "int32";
      case 0x09:
        return "unsigned int32";
      case 0x0A:
        return "int64";
      case 0x0B:
        return "unsigned int64";
      case 0x0C:
        return "float32";
      case 0x0D:
        return "float64";
      case 0x0E:
        return "string";
      case 0x16:
        return "typedref";
      case 0x18:
        return "native int";
      case 0x19:
        return "native unsigned int";
      case 0x1C:
        return "object";
      default:
        return "?";
    }
  }

  const TypeModel& m_;
};

// Shared by the worker threads. Both methods take the mutex, while the test reads the members
// without it, which is allowed only once the threads have been joined.
struct Report {
  std::mutex mutex;
  std::vector<std::string> faults;
  std::map<std::string, std::size_t> compared;
  void fault(std::string s) {
    std::lock_guard lock(mutex);
    faults.push_back(std::move(s));
  }
  void count(const std::string& what, std::size_t n) {
    std::lock_guard lock(mutex);
    compared[what] += n;
  }
};

void compare_typedefs(const fs::path& p, const TypeModel& m, Report& r) {
  // Static, so the expression is compiled once; the threads then share it without changing it.
  // Lines that don't match, such as headings, are passed over.
  static const std::regex line(
      R"(^(\d+): (.*) \(flist=(\d+), mlist=(\d+), flags=0x([0-9a-f]+), extends=0x([0-9a-f]+)\)$)");
  std::size_t n = 0;
  for (const std::string& l : testing::monodis_lines("--typedef", p)) {
    std::smatch s;
    if (!std::regex_match(l, s, line)) {
      continue;
    }
    std::size_t row = std::stoul(s[1]);
    // Row 0 has to be refused before the row - 1 below, which would wrap around.
    if (row == 0 || row > m.types.size()) {
      r.fault(fmt::format("{}: typedef row {} missing", p.string(), row));
      continue;
    }
    const TypeDefinition& t = m.types[row - 1];
    std::string name = t.is_module_type ? "(null)" : slashes(t.full_name);
    // Rebuilds the coded index that monodis prints raw: the row shifted left by 2, with tag 0 for
    // a TypeDef, 1 for a TypeRef and 2 for anything else. TypeRef row 5 becomes 5 * 4 + 1 = 0x15,
    // and a type without a base gives 0.
    std::uint32_t extends = t.base_type
                                ? (t.base_type->row << 2 | (t.base_type->table == 0x02   ? 0
                                                            : t.base_type->table == 0x01 ? 1
                                                                                         : 2))
                                : 0;
    std::string ours = fmt::format("{} flags=0x{:x} extends=0x{:x}", name, t.flags, extends);
    std::string theirs =
        fmt::format("{} flags=0x{} extends=0x{}", s[2].str(), s[5].str(), s[6].str());
    // The start of a list is compared only when the list has entries, since the model has no first
    // row to offer for an empty one. The added word makes the two texts differ and names the list
    // at fault.
    if (!t.fields.empty() && std::to_string(t.fields[0].row) != s[3].str()) {
      ours += " flist";
    }
    if (!t.methods.empty() && std::to_string(t.methods[0].row) != s[4].str()) {
      ours += " mlist";
    }
    if (ours != theirs) {
      r.fault(fmt::format("{}: typedef {}: {} != {}", p.string(), row, ours, theirs));
    }
    ++n;
  }
  r.count("type definitions", n);
}

// The second group of the expression is optional, so "[mscorlib]System.Object" splits into scope
// and name, and a line without brackets leaves the scope empty. Row 0 passes the range test here,
// but handle() turns it into "?".
void compare_typerefs(const fs::path& p, const TypeModel& m, Report& r) {
  static const std::regex line(R"(^(\d+): (\[[^\]]*\])?(.*)$)");
  Ilasm ilasm(m);
  std::size_t n = 0;
  for (const std::string& l : testing::monodis_lines("--typeref", p)) {
    std::smatch s;
    if (!std::regex_match(l, s, line)) {
      continue;
    }
    std::size_t row = std::stoul(s[1]);
    std::string ours = row <= m.type_references.size()
                           ? ilasm.handle(TypeHandle{0x01, static_cast<std::uint32_t>(row)})
                           : "missing";
    std::string theirs = s[2].str() + s[3].str();
    // monodis leaves the scope out for references to this module or a module reference.
    if (s[2].length() == 0 && ours.rfind('[', 0) == 0) {
      ours = ours.substr(ours.find(']') + 1);
    }
    if (ours != theirs) {
      r.fault(fmt::format("{}: typeref {}: {} != {}", p.string(), row, ours, theirs));
    }
    ++n;
  }
  r.count("type references", n);
}

// One entry spans several lines: the version at i, the name at i + 1, the flags at i + 2 and,
// where there is a key, its hex dump from i + 4. The loop still advances line by line, because the
// lines in between don't match the head expression.
void compare_assemblyrefs(const fs::path& p, const TypeModel& m, Report& r) {
  auto lines = testing::monodis_lines("--assemblyref", p);
  static const std::regex head(R"(^(\d+): Version=(\d+)\.(\d+)\.(\d+)\.(\d+)$)");
  std::size_t n = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch s;
    if (!std::regex_match(lines[i], s, head)) {
      continue;
    }
    std::size_t row = std::stoul(s[1]);
    if (row == 0 || row > m.assembly_references.size() || i + 2 >= lines.size()) {
      r.fault(fmt::format("{}: assemblyref {} missing", p.string(), row));
      continue;
    }
    const AssemblyIdentity& a = m.assembly_references[row - 1];
    std::string ours = fmt::format("{}.{}.{}.{} {}", a.version[0], a.version[1], a.version[2],
                                   a.version[3], a.name);
    std::string theirs = fmt::format("{}.{}.{}.{} {}", s[2].str(), s[3].str(), s[4].str(),
                                     s[5].str(), lines[i + 1].substr(lines[i + 1].find('=') + 1));
    std::uint32_t flags = std::stoul(lines[i + 2].substr(lines[i + 2].find('=') + 1), nullptr, 16);
    // When flag bit 0 is set the dump shows the full public key, while the model holds the token
    // derived from it, so the bytes are compared only for references that store a token.
    if ((flags & 1) == 0 && i + 4 < lines.size() && lines[i + 4].rfind("0x", 0) == 0) {
      std::string bytes;
      for (std::size_t k = i + 4; k < lines.size() && lines[k].rfind("0x", 0) == 0; ++k) {
        // Each dump line starts with an offset that ends in a colon. What follows is joined
        // without spaces in lower case, so "B7 7A 5C" becomes "b77a5c", the model's form.
        std::string rest = lines[k].substr(lines[k].find(':') + 1);
        for (char ch : rest) {
          if (ch != ' ') {
            bytes += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
          }
        }
      }
      theirs += " " + bytes;
      // A missing token becomes an empty text, so it shows up as a difference against the dumped
      // bytes.
      ours += " " + a.public_key_token.value_or("");
    }
    if (ours != theirs) {
      r.fault(fmt::format("{}: assemblyref {}: {} != {}", p.string(), row, ours, theirs));
    }
    ++n;
  }
  r.count("assembly references", n);
}

// Replaces every occurrence in place. The position moves past the inserted text, so a replacement
// that contains the searched text isn't searched again. The searched text must not be empty, or
// the loop would not end.
void erase_all(std::string& s, std::string_view what, std::string_view with = {}) {
  for (std::size_t at = 0; (at = s.find(what, at)) != std::string::npos;) {
    s.replace(at, what.size(), with);
    at += with.size();
  }
}

// monodis's notation quirks: parameter direction marks, quoted names, a space before the
// parameters of a by-reference return type, and ", " or "," between arguments depending on
// where a generic instance stands. Both sides go through the same separators rule.
std::string normalized(std::string s, bool theirs) {
  // These marks are removed on monodis's side alone, since Ilasm doesn't write them. "void([out]
  // int32&, string)" ends up as "void(int32&,string)" after the separator rule below.
  if (theirs) {
    for (const char* mark : {"[out] ", "[in] ", "[opt] "}) {
      erase_all(s, mark);
    }
    erase_all(s, "'");
    erase_all(s, "& (", "&(");
  }
  erase_all(s, ", ", ",");
  return s;
}

// Rows where monodis follows a type forwarder of a referenced assembly and names the assembly
// the type was forwarded to.
bool forwarded(const fs::path& p, std::string_view table, std::size_t row) {
  static const std::set<std::string> rows = {
      "2.0-api/System.Web.DynamicData.dll memberref 19",
      "2.0-api/System.Web.DynamicData.dll memberref 20",
  };
  std::string key = fmt::format("{}/{} {} {}", p.parent_path().filename().string(),
                                p.filename().string(), table, row);
  return rows.count(key) != 0;
}

// An entry has its name on the head line and its signature two lines below. Entries that are
// skipped are not counted, so the reported total covers just the rows that were really compared.
void compare_memberrefs(const fs::path& p, const TypeModel& m, Report& r) {
  auto lines = testing::monodis_lines("--memberref", p);
  static const std::regex head(R"(^(\d+): \S+ (.*)$)");
  Ilasm ilasm(m);
  std::size_t n = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch s;
    if (!std::regex_match(lines[i], s, head) || i + 2 >= lines.size()) {
      continue;
    }
    const std::string& sig_line = lines[i + 2];
    if (sig_line.rfind("\tSignature: ", 0) != 0 ||
        sig_line.find("BROKEN CLASS") != std::string::npos ||
        sig_line.find("Invalid type due to") != std::string::npos) {
      continue;  // monodis could not load a referenced assembly
    }
    if (forwarded(p, "memberref", std::stoul(s[1]))) {
      continue;
    }
    std::size_t row = std::stoul(s[1]);
    if (row == 0 || row > m.member_references.size()) {
      r.fault(fmt::format("{}: memberref {} missing", p.string(), row));
      continue;
    }
    const MemberReference& ref = m.member_references[row - 1];
    std::string ours =
        ref.name + " " +
        std::visit(
            [&](const auto& sig) {
              // The two alternatives go to different Ilasm methods, and the branch must be chosen
              // at compile time because neither call compiles for the other's type. A plain type
              // is a field's signature.
              if constexpr (std::is_same_v<std::decay_t<decltype(sig)>, SignatureType>) {
                return ilasm.type(sig, 0);
              } else {
                return ilasm.method(sig);
              }
            },
            ref.signature);
    // 12 is the length of the "\tSignature: " prefix tested above.
    std::string theirs = normalized(s[2].str() + " " + sig_line.substr(12), true);
    ours = normalized(ours, false);
    if (ours != theirs) {
      r.fault(fmt::format("{}: memberref {}: {} != {}", p.string(), row, ours, theirs));
    }
    ++n;
  }
  r.count("member references", n);
}

// Fixed arguments in monodis's notation, or none when a parameter's type is one whose rendering
// this comparison does not cover (arrays, object, floating point).
// monodis prints a serialized string up to the next zero byte of the blob rather than by its
// length; `blob` lets the comparison append what monodis reads on past the string.
std::optional<std::string> ilasm_arguments(const CustomAttributeRecord& a,
                                           const std::vector<SignatureType>& params,
                                           Bytes blob) {
  std::string out;
  // Skips the two-byte prolog of the blob. From here the position only moves forward, so two equal
  // string arguments are matched to successive places in the blob.
  std::size_t at = 2;
  // Finds where a string is stored by encoding it again with its length prefix and searching for
  // those bytes from the current position. A string of 200 bytes gets the prefix 0x80 0xC8. If it
  // is too long for a two-byte prefix or isn't found, the plain quoted text is returned and the
  // position stays.
  auto quoted = [&](const std::string& v) {
    std::vector<std::uint8_t> encoded;
    std::uint32_t len = static_cast<std::uint32_t>(v.size());
    if (len < 0x80) {
      encoded.push_back(static_cast<std::uint8_t>(len));
    } else if (len < 0x4000) {
      encoded.push_back(static_cast<std::uint8_t>(0x80 | (len >> 8)));
      encoded.push_back(static_cast<std::uint8_t>(len));
    } else {
      return "\"" + v + "\"";
    }
    encoded.insert(encoded.end(), v.begin(), v.end());
    auto found = std::search(blob.begin() + static_cast<std::ptrdiff_t>(at), blob.end(),
                             encoded.begin(), encoded.end());
    if (found == blob.end()) {
      return "\"" + v + "\"";
    }
    at = static_cast<std::size_t>(found - blob.begin()) + encoded.size();
    std::string tail;
    // Collects what monodis reads beyond the end of the string. If an int32 argument of 5 follows,
    // its bytes are 05 00 00 00, so the tail is the single character 0x05.
    for (std::size_t k = at; k < blob.size() && blob[k] != 0; ++k) {
      tail += static_cast<char>(blob[k]);
    }
    return "\"" + v + tail + "\"";
  };
  for (std::size_t i = 0; i < a.arguments.size() && i < params.size(); ++i) {
    const SignatureNode& n = params[i].root();
    std::string v = a.arguments[i];
    if (n.kind == SignatureKind::kPrimitive && (n.code == 0x0E)) {
      v = v == "null" ? "null" : quoted(v);
    } else if (n.kind == SignatureKind::kNamed && !n.flag) {
      v = quoted(v);
    } else if (n.kind == SignatureKind::kPrimitive && n.code == 0x02) {
      v = v == "True" ? "true" : "false";
    } else if (n.kind == SignatureKind::kPrimitive && n.code >= 0x04 && n.code <= 0x0B) {
      // monodis prints unsigned 8-, 32- and 64-bit values as signed numbers of the same width.
      std::uint64_t u = 0;
      // Odd codes are the unsigned types, and 0x07, the 16-bit one, keeps its unsigned form. For
      // 0x05 the value 255 becomes -1; for 0x09 so does 4294967295.
      if (n.code % 2 == 1 && n.code != 0x07 &&
          std::from_chars(v.data(), v.data() + v.size(), u).ec == std::errc{}) {
        std::int64_t signed_value = n.code == 0x05   ? static_cast<std::int8_t>(u)
                                    : n.code == 0x09 ? static_cast<std::int32_t>(u)
                                                     : static_cast<std::int64_t>(u);
        v = std::to_string(signed_value);
      }
    } else if (n.kind == SignatureKind::kNamed && n.flag) {
    } else {
      // One argument that isn't covered drops the whole list, because a partial text could not be
      // compared with monodis's line.
      return std::nullopt;
    }
    out += (i ? ", " : "") + v;
  }
  return out;
}

// Results are dereferenced without a test because the caller has already loaded a model from the
// same bytes. The attributes are collected per parent, so they first have to be matched to
// CustomAttribute rows, the numbers that monodis prints.
void compare_customattrs(const fs::path& p, Bytes file, const TypeModel& m, Report& r) {
  auto image = open_assembly_image(file);
  auto md = read_metadata(image->metadata, false);
  auto names = resolve_type_reference_names(m.type_references);
  std::vector<std::string> full_names;
  for (const TypeDefinition& t : m.types) {
    // Kept in TypeDef row order: entry 0 belongs to row 1.
    full_names.push_back(t.full_name);
  }
  auto enums = collect_enum_underlying_types(*md, full_names);
  EnumResolver resolver(*enums, *names);
  auto map = collect_custom_attributes(*md, m.member_references, resolver);
  if (!map) {
    r.fault(p.string() + ": attributes: " + map.error().text());
    return;
  }
  // Records by CustomAttribute row: the rows of each parent in order.
  std::map<AttributeKey, std::size_t> taken;
  // The pointers lead into the vectors inside `map`, which must stay unchanged while this is in
  // use.
  std::map<std::uint32_t, std::pair<const CustomAttributeRecord*, std::vector<SignatureType>>>
      by_row;
  for (std::uint32_t row = 1; row <= md->tables.rows(table::kCustomAttribute); ++row) {
    std::uint32_t parent = *read_cell(md->tables, table::kCustomAttribute, row, 0);
    std::uint32_t type = *read_cell(md->tables, table::kCustomAttribute, row, 1);
    CodedValue pv = decode_coded_index(CodedIndexKind::kHasCustomAttribute, parent);
    // The low three bits of the constructor cell are its tag, 2 for a MethodDef and 3 for a
    // MemberRef, and the rest is the row: 0x0A is MethodDef row 1. Rows skipped here or below
    // don't advance `taken`, so they use up no record of their parent.
    if (!pv.table || ((type & 7) != 2 && (type & 7) != 3)) {
      continue;
    }
    std::vector<SignatureType> params;
    if ((type & 7) == 3) {
      const MemberReference& ref = m.member_references[(type >> 3) - 1];
      const auto* sig = std::get_if<MethodSignature>(&ref.signature);
      if (!sig || !std::holds_alternative<TypeHandle>(ref.parent)) {
        continue;
      }
      params = sig->parameters;
    } else {
      // The binary search needs method_index in row order. It stops at the first entry not below
      // the wanted row, which may be a later method, hence the equality test after it.
      auto it =
          std::lower_bound(m.method_index.begin(), m.method_index.end(), type >> 3,
                           [](const MemberIndexEntry& e, std::uint32_t v) { return e.row < v; });
      if (it == m.method_index.end() || it->row != (type >> 3)) {
        continue;
      }
      params = m.types[it->type_index].methods[it->member_index].signature.parameters;
    }
    AttributeKey key{*pv.table, pv.row};
    auto& list = map->at(key);
    std::size_t k = taken[key]++;
    by_row[row] = {&list[k], std::move(params)};
  }
  static const std::regex line(R"(^(\d+): [A-Za-z]+: \d+: .*\) \[(.*)\]$)");
  std::size_t n = 0;
  for (const std::string& l : testing::monodis_lines("--customattr", p)) {
    std::smatch s;
    if (!std::regex_match(l, s, line)) {
      continue;
    }
    std::uint32_t row = static_cast<std::uint32_t>(std::stoul(s[1]));
    auto it = by_row.find(row);
    if (it == by_row.end()) {
      r.fault(fmt::format("{}: customattr {} missing", p.string(), row));
      continue;
    }
    const CustomAttributeRecord& a = *it->second.first;
    if (a.undecoded) {
      continue;  // an enum of another assembly: left undecoded here
    }
    // monodis does not decode arguments of the enums that mscorlib defines when it reads
    // mscorlib itself (it prints "" or null).
    if (p.filename() == "mscorlib.dll" &&
        std::any_of(it->second.second.begin(), it->second.second.end(), [](const SignatureType& t) {
          return t.root().kind == SignatureKind::kNamed && t.root().flag &&
                 t.root().handle.table == table::kTypeDef;
        })) {
      continue;
    }
    auto blob = read_blob_cell(*md, table::kCustomAttribute, row, 2);
    auto ours = ilasm_arguments(a, it->second.second, *blob);
    if (!ours) {
      continue;
    }
    std::string theirs = s[2].str();
    // Only fixed arguments are compared. The match starts at the space before "named", so the
    // backward search finds the space before the count, and `"a" 1 named args: (` is cut down to
    // `"a"`.
    if (auto named = theirs.find(" named args: ("); named != std::string::npos) {
      theirs = theirs.substr(0, theirs.rfind(' ', named - 1));
    }
    if (*ours != theirs) {
      r.fault(fmt::format("{}: customattr {}: {} != {}", p.string(), row, *ours, theirs));
    }
    ++n;
  }
  r.count("attribute argument lists", n);
}

struct Unique {
  std::vector<fs::path> files;
};

// The same assembly can lie in several directories, so files are grouped by the SHA-1 of their
// content and compared once. A missing directory or an unreadable file raises no error here; the
// caller's check on the number of files catches a missing corpus.
Unique unique_mono_assemblies() {
  std::map<std::string, fs::path> by_hash;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator("/usr/lib/mono", ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    if ((p.extension() == ".dll" || p.extension() == ".exe") && it->is_regular_file(ec)) {
      auto bytes = read_whole_file(p);
      if (const auto* b = std::get_if<std::vector<std::uint8_t>>(&bytes)) {
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(b->data(), b->size(), digest);
        // The length is passed because the raw digest may contain zero bytes.
        std::string key(reinterpret_cast<char*>(digest), sizeof digest);
        auto found = by_hash.find(key);
        // The smallest path stands for its group, so the choice doesn't depend on the order in
        // which directories are listed. forwarded() and the fault texts need that, since they use
        // the path.
        if (found == by_hash.end() || p < found->second) {
          by_hash[key] = p;
        }
      }
    }
  }
  Unique u;
  for (auto& [hash, path] : by_hash) {
    u.files.push_back(path);
  }
  // The map yields digest order; sorting gives the workers a readable path order.
  std::sort(u.files.begin(), u.files.end());
  return u;
}

TEST(MonoFramework, EveryAssemblyReadsAndMatchesMonodis) {
  ASSERT_EQ(std::system("command -v monodis >/dev/null"), 0) << "monodis is missing";
  Unique u = unique_mono_assemblies();
  // Without a minimum count the test would pass on an empty directory, having compared nothing.
  ASSERT_GT(u.files.size(), 1000u) << "mono-devel is missing (scripts/setup-test-tools)";
  Report report;
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    // The atomic increment gives each index to one worker, and a worker stops at its first index
    // past the end.
    for (std::size_t i; (i = next++) < u.files.size();) {
      const fs::path& p = u.files[i];
      auto bytes = std::get<std::vector<std::uint8_t>>(read_whole_file(p));
      auto model = load_type_model(bytes);
      if (!model) {
        report.fault(p.string() + ": " + model.error().text());
        // Without a model there is nothing to compare, so the fault is recorded and the worker
        // moves on to the next file.
        continue;
      }
      // The outline is checked only for being readable; its content is not compared.
      auto outline = read_assembly_outline(bytes);
      if (!outline) {
        report.fault(p.string() + ": outline: " + outline.error().text());
        continue;
      }
      compare_typedefs(p, *model, report);
      compare_typerefs(p, *model, report);
      compare_assemblyrefs(p, *model, report);
      compare_memberrefs(p, *model, report);
      compare_customattrs(p, bytes, *model, report);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back(worker);
  }
  // Joining comes before any use of `report` below, which is read without its lock.
  for (auto& t : threads) {
    t.join();
  }
  for (const auto& [what, n] : report.compared) {
    std::printf("compared %zu %s over %zu assemblies\n", n, what.c_str(), u.files.size());
  }
  // The lambda builds the message, limited to the first 40 differences, and runs only when the
  // check fails.
  EXPECT_TRUE(report.faults.empty()) << report.faults.size() << " differences, first: " << [&] {
    std::string s;
    for (std::size_t i = 0; i < report.faults.size() && i < 40; ++i) {
      s += "\n" + report.faults[i];
    }
    return s;
  }();
}

}  // namespace
}  // namespace aw::dotnet
