// The C# expression reader and the source model, read from real parses of small sources.
#include "cli/commands/import/cs_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/commands/import/cs_reader.h"
#include "cli/commands/import/cs_syntax.h"
#include "cli/commands/import/testing/cs_dump.h"
#include "cli/commands/import/testing/small_stack.h"

namespace aw::cli {
namespace {

using testing::dump_cs_expr;
using testing::dump_cs_model;
using testing::dump_cs_type;

// The text goes through the same entry point as an import, under the fixed path T.cs. A text with
// syntax errors can still give a model, as the Kept row of the Declarations test shows, so getting
// a model back does not mean the source was well formed.
CsFileModel parse(const std::string& source) {
  auto parsed = parse_cs_for_import(source, "T.cs");
  // EXPECT records a failure but does not leave the function, and ASSERT cannot be used in a
  // function that returns a value. If the reader returned its other alternative, the std::get
  // below would then throw std::bad_variant_access and end the calling test.
  EXPECT_TRUE(std::holds_alternative<CsFileModel>(parsed));
  return std::move(std::get<CsFileModel>(parsed));
}

// The value of `f` in a class that declares `object f = EXPR;`.
std::string read_expression(const std::string& expression) {
  // The expression is pasted in unchecked, so it must be a complete initializer without the
  // closing semicolon. For example, `a!` becomes `class T { object f = a!; }`.
  CsFileModel model = parse("class T { object f = " + expression + "; }");
  // A text that breaks the class, or an initializer that yields no member, would make the indexing
  // below run out of range. The marker returned instead equals no expected dump, so the row fails
  // with a readable difference.
  if (model.types.size() != 1 || model.types[0].members().size() != 1) {
    return "<no member>";
  }
  return dump_cs_expr(model.types[0].members()[0].value);
}

// Each row compares the dumped tree of one initializer. In the dump, Other(...) holds the source
// text of a form the reader does not take apart, so `a ? b : c` comes back as written. New(...)
// lists the type, the arguments and the initializer elements between semicolons, so `new Foo()`
// gives two empty parts.
TEST(CsReader, Expressions) {
  struct Case {
    std::string source, want;
  };
  const Case cases[] = {
      // Literals.
      {"true", "Bool(true)"},
      {"false", "Bool(false)"},
      {"null", "Null"},
      {"0x1F_FFu", "Number(0x1F_FFu)"},
      {"1_000.5e3m", "Number(1_000.5e3m)"},
      {"\"a\\tb\\u00e9\\U00000041\\a\"", "Str(a\tbé\\U00000041\\a)"},
      {"\"\"", "Str()"},
      {"@\"a\"\"b\\n\"", "Str(a\"b\\n)"},
      {"@\"\"", "Str()"},
      {"\"\"\"raw \\n \"\"\"", "Str(raw \\n )"},
      {"$\"x={x,5:N}!\"", "Interp(Text(x=), Expr(Name(x)), Text(!))"},
      {"$\"a\\n{b}\"", "Interp(Text(a), Text(\n), Expr(Name(b)))"},
      {"'c'", "Other('c')"},
      // Names and access.
      {"this.M()", "Call(Member(Name(this), M))"},
      {"int.MaxValue", "Member(Name(int), MaxValue)"},
      {"Types.InAssembly(typeof(Foo).Assembly)",
       "Call(Member(Name(Types), InAssembly); Member(TypeOf(Foo), Assembly))"},
      {"a.b.c", "Member(Member(Name(a), b), c)"},
      {"a.M<int>()", "Call(Member(Name(a), M))"},
      {"M<int, Foo>()", "Call(Generic(M<int, Foo>))"},
      {"M<int[], Foo>()", "Call(Name(M))"},
      {"M<(int, int)>()", "Call(Name(M))"},
      {"x?.y", "Other(x?.y)"},
      {"a[0]", "Other(a[0])"},
      // Wrappers are looked through.
      {"(a)", "Name(a)"},
      {"(Foo)a", "Name(a)"},
      {"checked(a)", "Name(a)"},
      {"unchecked(a)", "Name(a)"},
      {"a!", "Name(a)"},
      {"a++", "Other(a++)"},
      {"-1", "Other(-1)"},
      {"!a", "Not(Name(a))"},
      {"++a", "Other(++a)"},
      // Operators and patterns.
      {"a && b || c", "Binary(Binary(Name(a) && Name(b)) || Name(c))"},
      {"a + \"s\"", "Binary(Name(a) + Str(s))"},
      {"x is not null", "Is(Name(x), not null)"},
      {"x is Foo", "Is(Name(x), Foo)"},
      {"x is Foo f && f.Ok", "Binary(Is(Name(x), Foo f) && Member(Name(f), Ok))"},
      {"a ? b : c", "Other(a ? b : c)"},
      {"x = 1", "Other(x = 1)"},
      {"default(int)", "Other(default(int))"},
      // Creation.
      {"new List<int>(3) { 1, 2 }", "New(List`1; Number(3); Number(1), Number(2))"},
      {"new Foo { X = 1 }", "New(Foo; ; Other(X = 1))"},
      {"new Foo()", "New(Foo; ; )"},
      {"new int[3]", "Array()"},
      {"new[] { 1, new[] { 2 } }", "Array(Number(1), Array(Number(2)))"},
      {"new int[,] { { 1 }, { 2 } }", "Array(Number(1), Number(2))"},
      {"new (int, int)[0]", "Array()"},
      {"[1, ..other]", "Array(Number(1), Other(..other))"},
      {"(a: 1, 2)", "Tuple(a: Number(1), Number(2))"},
      {"new { A = 1 }", "Other(new { A = 1 })"},
      // Calls and arguments.
      {"M(because: \"x\", y)", "Call(Name(M); because: Str(x), Name(y))"},
      {"M(ref a, out var b, in c)", "Call(Name(M); Name(a), Other(var b), Name(c))"},
      {"M()", "Call(Name(M))"},
      // Lambdas.
      {"x => x.Name", "Lambda(x => Member(Name(x), Name))"},
      {"(x, y) => x", "Lambda((x, y) => Name(x))"},
      {"() => 1", "Lambda(() => Number(1))"},
      {"x => { return x; }", "Other(x => { return x; })"},
      // Typeof and type references.
      {"typeof(global::Shop.Order)", "TypeOf(global::Shop.Order)"},
      {"typeof(System.Collections.Generic.List<int>)", "TypeOf(System.Collections.Generic.List`1)"},
      {"typeof(Dictionary<,>)", "TypeOf(Dictionary`2)"},
      {"typeof(List<>)", "TypeOf(List`1)"},
      {"typeof(int?)", "TypeOf(int)"},
      {"typeof(int[])", "Other(typeof(int[]))"},
      {"typeof(Alias::Foo)", "Other(typeof(Alias::Foo))"},
      {"typeof(Outer<int>.Inner)", "TypeOf(Outer`1.Inner)"},
  };
  for (const Case& c : cases) {
    // The source is attached to a failure because all rows share one EXPECT. That EXPECT does not
    // stop the loop, so one run reports every row that differs.
    SCOPED_TRACE(c.source);
    EXPECT_EQ(read_expression(c.source), c.want);
  }
}

TEST(CsReader, QualifiedNamesKeepTheirTypeArguments) {
  // A type written in a using alias is a qualified name; read as an expression its last part
  // keeps its type arguments, while a member access loses them.
  const std::string source = "using A = N.List<int>;";
  // The nodes taken below point into the syntax tree held by `parsed`, so that variable has to
  // stay alive and unmoved until the last use of `name`. The nodes carry positions rather than
  // text, which is why `source` is passed along with them.
  auto parsed = parse_cs_syntax_tree(source, "T.cs");
  const TSNode directive = ts_node_named_child(std::get<CsSyntaxTree>(parsed).root(), 0);
  // Named child 0 of the directive is the alias A, and child 1 is the type N.List<int>. The
  // position depends on the grammar, so the assertion on the node type stops the test before
  // another node could be read by mistake.
  const TSNode name = ts_node_named_child(directive, 1);
  ASSERT_STREQ(ts_node_type(name), "qualified_name");
  // The same spelling in a call is read differently: `a.M<int>()` in the table above ends as
  // Member(Name(a), M), without the <int>.
  EXPECT_EQ(dump_cs_expr(parse_cs_expression(source, name)), "Member(Name(N), List<int>)");
  // Read as a type reference, the same node keeps only the count of its arguments, so List<int>
  // becomes List`1.
  EXPECT_EQ(dump_cs_type(*read_cs_type_reference(source, name)), "N.List`1");
}

TEST(CsReader, EqualityAndCopyOfReadTrees) {
  // The tree is moved out of the model, because both the model and the source text end when the
  // lambda returns. The at() calls throw if the class or its member is missing, where plain
  // indexing would be undefined behaviour.
  auto value = [](const std::string& expression) {
    CsFileModel model = parse("class T { object f = " + expression + "; }");
    return std::move(model.types.at(0).parts().members.at(0).value);
  };
  // Spacing between arguments never reaches the tree, so two spellings of one call are equal.
  EXPECT_TRUE(cs_exprs_equal(value("M( a,\"s\" , 1)"), value("M(a, \"s\", 1)")));
  // Numbers are compared as they are written, not by value: 1 and 01 are the same integer and
  // still differ.
  EXPECT_FALSE(cs_exprs_equal(value("M(1)"), value("M(01)")));
  // A conditional is kept as source text, so even one missing space makes two trees unequal.
  // Equality therefore means "read the same", not "means the same", and can report a difference
  // where C# has none.
  EXPECT_FALSE(cs_exprs_equal(value("a ? b : c"), value("a ?b : c")));
  // One expression combines a member chain, a typeof with a type argument, a lambda, a comparison
  // and an interpolated string, so that the clone has to carry over several kinds of node and
  // their children.
  CsExpr tree = value("Types.That().Have(typeof(A<B>), x => x.Name == $\"{y}\")");
  EXPECT_TRUE(cs_exprs_equal(clone_cs_expr(tree), tree));
}

// A fluent chain of 100,000 calls is read without deep recursion; past the read limit the rest
// of the chain is kept as text.
TEST(CsReader, DeepChains) {
  // The models are built, walked and destroyed inside this function, so reading and freeing the
  // trees both have to manage without a stack frame per level. An ASSERT that fails in here
  // returns from the lambda only.
  testing::on_small_stack([] {
    std::string chain = "Types";
    for (int i = 0; i < 100000; ++i) {
      chain += ".M()";
    }
    CsFileModel model = parse("class T { object f = " + chain + "; }");
    ASSERT_EQ(model.types.size(), 1u);
    // The pointer refers into `model`, which must therefore outlive the walk. The walk is a loop
    // because a recursive helper could itself exhaust the stack.
    const CsExpr* e = &model.types[0].members().at(0).value;
    std::size_t calls = 0;
    // In an invocation `first` is the thing called, and in a member access it is the object before
    // the dot. One `.M()` is thus two levels of the tree, and each round steps down both.
    while (e->kind == CsExpr::Kind::kInvocation && e->first->kind == CsExpr::Kind::kMemberAccess) {
      ++calls;
      e = e->first->first.get();
    }
    // Two levels are used up per call, so half the limit is the number of calls read in full. The
    // walk ends on an invocation, not on a member access, only while the limit is even.
    EXPECT_EQ(calls, kCsReadDepthLimit / 2);
    // The call at the limit keeps the rest of the chain, its target, as text.
    ASSERT_EQ(e->kind, CsExpr::Kind::kInvocation);
    EXPECT_EQ(e->first->kind, CsExpr::Kind::kOther);
    EXPECT_TRUE(e->first->text.starts_with("Types.M().M()"));
    // The kept text is "Types" (5 characters), then 4 for each whole `.M()` left over, then 2 for
    // the `.M` of the call at the limit, whose own parentheses lie outside its target. The 1
    // subtracted is that call. If the limit were 1000, this would be 5 + 4 * (100000 - 500 - 1) +
    // 2 = 398003.
    EXPECT_EQ(e->first->text.size(), 5 + 4 * (100000 - kCsReadDepthLimit / 2 - 1) + 2);

    std::string nested = "x";
    for (int i = 0; i < 100000; ++i) {
      nested = "(" + nested;
    }
    nested += std::string(100000, ')');
    CsFileModel parens = parse("class T { object f = " + nested + "; }");
    // Parentheses leave no node in the result, as `(a)` giving Name(a) shows, yet each pair still
    // counts towards the depth. The reader gives up before it reaches x, so the value is text and
    // not a name.
    EXPECT_EQ(parens.types.at(0).members().at(0).value.kind, CsExpr::Kind::kOther);

    std::string initializers(100000, '{');
    initializers += "1" + std::string(100000, '}');
    CsFileModel arrays = parse("class T { int[] f = " + initializers + "; }");
    const CsExpr& array = arrays.types.at(0).members().at(0).value;
    // Nested braces are flattened into the array around them, as `{ { 1 }, { 2 } }` giving two
    // numbers shows. Here that leaves a single array, whose one element is whatever was found
    // where reading stopped.
    ASSERT_EQ(array.kind, CsExpr::Kind::kArray);
    ASSERT_EQ(array.elements.size(), 1u);
    EXPECT_EQ(array.elements[0].kind, CsExpr::Kind::kOther);
  });
}

// Each dump is compared as a whole, so an extra type or using fails a row just as a missing one
// does. The number after @ is the line where the declaration starts, counted from 1, and
// attributes belong to the declaration: Inner is reported at its [Obsolete] line, not at the line
// with its name.
TEST(CsModel, Declarations) {
  struct Case {
    std::string source, want;
  };
  const Case cases[] = {
      // Usings reach what follows them at their level and below, never a sibling or outer one;
      // global ones go to the file alone.
      {"global using G;\n"
       "using A;\n"
       "using static S.T;\n"
       "using X = global::Shop.Core;\n"
       "using I = int;\n"
       "namespace N1 { using B; class C1 {} }\n"
       "namespace N2 { class C2 {} }\n"
       "using Late;\n"
       "class C3 {}\n",
       "class N1.C1 @6 usings(ns: A, B; static: S.T; alias: X=Shop.Core)\n"
       "class N2.C2 @7 usings(ns: A; static: S.T; alias: X=Shop.Core)\n"
       "class C3 @9 usings(ns: A, Late; static: S.T; alias: X=Shop.Core)\n"
       "global usings(ns: G)\n"},
      {"global using static global::Foo.Bar; global using Z = Y.W;",
       "global usings(static: Foo.Bar; alias: Z=Y.W)\n"},
      {"namespace A.B { namespace Z { class C {} } }", "class A.B.Z.C @1\n"},
      {"using A;\nnamespace N;\nusing B;\nclass C {}\n", "class N.C @4 usings(ns: A, B)\n"},
      // Nested types come before the type that encloses them.
      {"class Outer<T> {\n  [Obsolete]\n  class Inner<A, B> : Base<A>, IFoo, int[] { }\n}",
       "class Outer`1.Inner`2 @2 bases(Base`1, IFoo)\nclass Outer`1 @1\n"},
      {"partial class P {} partial class P {}", "class P @1\nclass P @1\n"},
      {"record R(int A, string B);", "record R @1 primary(A: int, B: string)\n"},
      {"record struct S(int A) { } struct T {} interface I {} enum E { A } delegate void D<T>(T "
       "a);",
       "record S @1 primary(A: int)\nstruct T @1\ninterface I @1\nenum E @1\n"
       "delegate D`1 @1 primary(a: T)\n"},
      {"class P(Dep dep) : Base(dep) { }", "class P @1 bases(Base) primary(dep: Dep)\n"},
      // A class inside an error node is left out.
      {"class Kept { }\nnamespace N { class A { ) class B { } }", "class Kept @1\n"},
      // A byte-order mark, as Visual Studio writes it, hides neither the first using nor a line.
      {"\xEF\xBB\xBFusing A;\nclass C {}\n", "class C @2 usings(ns: A)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(dump_cs_model(parse(c.source)), c.want);
  }
}

// A member appears only if the model has a value for it. That leaves out y and z as declared, the
// fixed buffer, and the properties R and S, whose values sit inside accessors. An arrow property
// and an initializer on an auto property both count.
TEST(CsModel, Members) {
  const std::string source = R"(class C {
  static readonly object A = Load();
  int x = 1, y;
  int z;
  fixed byte buffer[4];
  object P => Build();
  object Q { get; } = 5;
  object R { get { return 1; } }
  object S { get => 2; }
  event Handler E = null;
  C() {
    x = 2;
    this.y = 3;
    other.z = 4;
  }
  C(int v) => this.z = v;
})";
  // A plain assignment in a constructor's block also adds a member, so x is listed twice, with 1
  // from its declaration and with 2 from the constructor. The target has to be a bare name or go
  // through `this`; other.z stays a statement only. The arrow constructor adds no member, and its
  // assignment is kept as text.
  EXPECT_EQ(dump_cs_model(parse(source)),
            "class C @1\n"
            "  member A = Call(Name(Load)) @2\n"
            "  member x = Number(1) @3\n"
            "  member P = Call(Name(Build)) @6\n"
            "  member Q = Number(5) @7\n"
            "  member E = Null @10\n"
            "  member x = Number(2) @12\n"
            "  member y = Number(3) @13\n"
            "  method C() @11\n"
            "    Assign Name(x) = Number(2) @12\n"
            "    Assign Member(Name(this), y) = Number(3) @13\n"
            "    Assign Member(Name(other), z) = Number(4) @14\n"
            "  method C(v: int) @16\n"
            "    Expr Other(this.z = v) @16\n");
}

// Statements are listed flat and in source order, whatever block they stand in. A caller can
// therefore not tell from the list that First() and Second() are alternatives, or that Fourth()
// runs only after an exception.
TEST(CsModel, Methods) {
  const std::string source = R"(class C {
  object A() => Types.That();
  void B() {
    var x = Load();
    x.Check();
    x += 1;
    y = 2;
    return;
    throw;
  }
  IEnumerable<int> D(bool c) {
    if (c) { First(); } else { Second(); }
    try { Third(); } catch (E e) { Fourth(); } finally { Fifth(); }
    foreach (var i in l) { Sixth(i); }
    using (var r = Open()) { Seventh(r); }
    using var s = Open();
    lock (o) { Eighth(); }
    switch (c) { case true: Hidden(); break; }
    Run(() => { Hidden(); });
    int Local() { Hidden(); return 1; }
    yield return 9;
    yield break;
  }
  [Fact] void T1() {}
  [Xunit.FactAttribute] void T2() {}
  [Theory, InlineData(1), InlineData(2)] void T3(int v) {}
  [MyFact] void N1() {}
  [fact] void N2() {}
  [TestCase(1, "a"), Category("x")]
  [NUnit.Framework.TestCaseAttribute(Name = "n")]
  void T4(int a, string b = "d", params int[] rest) {}
  static void X<T, U>(this T t, [Caller] string s = null) {}
  abstract void NoBody(int a);
}
static class E {
  extension(IArch arch) {
    public IObjects Layer => arch.Types();
    public IObjects Of(string n) => arch.Types(n);
  }
  extension<T>(List<T>) { void Unnamed() {} }
}
class extension { extension(int a) { } }
)";
  // Hidden() never becomes a statement: switch sections, lambda blocks and local functions are not
  // entered. Only a plain `=` gives Assign, so `x += 1` stays text, and a bare return, throw or
  // yield break adds nothing. Test attributes match by exact case after the qualifier and the
  // Attribute suffix are dropped, so MyFact and fact do not count. A method in an extension block
  // gets the receiver as its first parameter, and a block with an unnamed receiver adds no
  // methods.
  EXPECT_EQ(dump_cs_model(parse(source)),
            "class C @1\n"
            "  method A() @2\n"
            "    Expr Call(Member(Name(Types), That)) @2\n"
            "  method B() @3\n"
            "    Local x = Call(Name(Load)) @4\n"
            "    Expr Call(Member(Name(x), Check)) @5\n"
            "    Expr Other(x += 1) @6\n"
            "    Assign Name(y) = Number(2) @7\n"
            "  method D(c: bool) @11\n"
            "    Expr Call(Name(First)) @12\n"
            "    Expr Call(Name(Second)) @12\n"
            "    Expr Call(Name(Third)) @13\n"
            "    Expr Call(Name(Fourth)) @13\n"
            "    Expr Call(Name(Fifth)) @13\n"
            "    Expr Call(Name(Sixth); Name(i)) @14\n"
            "    Local r = Call(Name(Open)) @15\n"
            "    Expr Call(Name(Seventh); Name(r)) @15\n"
            "    Local s = Call(Name(Open)) @16\n"
            "    Expr Call(Name(Eighth)) @17\n"
            "    Expr Call(Name(Run); Other(() => { Hidden(); })) @19\n"
            "    Expr Number(9) @21\n"
            "  method T1() test @24\n"
            "  method T2() test @25\n"
            "  method T3(v: int) test @26\n"
            "    row [InlineData(1)] Number(1)\n"
            "    row [InlineData(2)] Number(2)\n"
            "  method N1() @27\n"
            "  method N2() @28\n"
            "  method T4(a: int, b: string = Str(d), rest: -) params test @29\n"
            "    row [TestCase(1, \"a\")] Number(1), Str(a)\n"
            "    row [NUnit.Framework.TestCaseAttribute(Name = \"n\")] Str(n)\n"
            "  method X<T, U>(t: T, s: string = Null) extension @32\n"
            "  method NoBody(a: int) @33\n"
            "class E @35\n"
            "  method Of(arch: IArch, n: string) extension @38\n"
            "    Expr Call(Member(Name(arch), Types); Name(n)) @38\n"
            "class extension @42\n"
            "  method extension(a: int) @42\n");
}

