// Handles, signatures, base chains, kinds and reflection names resolved across assemblies.
#include "extract-dotnet/codelayer/type_reference.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "extract-dotnet/codelayer/testing/type_models.h"

namespace aw::dotnet {
namespace {

using testing::ModelBuilder;
using testing::sig;

// Checks type resolution on small models built in memory, joined into an index whose positions
// follow the order in which the models are passed. Tables of cases cover handles, signatures,
// kinds and the parsing of reflection names, and separate tests press on the limits: a spent
// budget, a chain of 69 ancestors and 17 nested generic names. The last test reads files from the
// source tree and checks properties that hold for whatever text they contain.
TypeUse unloaded(std::string name, std::vector<TypeUse> arguments = {}) {
  return TypeUse{std::move(arguments), UnloadedType{std::move(name), std::nullopt}};
}

// Writes the single node by hand instead of decoding bytes, so a test can use a handle with row 0.
SignatureType named(TypeHandle handle) {
  SignatureType t;
  t.nodes.push_back(SignatureNode{SignatureKind::kNamed, false, 0, 0, handle, 0, 1});
  return t;
}

// App takes position 0 and mylib position 1. The extra <Module> row puts Lib.Thing at row 2 of its
// model, while the reference to it is row 1 of App, so mixing up the two rows would show.
TEST(ResolveTypeHandle, AcrossAssemblies) {
  ModelBuilder app("App");
  std::uint32_t thing = app.type_ref("Lib", "Thing", "MyLib");
  std::uint32_t missing = app.type_ref("Lib", "Missing", "MyLib");
  std::uint32_t elsewhere = app.type_ref("Lib", "Thing", "Other");
  ModelBuilder lib("mylib");
  lib.type("", "<Module>");
  std::uint32_t lib_thing = lib.type("Lib", "Thing");
  // The index keeps references to the models, so the builders must stay alive as long as it is
  // used.
  TypeIndex index = build_type_index({std::cref(app.model), std::cref(lib.model)});
  struct Case {
    const char* name;
    std::uint32_t row;
    std::uint8_t table;
    ResolvedType want;
    // Kept apart from `want` because a LoadedType that is out of range still compares as loaded
    // while its name is empty.
    std::string full_name;
  };
  const Case cases[] = {
      {"named assembly, any case", thing, 0x01, LoadedType{1, lib_thing}, "Lib.Thing"},
      {"loaded assembly lacks it", missing, 0x01, UnloadedType{"Lib.Missing", "MyLib"},
       "Lib.Missing"},
      // Another loaded assembly defines the name, but not the one the reference names.
      {"assembly not loaded", elsewhere, 0x01, UnloadedType{"Lib.Thing", "Other"}, "Lib.Thing"},
      {"TypeRef row 0", 0, 0x01, UnloadedType{}, ""},
      {"TypeRef past the table", 9, 0x01, UnloadedType{}, ""},
      {"TypeDef row 0 as it is", 0, 0x02, LoadedType{0, 0}, ""},
      {"TypeDef past the table as it is", 40, 0x02, LoadedType{0, 40}, ""},
      {"TypeSpec", 1, 0x1B, UnloadedType{}, ""},
  };
  // The index looks each TypeRef row up once; without that table, rows are looked up by name
  // on every call, with the same results.
  TypeIndex by_name = index;
  by_name.reference_targets.clear();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve_type_handle(index, 0, c.row, c.table), c.want);
    EXPECT_EQ(resolve_type_handle(by_name, 0, c.row, c.table), c.want);
    EXPECT_EQ(type_handle_full_name(index, 0, c.row, c.table), c.full_name);
  }
}

