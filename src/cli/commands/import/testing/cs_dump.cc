// Test tables compare small trees only, so the dump may recurse.
#include "cli/commands/import/testing/cs_dump.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace aw::cli::testing {

std::string dump_cs_type(const CsTypeRef& type) {
  std::string out = type.global ? "global::" : "";
  for (std::size_t i = 0; i < type.segments.size(); ++i) {
    out += i == 0 ? "" : ".";
    out += type.segments[i].name;
    if (type.segments[i].arity != 0) {
      out += fmt::format("`{}", type.segments[i].arity);
    }
  }
  return out;
}

namespace {

std::string arguments(const std::vector<CsArgument>& list) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    out += i == 0 ? "" : ", ";
    // A named argument keeps its name in front, as in "x: Number(1)"; a positional one shows the
    // value alone.
    out += list[i].name ? *list[i].name + ": " : "";
    out += dump_cs_expr(list[i].value);
  }
  return out;
}

std::string elements(const std::vector<CsExpr>& list) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    out += i == 0 ? "" : ", ";
    out += dump_cs_expr(list[i]);
  }
  return out;
}

std::string child(const std::unique_ptr<CsExpr>& e) {
  return e ? dump_cs_expr(*e) : "<none>";
}

}  // namespace

std::string dump_cs_expr(const CsExpr& e) {
  using K = CsExpr::Kind;
  switch (e.kind) {
    case K::kStr:
      return "Str(" + e.text + ")";
    case K::kBool:
      return e.boolean ? "Bool(true)" : "Bool(false)";
    case K::kNumber:
      return "Number(" + e.text + ")";
    case K::kNull:
      return "Null";
    case K::kName:
      return "Name(" + e.text + ")";
    case K::kMemberAccess:
      return "Member(" + child(e.first) + ", " + e.text + ")";
    case K::kInvocation:
      // The "; " appears only with arguments: "Call(Name(f))" against "Call(Name(f); Number(1))".
      return "Call(" + child(e.first) + (e.arguments.empty() ? "" : "; " + arguments(e.arguments)) +
             ")";
    case K::kTypeOf:
      return "TypeOf(" + (e.type ? dump_cs_type(*e.type) : "<none>") + ")";
    case K::kNew:
      // Both separators are written even around empty lists, so a value's position tells arguments
      // from elements: "New(-; ; Number(1))" has no type, no arguments and one element.
      return "New(" + (e.type ? dump_cs_type(*e.type) : "-") + "; " + arguments(e.arguments) +
             "; " + elements(e.elements) + ")";
    case K::kArray:
      return "Array(" + elements(e.elements) + ")";
    case K::kTuple:
      return "Tuple(" + arguments(e.arguments) + ")";
    case K::kBinary:
      return "Binary(" + child(e.first) + " " + e.text + " " + child(e.second) + ")";
    case K::kNot:
      return "Not(" + child(e.first) + ")";
    case K::kIs:
      return "Is(" + child(e.first) + ", " + e.text + ")";
    case K::kInterpolated: {
      std::string out = "Interp(";
      for (std::size_t i = 0; i < e.pieces.size(); ++i) {
        out += i == 0 ? "" : ", ";
        out += e.pieces[i].is_text ? "Text(" + e.pieces[i].text + ")"
                                   : "Expr(" + dump_cs_expr(e.pieces[i].expr) + ")";
      }
      return out + ")";
    }
    case K::kLambda:
      return "Lambda(" + e.text + " => " + child(e.first) + ")";
    case K::kGeneric: {
      std::string out = "Generic(" + e.text + "<";
      for (std::size_t i = 0; i < e.type_arguments.size(); ++i) {
        out += i == 0 ? "" : ", ";
        // Type arguments show their own text, not a nested dump, so their kind is not visible
        // here.
        out += e.type_arguments[i].text;
      }
      return out + ">)";
    }
    case K::kOther:
      return "Other(" + e.text + ")";
  }
  // Reached only when the kind matches none of the cases, since each case returns.
  return "?";
}

