// Method-body references on an mcs-built fixture given a portable PDB: state machines, lambdas
// credited to their callers (to depth 32), reflection literals, operand forms and call targets.
#include "extract-dotnet/assembly/body_references.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "extract-dotnet/assembly/read.h"
#include "extract-dotnet/codelayer/element_edges.h"
#include "extract-dotnet/compiled/testing/assemblies.h"

namespace aw::dotnet {
namespace {

namespace fs = std::filesystem;

// Forty lambdas, each nested in the one before; level k creates an Lk.
std::string deep_lambdas() {
  // The text is built from the inside out. The innermost statement comes first, and each turn of
  // the loop wraps what exists so far in one more lambda.
  std::string body = "return new L40();";
  for (int k = 39; k >= 0; --k) {
    // For k = 39 this gives "new L39(); Func<object> f40 = () => { return new L40(); }; return
    // f40();". After the last turn, Run itself creates L0 and Lk sits inside k lambdas. Numbering
    // the delegates keeps each name distinct from those of the enclosing scopes, and the doubled
    // braces are fmt's escape for a literal brace.
    body = fmt::format("new L{}(); Func<object> f{} = () => {{ {} }}; return f{}();", k, k + 1,
                       body, k + 1);
  }
  std::string text = "using System;\nnamespace Shop {\n";
  // One class more than there are lambdas, since the innermost body creates L40.
  for (int k = 0; k <= 40; ++k) {
    text += fmt::format("  public class L{} {{}}\n", k);
  }
  return text + "  public class Deep {\n    public object Run() { " + body + " }\n  }\n}\n";
}

// Forty fields read twice and forty methods called twice, all from one body.
std::string wide_body() {
  std::string text = "namespace Shop {\n  public class Wide {\n";
  // The body of Run grows in its own string while the members go to `text`, so one loop can write
  // both; they are joined at the end.
  std::string run = "    public int Run() { int s = 0;";
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < 40; ++k) {
      // Members are declared in the first pass only. The second pass repeats just the uses, so
      // each operand turns up a second time after the 39 others.
      if (pass == 0) {
        text += fmt::format("    public int F{};\n    public void M{}() {{}}\n", k, k);
      }
      run += fmt::format(" s += F{}; M{}();", k, k);
    }
  }
  return text + run + " return s; }\n  }\n}\n";
}

// What all tests share. Members are destroyed in reverse order, so `debug` and `index` go before
// the assembly they were built from, and the repository goes last.
struct Fixture {
  testing::TempRepo repo;
  std::string failure;
  std::optional<LoadedAssembly> assembly;
  std::optional<TypeIndex> index;
  std::vector<AssemblyDebugData> debug;
};

