// Small type models written field by field, for the tests of resolution across assemblies.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "extract-dotnet/assembly/loader.h"
#include "extract-dotnet/assembly/signature.h"

namespace aw::dotnet::testing {

struct ModelBuilder {
  TypeModel model;

  explicit ModelBuilder(std::string name) { model.identity.name = std::move(name); }

  // A TypeDef row; a nested type takes its enclosing type's namespace and "+" in its full name.
  std::uint32_t type(std::string ns,
                     std::string name,
                     std::optional<TypeHandle> base = {},
                     std::uint32_t flags = 0,
                     std::optional<std::uint32_t> enclosing = {}) {
    TypeDefinition t;
    if (enclosing) {
      const TypeDefinition& outer = model.types.at(*enclosing - 1);
      t.namespace_ = outer.namespace_;
      t.full_name = outer.full_name + "+" + name;
    } else {
      t.namespace_ = ns;
      t.full_name = ns.empty() ? name : ns + "." + name;
    }
    t.name = std::move(name);
    t.base_type = base;
    t.flags = flags;
    t.enclosing = enclosing;
    t.row = static_cast<std::uint32_t>(model.types.size() + 1);
    model.types.push_back(std::move(t));
    return model.types.back().row;
  }

  TypeDefinition& at(std::uint32_t row) { return model.types.at(row - 1); }

  // A TypeRef row scoped to an assembly reference of that name (added once per call).
  std::uint32_t type_ref(std::string ns, std::string name, std::string assembly) {
    model.assembly_references.push_back(AssemblyIdentity{std::move(assembly), "", {}, {}});
    model.type_references.push_back(
        TypeReference{std::move(ns), std::move(name),
                      ScopeAssemblyReference{model.assembly_references.size() - 1}});
    return static_cast<std::uint32_t>(model.type_references.size());
  }
};

inline TypeHandle type_def(std::uint32_t row) {
  return {0x02, row};
}
inline TypeHandle type_ref(std::uint32_t row) {
  return {0x01, row};
}
inline TypeHandle type_spec(std::uint32_t row) {
  return {0x1B, row};
}

// A signature type from its element bytes (after the field signature's 0x06).
inline SignatureType sig(std::vector<std::uint8_t> element) {
  element.insert(element.begin(), 0x06);
  auto t = decode_field_signature(element);
  EXPECT_TRUE(t.has_value()) << t.error().text();
  return t.has_value() ? *t : SignatureType{};
}

// `levels` pointers around System.Int32, deeper than the decoder would read.
inline SignatureType nested_pointers(std::uint32_t levels) {
  SignatureType t;
  for (std::uint32_t i = 0; i < levels; ++i) {
    t.nodes.push_back(SignatureNode{SignatureKind::kPointer, false, 0, 0, {}, 1, levels + 1 - i});
  }
  t.nodes.push_back(SignatureNode{SignatureKind::kPrimitive, false, 0x08, 0, {}, 0, 1});
  return t;
}

}  // namespace aw::dotnet::testing
