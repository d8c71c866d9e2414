// Type names across loaded assemblies, their bounds, and the type index.
#include "extract-dotnet/assembly/type_name.h"

#include <gtest/gtest.h>

#include "extract-dotnet/assembly/testing/image_writer.h"
#include "extract-dotnet/codelayer/type_reference.h"

namespace aw::dotnet {
namespace {

using testing::ByteVec;
using testing::MetadataBuilder;

// "Lib": Ns.Pair`2 (row 2), Ns.Outer (3), Ns.Outer+Inner (4); TypeRefs to Ns.Outer+Inner in
// "Lib" itself through the assembly reference "LIB" (another case), and to Ext.Thing in an
// assembly that is not loaded; 200 TypeSpecs, each a pointer to the one before.
TypeModel lib() {
  MetadataBuilder md;
  testing::add_minimal_assembly(md, "Lib");
  md.row(table::kAssemblyRef, {1, 0, 0, 0, 0, 0, md.string("LIB"), 0, 0});
  md.row(table::kAssemblyRef, {1, 0, 0, 0, 0, 0, md.string("Ext"), 0, 0});
  md.row(table::kTypeDef, {0, md.string("Pair`2"), md.string("Ns"), 0, 1, 1});
  md.row(table::kTypeDef, {0, md.string("Outer"), md.string("Ns"), 0, 1, 1});
  md.row(table::kTypeDef, {0, md.string("Inner"), 0, 0, 1, 1});
  // Inner is row 4 and its encloser Outer is row 3, because "<Module>" already holds row 1.
  md.row(table::kNestedClass, {4, 3});
  // The low two bits of the scope choose the table, 2 for AssemblyRef and 3 for TypeRef: 1 << 2 |
  // 2 is assembly reference 1, and the next row names this one as its encloser.
  std::uint32_t outer = md.row(table::kTypeRef, {1 << 2 | 2, md.string("Outer"), md.string("Ns")});
  md.row(table::kTypeRef, {outer << 2 | 3, md.string("Inner"), 0});
  md.row(table::kTypeRef, {2 << 2 | 2, md.string("Thing"), md.string("Ext")});
  md.row(table::kTypeSpec, {md.blob({0x08})});
  for (std::uint32_t t = 2; t <= 200; ++t) {
    ByteVec b{0x0F, 0x12};
    // From t = 33 on the value no longer fits one compressed byte (32 << 2 | 2 is 130), so it
    // cannot be pushed as a plain byte.
    testing::put_compressed(b, (t - 1) << 2 | 2);
    md.row(table::kTypeSpec, {md.blob(b)});
  }
  auto model = load_type_model(testing::ImageBuilder{}.build(md.build()));
  // The streamed text is evaluated only when the check fails, so error() is not read on a good
  // result.
  EXPECT_TRUE(model.has_value()) << model.error().text();
  return *model;
}

// Puts the field signature mark 0x06 in front, so that cases list only element bytes. The
// parameter is a copy, which leaves the case's own bytes unchanged.
SignatureType sig(ByteVec element) {
  element.insert(element.begin(), 0x06);
  auto t = decode_field_signature(element);
  EXPECT_TRUE(t.has_value()) << t.error().text();
  return *t;
}

TEST(TypeName, RendersAcrossAssemblies) {
  TypeModel model = lib();
  // The index refers to the model instead of owning it, so model must outlive index.
  TypeIndex index = build_type_index({std::cref(model)});
  EXPECT_EQ(index.reference_names[0][1], (TypeReferenceName{"Ns.Outer+Inner", "LIB"}));
  EXPECT_EQ(resolve_type_handle(index, 0, 2, 0x01), ResolvedType(LoadedType{0, 4}));
  EXPECT_EQ(resolve_type_handle(index, 0, 3, 0x01),
            ResolvedType(UnloadedType{"Ext.Thing", "Ext"}));
  // There are three TypeRefs, so row 9 yields an unloaded type without names.
  EXPECT_EQ(resolve_type_handle(index, 0, 9, 0x01), ResolvedType(UnloadedType{}));
  EXPECT_EQ(find_loaded_assembly(index.assemblies_by_name, "lIb"), 0u);
  EXPECT_FALSE(find_loaded_assembly(index.assemblies_by_name, "Lib2").has_value());

  GenericContext none;
  // The method names have no owner, and number 2 lies past them, so the method parameter keeps its
  // mark.
  GenericContext box{"Ns.Box", {"T"}, std::nullopt, {"A", "B"}};
  struct Case {
    const char* name;
    ByteVec element;
    const GenericContext& context;
    NameForm form;
    std::string want;
  };
  const Case cases[] = {
      {"generic instance", {0x15, 0x12, 0x08, 0x02, 0x0E, 0x08}, none, NameForm::kMetadata,
       "Ns.Pair`2<System.String,System.Int32>"},
      {"rank 3", {0x14, 0x08, 0x03, 0x00, 0x00}, none, NameForm::kMetadata, "System.Int32[,,]"},
      {"rank 1", {0x14, 0x08, 0x01, 0x00, 0x00}, none, NameForm::kMetadata, "System.Int32[]"},
      {"modreq", {0x1F, 0x10, 0x08}, none, NameForm::kMetadata, "System.Int32 modreq(Ns.Outer+Inner)"},
      {"modopt", {0x20, 0x0C, 0x08}, none, NameForm::kMetadata, "System.Int32 modopt(Ns.Outer)"},
      {"function pointer", {0x1B, 0x00, 0x02, 0x01, 0x08, 0x0E}, none, NameForm::kMetadata,
       "method System.Void *(System.Int32,System.String)"},
      {"unnamed parameters", {0x15, 0x12, 0x08, 0x02, 0x13, 0x00, 0x1E, 0x02}, box,
       NameForm::kMetadata, "Ns.Pair`2<Ns.Box+<T>,!!2>"},
      {"display parameters", {0x13, 0x00}, box, NameForm::kDisplay, "T"},
      {"no owner", {0x13, 0x00}, none, NameForm::kDisplay, "!0"},
      {"nested", {0x12, 0x09}, none, NameForm::kMetadata, "Ns.Outer+Inner"},
      {"nested, display", {0x12, 0x09}, none, NameForm::kDisplay, "Ns.Outer/Inner"},
      {"unloaded", {0x12, 0x0D}, none, NameForm::kMetadata, "Ext.Thing"},
      {"pinned byref", {0x45, 0x10, 0x05}, none, NameForm::kMetadata, "System.Byte&"},
      {"type spec", {0x12, 0x0A}, none, NameForm::kMetadata, "System.Int32*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rendering spends the budget in place, so each case needs a new one.
    RenderBudget budget;
    EXPECT_EQ(render_signature_type_name(index, 0, sig(c.element), c.context, c.form, 0, budget),
              c.want);
  }
}

TEST(TypeName, BoundsGiveQuestionMarks) {
  TypeModel model = lib();
  TypeIndex index = build_type_index({std::cref(model)});
  RenderBudget budget;
  // The handle at depth 0 puts the first pointer at depth 1 and the 43rd at 1 + 42 * 3 = 127. Its
  // named type is at 128 and the handle at 129, which stops.
  std::string deep = render_type_handle_name(index, 0, 200, 0x1B, {}, NameForm::kMetadata, 0, budget);
  // Each TypeSpec costs three levels (pointer, named type, handle): 43 pointers fit in 128.
  EXPECT_EQ(deep, "?" + std::string(43, '*'));
  // "Ns.Pair`2" takes 9 of the 10 characters. "Ns.Outer" needs 8 with 1 left, so it stops and
  // clears both counters; the string argument then finds no nodes.
  RenderBudget small{10, 16384};
  ByteVec pair{0x15, 0x12, 0x08, 0x02, 0x12, 0x0C, 0x0E};
  EXPECT_EQ(render_signature_type_name(index, 0, sig(pair), {}, NameForm::kMetadata, 0, small),
            "Ns.Pair`2<?,?>");
  EXPECT_EQ(small.characters, 0);
  EXPECT_EQ(small.nodes, 0);
  // The generic instance and its named type use both nodes, so the handle lookup already stops,
  // yet the open frame still writes its brackets.
  RenderBudget tiny{1048576, 2};
  EXPECT_EQ(render_signature_type_name(index, 0, sig(pair), {}, NameForm::kMetadata, 0, tiny),
            "?<?,?>");
}

TEST(TypeIndex, NamesReferencesAndCase) {
  TypeModel a = lib();
  TypeModel b = lib();
  // Both names share the key "lib", and the earlier position keeps it. The edits come before
  // indexing because the index is built from these names.
  b.identity.name = "LIB";
  b.types[2].full_name = "Ns.Pair`2";  // two types of one name: the later row wins
  TypeIndex index = build_type_index({std::cref(a), std::cref(b)});
  EXPECT_EQ(index.assemblies_by_name.at("lib"), 0u);
  EXPECT_EQ(index.types_by_name[1].at("Ns.Pair`2"), 3u);
  // A chain of 65 nested references keeps the innermost 64 names and no assembly.
  TypeModel chain;
  // The assembly scope is an index from 0, while the nested scope below is a row number from 1.
  chain.type_references.push_back({"Ns", "T", ScopeAssemblyReference{0}});
  for (std::uint32_t i = 2; i <= 65; ++i) {
    chain.type_references.push_back({"", "T", ScopeNested{i - 1}});
  }
  chain.assembly_references.push_back({"Dep", "", std::nullopt, {}});
  auto name = type_reference_full_name(chain, 65);
  EXPECT_FALSE(name.assembly_name.has_value());
  // 64 one-letter names and 63 plus signs make 127; the outermost "Ns.T", which holds the assembly
  // scope, is not reached.
  EXPECT_EQ(name.full_name.size(), 64u * 2 - 1);
  auto short_chain = type_reference_full_name(chain, 2);
  EXPECT_EQ(short_chain, (TypeReferenceName{"Ns.T+T", "Dep"}));
}

}  // namespace
}  // namespace aw::dotnet
