// The chain evaluator on test classes written the way ArchUnitNET and NetArchTest document
// them: one table of expressions per half (values and look-ups, calls of a chain), each row the
// members of a test class, the body of a probe method and what the body's last expression gives.
#include "cli/commands/import/archunit_eval.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/import/archunit_selection.h"
#include "cli/commands/import/archunit_value.h"
#include "cli/commands/import/cs_project.h"
#include "cli/commands/import/cs_syntax.h"

namespace aw::cli {
namespace {

using K = CsExpr::Kind;

// The same path names the parsed test file, the scope of the hand-built trees and the expected
// message about a missing project file, so changing it here also means changing that text in the
// table below.
constexpr std::string_view kTestPath = "tests/Shop.ArchTests/ArchTests.cs";

// The declarations the tests name: a project "Shop" in src/Shop.
constexpr std::string_view kDomain = R"cs(
namespace Shop
{
    public class Order { }
    public class Holder
    {
        public static readonly string Label = "held";
        public string Name => "holder";
    }
}
namespace Shop.Api
{
    public class HomeController { }
}
)cs";

// One file to load, given as text instead of read from disk. The tests fill it by position, so the
// order of the members is part of how the entries are written.
struct SourceFile {
  std::string path;
  std::string text;
  // When set, the declarations are indexed under this assembly and the project is recorded for the
  // path. Unset stands for a file with no project above it, which is what makes
  // `Assembly.GetExecutingAssembly()` fail in one row and give `Shop.ArchTests` in the rows that
  // set it.
  std::optional<std::string> assembly;
  // The folder is read only when an assembly is set; for an entry without one its value has no
  // effect.
  std::string folder;
};

// The set is built in two passes: parse the texts, then merge the models into the type index. Both
// end before the caller's first evaluation, because the evaluator builds its look-up table of
// declarations on first use and keeps it.
CsSourceSet load_sources(const std::vector<SourceFile>& entries) {
  CsSourceSet sources;
  for (const SourceFile& entry : entries) {
    auto parsed = parse_cs_for_import(entry.text, entry.path);
    EXPECT_TRUE(std::holds_alternative<CsFileModel>(parsed)) << entry.path;
    // A failed expectation does not leave the function, so the file is skipped here; `std::get`
    // below would throw on a result that holds no model.
    if (!std::holds_alternative<CsFileModel>(parsed)) {
      continue;
    }
    sources.files.push_back(
        CsSourceFile{entry.path, entry.path, std::move(std::get<CsFileModel>(parsed))});
  }
  // Merging starts once the vector is complete, so no model is moved by a growing vector after it
  // was merged. Entry and model are paired by position, which holds as long as the entries parsed;
  // one that did not has already failed the test.
  for (std::size_t i = 0; i < sources.files.size(); ++i) {
    const SourceFile& entry = entries[i];
    merge_cs_source_model(sources.index, sources.files[i].model, entry.assembly);
    // The first record answers which assembly the code of this path is compiled into, the second
    // where an assembly's folder is. An assembly that no entry names still evaluates, but without
    // a folder: `Assembly.Load("Other.Lib")` is shown as in `?`.
    if (entry.assembly) {
      record_project_assembly(sources.index, entry.path, *entry.assembly);
      record_assembly_directory(sources.index.assembly_folders, *entry.assembly, entry.folder);
    }
  }
  // Callers put the test file first, so the count covers entry 0 and leaves the domain file, where
  // there is one, among the declaration files.
  sources.test_file_count = 1;
  return sources;
}

// A test file: usings as the libraries' documentation writes them, the class ArchTests with the
// given members and a probe method, and further declarations of the namespace.
std::string test_file(std::string_view members,
                      std::string_view body,
                      std::string_view extra,
                      std::string_view bases = {}) {
  // There is no `using Shop;` although the rows write `Order` and `Holder` bare: the class lives
  // in `Shop.Tests`, and the enclosing namespace `Shop` supplies them. The literal stops right
  // after the class name, without a line break, so that a base list can follow on the same line.
  std::string text = R"cs(using System;
using System.Collections.Generic;
using System.Linq;
using System.Reflection;
using ArchUnitNET.Domain;
using ArchUnitNET.Fluent;
using ArchUnitNET.Loader;
using ArchUnitNET.xUnit;
using NetArchTest.Rules;
using Xunit;
using static ArchUnitNET.Fluent.ArchRuleDefinition;

namespace Shop.Tests
{
    public class ArchTests)cs";
  // The base list has to bring its own colon, as in ` : RuleBase`; an empty one leaves a class
  // without bases.
  text += bases;
  text += "\n    {\n";
  text += members;
  text += "\n        public object Probe()\n        {\n";
  text += body;
  text += "\n        }\n    }\n";
  // The further declarations land after the class but inside the namespace, so a fixture given
  // here has the full name `Shop.Tests.ArchitectureFixture` and the test class reaches it by its
  // simple name.
  text += extra;
  text += "\n}\n";
  return text;
}

// The dump functions call one another: a value may hold a list, its items may be results, and a
// result holds a value again. The declaration is needed because the functions before the
// definition already call it.
std::string dump_value(const CsValue& value);

// The mark `! ` keeps a failure apart from a value, even where a failure sits deep inside a
// chain's arguments.
std::string dump_result(const EvalResult& result) {
  return result.ok() ? dump_value(result.value()) : "! " + result.message();
}

// Call arguments are results that may have failed, while other lists may hold plain values, so the
// item type is tested at compile time. A failed argument is shown in place and does not hide its
// neighbours, as in `HaveName(! ...) Because(the string "x")`.
template <class List>
std::string dump_list(const List& items) {
  std::string out;
  for (const auto& item : items) {
    out += out.empty() ? "" : ", ";
    if constexpr (std::is_same_v<std::decay_t<decltype(item)>, EvalResult>) {
      out += dump_result(item);
    } else {
      out += dump_value(item);
    }
  }
  return out;
}

// A selection is how a chain starts, so it is shown before the calls. An ArchUnitNET entry shows
// its kind, with `+referenced` when it includes referenced types: `Types(true)` gives
// `type+referenced`. A NetArchTest start keeps its arguments, because they say which assembly is
// read. The form left after the three tests is the loader.
std::string dump_selection(const ChainSelection& selection) {
  if (const auto* entry = std::get_if<ChainSelection::Entry>(&selection.form)) {
    return entry->kind + (entry->include_referenced ? "+referenced" : "");
  }
  if (std::holds_alternative<ChainSelection::Slices>(selection.form)) {
    return "slices";
  }
  if (const auto* types = std::get_if<ChainSelection::NetArchTestTypes>(&selection.form)) {
    return "Types." + types->method + "(" + dump_list(types->arguments) + ")";
  }
  return "loader";
}

// Chains show their selection, text and calls; lists and tuples their items; the rest their
// words.
std::string dump_value(const CsValue& value) {
  // The parameter is generic because a chain and the type names taken from a chain are different
  // types that share the members selection, text and calls. The text and the list of calls are
  // both shown, since they can differ: in a helper the text keeps `typeof(T)` while the call shows
  // the type that `T` was bound to.
  auto chain = [](std::string_view what, const auto& c) {
    std::string out = std::string(what) + " " + dump_selection(c.selection) + " `" + c.text + "`";
    for (const ChainCall& call : c.calls) {
      out += " " + call.name + "(" + dump_list(call.arguments) + ")";
    }
    return out;
  };
  if (const auto* c = value.get<ChainValue>()) {
    return chain("chain", *c);
  }
  if (const auto* names = value.get<ChainTypeNamesValue>()) {
    return chain("names", *names);
  }
  // Lists and tuples are opened here because their plain description does not show the items:
  // `describe_cs_value` says just "a tuple" for one.
  if (const auto* list = value.get<ListValue>()) {
    return "[" + dump_list(list->items) + "]";
  }
  if (const auto* tuple = value.get<TupleValue>()) {
    return "(" + dump_list(tuple->items) + ")";
  }
  // The `?` makes an unknown folder visible in the expected text. Without it a row could not tell
  // a known assembly from one that was merely named.
  if (const auto* assembly = value.get<AssemblyValue>()) {
    return describe_cs_value(value) + " in " + assembly->folder.value_or("?");
  }
  // The assembly is added because a type can resolve without one: `typeof(int)` gives
  // `System.Int32` of `?`, and asking that kind of type for its `Assembly` is an error.
  if (const auto* type = value.get<TypeValue>()) {
    return describe_cs_value(value) + " of " + type->type.assembly.value_or("?");
  }
  return describe_cs_value(value);
}

// Evaluates the probe method as a test would be read: each local in order, then the last
// expression.
std::string probe(const CsSourceSet& sources) {
  // Both look-ups use the full name. The file is needed beside the declaration because the scope
  // carries its path, which decides the project that `GetExecutingAssembly` reports. The plain
  // sentences returned when something is absent match no expected text, so a broken set-up shows
  // up as a readable mismatch.
  const CsTypeDecl* tests = find_declared_class(sources, "Shop.Tests.ArchTests");
  const CsSourceFile* file = find_declared_class_file(sources, "Shop.Tests.ArchTests");
  if (tests == nullptr || file == nullptr) {
    return "no test class";
  }
  for (const CsMethod& method : tests->methods()) {
    if (method.name != "Probe") {
      continue;
    }
    // The scope starts without locals and grows statement by statement, so an initialiser sees the
    // locals before it but not itself or later ones.
    EvalScope scope = make_class_scope(file->path, *tests);
    const CsExpr* last = nullptr;
    for (const CsStatement& statement : method.statements) {
      if (statement.kind == CsStatement::Kind::kLocal) {
        // A local that cannot be evaluated is no reason to stop: its failed result is bound like a
        // value and matters only if a later expression reads the name.
        EvalResult value = evaluate_cs_expression(sources, scope, statement.value, 0);
        // The binding owns its expression, while the statement belongs to the constant model, so
        // the tree is cloned.
        scope.locals.push_back(
            LocalBinding{statement.name, clone_cs_expr(statement.value), std::move(value)});
      } else if (statement.kind == CsStatement::Kind::kExpression) {
        // A `return` arrives here as well, with the returned expression. Only the pointer is kept:
        // the tree stays in the model, which the source set holds until the probe ends, and an
        // earlier expression statement is passed over without being evaluated.
        last = &statement.expr;
      }
    }
    if (last == nullptr) {
      return "no expression";
    }
    // Depth 0 is the depth of a caller outside the evaluator; the expected texts about the depth
    // limit count from it.
    return dump_result(evaluate_cs_expression(sources, scope, *last, 0));
  }
  return "no probe";
}

// Rows give the members by position and leave out the tail, and the longer rows name them, which
// requires the order declared here. A row that needs `in_project` by position writes `{}` for
// `extra`. The views refer to string literals, so they outlive the table.
struct Case {
  std::string_view members;
  std::string_view body;
  std::string_view want;
  std::string_view extra = {};
  // Puts the test file itself into the project `Shop.ArchTests`; the domain file belongs to `Shop`
  // in either case.
  bool in_project = false;
  std::string_view bases = {};
};

// Each row loads its own source set, so no declaration and no cached look-up carries over from one
// row to the next. The check is an expectation, not an assertion, so a failing row leaves the
// later ones running, and the trace names it by its probe body.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::vector<SourceFile> files{
        {std::string(kTestPath), test_file(c.members, c.body, c.extra, c.bases),
         c.in_project ? std::optional<std::string>("Shop.ArchTests") : std::nullopt,
         "tests/Shop.ArchTests"},
        {"src/Shop/Domain.cs", std::string(kDomain), "Shop", "src/Shop"},
    };
    EXPECT_EQ(probe(load_sources(files)), c.want);
  }
}

