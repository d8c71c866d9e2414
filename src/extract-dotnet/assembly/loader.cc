// Loading a type model. Nesting of references and definitions is resolved with an explicit stack
// and one on-chain flag per row; TypeSpecs may name only earlier TypeSpecs and unfold to at most
// 4096 nodes, which bounds every later unfolding.
#include "extract-dotnet/assembly/loader.h"

#include <algorithm>
#include <limits>

namespace aw::dotnet {

namespace {

constexpr std::uint64_t kMaxNesting = 64;
constexpr std::uint64_t kMaxUnfolded = 4096;

std::string dotted(std::string_view ns, std::string_view name) {
  if (ns.empty()) {
    return std::string(name);
  }
  std::string out;
  out.reserve(ns.size() + 1 + name.size());
  out.append(ns).append(".").append(name);
  return out;
}

// The iterative nesting walk shared by references and definitions. `enclosing_of(i)` gives the
// 0-based enclosing index or none; `own(i)` names a top-level row; `nest(outer, i)` a nested one.
template <class Enclosing, class Own, class Nest>
Md<void> resolve_chains(std::size_t n, std::string_view cycle, std::string_view too_deep,
                        Enclosing enclosing_of, Own own, Nest nest, std::vector<std::uint64_t>& depth,
                        std::vector<bool>& resolved) {
  std::vector<bool> on_chain(n, false);
  depth.assign(n, 0);
  resolved.assign(n, false);
  std::vector<std::size_t> stack;
  for (std::size_t r = 0; r < n; ++r) {
    if (resolved[r]) {
      continue;
    }
    std::size_t current = r;
    for (;;) {
      if (resolved[current]) {
        break;
      }
      if (on_chain[current]) {
        return fault(cycle, current + 1);
      }
      on_chain[current] = true;
      stack.push_back(current);
      auto up = enclosing_of(current);
      if (!up) {
        break;
      }
      current = *up;
    }
    while (!stack.empty()) {
      std::size_t row = stack.back();
      stack.pop_back();
      auto up = enclosing_of(row);
      if (up && resolved[*up]) {
        if (depth[*up] >= kMaxNesting) {
          return fault(too_deep, row + 1);
        }
        nest(*up, row);
        depth[row] = depth[*up] + 1;
      } else {
        own(row);
        depth[row] = 0;
      }
      resolved[row] = true;
      on_chain[row] = false;
    }
  }
  return md_ok();
}

Md<AssemblyIdentity> read_identity(const Metadata& md) {
  if (md.tables.rows(table::kAssembly) > 0) {
    return read_assembly_identity(md, table::kAssembly, 1);
  }
  AW_MD_TRY(std::string name, read_string_cell(md, table::kModule, 1, 1));
  AssemblyIdentity id;
  id.name = strip_module_extensions(std::move(name));
  return id;
}

bool attribute_named(const CustomAttributeRecord& a, const std::vector<TypeReference>& refs,
                     std::string_view full_name) {
  if (a.attribute_type.table != table::kTypeRef || a.attribute_type.row == 0 ||
      a.attribute_type.row > refs.size()) {
    return false;
  }
  const TypeReference& ref = refs[a.attribute_type.row - 1];
  return dotted(ref.namespace_, ref.name) == full_name;
}

}  // namespace

std::string strip_module_extensions(std::string name) {
  auto strip = [&](std::string_view suffix) {
    while (name.size() >= suffix.size() &&
           std::string_view(name).substr(name.size() - suffix.size()) == suffix) {
      name.resize(name.size() - suffix.size());
    }
  };
  strip(".dll");
  strip(".exe");
  return name;
}

Md<TypeReference> read_type_reference(const Metadata& md, std::uint32_t row) {
  AW_MD_TRY(std::uint32_t scope, read_cell(md.tables, table::kTypeRef, row, 0));
  TypeReference ref;
  AW_MD_TRY(ref.name, read_string_cell(md, table::kTypeRef, row, 1));
  AW_MD_TRY(ref.namespace_, read_string_cell(md, table::kTypeRef, row, 2));
  std::uint32_t tag = scope & 3;
  std::uint32_t srow = scope >> 2;
  if (tag == 0) {
    ref.scope = ScopeThisModule{};
  } else if (tag == 1) {
    ref.scope = ScopeModuleReference{};
  } else if (srow == 0) {
    ref.scope = ScopeNone{};
  } else if (tag == 2) {
    ref.scope = ScopeAssemblyReference{std::uint64_t{srow} - 1};
  } else {
    ref.scope = ScopeNested{srow};
  }
  return ref;
}

Md<std::vector<std::string>> resolve_type_reference_names(
    const std::vector<TypeReference>& refs) {
  std::vector<std::string> names(refs.size());
  std::vector<std::uint64_t> depth;
  std::vector<bool> resolved;
  auto enclosing = [&](std::size_t i) -> std::optional<std::size_t> {
    if (const auto* nested = std::get_if<ScopeNested>(&refs[i].scope)) {
      if (nested->row >= 1 && nested->row <= refs.size()) {
        return nested->row - 1;
      }
    }
    return std::nullopt;
  };
  AW_MD_TRY(resolve_chains(
      refs.size(), "TypeRef nesting cycle", "TypeRef (nested too deeply)", enclosing,
      [&](std::size_t i) { names[i] = dotted(refs[i].namespace_, refs[i].name); },
      [&](std::size_t outer, std::size_t i) { names[i] = names[outer] + "+" + refs[i].name; },
      depth, resolved));
  return names;
}

Md<std::vector<ResolvedTypeName>> resolve_nested_type_names(
    const std::vector<TypeDefinitionName>& defs) {
  std::vector<ResolvedTypeName> names(defs.size());
  std::vector<std::uint64_t> depth;
  std::vector<bool> resolved;
  auto enclosing = [&](std::size_t i) -> std::optional<std::size_t> {
    const auto& e = defs[i].enclosing;
    if (e && *e >= 1 && *e <= defs.size()) {
      return *e - 1;
    }
    return std::nullopt;
  };
  AW_MD_TRY(resolve_chains(
      defs.size(), "NestedClass cycle", "NestedClass (nested too deeply)", enclosing,
      [&](std::size_t i) {
        names[i] = ResolvedTypeName{defs[i].namespace_, dotted(defs[i].namespace_, defs[i].name)};
      },
      [&](std::size_t outer, std::size_t i) {
        names[i] = ResolvedTypeName{names[outer].namespace_,
                                    names[outer].full_name + "+" + defs[i].name};
      },
      depth, resolved));
  return names;
}

bool is_compiler_generated(const std::vector<CustomAttributeRecord>& attributes,
                           const std::vector<TypeReference>& refs) {
  for (const CustomAttributeRecord& a : attributes) {
    if (attribute_named(a, refs, "System.Runtime.CompilerServices.CompilerGeneratedAttribute")) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> find_target_framework(
    const std::vector<CustomAttributeRecord>& attributes, const std::vector<TypeReference>& refs,
    const std::vector<TypeDefinition>& types) {
  for (const CustomAttributeRecord& a : attributes) {
    std::string name;
    if (a.attribute_type.table == table::kTypeRef && a.attribute_type.row >= 1 &&
        a.attribute_type.row <= refs.size()) {
      const TypeReference& ref = refs[a.attribute_type.row - 1];
      name = dotted(ref.namespace_, ref.name);
    } else if (a.attribute_type.table == table::kTypeDef && a.attribute_type.row >= 1 &&
               a.attribute_type.row <= types.size()) {
      name = types[a.attribute_type.row - 1].full_name;
    } else {
      continue;
    }
    if (name == "System.Runtime.Versioning.TargetFrameworkAttribute" && !a.arguments.empty()) {
      return a.arguments.front();
    }
  }
  return std::nullopt;
}

void build_member_indexes(TypeModel& model) {
  auto build = [&](auto members_of) {
    std::vector<MemberIndexEntry> out;
    for (std::size_t t = 0; t < model.types.size(); ++t) {
      const auto& members = members_of(model.types[t]);
      for (std::size_t i = 0; i < members.size(); ++i) {
        out.push_back(MemberIndexEntry{members[i].row, t, i});
      }
    }
    std::sort(out.begin(), out.end(), [](const MemberIndexEntry& a, const MemberIndexEntry& b) {
      if (a.row != b.row) {
        return a.row < b.row;
      }
      return a.type_index != b.type_index ? a.type_index < b.type_index
                                          : a.member_index < b.member_index;
    });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const MemberIndexEntry& a, const MemberIndexEntry& b) {
                            return a.row == b.row;
                          }),
              out.end());
    return out;
  };
  model.method_index = build([](const TypeDefinition& t) -> const auto& { return t.methods; });
  model.field_index = build([](const TypeDefinition& t) -> const auto& { return t.fields; });
}

