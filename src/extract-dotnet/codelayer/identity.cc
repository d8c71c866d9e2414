// Identity texts, visibility words, referenced-type elements and method display texts.
#include "extract-dotnet/codelayer/identity.h"

#include <string>

#include "base/utf8.h"
#include "extract-dotnet/assembly/outline.h"
#include "extract-dotnet/assembly/type_name.h"
#include "extract-dotnet/codelayer/type_reference.h"

namespace aw::dotnet {

namespace {

// Recognises the two spellings of a type parameter: "!0" or "!!0", and the named form such as
// "Shop.Core.Box`1+<T>". Both tests of the second form are needed: "Ns.Outer+<X>e__1" contains
// "+<" too, but does not end in '>'.
bool is_parameter_placeholder(std::string_view target) {
  if (target.starts_with('!')) {
    return true;
  }
  return target.ends_with('>') && target.find("+<") != std::string_view::npos;
}

std::vector<std::string> parameter_names(const std::vector<GenericParameter>& parameters) {
  std::vector<std::string> names;
  names.reserve(parameters.size());
  for (const GenericParameter& p : parameters) {
    names.push_back(p.name);
  }
  return names;
}

// The display name appended to `out`; every type element writes it twice, so it is joined
// without a format string.
void append_assembly_display_name(std::string& out, const AssemblyIdentity& identity) {
  // An absent culture is written as "neutral" and an absent key token as "null", the words .NET
  // uses in display names. The views borrow from `identity` or from literals, so nothing is copied
  // before the append.
  std::string_view culture = identity.culture;
  if (culture.empty()) {
    culture = "neutral";
  }
  std::string_view token = "null";
  if (identity.public_key_token) {
    token = *identity.public_key_token;
  }
  // The 64 covers the 37 characters of fixed text and leaves 27 for the version. A longer version
  // only costs a reallocation.
  out.reserve(out.size() + identity.name.size() + culture.size() + token.size() + 64);
  out += identity.name;
  out += ", Version=";
  for (std::size_t i = 0; i < identity.version.size(); ++i) {
    if (i > 0) {
      out += '.';
    }
    out += std::to_string(identity.version[i]);
  }
  out += ", Culture=";
  out += culture;
  out += ", PublicKeyToken=";
  out += token;
}

}  // namespace

std::string assembly_display_name(const AssemblyIdentity& identity) {
  std::string out;
  append_assembly_display_name(out, identity);
  return out;
}

std::string assembly_qualified_type_name(std::string_view full_name,
                                         const AssemblyIdentity& identity) {
  std::string out(full_name);
  out += ", ";
  append_assembly_display_name(out, identity);
  return out;
}

// The low three bits of the type flags hold the visibility, and the words stand in the order of
// those values, so they must not be rearranged. The mask keeps the index within the table: flags
// 0x101 give 1, "public", whatever the higher bits say.
std::string_view type_visibility_word(std::uint32_t flags) {
  static constexpr std::string_view kWords[8] = {"internal",
                                                 "public",
                                                 "public",
                                                 "private",
                                                 "protected",
                                                 "internal",
                                                 "private-protected",
                                                 "protected-internal"};
  return kWords[flags & 7];
}

// Sets only the language. File, line and column keep their defaults.
model::Location compiled_mode_location() {
  model::Location location;
  location.language = model::Language::kDotnet;
  return location;
}

model::TypeElement init_code_layer_element(std::string full_name,
                                           std::string name,
                                           std::string kind,
                                           model::Location location) {
  model::TypeElement e;
  e.full_name = std::move(full_name);
  e.name = std::move(name);
  e.set_kind(kind);
  e.location = std::move(location);
  return e;
}

// Gives one name per call and remembers its place in the members type_, member_ and dependency_.
// The types' dependencies come first, then the members'. Names already returned are not recorded
// here, so a target comes back as often as it occurs unless `excluded_` contains it. After the
// end, further calls keep returning nothing.
std::optional<std::string> ReferencedTypeNames::next() {
  auto step = [this](const model::ElementDependencies& deps) -> std::optional<std::string> {
    while (dependency_ < deps.size()) {
      // The position moves on before the target is tested, so neither a skipped nor a returned
      // target is seen again by the next call.
      const std::string_view target = deps[dependency_++].target;
      if (excluded_.contains(target) || is_parameter_placeholder(target)) {
        continue;
      }
      return std::string(target);
    }
    return std::nullopt;
  };
  while (type_ < layer_.types.size()) {
    // Returning without advancing type_ lets the next call continue in the same type's list.
    if (auto name = step(layer_.types[type_].dependencies)) {
      return name;
    }
    ++type_;
    // Each list starts from its first entry again. Without the reset, the next type, or the first
    // member after the last type, would lose its leading dependencies.
    dependency_ = 0;
  }
  while (member_ < layer_.members.size()) {
    if (auto name = step(layer_.members[member_].dependencies)) {
      return name;
    }
    ++member_;
    dependency_ = 0;
  }
  return std::nullopt;
}

// Searches the assemblies from `start` upwards and describes the first type with that name;
// assemblies before `start` are not considered. If none has it, the element is built from the name
// alone with the kind "unavailable".
model::TypeElement referenced_type_element(const TypeIndex& index,
                                           std::uint64_t start,
                                           std::string_view full_name) {
  // The smaller size bounds the loop because each position is used to index both vectors.
  std::size_t n = std::min(index.models.size(), index.types_by_name.size());
  for (std::uint64_t pos = start; pos < n; ++pos) {
    const auto& by_name = index.types_by_name[pos];
    auto it = by_name.find(full_name);
    if (it == by_name.end()) {
      continue;
    }
    const TypeModel& model = index.models[pos].get();
    // Rows are 1-based. An entry whose row is outside the type list is passed over and the search
    // goes on in the next assembly.
    if (it->second < 1 || it->second > model.types.size()) {
      continue;
    }
    const TypeDefinition& t = model.types[it->second - 1];
    TypeKind kind = classify_type_kind(index, pos, t);
    model::TypeElement e = init_code_layer_element(t.full_name, t.name, std::string(kind.kind),
                                                   compiled_mode_location());
    if (!t.namespace_.empty()) {
      e.namespace_name = t.namespace_;
    }
    e.referenced = true;
    e.assembly = model.identity.name;
    e.set_assembly_full_name(assembly_display_name(model.identity));
    e.set_assembly_qualified_name(assembly_qualified_type_name(t.full_name, model.identity));
    e.set_visibility(type_visibility_word(t.flags));
    e.is_sealed = (t.flags & 0x100) != 0;
    // Metadata marks interfaces as abstract too, so they are excepted here and is_abstract is left
    // to types declared that way.
    e.is_abstract = (t.flags & 0x80) != 0 && kind.kind != "interface";
    bool clones = false;
    for (const MethodDefinition& m : t.methods) {
      // The C# compiler gives each record class a method of this name, which is the trace a record
      // leaves in metadata. Record structs have no such method, and the kind test below leaves
      // value types out in any case.
      if (m.name == "<Clone>$") {
        clones = true;
        break;
      }
    }
    e.is_record = (kind.kind == "class" || kind.kind == "attribute") && clones;
    e.is_nested = t.enclosing.has_value();
    e.is_generic = !t.generic_parameters.empty();
    e.value_type = kind.value_type;
    return e;
  }
  // The simple name follows the last '.' or '+', while the namespace is taken from the part before
  // the first '+'. "Ns.Outer+Inner" gives the name "Inner" and the namespace "Ns".
  std::size_t last = full_name.find_last_of(".+");
  std::string_view name = last == std::string_view::npos ? full_name : full_name.substr(last + 1);
  model::TypeElement e = init_code_layer_element(std::string(full_name), std::string(name),
                                                 "unavailable", compiled_mode_location());
  std::string_view outer = full_name.substr(0, full_name.find('+'));
  std::size_t dot = outer.rfind('.');
  // Without a dot, or with one only at the very start, the namespace stays unset instead of
  // becoming an empty string.
  if (dot != std::string_view::npos && dot > 0) {
    e.namespace_name = std::string(outer.substr(0, dot));
  }
  e.referenced = true;
  return e;
}

std::string join_method_display_name(std::string_view returned,
                                     std::string_view declaring,
                                     const MethodDefinition& method,
                                     const std::vector<std::string>& parameters) {
  // The 5 counts the space, the "::" and the two parentheses. Each parameter adds one for a comma
  // and each generic parameter two for its brackets, so the text fits without growing.
  std::size_t size = returned.size() + declaring.size() + method.name.size() + 5;
  for (const std::string& p : parameters) {
    size += p.size() + 1;
  }
  for (const GenericParameter& p : method.generic_parameters) {
    size += p.name.size() + 2;
  }
  std::string text;
  text.reserve(size);
  text += returned;
  text += ' ';
  text += declaring;
  text += "::";
  text += method.name;
  text += '(';
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i > 0) {
      text += ',';
    }
    text += parameters[i];
  }
  text += ')';
  // Generic parameters follow the closing parenthesis, each in its own brackets: "System.Void
  // Ns.Order::Run(System.Int32,System.String)<K><V>".
  for (const GenericParameter& p : method.generic_parameters) {
    text += '<';
    text += p.name;
    text += '>';
  }
  return text;
}