// A skipped test by each framework's attribute; other arguments and other attributes skip
// nothing.
TEST(CsSyntax, SkipReasons) {
  // The three outcomes of `want` are distinct: no value means the test is not skipped, an empty
  // string means it is skipped without a reason, as with a bare [Ignore], and other text is the
  // reason. A caller that only checks for emptiness would mix up the first two.
  struct Case {
    std::string_view attributes;
    std::optional<std::string> want;
  };
  // A string literal gives its contents, while another expression gives its source text, as
  // Reasons.Split shows. Skip counts only as the name of an argument, so the same word as a
  // display name or as row data has no effect.
  const std::vector<Case> cases = {
      {"[Fact(Skip = \"not yet\")]", "not yet"},
      {"[Xunit.FactAttribute(DisplayName = \"d\", Skip = \"later\")]", "later"},
      {"[Theory(Skip = Reasons.Split)]\n  [InlineData(1)]", "Reasons.Split"},
      {"[SkippableFact(Skip = \"flaky\")]", "flaky"},
      {"[Test, Ignore(\"moved\")]", "moved"},
      {"[TestMethod]\n  [Ignore]", ""},
      {"[Test]\n  [Ignore(Reason = \"why\")]", "why"},
      {"[Fact]", std::nullopt},
      {"[Fact(DisplayName = \"Skip\")]", std::nullopt},
      {"[Theory]\n  [InlineData(\"Skip\")]", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    const std::string source =
        "class C {\n  " + std::string(c.attributes) + "\n  public void T(int a) {}\n}";
    auto parsed = parse_cs_syntax_tree(source, "C.cs");
    const TSNode type = ts_node_named_child(std::get<CsSyntaxTree>(parsed).root(), 0);
    // The tree-sitter call takes the length of the field name separately, so the number must
    // change along with the name.
    const TSNode body = ts_node_child_by_field_name(type, "body", 4);
    const TSNode method = ts_node_named_child(body, 0);
    // The attribute lists are children of the method node itself, so the method's named children
    // are enough to find every attribute on it, including those on separate lines.
    EXPECT_EQ(find_cs_skip_reason(source, collect_named_children(method)), c.want);
  }
}

// The readers over a declaration's children, on a real parse.
TEST(CsSyntax, DeclarationReaders) {
  // The positions used below depend on this text: M with two parameters must stay the first
  // method, the declaration its first statement and Run its second.
  const std::string source = R"(class C {
  [Obsolete, System.ObsoleteAttribute, Attribute, Foo<int>, TestCaseAttributeAttribute(1)]
  void M(int a, int b = 5) {
    int x = 1, y;
    Run(t => { int Inner(int z) => z; return 0; });
  }
  void M(this C c) {}
  void N() {}
})";
  auto parsed = parse_cs_syntax_tree(source, "C.cs");
  const TSNode type = ts_node_named_child(std::get<CsSyntaxTree>(parsed).root(), 0);
  const TSNode body = ts_node_child_by_field_name(type, "body", 4);
  const TSNode method = ts_node_named_child(body, 0);
  const std::vector<TSNode> children = collect_named_children(method);
  // Names lose their qualifier, their type arguments and one trailing "Attribute". The cut is made
  // once and without a check for what remains, so a bare Attribute ends up as an empty name and
  // TestCaseAttributeAttribute still ends in the suffix.
  EXPECT_EQ(collect_cs_attribute_names(source, children),
            (std::vector<std::string>{"Obsolete", "Obsolete", "", "Foo", "TestCaseAttribute"}));
  // Every trailing "Attribute" is cut when data rows are recognised.
  std::vector<CsAttribute> rows = collect_cs_data_rows(source, children);
  // Of the five attributes only the last is a data row: with both suffixes cut it reads TestCase.
  // Its text keeps the spelling from the source and gains brackets, although it shares its list
  // with the others.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "[TestCaseAttributeAttribute(1)]");

  const TSNode parameters = ts_node_child_by_field_name(method, "parameters", 10);
  std::vector<CsParam> params = read_cs_parameter(source, collect_named_children(parameters));
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].name, "a");
  EXPECT_FALSE(params[0].default_value.has_value());
  EXPECT_EQ(dump_cs_expr(*params[1].default_value), "Number(5)");
  EXPECT_EQ(params[1].type->text, "int");

  const TSNode block = ts_node_child_by_field_name(method, "body", 4);
  // The first step down reaches the declaration statement, the second the variable declaration
  // inside it, whose children are the type and the declarators.
  const TSNode declaration = ts_node_named_child(ts_node_named_child(block, 0), 0);
  std::vector<CsMember> variables =
      read_cs_variable_declaration(source, collect_named_children(declaration));
  // y has no initializer, so only x comes back, the same rule that the fields of a class follow.
  ASSERT_EQ(variables.size(), 1u);
  EXPECT_EQ(variables[0].name, "x");
  EXPECT_EQ(variables[0].line, 4u);

  // The local function of a lambda's block body takes the lambda's parameter first.
  const TSNode call = ts_node_named_child(ts_node_named_child(block, 1), 0);
  // The path runs from the argument list to its first argument and from there to the expression
  // inside. The assertion that follows guards these positions against a change in the grammar.
  const TSNode lambda = ts_node_named_child(
      ts_node_named_child(ts_node_child_by_field_name(call, "arguments", 9), 0), 0);
  ASSERT_STREQ(ts_node_type(lambda), "lambda_expression");
  const TSNode lambda_body = ts_node_child_by_field_name(lambda, "body", 4);
  // The lambda parameter is passed with neither a type nor a default, because `t => ...` states
  // neither. The two checks below on index 0 confirm that the gaps are kept and nothing is filled
  // in for them.
  std::vector<CsMethod> locals = collect_cs_lambda_local_functions(
      source, collect_named_children(lambda_body), CsParam{"t", std::nullopt, std::nullopt});
  ASSERT_EQ(locals.size(), 1u);
  EXPECT_EQ(locals[0].name, "Inner");
  EXPECT_EQ(locals[0].parameter_names, (std::vector<std::string>{"t", "z"}));
  EXPECT_FALSE(locals[0].parameter_types[0].has_value());
  EXPECT_FALSE(locals[0].parameter_defaults[0].has_value());
  // Having a receiver put in front is what marks the function as an extension, the same shape that
  // methods of an extension block have: t takes the place of the receiver and z follows.
  EXPECT_TRUE(locals[0].is_extension);

  CsFileModel model = parse(source);
  const CsTypeDecl& c = model.types.at(0);
  // The class has two methods called M, and only the ordinary one is a candidate; the one declared
  // with `this` is not.
  std::vector<CsOverloadCandidate> candidates =
      collect_cs_overload_candidates(c.methods(), "M", "C.cs", c);
  ASSERT_EQ(candidates.size(), 1u);
  // The candidate points at the method and the class inside the model and does not copy them, so
  // the checks compare addresses. The model has to outlive its candidates.
  EXPECT_EQ(candidates[0].method, &c.methods()[0]);
  EXPECT_EQ(candidates[0].declaration, &c);
  EXPECT_EQ(candidates[0].path, "C.cs");

  // Empty text is not an error: it gives a model without types, whose global usings equal a
  // default-constructed value.
  CsFileModel empty = parse("");
  EXPECT_TRUE(empty.types.empty());
  EXPECT_EQ(empty.global_usings, CsUsings{});
}