TEST(ResolveSignatureType, Table) {
  ModelBuilder app("App");
  std::uint32_t box = app.type("Ns", "Box`1");
  std::uint32_t list = app.type_ref("System.Collections.Generic", "List`1", "mscorlib");
  // Becomes TypeSpec row 1, which the case that goes through a TypeSpec resolves. The handle is
  // coded with the row above two tag bits, so TypeRef row 1 is 1 << 2 | 1 = 5.
  app.model.type_specs.push_back(
      sig({0x15, 0x12, static_cast<std::uint8_t>(list << 2 | 1), 0x01, 0x08}));
  TypeIndex index = build_type_index({std::cref(app.model)});
  GenericContext none;
  GenericContext boxed{"Ns.Box`1", {"T"}, std::nullopt, {}};
  TypeUse list_of_int{{unloaded("System.Int32")},
                      UnloadedType{"System.Collections.Generic.List`1", "mscorlib"}};
  const std::uint8_t list_ref = static_cast<std::uint8_t>(list << 2 | 1);
  struct Case {
    const char* name;
    SignatureType type;
    // A reference to one of the two contexts above, which therefore have to outlive the table.
    const GenericContext& context;
    std::optional<TypeUse> want;
  };
  // The last two cases sit on either side of the depth limit: under 128 pointers the primitive
  // lies at depth 128 and is read, under 129 it is not. The case with a function pointer argument
  // shows that an argument without a result vanishes and System.String moves up to first place.
  const Case cases[] = {
      {"List of int", sig({0x15, 0x12, list_ref, 0x01, 0x08}), none, list_of_int},
      {"through a TypeSpec", sig({0x12, 0x06}), none, list_of_int},
      {"wrappers dropped", sig({0x1D, 0x0F, 0x1F, 0x04, 0x08}), none, unloaded("System.Int32")},
      {"own type", sig({0x12, static_cast<std::uint8_t>(box << 2)}), none,
       TypeUse{{}, LoadedType{0, box}}},
      {"function pointer argument left out",
       sig({0x15, 0x12, list_ref, 0x02, 0x1B, 0x00, 0x00, 0x01, 0x0E}), none,
       TypeUse{{unloaded("System.String")},
               UnloadedType{"System.Collections.Generic.List`1", "mscorlib"}}},
      {"generic type not walkable", sig({0x15, 0x12, 0x26, 0x01, 0x08}), none, std::nullopt},
      {"function pointer", sig({0x1B, 0x00, 0x00, 0x01}), none, std::nullopt},
      {"TypeSpec row 0", named({0x1B, 0}), none, std::nullopt},
      {"type parameter with owner", sig({0x13, 0x00}), boxed,
       TypeUse{{}, PlaceholderType{"Ns.Box`1+<T>"}}},
      {"type parameter past the names", sig({0x13, 0x01}), boxed,
       TypeUse{{}, PlaceholderType{"!1"}}},
      {"type parameter, no owner", sig({0x13, 0x00}), none, TypeUse{{}, PlaceholderType{"!0"}}},
      {"method parameter, no owner", sig({0x1E, 0x01}), boxed, TypeUse{{}, PlaceholderType{"!!1"}}},
      {"128 pointers", testing::nested_pointers(128), none, unloaded("System.Int32")},
      {"129 pointers", testing::nested_pointers(129), none, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, because a walk that gives up empties its budget and would make the cases
    // after it fail.
    WalkBudget budget;
    EXPECT_EQ(resolve_signature_type(index, 0, c.type, c.context, 0, budget), c.want);
  }
}

TEST(ResolveSignatureType, SpentBudgetDropsLaterArguments) {
  ModelBuilder app("App");
  std::uint32_t list = app.type_ref("System.Collections.Generic", "List`1", "mscorlib");
  TypeIndex index = build_type_index({std::cref(app.model)});
  SignatureType pair =
      sig({0x15, 0x12, static_cast<std::uint8_t>(list << 2 | 1), 0x02, 0x08, 0x0E});
  // The instance, its generic type (two steps) and the first argument take the four steps.
  WalkBudget budget;
  budget.nodes = 4;
  auto use = resolve_signature_type(index, 0, pair, {}, 0, budget);
  // The instance survives because its generic type was resolved before the steps ran out; only the
  // second argument is lost.
  ASSERT_TRUE(use.has_value());
  EXPECT_EQ(use->arguments, (std::vector<TypeUse>{unloaded("System.Int32")}));
  EXPECT_EQ(budget.nodes, 0);
  // The budget carries over between calls, so even a lone primitive gets no result now.
  EXPECT_FALSE(resolve_signature_type(index, 0, sig({0x08}), {}, 0, budget).has_value());
  EXPECT_EQ(budget.nodes, 0);
}

TEST(BaseChain, KindsAndBounds) {
  ModelBuilder lib("Lib");
  // Adds the TypeRef row to the model and returns its handle, ready to serve as a base.
  auto ref = [&](std::string ns, std::string name, std::string assembly = "mscorlib") {
    return testing::type_ref(lib.type_ref(std::move(ns), std::move(name), std::move(assembly)));
  };
  auto enum_ = lib.type("Ns", "Color", ref("System", "Enum"));
  // Has System.ValueType as its direct base but must come out as a class, because of its own full
  // name.
  auto system_enum = lib.type("System", "Enum", ref("System", "ValueType"));
  auto point = lib.type("Ns", "Point", ref("System", "ValueType"));
  // 0xA1 contains the bit 0x20, which is what makes this an interface.
  auto shape = lib.type("Ns", "IShape", std::nullopt, 0xA1);
  // Acme is not loaded, so this type and the next differ only in how the name of their unknown
  // base ends.
  auto validation = lib.type("Ns", "Checked", ref("Acme", "ValidationAttribute", "Acme"));
  auto validator = lib.type("Ns", "Checker", ref("Acme", "Validator", "Acme"));
  auto base_attribute = lib.type("Ns", "BaseAttr", ref("System", "Attribute"));
  // Reaches System.Attribute only at the second link, through the loaded BaseAttr.
  auto derived = lib.type("Ns", "Derived", testing::type_def(base_attribute));
  auto plain = lib.type("Ns", "Plain");
  // Ancestors A0 <- A1 <- ... <- A69, each the base of the one before.
  std::uint32_t first = static_cast<std::uint32_t>(lib.model.types.size() + 1);
  // A0 gets row `first` and Ai row first + i, so the base of Ai is row first + i + 1; A69 has
  // none.
  for (std::uint32_t i = 0; i < 70; ++i) {
    lib.type(
        "Deep", "A" + std::to_string(i),
        i + 1 < 70 ? std::optional<TypeHandle>(testing::type_def(first + i + 1)) : std::nullopt);
  }
  TypeIndex index = build_type_index({std::cref(lib.model)});
  struct Case {
    std::uint32_t row;
    std::string_view kind;
    bool value_type;
  };
  const Case cases[] = {
      {enum_, "enum", true},         {system_enum, "class", false},    {point, "struct", true},
      {shape, "interface", false},   {validation, "attribute", false}, {validator, "class", false},
      {derived, "attribute", false}, {plain, "class", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(lib.at(c.row).full_name);
    EXPECT_EQ(classify_type_kind(index, 0, lib.at(c.row)), (TypeKind{c.kind, c.value_type}));
  }
  auto chain = base_type_chain(index, 0, lib.at(first).base_type);
  // A0 has 69 ancestors, but the limit keeps A1 to A65, which are rows first + 1 to first + 65.
  ASSERT_EQ(chain.size(), 65u);
  EXPECT_EQ(chain.front(), (BaseChainEntry{0, LoadedType{0, first + 1}}));
  EXPECT_EQ(chain.back(), (BaseChainEntry{0, LoadedType{0, first + 65}}));
  EXPECT_TRUE(base_type_chain(index, 0, std::nullopt).empty());
}

TEST(ReflectionTypeName, Parse) {
  struct Case {
    std::string_view text;
    ReflectionTypeName want;
  };
  // Commas inside brackets never end the name, and an empty assembly part comes out as no
  // assembly. The literal with escaped bytes is split before Asm because a hex escape takes in all
  // hex digits that follow, and A is one of them.
  const Case cases[] = {
      {"Ns.Pair`2[[A, L1],[B, L2]], L0", {"Ns.Pair`2", {"A, L1", "B, L2"}, "L0"}},
      {"Ns.Foo[], mscorlib", {"Ns.Foo[]", {}, "mscorlib"}},
      {"Ns.Foo[,]", {"Ns.Foo[,]", {}, std::nullopt}},
      {"Ns.Foo,", {"Ns.Foo", {}, std::nullopt}},
      {"Ns.Foo, ,x", {"Ns.Foo", {}, std::nullopt}},
      {"  Ns.Foo  ,  Asm , Version=1.0.0.0", {"Ns.Foo", {}, "Asm"}},
      {"\xE3\x80\x80Ns.Foo\xC2\xA0, \xE2\x80\x83"
       "Asm",
       {"Ns.Foo", {}, "Asm"}},
      {"G`1[[H`1[[X, L]], L]], M", {"G`1", {"H`1[[X, L]], L"}, "M"}},
      {"G`1[[A]][], M", {"G`1", {"A"}, "M"}},
      {"G`1[[A, L", {"G`1", {}, std::nullopt}},
      {"", {"", {}, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_reflection_type_name(c.text), c.want);
  }
}

TEST(ReflectionTypeName, Resolve) {
  ModelBuilder first("Lib");
  first.type("Ns", "Only");
  // Has the same name as the first model except for case, so "lib" matches both and only the
  // search past position 0 finds Ns.Order.
  ModelBuilder second("LIB");
  std::uint32_t box = second.type("Ns", "Box`1");
  std::uint32_t order = second.type("Ns", "Order");
  TypeIndex index = build_type_index({std::cref(first.model), std::cref(second.model)});
  EXPECT_EQ(resolve_reflection_type_name(index, "Ns.Only"), ResolvedType(LoadedType{0, 1}));
  // Every assembly of the name is tried, not only the first.
  EXPECT_EQ(resolve_reflection_type_name(index, "Ns.Order, lib"),
            ResolvedType(LoadedType{1, order}));
  // Ns.Only is loaded, but naming an assembly that is not loaded rules it out.
  EXPECT_EQ(resolve_reflection_type_name(index, "Ns.Only, Other"),
            ResolvedType(UnloadedType{"Ns.Only", "Other"}));
  EXPECT_EQ(resolve_type_name_literal(index, "Ns.Gone"), ResolvedType(UnloadedType{"Ns.Gone", {}}));
  // The outer name has no assembly and is found in the second model; each argument is resolved by
  // its own text, and X, which nothing defines, stays a bare name.
  EXPECT_EQ(resolve_reflection_type(index, "Ns.Box`1[[Ns.Order, Lib],[X]]", 0),
            (TypeUse{{TypeUse{{}, LoadedType{1, order}}, TypeUse{{}, UnloadedType{"X", {}}}},
                     LoadedType{1, box}}));

  // Seventeen nested boxes: arguments are read down to depth 15, so 16 levels carry one.
  std::string text = "Ns.Order";
  for (int i = 0; i < 17; ++i) {
    text = "Ns.Box`1[[" + text + "]]";
  }
  // The boxes lie at depths 0 to 16. The one at 16 is resolved but not opened, so Ns.Order at
  // depth 17 never appears.
  TypeUse use = resolve_reflection_type(index, text, 0);
  int levels = 0;
  const TypeUse* at = &use;
  while (!at->arguments.empty()) {
    ++levels;
    at = &at->arguments.front();
  }
  EXPECT_EQ(levels, 16);
}

// The fuzz corpus of reflection names parses and resolves.
TEST(ReflectionTypeName, FuzzCorpus) {
  ModelBuilder lib("Lib");
  lib.type("Ns", "Box`1");
  TypeIndex index = build_type_index({std::cref(lib.model)});
  std::filesystem::path corpus =
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/reflection_name_fuzzer";
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    // Binary mode hands the bytes to the parser unchanged, line endings included.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    SCOPED_TRACE(entry.path().string());
    ReflectionTypeName parsed = parse_reflection_type_name(text.str());
    // Arguments have no influence on the outer type, so both ways of resolving must agree on it
    // for any text.
    EXPECT_EQ(resolve_reflection_type(index, text.str(), 0).reference,
              resolve_reflection_type_name(index, text.str()));
    // An assembly name is either absent or has text; the parser turns a blank part into none.
    EXPECT_FALSE(parsed.assembly_name && parsed.assembly_name->empty());
    ++files;
  }
  // Without this check an empty directory would let the test pass with nothing tried.
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace aw::dotnet