Md<TypeModel> load_type_model(Bytes file) {
  AW_MD_TRY(AssemblyImage image, open_assembly_image(file));
  return load_type_model_from_image(image);
}

Md<TypeModel> load_type_model_from_image(const AssemblyImage& image) {
  AW_MD_TRY(Metadata md, read_metadata(image.metadata, false));
  const TableStream& ts = md.tables;
  TypeModel model;
  AW_MD_TRY(model.identity, read_identity(md));
  for (std::uint32_t r = 1, n = ts.rows(table::kAssemblyRef); r <= n && r != 0; ++r) {
    AW_MD_TRY(AssemblyIdentity ref, read_assembly_identity(md, table::kAssemblyRef, r));
    model.assembly_references.push_back(std::move(ref));
  }
  for (std::uint32_t r = 1, n = ts.rows(table::kTypeRef); r <= n && r != 0; ++r) {
    AW_MD_TRY(TypeReference ref, read_type_reference(md, r));
    model.type_references.push_back(std::move(ref));
  }
  AW_MD_TRY(std::vector<std::string> reference_names,
            resolve_type_reference_names(model.type_references));

  std::vector<std::uint64_t> unfolded;
  std::vector<TypeHandle> handles;
  for (std::uint32_t t = 1, n = ts.rows(table::kTypeSpec); t <= n && t != 0; ++t) {
    AW_MD_TRY(Bytes blob, read_blob_cell(md, table::kTypeSpec, t, 0));
    ByteCursor c{blob, "type spec", 0};
    AW_MD_TRY(SignatureType type, decode_signature_type(c, 0));
    handles.clear();
    collect_type_handles(type, handles);
    std::uint64_t size = 1;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (const TypeHandle& h : handles) {
      size = size == kMax ? kMax : size + 1;
      if (h.table == table::kTypeSpec) {
        if (h.row == 0 || h.row >= t || h.row > unfolded.size()) {
          return fault("TypeSpec (names itself or a later TypeSpec)", t);
        }
        std::uint64_t inner = unfolded[h.row - 1];
        size = inner > kMax - size ? kMax : size + inner;
      }
    }
    if (size > kMaxUnfolded) {
      return fault("TypeSpec (unfolds too large)", t);
    }
    unfolded.push_back(size);
    model.type_specs.push_back(std::move(type));
  }
  for (std::uint32_t r = 1, n = ts.rows(table::kMemberRef); r <= n && r != 0; ++r) {
    AW_MD_TRY(MemberReference ref, read_member_reference(md, r));
    model.member_references.push_back(std::move(ref));
  }
  for (std::uint32_t r = 1, n = ts.rows(table::kMethodSpec); r <= n && r != 0; ++r) {
    AW_MD_TRY(MethodSpecification spec, read_method_specification(md, r));
    model.method_specs.push_back(std::move(spec));
  }
  AW_MD_TRY(auto definition_names, read_type_definition_names(md));
  AW_MD_TRY(std::vector<ResolvedTypeName> names, resolve_nested_type_names(definition_names));
  std::vector<std::string> full_names;
  full_names.reserve(names.size());
  for (const ResolvedTypeName& n : names) {
    full_names.push_back(n.full_name);
  }
  AW_MD_TRY(EnumUnderlyingTypes enums, collect_enum_underlying_types(md, full_names));
  EnumResolver resolver(enums, reference_names);
  AW_MD_TRY(AttributeMap attributes,
            collect_custom_attributes(md, model.member_references, resolver));
  AW_MD_TRY(model.types, read_type_definitions(md, image, attributes, names));
  if (auto it = attributes.find({table::kAssembly, 1}); it != attributes.end()) {
    model.assembly_attributes = std::move(it->second);
  }
  model.target_framework =
      find_target_framework(model.assembly_attributes, model.type_references, model.types);
  for (TypeDefinition& type : model.types) {
    type.compiler_generated = is_compiler_generated(type.custom_attributes, model.type_references);
  }
  model.debug_entries = image.debug_entries;
  build_member_indexes(model);
  return model;
}

TypeModel slim_type_model(TypeModel model) {
  for (TypeDefinition& type : model.types) {
    type.fields.clear();
    type.properties.clear();
    type.events.clear();
    type.generic_constraints.clear();
    type.custom_attributes.clear();
    std::vector<MethodDefinition> kept;
    for (MethodDefinition& m : type.methods) {
      if (m.name == "<Clone>$") {
        m.parameter_names.clear();
        m.custom_attributes.clear();
        m.body.reset();
        kept.push_back(std::move(m));
      }
    }
    type.methods = std::move(kept);
  }
  model.member_references.clear();
  model.method_specs.clear();
  model.assembly_attributes.clear();
  model.debug_entries.clear();
  build_member_indexes(model);
  return model;
}

}  // namespace aw::dotnet