// Namespaces, types and blocks nested 100,000 deep are walked without recursion; what lies past
// the read limit is left out.
TEST(CsModel, DeepNesting) {
  // As with the deep chains, the models are also destroyed inside this function, so freeing them
  // is part of what is tested.
  testing::on_small_stack([] {
    const int depth = 100000;
    std::string types;
    for (int i = 0; i < depth; ++i) {
      types += "class C" + std::to_string(i) + " { ";
    }
    types += std::string(depth, '}');
    CsFileModel nested = parse(types);
    ASSERT_EQ(nested.types.size(), kCsReadDepthLimit);
    // Nested types are listed before the type around them, so the outermost class comes last and
    // the deepest one read comes first. With a limit of 3 the list would be C2, C1, C0, and C2
    // would have two enclosing types.
    EXPECT_EQ(nested.types.back().name, "C0");
    EXPECT_EQ(nested.types.front().nesting().size(), kCsReadDepthLimit - 1);

    std::string blocks = "class T { void M() { ";
    for (int i = 0; i < depth; ++i) {
      blocks += "{ A(); ";
    }
    blocks += std::string(depth, '}') + " } }";
    CsFileModel statements = parse(blocks);
    // Each nested block holds one A() before the next block opens, so the number of statements
    // tells how many nested blocks were read. The block of M itself holds no call.
    EXPECT_EQ(statements.types.at(0).methods().at(0).statements.size(), kCsReadDepthLimit - 1);
  });
}