// The messages are compared whole, quoted C# included. The pair `A = B; B = A;` shows how the
// limit is counted: reading `A` enters its value `B` at depth 1, then `A` at depth 2, so odd
// depths hold `B`, and depth 25 ends with `B` as the expression that refers to itself.
TEST(ChainEvaluator, ValuesNamesAndMembers) {
  // In the constructor rows the assigned value replaces the initialiser, and its right-hand side
  // sees the parameters before the fields. Otherwise `this.fixture = fixture` would read the field
  // from within its own value until the depth limit. This is also why the field initialised with
  // "Shop.Api" ends in the message about its `ITestOutputHelper` parameter. The fixture interface
  // is matched by its own name: a `Xunit.` prefix and inner spaces are accepted, while
  // `MyIClassFixture` is not taken for it.
  run_cases({
      // Literals, strings and their operators.
      {"", R"(return "Shop" + ".Api";)", R"(the string "Shop.Api")"},
      {"", R"(return "Shop" + 1;)", "! `\"Shop\" + 1` cannot be read from source"},
      {"", R"(return 1 == 2;)", "! `1 == 2` cannot be read from source"},
      {"", R"(var n = 2; return $"Layer{n}.{"x"}";)", R"(the string "Layer2.x")"},
      {"", R"(return $"Layer{typeof(Order)}";)",
       "! `$\"Layer{typeof(Order)}\"` interpolates the type `Shop.Order`"},
      {"", R"(return "tab\there";)", R"(the string "tab\there")"},
      {"", "return true;", "`true`"},
      {"", "return null;", "`null`"},
      {"", "return 0x1F;", "the number 0x1F"},
      // Collections.
      {"", R"(return new List<string> { "A", "B" };)", R"([the string "A", the string "B"])"},
      {"", "return new List<string>();", "[]"},
      {"", R"(return new[] { "A", Missing };)",
       "! `Missing` is not a local, field or property the importer can read"},
      {"", R"(return ("A", 1);)", R"((the string "A", the number 1))"},
      {"", "return new Order();", "an instance of `Shop.Order`"},
      {"", "return new Order(1);", "! `new Order(1)` cannot be read from source"},
      {"", "return new Unknown();", "! `new Unknown()` cannot be read from source"},
      // Types.
      {"", "return typeof(Order);", "the type `Shop.Order` of Shop"},
      {"", "return typeof(int);", "the type `System.Int32` of ?"},
      {"", "return typeof(Order).Namespace;", R"(the string "Shop")"},
      {"", "return typeof(Order).Namespace.FullName;", R"(the string "Shop")"},
      {"", "return typeof(Order).Name;", R"(the string "Order")"},
      {"", "return typeof(Order).Assembly;", "the assembly `Shop` in src/Shop"},
      {"", "return typeof(Order).Assembly.GetName().Name;", R"(the string "Shop")"},
      {"", "return typeof(string).Assembly;",
       "! the assembly of `System.String` is not known from the sources read"},
      {"", "return typeof(Missing);",
       "! the namespace of `Missing` cannot be determined from the sources read (pass the folder "
       "that declares it with --sources)"},
      // Names and members.
      {"", "return Missing;",
       "! `Missing` is not a local, field or property the importer can read"},
      {"", "return this.Missing;", "! `this.Missing` is not a field or property"},
      {R"(static readonly string Layer = "Shop.Api";)", "return this.Layer;",
       R"(the string "Shop.Api")"},
      {"", "return Holder.Label;", R"(the string "held")"},
      {"", "return new Holder().Name;", R"(the string "holder")"},
      {"", "return new Holder().Missing;",
       "! `Shop.Holder` has no field or property `Missing` the importer can read"},
      {"", "return Visibility.Public;", "`Visibility.Public`"},
      {"", "return visibility.Public;",
       "! `visibility` is not a local, field or property the importer can read"},
      {"", "return 1.ToString;", "! `1.ToString` cannot be read from source"},
      // A later assignment wins over the initialiser.
      {R"(private readonly string layer = "Shop.Old";
          public ArchTests() { layer = "Shop.New"; })",
       "return layer;", R"(the string "Shop.New")"},
      {R"(static readonly IObjectProvider<IType> Api = Types().That().ResideInNamespace("Shop.Api");)",
       "return Api;",
       R"(chain type `Types().That().ResideInNamespace("Shop.Api")` That() ResideInNamespace(the string "Shop.Api"))"},
      {"static readonly object A = B; static readonly object B = A;", "return A;",
       "! `B` refers to itself"},
      // Members of a base class.
      {.members = "",
       .body = "return Layer;",
       .want = R"(the string "Shop.Base")",
       .extra =
           R"(public class RuleBase { protected static readonly string Layer = "Shop.Base"; })",
       .bases = " : RuleBase"},
      // Constructor parameters.
      {"public ArchTests(ITestOutputHelper output) { }", "return output;",
       "! `output` is a constructor parameter the test framework fills, which the importer does "
       "not evaluate"},
      {"public ArchTests(int[] values) { }", "return values;",
       "! `values` is a constructor parameter whose type the importer cannot read"},
      {.members = R"(private readonly ArchitectureFixture _fixture;
                     public ArchTests(ArchitectureFixture fixture) { _fixture = fixture; })",
       .body = "return _fixture.Rules;",
       .want =
           R"(chain class `Classes().That().ResideInNamespace("Shop")` That() ResideInNamespace(the string "Shop"))",
       .extra = R"(public class ArchitectureFixture
          {
              public IObjectProvider<Class> Rules => Classes().That().ResideInNamespace("Shop");
          })",
       .bases = " : IClassFixture<ArchitectureFixture>"},
      // xUnit's documented form: the field and the parameter share the name.
      {.members = R"(private readonly ArchitectureFixture fixture;
                     public ArchTests(ArchitectureFixture fixture) { this.fixture = fixture; })",
       .body = "return fixture.Rules;",
       .want =
           R"(chain class `Classes().That().ResideInNamespace("Shop")` That() ResideInNamespace(the string "Shop"))",
       .extra = R"(public class ArchitectureFixture
          {
              public IObjectProvider<Class> Rules => Classes().That().ResideInNamespace("Shop");
          })",
       .bases = " : IClassFixture<ArchitectureFixture>"},
      {.members = R"(private readonly string layer = "Shop.Api";
                     public ArchTests(ITestOutputHelper layer) { this.layer = layer; })",
       .body = "return layer;",
       .want = "! `layer` is a constructor parameter the test framework fills, which the importer "
               "does not evaluate"},
      {.members = "public ArchTests(ArchitectureFixture fixture) { }",
       .body = "return fixture;",
       .want = "an instance of `Shop.Tests.ArchitectureFixture`",
       .extra = "public class ArchitectureFixture { }",
       .bases = " : Xunit.IClassFixture< ArchitectureFixture >"},
      {.members = "public ArchTests(ArchitectureFixture fixture) { }",
       .body = "return fixture;",
       .want = "! `fixture` is a constructor parameter the test framework fills, which the "
               "importer does not evaluate",
       .extra = "public class ArchitectureFixture { }",
       .bases = " : MyIClassFixture<ArchitectureFixture>"},
      {.members = "public ArchTests(System.Data.Fixture fixture) { }",
       .body = "return fixture;",
       .want = "! `fixture` is the class fixture `System.Data.Fixture`, which the sources read do "
               "not declare",
       .bases = " : IClassFixture<System.Data.Fixture>"},
  });
}

