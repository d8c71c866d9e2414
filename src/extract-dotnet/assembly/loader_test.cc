// Type models of small assemblies from the test-side writer: names, members, attributes and the
// guards against cyclic and runaway metadata.
#include "extract-dotnet/assembly/loader.h"

#include <gtest/gtest.h>

#include "extract-dotnet/assembly/testing/image_writer.h"

namespace aw::dotnet {
namespace {

using testing::ByteVec;
using testing::MetadataBuilder;

constexpr std::uint32_t typeref(std::uint32_t row) { return row << 2 | 1; }
constexpr std::uint32_t assembly_ref_scope(std::uint32_t row) { return row << 2 | 2; }
constexpr std::uint32_t nested_scope(std::uint32_t row) { return row << 2 | 3; }

ByteVec string_arg(std::string_view s) {
  ByteVec b{0x01, 0x00};
  testing::put_compressed(b, static_cast<std::uint32_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
  b.insert(b.end(), {0, 0});
  return b;
}

Md<TypeModel> load(const MetadataBuilder& md, testing::ImageBuilder img = {}) {
  return load_type_model(img.build(md.build()));
}

TEST(TypeModel, LoadsTypesMembersAndAttributes) {
  MetadataBuilder md;
  testing::add_minimal_assembly(md, "Lib");
  md.row(table::kAssemblyRef, {4, 0, 0, 0, 0, 0, md.string("mscorlib"), 0, 0});
  std::uint32_t object = md.row(table::kTypeRef, {assembly_ref_scope(1), md.string("Object"),
                                                 md.string("System")});
  std::uint32_t cg = md.row(table::kTypeRef, {assembly_ref_scope(1),
                                             md.string("CompilerGeneratedAttribute"),
                                             md.string("System.Runtime.CompilerServices")});
  std::uint32_t tfa = md.row(table::kTypeRef, {assembly_ref_scope(1),
                                              md.string("TargetFrameworkAttribute"),
                                              md.string("System.Runtime.Versioning")});
  std::uint32_t outer = md.row(table::kTypeRef, {assembly_ref_scope(1), md.string("Outer"),
                                                md.string("Ns")});
  md.row(table::kTypeRef, {nested_scope(outer), md.string("Inner"), 0});
  md.row(table::kTypeRef, {2 /* AssemblyRef row 0 */, md.string("Lost"), 0});
  // MemberRefs: the two attribute constructors.
  ByteVec ctor0 = testing::method_sig(0x20, 0, {0x01});
  ByteVec ctor1 = testing::method_sig(0x20, 1, {0x01, 0x0E});
  md.row(table::kMemberRef, {cg << 3 | 1, md.string(".ctor"), md.blob(ctor0)});
  md.row(table::kMemberRef, {tfa << 3 | 1, md.string(".ctor"), md.blob(ctor1)});
  // Types: 2 Ns.Box`1 (fields 1-2, methods 1-3), 3 Ns.Box`1+Inner, 4 Ns.Color enum.
  md.row(table::kTypeDef, {0x100001, md.string("Box`1"), md.string("Ns"), typeref(object) , 1, 1});
  md.row(table::kTypeDef, {0x100002, md.string("Inner"), md.string("Ignored"), 0, 3, 4});
  md.row(table::kTypeDef, {0x101, md.string("Color"), md.string("Ns"), 0, 3, 4});
  md.row(table::kField, {0x1, md.string("count"), md.blob({0x06, 0x08})});
  md.row(table::kField, {0x1, md.string("items"), md.blob({0x06, 0x1D, 0x13, 0x00})});
  md.row(table::kField, {0x606, md.string("value__"), md.blob({0x06, 0x05})});
  md.row(table::kMethodDef, {0, 0, 0x1886, md.string(".ctor"), md.blob(ctor0), 1});
  md.row(table::kMethodDef, {0, 0, 0x886, md.string("get_Count"),
                             md.blob(testing::method_sig(0x20, 0, {0x08})), 1});
  md.row(table::kMethodDef, {0, 0, 0x86, md.string("Put"),
                             md.blob({0x30, 0x01, 0x02, 0x01, 0x08, 0x1E, 0x00}),
                             1});
  md.row(table::kMethodDef, {0, 0, 0x86, md.string("Run"), md.blob(ctor0), 4});
  // Put(a, c) of three parameters: Param rows for 0 (return), 3 and 1; Run has none.
  md.row(table::kParam, {0, 0, 0});
  md.row(table::kParam, {0, 3, md.string("c")});
  md.row(table::kParam, {0, 1, md.string("a")});
  md.row(table::kGenericParam, {1, 0, 0 << 1 | 0, md.string("U")});  // owner TypeDef 0: dropped
  md.row(table::kGenericParam, {0, 0, 2 << 1 | 0, md.string("T")});
  md.row(table::kGenericParam, {0, 0, 3 << 1 | 1, md.string("M")});
  md.row(table::kGenericParamConstraint, {3, typeref(object)});
  md.row(table::kGenericParamConstraint, {2, 3});  // tag 3: skipped
  md.row(table::kNestedClass, {3, 2});
  md.row(table::kInterfaceImpl, {2, 0});
  md.row(table::kInterfaceImpl, {2, typeref(outer)});
  md.row(table::kPropertyMap, {2, 1});
  md.row(table::kProperty, {0, md.string("Count"), md.blob({0x28, 0x00, 0x08})});
  md.row(table::kEventMap, {2, 1});
  md.row(table::kEvent, {0, md.string("Changed"), typeref(object)});
  md.row(table::kMethodSemantics, {0x0002, 2, 1 << 1 | 1});
  md.row(table::kMethodSemantics, {0x0003, 1, 1 << 1 | 1});  // a later getter does not win
  md.row(table::kMethodSemantics, {0x0008, 4, 1 << 1 | 0});
  // Attributes: two TargetFrameworks on the assembly (the first without arguments), a
  // CompilerGenerated on Inner, one on a Param row (credited to Put).
  std::uint32_t assembly = 1 << 5 | 14;
  md.row(table::kCustomAttribute, {assembly, 2 << 3 | 3, md.blob({})});
  md.row(table::kCustomAttribute, {assembly, 2 << 3 | 3, md.blob(string_arg(".NETStandard,Version=v2.0"))});
  md.row(table::kCustomAttribute, {3 << 5 | 3, 1 << 3 | 3, md.blob({0x01, 0x00})});
  md.row(table::kCustomAttribute, {2 << 5 | 4, 1 << 3 | 3, md.blob({0x01, 0x00})});
  md.row(table::kCustomAttribute, {1 << 5 | 10, 1 << 3 | 3, md.blob({0x01, 0x00})});  // event
  auto model = load(md);
  ASSERT_TRUE(model.has_value()) << model.error().text();
  EXPECT_EQ(model->identity.name, "Lib");
  ASSERT_EQ(model->types.size(), 4u);
  const TypeDefinition& box = model->types[1];
  EXPECT_TRUE(model->types[0].is_module_type);
  EXPECT_EQ(box.full_name, "Ns.Box`1");
  EXPECT_EQ(box.base_type, (TypeHandle{0x01, object}));
  ASSERT_EQ(box.fields.size(), 2u);
  EXPECT_EQ(box.fields[1].name, "items");
  ASSERT_EQ(box.methods.size(), 3u);
  EXPECT_EQ(box.methods[2].parameter_names, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(box.methods[2].custom_attributes.size(), 1u);
  EXPECT_EQ(box.methods[2].signature.generic_parameter_count, 1u);
  ASSERT_EQ(box.methods[2].generic_parameters.size(), 1u);
  EXPECT_EQ(box.methods[2].generic_parameters[0].name, "M");
  EXPECT_EQ(box.methods[2].generic_constraints, (std::vector<TypeHandle>{{0x01, object}}));
  ASSERT_EQ(box.generic_parameters.size(), 1u);
  EXPECT_EQ(box.generic_parameters[0].name, "T");
  EXPECT_TRUE(box.generic_constraints.empty());
  EXPECT_EQ(box.interfaces, (std::vector<TypeHandle>{{0x01, outer}}));
  ASSERT_EQ(box.properties.size(), 1u);
  EXPECT_EQ(box.properties[0].getter, 2u);
  EXPECT_EQ(box.properties[0].setter, 1u);
  ASSERT_EQ(box.events.size(), 1u);
  EXPECT_EQ(box.events[0].adder, 4u);
  const TypeDefinition& inner = model->types[2];
  EXPECT_EQ(inner.full_name, "Ns.Box`1+Inner");
  EXPECT_EQ(inner.namespace_, "Ns");
  EXPECT_EQ(inner.enclosing, 2u);
  EXPECT_TRUE(inner.compiler_generated);
  EXPECT_TRUE(inner.methods.empty());
  EXPECT_EQ(model->types[3].fields.size(), 1u);
  EXPECT_EQ(model->types[3].methods.size(), 1u);
  EXPECT_EQ(model->target_framework, ".NETStandard,Version=v2.0");
  EXPECT_EQ(model->assembly_attributes.size(), 2u);
  ASSERT_EQ(model->type_references.size(), 6u);
  EXPECT_TRUE(std::holds_alternative<ScopeNone>(model->type_references[5].scope));
  ASSERT_EQ(model->method_index.size(), 4u);
  EXPECT_EQ(model->method_index[3].type_index, 3u);
  EXPECT_EQ(model->field_index.size(), 3u);

  TypeModel slim = slim_type_model(*model);
  EXPECT_TRUE(slim.types[1].fields.empty());
  EXPECT_TRUE(slim.types[1].methods.empty());
  EXPECT_TRUE(slim.field_index.empty());
  EXPECT_TRUE(slim.assembly_attributes.empty());
  EXPECT_EQ(slim.types[1].interfaces.size(), 1u);
}

TEST(TypeModel, ModuleNamesWithoutAssemblyRow) {
  struct Case {
    const char* module;
    const char* want;
  };
  for (const Case& c : {Case{"Tools.dll.dll", "Tools"}, Case{"Tools.exe.dll", "Tools"},
                        Case{"Tools.dll.exe", "Tools.dll"}, Case{"Tools.DLL", "Tools.DLL"}}) {
    MetadataBuilder md;
    md.row(table::kModule, {0, md.string(c.module), 0, 0, 0});
    auto model = load(md);
    ASSERT_TRUE(model.has_value()) << model.error().text();
    EXPECT_EQ(model->identity.name, c.want);
    EXPECT_TRUE(model->types.empty());
  }
}

// A chain of `n` TypeRefs, each nested in the previous one.
MetadataBuilder typeref_chain(std::uint32_t n) {
  MetadataBuilder md;
  testing::add_minimal_assembly(md, "Lib");
  md.row(table::kTypeRef, {0, md.string("T"), md.string("Ns")});
  for (std::uint32_t i = 2; i <= n; ++i) {
    md.row(table::kTypeRef, {nested_scope(i - 1), md.string("T"), 0});
  }
  return md;
}

MetadataBuilder nested_chain(std::uint32_t n) {
  MetadataBuilder md;
  testing::add_minimal_assembly(md, "Lib");
  for (std::uint32_t i = 0; i < n; ++i) {
    md.row(table::kTypeDef, {0, md.string("T"), md.string("Ns"), 0, 1, 1});
    if (i > 0) {
      md.row(table::kNestedClass, {i + 2, i + 1});
    }
  }
  return md;
}

MetadataBuilder typespecs(std::vector<ByteVec> blobs) {
  MetadataBuilder md;
  testing::add_minimal_assembly(md, "Lib");
  md.row(table::kTypeRef, {0, md.string("G`1"), 0});
  for (const ByteVec& b : blobs) {
    md.row(table::kTypeSpec, {md.blob(b)});
  }
  return md;
}

// A TypeSpec GENERICINST of TypeRef 1 with `args` arguments naming TypeSpec `spec`, then
// `refs` arguments naming TypeRef 1.
ByteVec generic_of_spec(std::uint32_t args, std::uint32_t spec, std::uint32_t refs = 0) {
  ByteVec b{0x15, 0x12, 0x05};
  testing::put_compressed(b, args + refs);
  for (std::uint32_t i = 0; i < args; ++i) {
    b.push_back(0x12);
    testing::put_compressed(b, spec << 2 | 2);
  }
  for (std::uint32_t i = 0; i < refs; ++i) {
    b.insert(b.end(), {0x12, 0x05});
  }
  return b;
}

TEST(TypeModel, GuardsAgainstRunawayMetadata) {
  struct Case {
    const char* name;
    MetadataBuilder md;
    std::string_view label;  // empty: loads
    std::uint64_t offset;
  };
  MetadataBuilder cycle;
  testing::add_minimal_assembly(cycle, "Lib");
  cycle.row(table::kTypeRef, {nested_scope(2), cycle.string("A"), 0});
  cycle.row(table::kTypeRef, {nested_scope(1), cycle.string("B"), 0});
  MetadataBuilder self_nested = nested_chain(1);
  self_nested.row(table::kNestedClass, {2, 2});
  // Spec 1 (Int32) unfolds to 1 node; spec 2 naming the TypeRef, spec 1 k times and the TypeRef
  // e more times unfolds to 2 + 2k + e.
  ByteVec base{0x08};
  std::vector<Case> cases;
  cases.push_back({"65 nested TypeRefs", typeref_chain(65), "", 0});
  cases.push_back({"66 nested TypeRefs", typeref_chain(66), "TypeRef (nested too deeply)", 66});
  cases.push_back({"TypeRef cycle", std::move(cycle), "TypeRef nesting cycle", 1});
  cases.push_back({"65 nested types", nested_chain(65), "", 0});
  cases.push_back({"66 nested types", nested_chain(66), "NestedClass (nested too deeply)", 67});
  cases.push_back({"type nested in itself", std::move(self_nested), "NestedClass cycle", 2});
  cases.push_back({"TypeSpec names itself", typespecs({generic_of_spec(1, 1)}),
                   "TypeSpec (names itself or a later TypeSpec)", 1});
  cases.push_back({"TypeSpec names a later one", typespecs({base, generic_of_spec(1, 3), base}),
                   "TypeSpec (names itself or a later TypeSpec)", 2});
  cases.push_back({"TypeSpec names an earlier one", typespecs({base, generic_of_spec(2, 1)}), "", 0});
  cases.push_back({"TypeSpec of 4096", typespecs({base, generic_of_spec(2047, 1)}), "", 0});
  cases.push_back({"TypeSpec of 4097", typespecs({base, generic_of_spec(2047, 1, 1)}),
                   "TypeSpec (unfolds too large)", 2});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = load(c.md);
    if (c.label.empty()) {
      EXPECT_TRUE(model.has_value()) << model.error().text();
    } else {
      ASSERT_FALSE(model.has_value());
      EXPECT_EQ(model.error().label, c.label);
      EXPECT_EQ(model.error().offset, c.offset);
    }
  }
}

TEST(TypeModel, TypeReferenceNames) {
  auto model = load(typeref_chain(3));
  ASSERT_TRUE(model.has_value());
  auto names = resolve_type_reference_names(model->type_references);
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ((*names)[2], "Ns.T+T+T");
  // A Nested scope past the table names a top-level reference.
  std::vector<TypeReference> refs{{"Ns", "A", ScopeNested{9}}};
  EXPECT_EQ((*resolve_type_reference_names(refs))[0], "Ns.A");
}

}  // namespace
}  // namespace aw::dotnet