// Compiles and reads the fixture once for the whole suite; the tests then only read it. The index
// holds a single assembly, which is why position 0 is passed throughout.
class BodyReferences : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Created before anything can go wrong, so that an early return still leaves a place holding
    // the reason.
    fixture_ = std::make_unique<Fixture>();
    Fixture& f = *fixture_;
    std::ifstream in(
        fs::path(AW_SOURCE_DIR) / "src/extract-dotnet/assembly/testdata/BodyFixture.cs",
        std::ios::binary);
    std::string fixture_text((std::istreambuf_iterator<char>(in)), {});
    if (!testing::compile_assembly(f.repo.root,
                                   {{"BodyFixture.cs", fixture_text},
                                    {"Deep.cs", deep_lambdas()},
                                    {"Wide.cs", wide_body()}},
                                   f.repo.root / "out/App.dll")) {
      f.failure = "the fixture did not build";
      return;
    }
    DotnetProject project;
    project.path = f.repo.root / "App.csproj";
    auto read = read_assembly(project, f.repo.root / "out/App.dll", f.repo.root, "");
    if (auto* e = std::get_if<model::ExtractError>(&read)) {
      f.failure = model::extract_error_text(*e);
      return;
    }
    // The model is handed to the index by reference, so the assembly is first moved to the place
    // where it stays for the rest of the suite.
    f.assembly = std::move(std::get<LoadedAssembly>(read));
    f.index = build_type_index({std::cref(f.assembly->model)});
    f.debug = debug_data_of(std::span<const LoadedAssembly>(&*f.assembly, 1));
  }
  static void TearDownTestSuite() { fixture_.reset(); }

  // A fatal failure here keeps the test body from running, so the tests can dereference `assembly`
  // and `index` without checking them. Each test reports the same build failure.
  void SetUp() override { ASSERT_TRUE(fixture_->failure.empty()) << fixture_->failure; }

  static const TypeDefinition& type(std::string_view name) {
    for (const TypeDefinition& t : fixture_->assembly->model.types) {
      if (t.full_name == name) {
        return t;
      }
    }
    ADD_FAILURE() << "no type " << name;
    // The failure recorded above is not fatal and a reference has to be returned, so the caller
    // goes on with an empty type; looking up a method in it then reports a second failure.
    static TypeDefinition none;
    return none;
  }
  // Gives the first method of that name, so an overloaded name would reach only the overload
  // listed first.
  static const MethodDefinition& method(const TypeDefinition& t, std::string_view name) {
    for (const MethodDefinition& m : t.methods) {
      if (m.name == name) {
        return m;
      }
    }
    ADD_FAILURE() << "no method " << name;
    static MethodDefinition none;
    return none;
  }

  // Renders a type with its generic arguments, calling itself for nested ones, as in
  // "System.Collections.Generic.List`1<Shop.Order>". Several arguments are joined by a comma
  // without a space.
  static std::string name_of(const TypeUse& use) {
    std::string text = resolved_type_name(*fixture_->index, use.reference);
    // A reference that names only an assembly has no type name to show, so the assembly name
    // stands in brackets, as in "[Other.Lib]".
    if (const auto* u = std::get_if<UnloadedType>(&use.reference); u && u->full_name.empty()) {
      text = "[" + u->assembly_name.value_or("") + "]";
    }
    if (!use.arguments.empty()) {
      text += "<";
      for (std::size_t i = 0; i < use.arguments.size(); ++i) {
        text += (i ? "," : "") + name_of(use.arguments[i]);
      }
      text += ">";
    }
    return text;
  }

  // One line per reference: form, kind, target, member, and "!" when reflective.
  static std::vector<std::string> lines(std::string_view type_name, std::string_view method_name) {
    const TypeDefinition& t = type(type_name);
    auto refs =
        collect_body_references(*fixture_->index, fixture_->debug, 0, t, method(t, method_name));
    std::vector<std::string> out;
    for (const BodyReference& r : refs) {
      // A missing form prints as "-", so a field use reads "- body Shop.Order::Id" and a
      // reflective one "call body Shop.Order !".
      out.push_back(fmt::format("{} {} {}{}{}", r.form.value_or("-"), model::word_of(r.kind),
                                name_of(r.target), r.member ? "::" + *r.member : "",
                                r.reflective ? " !" : ""));
    }
    return out;
  }

  // The references themselves, for what `lines` drops: source line, document and display text. No
  // call target cache is passed.
  static std::vector<BodyReference> refs(std::string_view type_name, std::string_view method_name) {
    const TypeDefinition& t = type(type_name);
    return collect_body_references(*fixture_->index, fixture_->debug, 0, t, method(t, method_name));
  }

  // Compares whole lines, so a differing form, kind or trailing "!" counts as absent.
  static bool has(const std::vector<std::string>& list, std::string_view line) {
    return std::find(list.begin(), list.end(), line) != list.end();
  }

  // Set by SetUpTestSuite and released by TearDownTestSuite, so references taken from the model
  // are good only while the suite runs.
  static std::unique_ptr<Fixture> fixture_;
};

std::unique_ptr<Fixture> BodyReferences::fixture_;