std::string method_display_name(const TypeIndex& index,
                                std::uint64_t position,
                                const TypeDefinition& type,
                                const MethodDefinition& method) {
  // Signatures refer to generic parameters by number; the context supplies the names of the type's
  // and the method's own parameters for display.
  GenericContext context{type.full_name, parameter_names(type.generic_parameters), method.name,
                         parameter_names(method.generic_parameters)};
  auto render = [&](const SignatureType& t) {
    // Each rendered type gets a fresh budget, so a large return type takes nothing from the
    // parameters.
    RenderBudget budget;
    return render_signature_type_name(index, position, t, context, NameForm::kDisplay, 0, budget);
  };
  std::string result = render(method.signature.return_type);
  std::vector<std::string> parameters;
  parameters.reserve(method.signature.parameters.size());
  for (const SignatureType& p : method.signature.parameters) {
    parameters.push_back(render(p));
  }
  std::string declaring = type.full_name;
  // Nesting is shown as '/' in the declaring type, so "Ns.Order+Line" becomes "Ns.Order/Line".
  // This changes a copy; type.full_name keeps its '+'.
  for (char& c : declaring) {
    if (c == '+') {
      c = '/';
    }
  }
  return join_method_display_name(result, declaring, method, parameters);
}

std::string render_method_definition_text(const TypeIndex& index,
                                          std::uint64_t position,
                                          const TypeDefinition& type,
                                          const MethodDefinition& method) {
  return method_display_name(index, position, type, method);
}

Md<std::pair<std::string, std::string>> read_type_row_names(const Metadata& md,
                                                            TableId table,
                                                            std::uint32_t row) {
  return read_type_name_pair(md, table, row);
}

std::optional<Bytes> select_tables_stream(std::optional<Bytes> tilde,
                                          const std::vector<NamedStream>& streams) {
  // The stream passed as `tilde` wins whenever there is one. Otherwise the first stream named
  // "#-", the uncompressed form of the metadata tables, is used, and without that there is no
  // result.
  if (tilde) {
    return tilde;
  }
  for (const NamedStream& s : streams) {
    if (s.name == "#-") {
      return s.data;
    }
  }
  return std::nullopt;
}

std::string char_argument_text(std::uint16_t value) {
  // Half of a surrogate pair is not a character by itself and has no valid UTF-8 form, so it gives
  // an empty text. 0xD83D returns nothing, while 0x20AC becomes the three bytes of the euro sign.
  if (value >= 0xD800 && value <= 0xDFFF) {
    return {};
  }
  std::string out;
  base::append_utf8(out, value);
  return out;
}

}  // namespace aw::dotnet