// Every node kind and field the reader and the walks compare exists in the installed grammar:
// a release that renamed one would silently drop what it names.
TEST(CsModel, NodeKindsExistInTheGrammar) {
  // The grammar's own description is read from the installed package below the source directory,
  // so this test needs those dependencies in place. The assertion after it keeps a missing file
  // from showing up as a JSON error.
  std::ifstream in(std::string(AW_SOURCE_DIR) +
                   "/deps/node_modules/tree-sitter-c-sharp/src/node-types.json");
  ASSERT_TRUE(in.good());
  const nlohmann::json types = nlohmann::json::parse(in);
  std::set<std::string> kinds;
  std::map<std::string, std::set<std::string>> fields;
  for (const nlohmann::json& entry : types) {
    // Kinds are collected from every entry, tokens included, which is why "," can be checked like
    // any other kind. Fields are collected per kind, since the same field name may exist on one
    // kind and not on another.
    kinds.insert(entry.at("type").get<std::string>());
    if (entry.contains("fields")) {
      for (const auto& [name, unused] : entry.at("fields").items()) {
        fields[entry.at("type").get<std::string>()].insert(name);
      }
    }
  }
  // The list is kept by hand. A kind that the reader starts to compare has to be added here too,
  // or its renaming would go unnoticed by this test.
  for (std::string_view kind : {"alias_qualified_name",
                                "argument",
                                "argument_list",
                                "array_creation_expression",
                                "arrow_expression_clause",
                                "assignment_expression",
                                "attribute",
                                "attribute_argument",
                                "attribute_argument_list",
                                "attribute_list",
                                "await_expression",
                                "base_list",
                                "binary_expression",
                                "block",
                                "boolean_literal",
                                "bracketed_argument_list",
                                "cast_expression",
                                "catch_clause",
                                "checked_expression",
                                "class_declaration",
                                "collection_element",
                                "collection_expression",
                                "compilation_unit",
                                "constructor_declaration",
                                "declaration_list",
                                "delegate_declaration",
                                "enum_declaration",
                                "escape_sequence",
                                "event_field_declaration",
                                "expression_element",
                                "expression_statement",
                                "extension_body",
                                "extension_declaration",
                                "field_declaration",
                                "file_scoped_namespace_declaration",
                                "finally_clause",
                                "generic_name",
                                "global",
                                "identifier",
                                "implicit_array_creation_expression",
                                "implicit_object_creation_expression",
                                "implicit_stackalloc_expression",
                                "initializer_expression",
                                "integer_literal",
                                "interface_declaration",
                                "interpolated_string_expression",
                                "interpolation",
                                "interpolation_brace",
                                "invocation_expression",
                                "is_pattern_expression",
                                "lambda_expression",
                                "local_declaration_statement",
                                "local_function_statement",
                                "member_access_expression",
                                "method_declaration",
                                "modifier",
                                "namespace_declaration",
                                "null_literal",
                                "nullable_type",
                                "object_creation_expression",
                                "parameter",
                                "parameter_list",
                                "params",
                                "parenthesized_expression",
                                "postfix_unary_expression",
                                "predefined_type",
                                "prefix_unary_expression",
                                "property_declaration",
                                "qualified_name",
                                "raw_string_content",
                                "raw_string_literal",
                                "real_literal",
                                "receiver_parameter",
                                "record_declaration",
                                "ref_expression",
                                "return_statement",
                                "spread_element",
                                "stackalloc_expression",
                                "static",
                                "string_content",
                                "string_literal",
                                "string_literal_content",
                                "struct_declaration",
                                "this",
                                "throw_statement",
                                "tuple_expression",
                                "type_argument_list",
                                "type_parameter",
                                "type_parameter_list",
                                "typeof_expression",
                                "using_directive",
                                "using_statement",
                                "variable_declaration",
                                "variable_declarator",
                                "verbatim_string_literal",
                                "yield_statement",
                                ","}) {
    EXPECT_TRUE(kinds.contains(std::string(kind))) << kind;
  }
  const std::pair<std::string_view, std::string_view> used_fields[] = {
      {"member_access_expression", "expression"},
      {"member_access_expression", "name"},
      {"invocation_expression", "function"},
      {"invocation_expression", "arguments"},
      {"typeof_expression", "type"},
      {"object_creation_expression", "type"},
      {"object_creation_expression", "arguments"},
      {"object_creation_expression", "initializer"},
      {"cast_expression", "value"},
      {"binary_expression", "left"},
      {"binary_expression", "operator"},
      {"binary_expression", "right"},
      {"lambda_expression", "body"},
      {"lambda_expression", "parameters"},
      {"argument", "name"},
      {"attribute", "name"},
      {"using_directive", "name"},
      {"namespace_declaration", "name"},
      {"namespace_declaration", "body"},
      {"file_scoped_namespace_declaration", "name"},
      {"class_declaration", "name"},
      {"class_declaration", "body"},
      {"record_declaration", "body"},
      {"property_declaration", "name"},
      {"property_declaration", "value"},
      {"method_declaration", "name"},
      {"method_declaration", "body"},
      {"method_declaration", "parameters"},
      {"method_declaration", "type_parameters"},
      {"constructor_declaration", "name"},
      {"constructor_declaration", "parameters"},
      {"constructor_declaration", "body"},
      {"local_function_statement", "body"},
      {"type_parameter", "name"},
      {"parameter", "name"},
      {"parameter", "type"},
      {"parameter_list", "name"},
      {"parameter_list", "type"},
      {"receiver_parameter", "name"},
      {"receiver_parameter", "type"},
      {"variable_declarator", "name"},
      {"assignment_expression", "left"},
      {"assignment_expression", "operator"},
      {"assignment_expression", "right"},
  };
  for (const auto& [kind, name] : used_fields) {
    // Indexing the map creates an empty set for a kind that has no fields, so a renamed kind fails
    // here with its name printed and does not throw. For the same reason `fields` cannot be const.
    EXPECT_TRUE(fields[std::string(kind)].contains(std::string(name))) << kind << "." << name;
  }
}

}  // namespace
}  // namespace aw::cli