TEST_F(BodyReferences, OperandFormsFieldsAndCalls) {
  // The whole list is compared, so order and repeats count: Shop.Order is expected twice as a
  // local and twice as a cast. The `typeof` operand has a kind of its own, and the
  // GetTypeFromHandle call it compiles to follows it.
  EXPECT_EQ(lines("Shop.Service", "Casts"),
            (std::vector<std::string>{
                "body-type body Shop.Order", "body-type body Shop.Order",
                "body-type body System.Boolean", "body-type body System.Object",
                "cast body Shop.Order", "cast body Shop.Order", "type-check body Shop.Helper",
                "- typeof Shop.Service", "- body System.Type::GetTypeFromHandle"}));
  // Two loads of one field give one reference; the generic argument comes before the call.
  EXPECT_EQ(lines("Shop.Service", "Fields"),
            (std::vector<std::string>{"body-type body System.Int32", "- body Shop.Service::last",
                                      "- body Shop.Order::Id"}));
  auto generic = refs("Shop.Service", "CallsGeneric");
  ASSERT_EQ(generic.size(), 3u);
  EXPECT_EQ(name_of(generic[1].target), "Shop.Order");
  EXPECT_FALSE(generic[1].member.has_value());
  EXPECT_EQ(generic[2].member, "Make");
  // The display text shows the method's own parameter T, while the argument Shop.Order is the
  // separate reference before it.
  EXPECT_EQ(generic[2].display_text, "T Shop.Service::Make()<T>");
  // The line numbers expected in these tests are those of BodyFixture.cs, so adding or removing
  // lines above a tested statement there changes them.
  EXPECT_EQ(generic[2].line, 41u);
  // A method calling itself gives no reference for that call.
  for (const std::string& l : lines("Shop.Service", "Recurse")) {
    EXPECT_EQ(l.find("Recurse"), std::string::npos) << l;
  }
  // A method without a body gives an empty list, not a failure.
  EXPECT_TRUE(lines("Shop.Abstract", "Run").empty());
}

TEST_F(BodyReferences, ReflectionLiterals) {
  auto got = refs("Shop.Service", "Reflect");
  // A type named by a literal comes just before the call that takes the literal: Shop.Order before
  // GetType, [Other.Lib] before Load. CreateInstance has no such entry before it.
  std::vector<std::string> want{"body-type body System.Type",
                                "body-type body System.Object",
                                "call body Shop.Order !",
                                "- body System.Type::GetType",
                                "call body [Other.Lib] !",
                                "- body System.Reflection.Assembly::Load",
                                "- body System.Activator::CreateInstance"};
  EXPECT_EQ(lines("Shop.Service", "Reflect"), want);
  ASSERT_EQ(got.size(), want.size());
  // The literal names a type of the indexed assembly, so it resolves to position and row; the
  // assembly name below matches nothing loaded and stays an UnloadedType with an empty type name.
  EXPECT_EQ(got[2].target.reference, ResolvedType(LoadedType{0, type("Shop.Order").row}));
  EXPECT_EQ(got[2].line, 30u);
  EXPECT_EQ(got[3].display_text, "System.Type System.Type::GetType(System.String)");
  EXPECT_EQ(got[4].target.reference, ResolvedType(UnloadedType{"", "Other.Lib"}));
  EXPECT_EQ(got[4].line, 31u);
  EXPECT_EQ(got[4].document, "BodyFixture.cs");
}

TEST_F(BodyReferences, LambdasAreCreditedToTheirCaller) {
  auto got = refs("Shop.Service", "UsesLambda");
  // The checks inside the loop would pass without ever meeting a call to Twice, so the flag proves
  // that one was seen.
  bool twice = false;
  for (const BodyReference& r : got) {
    if (r.display_text) {  // no call of the lambda itself
      EXPECT_FALSE(r.member->starts_with("<")) << *r.member;
    }
    if (r.member == "Twice") {
      twice = true;
      EXPECT_EQ(name_of(r.target), "Shop.Helper");
      EXPECT_EQ(r.line, 26u);  // the lambda's own line, not the declaration's
      EXPECT_EQ(r.display_text, "System.Int32 Shop.Helper::Twice(System.Int32)");
    }
  }
  EXPECT_TRUE(twice);

  std::vector<std::string> deep = lines("Shop.Deep", "Run");
  for (int k = 0; k <= 40; ++k) {
    SCOPED_TRACE(k);
    // Run is walked at depth 0 and the lambda creating Lk at depth k, so L32 is the last one found
    // and L33 must be absent.
    EXPECT_EQ(has(deep, fmt::format("- body Shop.L{}::.ctor", k)), k <= 32);
  }
}