// Where a failure arises decides whether it is wrapped. An unknown argument name is refused while
// binding, before the body is entered, so its message stands alone. A parameter left without a
// value fails when the body reads it and gains "(in ..., called by ...)", innermost helper first.
// An argument that fails but is never read does no harm, as `Sealed(Missing)` shows, and a failure
// inside a chain's call stays in that argument, so the chain itself succeeds.
TEST(ChainEvaluator, HelperMethods) {
  // Overloads are told apart by argument count alone: `Rule()` fits both the parameterless method
  // and the one with a default, so neither is chosen. A `params` parameter collects loose
  // arguments into a list, takes a single array as the list itself, and is an empty list when
  // nothing is passed. One failing item fails the whole list once the body reads it.
  run_cases({
      {R"(static IArchRule InLayer(string layer = "Shop.Api") =>
              Classes().That().ResideInNamespace(layer).Should().BeSealed();)",
       "return InLayer();",
       R"(chain class `Classes().That().ResideInNamespace(layer).Should().BeSealed()` That() ResideInNamespace(the string "Shop.Api") Should() BeSealed())"},
      {R"(static IArchRule InLayer(string layer = "Shop.Api") => Classes().That().ResideInNamespace(layer);)",
       R"(return InLayer(name: "Shop");)",
       "! `InLayer(name: \"Shop\")` names `name`, which `InLayer` does not take"},
      {R"(static IArchRule Sealed(string unused) => Classes().Should().BeSealed();)",
       "return Sealed(Missing);",
       "chain class `Classes().Should().BeSealed()` Should() BeSealed()"},
      {R"(static string Named(string a, string b = "x") => a;)", R"(return Named(b: "y");)",
       "! `Named(b: \"y\")` does not give `Named` its `a` (in `Named`, called by `Named(b: "
       "\"y\")`)"},
      {R"(static IArchRule Rule() => Classes(); static IArchRule Rule(int a = 0) => Classes();)",
       "return Rule();",
       "! `Rule()` calls `Rule`, overloaded in the sources, which the importer does not resolve"},
      {"static IArchRule Rule() => Classes();", "return Rule(1, 2);",
       "! `Rule(1, 2)` calls `Rule` with 2 arguments, which no declaration of it takes"},
      {"static IArchRule Rule() { var c = Classes(); return c; }", "return Rule();",
       "! `Rule()` calls `Rule`, whose body is not one returned expression, which the importer "
       "does not evaluate"},
      {"static IArchRule Rule<T>() => Classes().That().AreAssignableTo(typeof(T));",
       "return Rule();",
       "! `Rule()` calls the generic `Rule` without its type arguments, which the importer does "
       "not infer"},
      {"static IArchRule Rule<T>() => Classes().That().AreAssignableTo(typeof(T));",
       "return Rule<Order>();",
       "chain class `Classes().That().AreAssignableTo(typeof(T))` That() AreAssignableTo(the type "
       "`Shop.Order` of Shop)"},
      {"static IArchRule Rule<T>() => Classes().That().AreAssignableTo(typeof(T));",
       "return Rule<Missing>();",
       "! the namespace of `Missing` cannot be determined from the sources read (pass the folder "
       "that declares it with --sources)"},
      {"static IArchRule Rule() => Classes().That().HaveName(Missing);",
       "return Rule().Because(\"x\");",
       "chain class `Classes().That().HaveName(Missing).Because(\"x\")` That() HaveName(! "
       "`Missing` "
       "is not a local, field or property the importer can read) Because(the string \"x\")"},
      {"static string Layer() => Missing;", "return Layer();",
       "! `Missing` is not a local, field or property the importer can read (in `Layer`, called by "
       "`Layer()`)"},
      {"static string Outer() => Inner(); static string Inner() => Missing;", "return Outer();",
       "! `Missing` is not a local, field or property the importer can read (in `Inner`, called by "
       "`Inner()`) (in `Outer`, called by `Outer()`)"},
      {R"(static string[] Layers(params string[] names) => names;)", R"(return Layers("A", "B");)",
       R"([the string "A", the string "B"])"},
      {R"(static string[] Layers(params string[] names) => names;)",
       R"(return Layers(new[] { "A" });)", R"([the string "A"])"},
      {R"(static string[] Layers(params string[] names) => names;)", "return Layers();", "[]"},
      {R"(static string[] Layers(params string[] names) => names;)",
       "return Layers(\"A\", Missing);",
       "! `Missing` is not a local, field or property the importer can read (in `Layers`, called "
       "by `Layers(\"A\", Missing)`)"},
  });
}