namespace {

// Groups come in a fixed order (ns, static, alias) and empty ones are left out. With no group at
// all the result is an empty string, which dump_cs_model tests before it adds a separator or the
// word "global".
std::string usings_text(const CsUsings& u) {
  std::vector<std::string> parts;
  auto list = [&](std::string_view label, const std::vector<std::string>& names) {
    if (!names.empty()) {
      parts.push_back(fmt::format("{}: {}", label, fmt::join(names, ", ")));
    }
  };
  list("ns", u.namespaces);
  list("static", u.static_types);
  std::vector<std::string> aliases;
  for (const auto& [alias, target] : u.aliases) {
    aliases.push_back(alias + "=" + target);
  }
  list("alias", aliases);
  return parts.empty() ? "" : fmt::format("usings({})", fmt::join(parts, "; "));
}

std::string statement_text(const CsStatement& s) {
  switch (s.kind) {
    case CsStatement::Kind::kAssign:
      return fmt::format("Assign {} = {} @{}", dump_cs_expr(s.target), dump_cs_expr(s.value),
                         s.line);
    case CsStatement::Kind::kLocal:
      return fmt::format("Local {} = {} @{}", s.name, dump_cs_expr(s.value), s.line);
    case CsStatement::Kind::kExpression:
      return fmt::format("Expr {} @{}", dump_cs_expr(s.expr), s.line);
  }
  return "?";
}

}  // namespace

std::string dump_cs_model(const CsFileModel& model) {
  std::string out;
  for (const CsTypeDecl& t : model.types) {
    // Built from the outside in, with a dot only once something stands before it: "Ns" plus
    // nesting Outer and a type Inner of arity 1 gives "Ns.Outer.Inner`1", and without a namespace
    // "Outer.Inner`1".
    std::string name = t.namespace_name();
    for (const auto& [outer, arity] : t.nesting()) {
      name += (name.empty() ? "" : ".") + outer + (arity ? fmt::format("`{}", arity) : "");
    }
    name += (name.empty() ? "" : ".") + t.name + (t.arity ? fmt::format("`{}", t.arity) : "");
    out += fmt::format("{} {} @{}", t.kind, name, t.line);
    if (std::string u = usings_text(t.usings()); !u.empty()) {
      out += " " + u;
    }
    if (!t.bases().empty()) {
      std::vector<std::string> bases;
      for (const CsTypeRef& b : t.bases()) {
        bases.push_back(dump_cs_type(b));
      }
      out += fmt::format(" bases({})", fmt::join(bases, ", "));
    }
    if (!t.primary_parameters().empty()) {
      std::vector<std::string> parameters;
      for (const auto& [p, type] : t.primary_parameters()) {
        // "-" marks a parameter without a type, as in "x: -".
        parameters.push_back(p + ": " + (type ? dump_cs_type(*type) : "-"));
      }
      out += fmt::format(" primary({})", fmt::join(parameters, ", "));
    }
    out += "\n";
    for (const CsMember& m : t.members()) {
      out += fmt::format("  member {} = {} @{}\n", m.name, dump_cs_expr(m.value), m.line);
    }
    for (const CsMethod& m : t.methods()) {
      std::vector<std::string> parameters;
      // Names, types and defaults are parallel lists read with one index, so types and defaults
      // need an entry, possibly empty, for each name; a shorter list would be read past its end.
      for (std::size_t i = 0; i < m.parameter_names.size(); ++i) {
        std::string p = m.parameter_names[i] + ": " +
                        (m.parameter_types[i] ? dump_cs_type(*m.parameter_types[i]) : "-");
        if (m.parameter_defaults[i]) {
          p += " = " + dump_cs_expr(*m.parameter_defaults[i]);
        }
        parameters.push_back(std::move(p));
      }
      std::string name_text = m.name;
      if (!m.type_parameter_names.empty()) {
        name_text += fmt::format("<{}>", fmt::join(m.type_parameter_names, ", "));
      }
      out += fmt::format("  method {}({}){}{}{} @{}\n", name_text, fmt::join(parameters, ", "),
                         m.has_params_array ? " params" : "", m.is_extension ? " extension" : "",
                         m.is_test ? " test" : "", m.line);
      for (const CsAttribute& row : m.data_rows) {
        std::vector<std::string> values;
        for (const CsExpr& v : row.arguments) {
          values.push_back(dump_cs_expr(v));
        }
        out += fmt::format("    row {} {}\n", row.text, fmt::join(values, ", "));
      }
      for (const CsStatement& s : m.statements) {
        out += "    " + statement_text(s) + "\n";
      }
    }
  }
  // Stands outside the loop over types, so a file with no types still shows its global usings.
  if (std::string u = usings_text(model.global_usings); !u.empty()) {
    out += "global " + u + "\n";
  }
  return out;
}

}  // namespace aw::cli::testing