TEST_F(BodyReferences, ManyDistinctOperandsOfOneBody) {
  // Each field and each callee once, in the order the body first names them.
  std::vector<std::string> got = lines("Shop.Wide", "Run");
  std::vector<std::string> fields;
  std::vector<std::string> calls;
  // Run uses fields and methods alternately. Sorting them into two lists checks the order within
  // each group and ignores the other lines, such as those for locals.
  for (const std::string& l : got) {
    if (l.find("::F") != std::string::npos) {
      fields.push_back(l);
    } else if (l.find("::M") != std::string::npos) {
      calls.push_back(l);
    }
  }
  std::vector<std::string> want_fields;
  std::vector<std::string> want_calls;
  for (int k = 0; k < 40; ++k) {
    want_fields.push_back(fmt::format("- body Shop.Wide::F{}", k));
    want_calls.push_back(fmt::format("- body Shop.Wide::M{}", k));
  }
  EXPECT_EQ(fields, want_fields);
  EXPECT_EQ(calls, want_calls);
}

TEST_F(BodyReferences, StateMachines) {
  // The async stub's own calls (the builder's Start) are not walked; MoveNext's are.
  std::vector<std::string> async = lines("Shop.Service", "LoadAsync");
  EXPECT_TRUE(has(async, "body-type body System.Collections.Generic.List`1<Shop.Order>"));
  EXPECT_TRUE(has(async, "- body System.Threading.Tasks.Task::Delay"));
  for (const std::string& l : async) {
    EXPECT_EQ(l.find("::Start"), std::string::npos) << l;
  }
  TokenSet visited;
  const TypeDefinition& service = type("Shop.Service");
  auto machine = find_state_machine(*fixture_->index, 0, method(service, "LoadAsync"), visited);
  ASSERT_TRUE(machine.has_value());
  EXPECT_EQ(machine->type->full_name, "Shop.Service+<LoadAsync>c__async0");
  EXPECT_EQ(machine->move_next->name, "MoveNext");
  // A method token is the table byte 0x06 above a 24-bit row. The set started empty, so this also
  // shows that nothing besides MoveNext was added.
  EXPECT_EQ(visited, (TokenSet{0x06000000 | machine->move_next->row}));

  // Named by the attribute, and found through the stub's newobj when the attribute names none:
  // the bookkeeping fields are left out and the stub's own construction is not a reference.
  const std::vector<std::string> want{"body-type body Shop.Helper", "body-type body System.Boolean",
                                      "- body Shop.Order::.ctor"};
  EXPECT_EQ(lines("Shop.Service", "Named"), want);
  EXPECT_EQ(lines("Shop.Service", "Built"), want);
  auto named = refs("Shop.Service", "Named");
  EXPECT_EQ(named[0].line, 54u);  // MoveNext's first point
  // mcs marks no iterator with the attribute: the stub is walked, and the iterator's
  // constructor (compiler-generated) is descended into.
  EXPECT_FALSE(find_state_machine(*fixture_->index, 0, method(service, "Items"), visited));
}

TEST_F(BodyReferences, CallTargets) {
  const TypeIndex& index = *fixture_->index;
  std::uint32_t twice = method(type("Shop.Helper"), "Twice").row;
  auto target = resolve_call_target(index, 0, 0x06000000 | twice);
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->declaring_type_name, "Shop.Helper");
  EXPECT_EQ(target->definition_row, twice);
  EXPECT_EQ(target->declaring_type, (TypeUse{{}, LoadedType{0, type("Shop.Helper").row}}));
  // For each of the three method tables, row 0, which names nothing as rows count from 1, and the
  // highest row 24 bits can hold, far past the end of the table. The last two are a type and a
  // field token, which are no methods.
  const std::uint32_t nothing[] = {0x06000000, 0x06FFFFFF, 0x0A000000, 0x0AFFFFFF,
                                   0x2B000000, 0x2BFFFFFF, 0x02000001, 0x04000001};
  for (std::uint32_t token : nothing) {
    EXPECT_FALSE(resolve_call_target(index, 0, token).has_value()) << std::hex << token;
  }
  // The same token at a position past the only assembly gives nothing.
  EXPECT_FALSE(resolve_call_target(index, 1, 0x06000000 | twice).has_value());
}

}  // namespace
}  // namespace aw::dotnet