// A helper that calls itself ends at the depth limit, each of the 25 calls wrapping the message.
TEST(ChainEvaluator, SelfCallingHelper) {
  // The probe's call runs at depth 0 and enters the body at depth 1. The calls at depths 0 to 24
  // each enter the body once more, and the one met at depth 25 is refused, which makes 25 wrappers
  // around the innermost message.
  std::string want = "! `Loop()` refers to itself";
  // The count follows `kEvalDepthLimit`; a new limit changes the expected text here and in the
  // field rows further down.
  for (int i = 0; i < 25; ++i) {
    want += " (in `Loop`, called by `Loop()`)";
  }
  std::vector<SourceFile> files{
      {std::string(kTestPath),
       test_file("static IArchRule Loop() => Loop();", "return Loop();", ""), std::nullopt, ""}};
  EXPECT_EQ(probe(load_sources(files)), want);
}

// An extension method counts its receiver as an argument, so `Classes().InShop(1)` is reported
// with 2. Its result continues from the receiver's text, which is why the expected chain reads
// `Classes().That()` and not `classes.That()`. The bare call `Types()` means the library's entry
// point even when the test class declares a method of that name; `ArchTests.Types()` reaches the
// declared one. Likewise a local named `Types` does not hide NetArchTest's class.
TEST(ChainEvaluator, CallsOfAChain) {
  // An assembly name is cut at the first comma and loses outer spaces and a `.dll` ending, so "
  // Shop.dll " and the form with a version both give `Shop`. Type names are recognised just for
  // `Select(t => t.FullName)`, without parentheses around the parameter, and the text of that
  // value ends before `GetTypes()`. `GetClassOfType` evaluates its argument but not its receiver,
  // so `Unknown` does no harm there.
  run_cases({
      // ArchUnitNET entry points, with and without the static import.
      {"", "return Classes();", "chain class `Classes()`"},
      {"", "return ArchRuleDefinition.Interfaces();",
       "chain interface `ArchRuleDefinition.Interfaces()`"},
      {"", "return Types(true);", "chain type+referenced `Types(true)`"},
      {"", "return MethodMembers(includeReferenced: true);",
       "chain method+referenced `MethodMembers(includeReferenced: true)`"},
      {"", "return SliceRuleDefinition.Slices().Matching(\"Shop.(*)\").Should().BeFreeOfCycles();",
       "chain slices "
       "`SliceRuleDefinition.Slices().Matching(\"Shop.(*)\").Should().BeFreeOfCycles()` "
       "Matching(the string \"Shop.(*)\") Should() BeFreeOfCycles()"},
      {"",
       R"(return Classes().That().ResideInNamespace("Shop.Api").Should().NotDependOnAny(Types().That().ResideInNamespace("Shop.Data")).Because("layers");)",
       R"(chain class `Classes().That().ResideInNamespace("Shop.Api").Should().NotDependOnAny(Types().That().ResideInNamespace("Shop.Data")).Because("layers")` That() ResideInNamespace(the string "Shop.Api") Should() NotDependOnAny(chain type `Types().That().ResideInNamespace("Shop.Data")` That() ResideInNamespace(the string "Shop.Data")) Because(the string "layers"))"},
      // A chain in a local extended twice keeps both extensions apart.
      {"", R"(var api = Classes().That(); var one = api.AreSealed(); return api;)",
       "chain class `Classes().That()` That()"},
      // Not in the vocabulary, and no extension method of the name: still recorded.
      {"", "return Classes().Frobnicate(1);",
       "chain class `Classes().Frobnicate(1)` Frobnicate(the number 1)"},
      // An extension method of the sources on a chain.
      {"", "return Classes().InShop();",
       R"(chain class `Classes().That().ResideInNamespace("Shop")` That() ResideInNamespace(the string "Shop"))",
       R"(public static class RuleExtensions
          {
              public static GivenClassesConjunction InShop(this GivenClasses classes) =>
                  classes.That().ResideInNamespace("Shop");
          })"},
      {"", "return Classes().InShop(1);",
       "! `Classes().InShop(1)` calls `InShop` with 2 arguments, which no declaration of it takes",
       R"(public static class RuleExtensions
          {
              public static GivenClassesConjunction InShop(this GivenClasses classes) => classes;
          })"},
      {"", "return Classes().AreSealed<Order>();",
       "chain class `Classes().AreSealed()` AreSealed()"},
      // `Types` of the test class is never called by its simple name.
      {"static IArchRule Types() => Classes();", "return Types();", "chain type `Types()`"},
      {"static IArchRule Types() => Classes();", "return ArchTests.Types();",
       "chain class `Classes()`"},
      {"", "return nameof(Shop.Api);", R"(the string "Api")"},
      {"", "return nameof();", "! `nameof()` names nothing"},
      {"", "return Missing();", "! `Missing()` cannot be read from source"},
      {"", R"(Func<IArchRule> rule = null; return rule();)",
       "! `rule()` cannot be read from source"},
      {"", "return rules[0]();", "! `rules[0]()` cannot be read from source"},
      {"", R"(return "Shop".ToUpper();)",
       "! `\"Shop\".ToUpper()` calls `ToUpper` on the string \"Shop\", which the importer does not "
       "evaluate"},
      // NetArchTest.
      {"", "return Types.InAssembly(typeof(Order).Assembly);",
       "chain Types.InAssembly(the assembly `Shop` in src/Shop) "
       "`Types.InAssembly(typeof(Order).Assembly)`"},
      {"", "var Types = 1; return Types.InCurrentDomain();",
       "chain Types.InCurrentDomain() `Types.InCurrentDomain()`"},
      {"",
       R"(return Types.InAssembly(typeof(Order).Assembly).That().ResideInNamespace("Shop.Api").Should().NotHaveDependencyOn("Shop.Data").GetResult();)",
       R"(chain Types.InAssembly(the assembly `Shop` in src/Shop) `Types.InAssembly(typeof(Order).Assembly).That().ResideInNamespace("Shop.Api").Should().NotHaveDependencyOn("Shop.Data").GetResult()` That() ResideInNamespace(the string "Shop.Api") Should() NotHaveDependencyOn(the string "Shop.Data") GetResult())"},
      {"",
       R"(return Types.InCurrentDomain().That().ResideInNamespace("Shop").GetTypes().Select(t => t.FullName).ToList();)",
       R"(names Types.InCurrentDomain() `Types.InCurrentDomain().That().ResideInNamespace("Shop")` That() ResideInNamespace(the string "Shop"))"},
      {"", R"(return Types.InCurrentDomain().GetTypes().Select(t => t.Name);)",
       "! `Types.InCurrentDomain().GetTypes().Select(t => t.Name)` cannot be read from source"},
      {"", R"(return Types.InCurrentDomain().GetTypes().Select((t) => t.FullName);)",
       "! `Types.InCurrentDomain().GetTypes().Select((t) => t.FullName)` cannot be read from "
       "source"},
      // Assemblies.
      {"", R"(return Assembly.Load("Shop, Version=1.0.0.0, Culture=neutral");)",
       "the assembly `Shop` in src/Shop"},
      {"", R"(var name = " Shop.dll "; return System.Reflection.Assembly.LoadFrom(name);)",
       "the assembly `Shop` in src/Shop"},
      {"", R"(return Assembly.Load("Other.Lib");)", "the assembly `Other.Lib` in ?"},
      {"", "return Assembly.Load(1);", "! `Assembly.Load(1)` does not name an assembly literally"},
      {"", "return Assembly.GetAssembly(typeof(Order));", "the assembly `Shop` in src/Shop"},
      {"", "return Assembly.GetAssembly(typeof(string));",
       "! the assembly of `System.String` is not known from the sources read"},
      {"", "return Assembly.GetAssembly();", "! `Assembly.GetAssembly()` names no type"},
      {"", R"(return Assembly.GetAssembly("Shop");)", "! the string \"Shop\" is not a type"},
      {"", "return Assembly.GetExecutingAssembly();",
       "! `Assembly.GetExecutingAssembly()`: no project file was found above "
       "tests/Shop.ArchTests/ArchTests.cs"},
      {"",
       "return System.Reflection.Assembly.GetExecutingAssembly();",
       "the assembly `Shop.ArchTests` in tests/Shop.ArchTests",
       {},
       true},
      {"",
       "return System.Reflection.Assembly.GetCallingAssembly();",
       "the assembly `Shop.ArchTests` in tests/Shop.ArchTests",
       {},
       true},
      {"",
       "return Assembly.GetExecutingAssembly();",
       "the assembly `Shop.ArchTests` in tests/Shop.ArchTests",
       {},
       true},
      {"", "return typeof(Order).GetTypeInfo().Assembly;", "the assembly `Shop` in src/Shop"},
      {"", "return new ArchLoader().LoadAssemblies(typeof(Order).Assembly).Build();",
       "chain loader `new ArchLoader().LoadAssemblies(typeof(Order).Assembly).Build()` "
       "LoadAssemblies(the assembly `Shop` in src/Shop) Build()"},
      // Architecture look-ups give their type without reading the architecture.
      {"", "return Unknown.GetClassOfType(typeof(Order));", "the type `Shop.Order` of Shop"},
      {"", "return Architecture.GetInterfaceOfType();",
       "! `Architecture.GetInterfaceOfType()` names no type"},
      {"", "return Architecture.GetClassOfType(1);", "! the number 1 is not a type"},
  });
}

