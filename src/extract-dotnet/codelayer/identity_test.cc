// Identity texts, visibility words, referenced-type elements, method display texts and the
// small text services of the assembly reader.
#include "extract-dotnet/codelayer/identity.h"

#include <gtest/gtest.h>

#include "extract-dotnet/assembly/testing/image_writer.h"
#include "extract-dotnet/codelayer/testing/type_models.h"

namespace aw::dotnet {
namespace {

using testing::ModelBuilder;
using testing::sig;

TEST(Identity, DisplayNamesAndVisibility) {
  AssemblyIdentity lib{"Lib", "", std::nullopt, {1, 2, 3, 4}};
  EXPECT_EQ(assembly_display_name(lib),
            "Lib, Version=1.2.3.4, Culture=neutral, PublicKeyToken=null");
  // 65535 is the largest value a 16-bit version part can hold and must come out unsigned. The plus
  // sign of the nested name passes into the qualified name unchanged.
  AssemblyIdentity core{"mscorlib", "de", "b77a5c561934e089", {4, 0, 0, 65535}};
  EXPECT_EQ(assembly_qualified_type_name("Ns.Outer+Inner", core),
            "Ns.Outer+Inner, mscorlib, Version=4.0.0.65535, Culture=de, "
            "PublicKeyToken=b77a5c561934e089");
  // Indexed by the low three bits themselves, so the order of this list is the expectation. Values
  // 1 and 2, public at top level and nested public, share one word.
  const std::string_view words[] = {"internal",
                                    "public",
                                    "public",
                                    "private",
                                    "protected",
                                    "internal",
                                    "private-protected",
                                    "protected-internal"};
  for (std::uint32_t v = 0; v < 8; ++v) {
    // 0x100180 has its low three bits clear, so the OR leaves v intact in them: for v = 5 the
    // flags are 0x100185 and the word is still "internal". The higher bits must have no influence.
    EXPECT_EQ(type_visibility_word(0x100180 | v), words[v]) << v;
  }
}

TEST(Identity, ReferencedTypeElements) {
  // App takes position 0 and Ref position 1 in the index built below. The lookups start at 1,
  // which puts App's own type out of their reach.
  ModelBuilder app("App");
  app.type("Ns", "OnlyInApp");
  ModelBuilder ref("Ref");
  ref.model.identity.version = {2, 0, 0, 0};
  std::uint32_t value_type = ref.type_ref("System", "ValueType", "mscorlib");
  std::uint32_t outer = ref.type("Ns", "Outer", std::nullopt, 0x101);
  ref.type("", "Inner", std::nullopt, 0x02, outer);
  std::uint32_t record = ref.type("Ns", "Rec", std::nullopt, 0x01);
  MethodDefinition clone;
  // C# gives a record class a method of this name, and it is the only mark of a record here.
  clone.name = "<Clone>$";
  ref.at(record).methods.push_back(clone);
  // The same method on a type whose base is System.ValueType must not make a record: the case
  // below expects a plain struct.
  std::uint32_t rec_struct = ref.type("Ns", "RecStruct", testing::type_ref(value_type), 0x01);
  ref.at(rec_struct).methods.push_back(clone);
  // 0xA1 is public (1), interface (0x20) and abstract (0x80). The abstract bit is set on the row,
  // yet the interface is expected with is_abstract false.
  ref.type("Ns", "IShape", std::nullopt, 0xA1);
  std::uint32_t abstract_class = ref.type("Ns", "Base", std::nullopt, 0x81);
  ref.at(abstract_class).generic_parameters.push_back(GenericParameter{0, "T"});
  TypeIndex index = build_type_index({std::cref(app.model), std::cref(ref.model)});

  model::TypeElement inner =
      init_code_layer_element("Ns.Outer+Inner", "Inner", "class", compiled_mode_location());
  inner.namespace_name = "Ns";
  inner.referenced = true;
  inner.assembly = "Ref";
  inner.set_assembly_full_name("Ref, Version=2.0.0.0, Culture=neutral, PublicKeyToken=null");
  inner.set_assembly_qualified_name("Ns.Outer+Inner, " + *inner.assembly_full_name());
  inner.set_visibility("public");
  inner.is_sealed = false;
  inner.is_abstract = false;
  inner.is_record = false;
  inner.is_nested = true;
  inner.is_generic = false;
  inner.value_type = false;
  EXPECT_EQ(referenced_type_element(index, 1, "Ns.Outer+Inner"), inner);
  EXPECT_EQ(inner.location.language, model::Language::kDotnet);

  struct Case {
    std::string_view name;
    std::string kind;
    bool sealed, abstract, record, generic;
  };
  const Case cases[] = {
      {"Ns.Outer", "class", true, false, false, false},
      {"Ns.Rec", "class", false, false, true, false},
      {"Ns.RecStruct", "struct", false, false, false, false},
      {"Ns.IShape", "interface", false, false, false, false},
      {"Ns.Base", "class", false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::TypeElement e = referenced_type_element(index, 1, c.name);
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.is_sealed, c.sealed);
    EXPECT_EQ(e.is_abstract, c.abstract);
    EXPECT_EQ(e.is_record, c.record);
    EXPECT_EQ(e.is_generic, c.generic);
  }

  struct Missing {
    std::string_view full_name;
    std::string name;
    std::optional<std::string> namespace_name;
  };
  // The name is the part after the last plus sign or dot, the namespace what stands before the
  // last dot. Where nothing stands before that dot, as in .Lead, no namespace is expected.
  const Missing missing[] = {
      {"Ns.Sub.Outer+Inner", "Inner", "Ns.Sub"},
      {"Plain", "Plain", std::nullopt},
      {".Lead", "Lead", std::nullopt},
      // Searched from position 1 on, so the first assembly's type is not seen.
      {"Ns.OnlyInApp", "OnlyInApp", "Ns"},
  };
  for (const Missing& m : missing) {
    SCOPED_TRACE(m.full_name);
    model::TypeElement want = init_code_layer_element(std::string(m.full_name), m.name,
                                                      "unavailable", compiled_mode_location());
    want.namespace_name = m.namespace_name;
    want.referenced = true;
    EXPECT_EQ(referenced_type_element(index, 1, m.full_name), want);
  }
}

TEST(Identity, ReferencedTypeNamesSkipPlaceholdersAndOwnTypes) {
  auto dep = [](std::string target) {
    model::ElementDependency d;
    d.target = std::move(target);
    d.kind = "body";
    return d;
  };
  model::CodeLayer layer;
  // types[1] and members[0] keep empty lists, so next() has to step over holders without
  // dependencies instead of ending at them.
  layer.types.resize(3);
  // !0 and Ns.Box+<T> are placeholders and Own is excluded, so only Ns.A survives from this list.
  // Ns.G<int> below also has an angle bracket but is a real name and stays.
  layer.types[0].dependencies = {dep("Ns.A"), dep("!0"), dep("Ns.Box+<T>"), dep("Own")};
  layer.types[2].dependencies = {dep("Ns.A"), dep("Ns.G<int>"), dep("")};
  layer.members.resize(2);
  layer.members[1].dependencies = {dep("!!1"), dep("Ns.M")};
  std::set<std::string_view> excluded{"Own"};
  ReferencedTypeNames names(layer, excluded);
  std::vector<std::string> got;
  while (auto n = names.next()) {
    got.push_back(*n);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"Ns.A", "Ns.A", "Ns.G<int>", "", "Ns.M"}));
}

