// Dumps what the assembly reader returns for each file named on the command line, one line per
// fact, in the form MetadataOracle/Program.cs writes from System.Reflection.Metadata, so that the
// two dumps can be compared line by line. With --time first it reads the same and writes only
// the totals, so that the whole process times the reader alone.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "extract-dotnet/assembly/loader.h"
#include "extract-dotnet/assembly/read.h"
#include "extract-dotnet/discover/discovery.h"

namespace {

// The four parts are always written, zeros included: {4, 0, 0, 0} gives 4.0.0.0.
std::string version_text(const std::array<std::uint16_t, 4>& v) {
  return fmt::format("{}.{}.{}.{}", v[0], v[1], v[2], v[3]);
}

// One read of the assembly and its PDB, as compiled mode reads it: the PDB beside the assembly or
// embedded in it, its documents as written (the root is one no document lies under).
// A handle as the oracle writes it: the table byte in hex and the row.
std::string handle_text(const aw::dotnet::TypeHandle& h) {
  // The table is in hex and the row in decimal, so table 0x1b and row 12 give 1b:12.
  return fmt::format("{:x}:{}", h.table, h.row);
}

// A decoded type in the oracle's prefix form: the nodes are already in pre-order, each with the
// count of its children, so one pass writes it.
std::string signature_text(const aw::dotnet::SignatureType& type) {
  using aw::dotnet::SignatureKind;
  std::string out;
  // Example: a generic instance with 3 children, then an unflagged named type in table 1 row 5,
  // then primitives with codes 0x8 and 0xe, gives "g2 r5 p8 pe". The child counts make the flat
  // list unambiguous without brackets.
  for (const aw::dotnet::SignatureNode& n : type.nodes) {
    // Each kind writes at least one character, so `out` is empty only before the first node.
    if (!out.empty()) {
      out += ' ';
    }
    // The letter stands in for the table: 0x02 gives d, 0x01 gives r and any other gives s. Row 7
    // of table 0x02 is d7, or vd7 when a named node has its flag set.
    auto named = [&](const aw::dotnet::TypeHandle& h) {
      char kind = h.table == 0x02 ? 'd' : h.table == 0x01 ? 'r' : 's';
      return fmt::format("{}{}", kind, h.row);
    };
    switch (n.kind) {
      case SignatureKind::kPrimitive:
        out += fmt::format("p{:x}", n.code);
        break;
      case SignatureKind::kNamed:
        out += (n.flag ? "v" : "") + named(n.handle);
        break;
      case SignatureKind::kGenericInstance:
        // One of the children is the generic type itself, so 3 children mean 2 arguments.
        out += fmt::format("g{}", n.children - 1);
        break;
      case SignatureKind::kSzArray:
        out += "sz";
        break;
      case SignatureKind::kArray:
        // The same field as a primitive's code, but in decimal here.
        out += fmt::format("a{}", n.code);
        break;
      case SignatureKind::kPointer:
        out += "ptr";
        break;
      case SignatureKind::kByRef:
        out += "ref";
        break;
      case SignatureKind::kTypeParameter:
        out += fmt::format("!{}", n.number);
        break;
      case SignatureKind::kMethodParameter:
        out += fmt::format("!!{}", n.number);
        break;
      case SignatureKind::kFunctionPointer:
        // The return type is one of the children and is not counted as a parameter. With 3
        // children, the flag set and a number of 1, the node reads fn2tg1.
        out += fmt::format("fn{}", n.children - 1);
        if (n.flag) {
          out += 't';
        }
        if (n.number > 0) {
          out += fmt::format("g{}", n.number);
        }
        break;
      case SignatureKind::kModified:
        // One node gives two words here, the modifier and its type, as in "modreq r4".
        out += fmt::format("{} {}", n.flag ? "modreq" : "modopt", named(n.handle));
        break;
      case SignatureKind::kPinned:
        out += "pin";
        break;
    }
  }
  return out;
}

// Bars part the return type and the parameters because a type may contain spaces itself. An
// instance method with return type p1 and one parameter pe gives "h1 g0|p1|pe".
std::string method_signature_text(const aw::dotnet::MethodSignature& s) {
  std::string out = fmt::format("h{} g{}|{}", s.has_this ? 1 : 0, s.generic_parameter_count,
                                signature_text(s.return_type));
  for (const auto& p : s.parameters) {
    out += "|" + signature_text(p);
  }
  return out;
}

std::string attribute_text(const aw::dotnet::CustomAttributeRecord& a) {
  std::string value;
  if (a.undecoded) {
    // An undecoded attribute still gets its line, with its type, so that it is not mistaken for
    // one with empty argument lists.
    value = "undecoded";
  } else {
    value = fmt::format("args=[{}] named=[", fmt::join(a.arguments, ", "));
    for (std::size_t i = 0; i < a.named.size(); ++i) {
      value += fmt::format("{}{}={}", i > 0 ? ", " : "", a.named[i].first, a.named[i].second);
    }
    value += "]";
  }
  return handle_text(a.attribute_type) + " " + value;
}

// Gathers the whole dump in one string and writes it at the end. The result is 0 or 1, which main
// combines into the exit status.
int dump(const char* path) {
  std::string out = fmt::format("file {}\n", path);
  auto read = aw::dotnet::read_assembly(aw::dotnet::project_from_assembly(path), path,
                                        "/nonexistent-root", "");
  // A failed read also goes to standard output, under its file line, so it takes part in the
  // comparison.
  if (auto* error = std::get_if<aw::model::ExtractError>(&read)) {
    out += fmt::format("error {}\n", aw::model::extract_error_text(*error));
    std::fputs(out.c_str(), stdout);
    return 1;
  }
  const auto& loaded = std::get<aw::dotnet::LoadedAssembly>(read);
  const aw::dotnet::TypeModel& model = loaded.model;
  out += fmt::format("assembly {} {}\n", model.identity.name, version_text(model.identity.version));
  for (const auto& a : model.assembly_attributes) {
    out += fmt::format("attr assembly {}\n", attribute_text(a));
  }
  for (const auto& a : model.assembly_references) {
    out += fmt::format("assemblyref {} {}\n", a.name, version_text(a.version));
  }
  for (const auto& t : model.types) {
    out += fmt::format("type {} {:x} {} attributes={}\n", t.row, t.flags, t.name,
                       t.custom_attributes.size());
    for (const auto& a : t.custom_attributes) {
      out += fmt::format("attr type {} {}\n", t.row, attribute_text(a));
    }
    for (const auto& f : t.fields) {
      out += fmt::format("field {} {} {:x} {} attributes={} sig={}\n", t.row, f.row, f.flags,
                         f.name, f.custom_attributes.size(), signature_text(f.field_type));
      // The attributes follow the field they belong to and carry only the field's row, not the
      // type's.
      for (const auto& a : f.custom_attributes) {
        out += fmt::format("attr field {} {}\n", f.row, attribute_text(a));
      }
    }
    // For methods only the number of attributes is written; types and fields also get a line for
    // each.
    for (const auto& m : t.methods) {
      out += fmt::format("method {} {} {:x} {} parameters={} generic={} attributes={} sig={}\n",
                         t.row, m.row, m.flags, m.name, m.signature.parameters.size(),
                         m.signature.generic_parameter_count, m.custom_attributes.size(),
                         method_signature_text(m.signature));
    }
  }
  // The row is not stored with the reference but taken from its position, as metadata rows count
  // from 1: index 0 is row 1. The vector must therefore keep the table's order.
  for (std::size_t i = 0; i < model.member_references.size(); ++i) {
    const aw::dotnet::MemberReference& r = model.member_references[i];
    // Stays "none" when the parent is neither a type handle nor a method row.
    std::string parent = "none";
    if (const auto* type = std::get_if<aw::dotnet::TypeHandle>(&r.parent)) {
      parent = handle_text(*type);
    } else if (const auto* method = std::get_if<std::uint32_t>(&r.parent)) {
      // Has the shape handle_text gives, with the table written out: method row 12 reads 6:12.
      parent = fmt::format("6:{}", *method);
    }
    std::string sig;
    if (const auto* method = std::get_if<aw::dotnet::MethodSignature>(&r.signature)) {
      sig = method_signature_text(*method);
    } else {
      // std::get throws if the signature is neither of the two kinds, so a third alternative would
      // need its own branch.
      sig = signature_text(std::get<aw::dotnet::SignatureType>(r.signature));
    }
    out += fmt::format("memberref {} {} parent={} sig={}\n", i + 1, r.name, parent, sig);
  }
  for (const std::string& d : loaded.documents) {
    out += fmt::format("document {}\n", d);
  }
  // An entry without points still gets its line, holding just the row.
  for (const auto& [row, points] : loaded.sequence_points) {
    out += fmt::format("points {}", row);
    for (const auto& p : points) {
      out += fmt::format(" {}:{}:{}:{}", p.offset, p.document, p.line, p.column);
    }
    out += "\n";
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace

// One read as `dump` makes it; the totals are added to `counts`.
int count(const char* path, std::array<std::uint64_t, 5>& counts) {
  auto read = aw::dotnet::read_assembly(aw::dotnet::project_from_assembly(path), path,
                                        "/nonexistent-root", "");
  // A failed file adds nothing to the totals and prints nothing; only the exit status shows it.
  if (std::holds_alternative<aw::model::ExtractError>(read)) {
    return 1;
  }
  const auto& loaded = std::get<aw::dotnet::LoadedAssembly>(read);
  for (const auto& t : loaded.model.types) {
    // The slots are types, fields, methods, member references and points. main prints them by
    // position, so both places must change together.
    counts[0] += 1;
    counts[1] += t.fields.size();
    counts[2] += t.methods.size();
  }
  counts[3] += loaded.model.member_references.size();
  for (const auto& [row, points] : loaded.sequence_points) {
    counts[4] += points.size();
  }
  return 0;
}

int main(int argc, char** argv) {
  int failed = 0;
  if (argc > 1 && std::string_view(argv[1]) == "--time") {
    std::array<std::uint64_t, 5> counts{};
    for (int i = 2; i < argc; ++i) {
      // The |= keeps an earlier failure and still reads the files after it: results 0, 1, 0 end as
      // 1.
      failed |= count(argv[i], counts);
    }
    // uint64_t may be unsigned long on some platforms, while %llu needs unsigned long long, hence
    // the casts.
    std::printf(
        "types %llu fields %llu methods %llu memberrefs %llu points %llu\n",
        static_cast<unsigned long long>(counts[0]), static_cast<unsigned long long>(counts[1]),
        static_cast<unsigned long long>(counts[2]), static_cast<unsigned long long>(counts[3]),
        static_cast<unsigned long long>(counts[4]));
    return failed;
  }
  // With no file named, the loop does not run and the program exits with 0 and no output.
  for (int i = 1; i < argc; ++i) {
    failed |= dump(argv[i]);
  }
  return failed;
}