// Hand-built trees: a chain far longer than any reader gives, and values nested as deep.
CsExpr leaf(K kind, std::string text = {}) {
  return CsExpr::leaf(kind, std::move(text));
}
// A method call is two nodes: an invocation whose first child is a member access, which holds the
// method's name and has the receiver as its own first child. Each call therefore deepens the tree
// by two levels.
CsExpr call_on(CsExpr receiver, std::string method, std::vector<CsArgument> arguments = {}) {
  CsExpr access = leaf(K::kMemberAccess, std::move(method));
  access.first = std::make_unique<CsExpr>(std::move(receiver));
  CsExpr call = leaf(K::kInvocation);
  call.first = std::make_unique<CsExpr>(std::move(access));
  call.arguments = std::move(arguments);
  return call;
}

TEST(ChainEvaluator, LongChainsAndDeepValues) {
  // The set stays empty and the scope has no owner, so the names in these trees can be resolved by
  // the library vocabulary alone, without any declaration.
  CsSourceSet sources;
  EvalScope scope;
  scope.file = std::string(kTestPath);
  // The number is even, so the last index is odd and the chain ends with `ResideInNamespace`,
  // which is checked below. It gives a tree 200,000 levels deep above the entry call, far more
  // than one stack frame per level could be expected to survive.
  constexpr std::size_t kCalls = 100000;
  CsExpr chain = leaf(K::kInvocation);
  chain.first = std::make_unique<CsExpr>(leaf(K::kName, "Classes"));
  for (std::size_t i = 0; i < kCalls; ++i) {
    std::vector<CsArgument> arguments;
    if (i % 2 == 1) {
      arguments.push_back(CsArgument{std::nullopt, leaf(K::kStr, "Shop")});
    }
    // The receiver is moved into the new call before the result is assigned back, so the tree
    // grows outwards without copying what is already built.
    chain =
        call_on(std::move(chain), i % 2 == 0 ? "That" : "ResideInNamespace", std::move(arguments));
  }
  EvalResult result = evaluate_cs_expression(sources, scope, chain, 0);
  ASSERT_TRUE(result.ok()) << result.message();
  const auto* value = result.value().get<ChainValue>();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->calls.size(), kCalls);
  EXPECT_EQ(value->calls.back().name, "ResideInNamespace");
  // 42 is the length of the expected text: 9 characters for `Classes()`, 7 for `.That()` and 26
  // for the call with "Shop". Comparing the start is enough to show that the text runs from the
  // innermost call outwards.
  EXPECT_EQ(value->text.substr(0, 42), "Classes().That().ResideInNamespace(\"Shop\")");
  // Besides the text, this covers copying a value whose list of calls is as long as the chain.
  CsValue copy = clone_cs_value(result.value());
  EXPECT_EQ(copy.get<ChainValue>()->text, value->text);

  // Arrays of arrays and a long concatenation, nested as deep.
  CsExpr nested = leaf(K::kStr, "x");
  CsExpr joined = leaf(K::kStr, "a");
  // Both trees gain one level per round. The arrays nest through their single element; the
  // concatenation leans left, with what was joined so far as the first operand, the shape in which
  // C# reads `"a" + "a" + "a"`.
  for (std::size_t i = 0; i < kCalls; ++i) {
    CsExpr array = leaf(K::kArray);
    array.elements.push_back(std::move(nested));
    nested = std::move(array);
    CsExpr plus = leaf(K::kBinary, "+");
    plus.first = std::make_unique<CsExpr>(std::move(joined));
    plus.second = std::make_unique<CsExpr>(leaf(K::kStr, "a"));
    joined = std::move(plus);
  }
  EvalResult lists = evaluate_cs_expression(sources, scope, nested, 0);
  ASSERT_TRUE(lists.ok());
  // Cloning has to cope with the same nesting as evaluating, and so does the destruction of trees
  // and values when the test ends.
  EvalResult lists_copy = clone_eval_result(lists);
  EXPECT_TRUE(lists_copy.value().is<ListValue>());
  EvalResult text = evaluate_cs_expression(sources, scope, joined, 0);
  ASSERT_TRUE(text.ok());
  // One letter from the starting leaf and one from each round: 100,001.
  EXPECT_EQ(text.value().get<StringValue>()->text.size(), kCalls + 1);

  // Rules given to `And` of rules given to `And`: each level's text holds the next one's, so
  // this nests only well past what the reader keeps.
  CsExpr and_chain = leaf(K::kInvocation);
  and_chain.first = std::make_unique<CsExpr>(leaf(K::kName, "Classes"));
  // A level adds the 15 characters of `Classes().And()` around the inner text and keeps its own
  // copy, so 1,000 levels hold about 7.5 million characters together. The sum grows with the
  // square of the depth; the 100,000 used above would need ten thousand times as much.
  for (std::size_t i = 0; i < 1000; ++i) {
    CsExpr entry = leaf(K::kInvocation);
    entry.first = std::make_unique<CsExpr>(leaf(K::kName, "Classes"));
    std::vector<CsArgument> arguments;
    arguments.push_back(CsArgument{std::nullopt, std::move(and_chain)});
    and_chain = call_on(std::move(entry), "And", std::move(arguments));
  }
  EvalResult ands = evaluate_cs_expression(sources, scope, and_chain, 0);
  ASSERT_TRUE(ands.ok());
  const ChainValue* top = ands.value().get<ChainValue>();
  ASSERT_NE(top, nullptr);
  // The other levels are not calls of this chain: they sit inside the one argument of `And`, each
  // as a chain of its own.
  ASSERT_EQ(top->calls.size(), 1u);
  EXPECT_TRUE(top->calls[0].arguments[0].value().is<ChainValue>());
}