TEST(Identity, MethodDisplayName) {
  ModelBuilder lib("Lib");
  std::uint32_t outer = lib.type("Ns", "Outer");
  std::uint32_t inner = lib.type("", "Inner", std::nullopt, 0, outer);
  TypeIndex index = build_type_index({std::cref(lib.model)});
  MethodDefinition m;
  m.name = "M";
  m.signature.return_type = sig({0x01});
  // 0x12 starts a class type and is followed by a coded token: the row shifted left by two, with
  // the low bits 0 for a TypeDef, so row 2 would be 8. The cast to one byte suits only small rows.
  m.signature.parameters = {sig({0x08}), sig({0x0E}),
                            sig({0x12, static_cast<std::uint8_t>(inner << 2)})};
  EXPECT_EQ(method_display_name(index, 0, lib.at(inner), m),
            "System.Void Ns.Outer/Inner::M(System.Int32,System.String,Ns.Outer/Inner)");
  MethodDefinition g;
  g.name = "G";
  g.generic_parameters = {{0, "T"}, {1, "U"}};
  g.signature.return_type = sig({0x1E, 0x00});
  // Index 1 finds the name U, while index 5 is past the method's two parameters and falls back to
  // its raw form !!5.
  g.signature.parameters = {sig({0x1E, 0x01}), sig({0x1E, 0x05})};
  EXPECT_EQ(render_method_definition_text(index, 0, lib.at(inner), g),
            "T Ns.Outer/Inner::G(U,!!5)<T><U>");
}

TEST(Identity, ReaderTextServices) {
  struct Char {
    std::uint16_t value;
    std::string want;
  };
  const Char chars[] = {{0x41, "A"},        {0xD800, ""},
                        {0xDFFF, ""},       {0x20AC, "\xE2\x82\xAC"},
                        {0xE9, "\xC3\xA9"}, {0xFFFF, "\xEF\xBF\xBF"}};
  for (const Char& c : chars) {
    EXPECT_EQ(char_argument_text(c.value), c.want) << c.value;
  }

  const std::uint8_t a[] = {1}, b[] = {2}, c[] = {3};
  // Each stream's data pointer tells which one was picked. #-x would win under a prefix match, and
  // the second #- carries other data than the first, so both mistakes would show.
  std::vector<NamedStream> streams{{"#Strings", a}, {"#-x", b}, {"#-", c}, {"#-", a}};
  EXPECT_EQ(select_tables_stream(Bytes(b), streams)->data(), b);
  EXPECT_EQ(select_tables_stream(std::nullopt, streams)->data(), c);
  EXPECT_FALSE(select_tables_stream(std::nullopt, {{"#Strings", a}}).has_value());

  testing::MetadataBuilder md;
  md.row(table::kTypeDef, {0, md.string("Thing"), md.string("Ns"), 0, 1, 1});
  // Row 2 names a string at heap offset 0x7000, past the end of this small heap. The error has to
  // report that offset.
  md.row(table::kTypeDef, {0, 0x7000, 0, 0, 1, 1});
  testing::ByteVec root = md.build();
  auto metadata = read_metadata(root, false);
  ASSERT_TRUE(metadata.has_value()) << metadata.error().text();
  auto names = read_type_row_names(*metadata, table::kTypeDef, 1);
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, (std::pair<std::string, std::string>{"Ns", "Thing"}));
  auto bad = read_type_row_names(*metadata, table::kTypeDef, 2);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "malformed #Strings heap at offset 0x7000");
  // A table without type names is no error: the call succeeds with two empty texts, although no
  // MethodDef row was written.
  auto other = read_type_row_names(*metadata, table::kMethodDef, 1);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(*other, (std::pair<std::string, std::string>{}));
}

}  // namespace
}  // namespace aw::dotnet