// Fluent calls do not deepen the evaluation; only entering declarations does.
TEST(ChainEvaluator, DepthCountsDeclarationsNotCalls) {
  std::string chain = "Classes().That()";
  // 80 further calls are appended, well past 25, so the row would fail if a call counted as a
  // level.
  for (int i = 0; i < 40; ++i) {
    chain += ".ResideInNamespace(\"Shop\").Or()";
  }
  std::string nested = "Classes()";
  // The same check for arguments: 40 chains, each inside the argument of the next, also stay at
  // the depth of the outermost one.
  for (int i = 0; i < 40; ++i) {
    nested = "Classes().That().Are(" + nested + ")";
  }
  // 24 fields, each naming the next, still read; the 25th declaration entered refers to
  // itself.
  std::string fields;
  // `F0` to `F29` each name the next field, and `F30` ends the row with a literal. One list serves
  // several cases, because the field a probe starts from sets how many declarations are entered.
  for (int i = 0; i < 30; ++i) {
    fields +=
        "static readonly string F" + std::to_string(i) + " = F" + std::to_string(i + 1) + ";\n";
  }
  fields += "static readonly string F30 = \"end\";\n";
  struct Row {
    std::string body;
    // A prefix is enough here, since the dump of the long chains goes on with the text and calls
    // of 40 rounds.
    std::string want_prefix;
  };
  // Starting from `Fk`, the value of `Fk` is entered at depth 1 and that of `F30` at depth 31 - k.
  // From `F7` that is 24, which is still read; from `F6` it is 25, so the literal itself is
  // refused. From `F5`, depth 25 falls on the value of `F29`, which is `F30`, and from `F0` on the
  // value of `F24`, which is `F25`.
  std::vector<Row> rows{
      {"return " + chain + ".Should().BeSealed();", "chain class `Classes().That()"},
      {"return " + nested + ";", "chain class `Classes().That().Are("},
      {"return F7;", "the string \"end\""},
      {"return F6;", "! `\"end\"` refers to itself"},
      {"return F5;", "! `F30` refers to itself"},
      {"return F0;", "! `F25` refers to itself"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    std::vector<SourceFile> files{
        {std::string(kTestPath), test_file(fields, row.body, ""), std::nullopt, ""}};
    const std::string got = probe(load_sources(files));
    EXPECT_EQ(got.substr(0, row.want_prefix.size()), row.want_prefix);
  }
}

// A chain nested deeper than the reader keeps reads in part as source text: the evaluation
// refuses it with a message instead of exhausting the stack.
TEST(ChainEvaluator, ChainsPastTheReadersNesting) {
  std::string chain = "Classes().That()";
  // The 40 rounds of the test above are read as a chain; 3,000 go beyond the nesting the reader
  // keeps.
  for (int i = 0; i < 3000; ++i) {
    chain += ".ResideInNamespace(\"Shop\").Or()";
  }
  std::vector<SourceFile> files{
      {std::string(kTestPath), test_file("", "return " + chain + ";", ""), std::nullopt, ""}};
  const std::string got = probe(load_sources(files));
  // Only the two ends of the message are compared, because what stands between them is the quoted
  // source of a chain thousands of calls long.
  const std::string_view tail = "` cannot be read from source";
  // The assertion has to come before the last comparison: the sizes are unsigned, so with a
  // shorter result the subtraction would wrap and `substr` would throw.
  ASSERT_GT(got.size(), tail.size());
  EXPECT_EQ(got.substr(0, 3), "! `");
  EXPECT_EQ(got.substr(got.size() - tail.size()), tail);
}

// Classes that name one another as bases: the look-ups of members stop at depth 25 and come
// back at once, however many bases each class has. The first base found deepest first wins.
TEST(ChainEvaluator, MutuallyDerivedClasses) {
  // With four bases per class, a search that tried each path anew would branch fourfold at every
  // level; twenty levels alone make 4^20, about a million million paths. The classes must
  // therefore be searched without repeating the same work.
  constexpr std::string_view kCycle = R"cs(
    public class A : B, C, D, E { }
    public class B : A, C, D, E { }
    public class C : A, B, D, E { }
    public class D : A, B, C, E { public static readonly string Found = "in D"; }
    public class E : A, B, C, D { })cs";
  struct Row {
    std::string_view bases;
    std::string_view body;
    std::string_view want;
  };
  // From `A` the search goes to the first base before the others, so it runs `A`, `B`, `A`, `B`
  // down to the limit and meets `D` there first; the value of `Found` would then be entered at
  // depth 25 and is refused. With `D` as the direct base its own member is found at once, because
  // a class's declarations come before its bases.
  const std::vector<Row> rows{
      {" : A", "return Missing;",
       "! `Missing` is not a local, field or property the importer can read"},
      {" : A", "return this.Missing;", "! `this.Missing` is not a field or property"},
      {" : A", "return Missing();", "! `Missing()` cannot be read from source"},
      {" : A", "return Found;", "! `\"in D\"` refers to itself"},
      {" : D", "return Found;", "the string \"in D\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.bases) + " " + std::string(row.body));
    // The clock covers parsing and indexing too, but the bound is coarse on purpose of telling
    // apart an immediate answer and an exponential search, not of measuring speed.
    const auto start = std::chrono::steady_clock::now();
    std::vector<SourceFile> files{
        {std::string(kTestPath), test_file("", row.body, kCycle, row.bases), std::nullopt, ""}};
    EXPECT_EQ(probe(load_sources(files)), row.want);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

TEST(ChainEvaluator, WordsOfValues) {
  struct Row {
    CsValue value;
    std::string_view want;
  };
  std::vector<Row> rows;
  rows.push_back(
      {CsValue(StringValue{"a\"b\\c\td\re\nf\x01g"}), R"(the string "a\"b\\c\td\re\nf\u{1}g")"});
  rows.push_back({CsValue(BoolValue{false}), "`false`"});
  rows.push_back({CsValue(NullValue{}), "`null`"});
  rows.push_back({CsValue(TupleValue{}), "a tuple"});
  rows.push_back({CsValue(InstanceValue{"Shop.Fixture"}), "an instance of `Shop.Fixture`"});
  rows.push_back({CsValue(SelectionTypeNamesValue{}), "the names of the types of a selection"});
  // The selection and the calls keep their defaults, as the words of this value are made from its
  // text. The row before it shows the counterpart that has no text to quote.
  ChainTypeNamesValue names;
  names.text = "Types.InCurrentDomain()";
  rows.push_back(
      {CsValue(std::move(names)), "the names of the types `Types.InCurrentDomain()` selects"});
  for (const Row& row : rows) {
    EXPECT_EQ(describe_cs_value(row.value), row.want);
  }
}

TEST(ChainEvaluator, FluentVocabulary) {
  struct Row {
    std::string_view name;
    bool fluent;
  };
  // The rows show that a familiar beginning is not enough: `AreNotPublic` belongs to the
  // vocabulary and `AreClasses` does not. Case counts, so `should` is refused, and `Types` is
  // refused because it starts a chain and does not continue one.
  const Row rows[] = {
      {"Should", true},
      {"WithoutRequiringPositiveResults", true},
      {"ResideInNamespace", true},
      {"HaveNameEndingWith", true},
      {"NotBeSealed", true},
      {"AreNotPublic", true},
      {"DoNotDependOnAny", true},
      {"OnlyDependOn", true},
      {"BeAbstract", true},
      {"Types", false},
      {"InShop", false},
      {"should", false},
      {"Load", false},
      {"AreClasses", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(is_fluent_method_name(row.name), row.fluent) << row.name;
  }
}

TEST(ChainEvaluator, PositionalArgumentsPastTheLastParameter) {
  // Evaluated as a probe, `Rule(1, 2)` would be turned down by the overload filter, with the
  // message that no declaration takes 2 arguments. The binding has its own check, so the test
  // calls it directly with the method already chosen.
  std::vector<SourceFile> files{
      {std::string(kTestPath),
       test_file("static IArchRule Rule(int a) => Classes();", "return Rule(1, 2);", ""),
       std::nullopt, ""}};
  // The set has to stay alive to the end of the test: the class, both methods and the call's
  // arguments below are pointers and references into its models.
  CsSourceSet sources = load_sources(files);
  const CsTypeDecl* tests = find_declared_class(sources, "Shop.Tests.ArchTests");
  ASSERT_NE(tests, nullptr);
  const CsMethod* rule = nullptr;
  const CsMethod* probe_method = nullptr;
  // The class has exactly two methods, so what is not `Rule` is the probe; a further method in the
  // source text would need a test of its own here.
  for (const CsMethod& m : tests->methods()) {
    (m.name == "Rule" ? rule : probe_method) = &m;
  }
  ASSERT_NE(rule, nullptr);
  ASSERT_NE(probe_method, nullptr);
  // The body is the single statement `return Rule(1, 2);`, so its last expression is the call
  // whose arguments are passed on.
  const CsExpr& call = probe_method->statements.back().expr;
  EvalScope scope = make_class_scope(std::string(kTestPath), *tests);
  // The text is what the message quotes, and it is given by hand because no evaluation of the call
  // renders it here.
  CsHelperCall helper{
      "Rule(1, 2)", CsOverloadCandidate{std::string(kTestPath), tests, rule}, &call.arguments, {}};
  // Without a receiver the first argument fills `a` and the second finds no parameter. The refusal
  // happens while binding, before the body is entered, so the message has no "(in ..., called by
  // ...)" part.
  EXPECT_EQ(dump_result(evaluate_helper_method_call(sources, scope, std::nullopt, helper, 0)),
            "! `Rule(1, 2)` passes more arguments than `Rule` takes");
}

}  // namespace
}  // namespace aw::cli
