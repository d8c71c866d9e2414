// The walk of a module's declarations into types, members, heritage and their dependencies.
#include "extract-ts/code_layer_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "extract-ts/file_code_json.h"
#include "model/json_writer.h"

namespace aw::ts {
namespace {

// Turns a target into short text for the expected strings: L: and the name for a local type, I:
// and the specifier for an import, U for whatever is neither. With `import * as ns from 'lib'`,
// `ns.Bar` gives I:lib/Bar, while a named import such as `Foo` from './foo' gives just I:./foo.
std::string target_text(const NameTarget& t) {
  if (const auto* l = std::get_if<TargetLocal>(&t)) {
    return "L:" + l->name;
  }
  if (const auto* i = std::get_if<TargetImported>(&t)) {
    std::string s = "I:" + i->specifier;
    // The names left over after the import binding follow in order, each behind a slash, so a
    // wrong split of a dotted name changes the text.
    for (const std::string& r : i->rest) {
      s += "/" + r;
    }
    return s;
  }
  // Reached by elimination, so a target kind added to the variant would print as U too until it
  // gets a branch of its own.
  return "U";
}

// Keeps the name as written beside what it resolved to: a type parameter `T` that hides a class
// `T` reads T(U), the class itself T(L:T).
std::string ref_text(const NameReference& r) {
  return r.text + "(" + target_text(r.target) + ")";
}

// Keeps three states apart: an unset flag prints nothing, a set one prints 1 or 0. The JavaScript
// class fixtures rely on this, since their lines carry no abstract, generic or immutable at all,
// which is not the same as abstract=0. The leading space lets callers append the result directly.
std::string flag(const char* name, const std::optional<bool>& v) {
  if (!v) {
    return "";
  }
  return std::string(" ") + name + "=" + (*v ? "1" : "0");
}

// Keeps order and duplicates, so a comparison also fails when dependencies are merged or
// reordered. The member, where there is one, follows the target after a dot: `new T()` gives
// body:T(U).constructor.
std::string deps_text(const std::vector<PendingDependency>& deps) {
  std::string s;
  for (const PendingDependency& d : deps) {
    s += " " + d.kind + ":" + ref_text(d.target);
    if (d.member) {
      s += "." + *d.member;
    }
  }
  return s;
}

// One line per type and per member.
std::vector<std::string> summary(const FileCode& code) {
  // All types come first and all members after them, each group in the order of its records. That
  // order isn't always the order of the text: a class held by a static property is listed before
  // the class around it.
  std::vector<std::string> out;
  for (const PendingType& t : code.types) {
    const model::TypeElement& e = t.element;
    // Line and column are read without a check, so a type record must have both. Member lines
    // print no position, so these fixtures don't test where a member is.
    std::string s = e.full_name + " " + std::string(e.kind()) + " " + std::string(e.visibility().value_or("-")) + " " +
                    std::to_string(*e.location.line) + ":" + std::to_string(*e.location.column);
    s += flag("abstract", e.is_abstract) + flag("generic", e.is_generic) +
         flag("immutable", e.immutable);
    // Set for a class nested in a class, as in in=src/a.ts#Outer. A class in a namespace has none:
    // there the nesting shows only in the full name, as in N.A.
    if (e.nested_in()) {
      s += " in=" + *e.nested_in();
    }
    if (t.base) {
      s += " base=" + ref_text(*t.base);
    }
    for (const NameReference& r : t.interfaces) {
      s += " if=" + ref_text(r);
    }
    // The bar is printed even when no dependency follows, which is why many expected lines end in
    // one.
    s += " |" + deps_text(t.dependencies);
    out.push_back(s);
  }
  for (const PendingMember& m : code.members) {
    const model::MemberElement& e = m.element;
    std::string s = "  " + e.full_name().value_or("?") + " " + std::string(e.kind()) + " " +
                    std::string(e.visibility().value_or("-")) + flag("static", e.is_static) +
                    flag("abstract", e.is_abstract) + flag("readonly", e.is_readonly);
    // For a field or an accessor this holds its own type, so `id: string` prints ->string just as
    // a method returning a string does.
    if (e.return_type) {
      s += " ->";
      s += *e.return_type;
    }
    // A parameter without an annotation has an empty text and still prints p=, which keeps the
    // positions: `(private readonly repo: Repo, public name = 'x', plain: number)` gives p=Repo p=
    // p=number.
    for (const model::SharedString& p : e.parameter_types) {
      s += " p=" + p;
    }
    // A getter and a setter of one name share a single member, so both words can appear on one
    // line; an `accessor` field prints both as well.
    if (e.getter()) {
      s += " get";
    }
    if (e.setter()) {
      s += " set";
    }
    s += " |" + deps_text(m.dependencies);
    out.push_back(s);
  }
  return out;
}

// Parses and walks one source text. The path matters twice: it selects the language, and it is the
// prefix of the full names. A missing result is reported with EXPECT, as ASSERT can't be used in a
// function that returns a value; the caller then goes on with an empty record, so tests that index
// into the result assert its size first.
FileCode walk(const std::string& src, const char* path) {
  SourceType type = source_type_for_path(path);
  ParseTree tree = parse_source(src, type);
  auto code = build_file_code(tree, type, path);
  EXPECT_TRUE(code.has_value());
  return code ? *code : FileCode{};
}

// One module and the lines `summary` must give for it: its types, then its members.
struct Fixture {
  const char* name;
  const char* path;
  const char* source;
  std::vector<std::string> expected;
};

// Positions count from 1 and point at the declared name, not at the start of the statement: in
// `export class A {}` the name is at 1:14. For a class expression in a static property, that is
// the property's name. In these fixtures immutable is 1 for classes with no fields or readonly
// ones only, and drops to 0 with a writable field, a parameter property that isn't readonly or an
// `accessor`.
TEST(CodeLayerWalk, DeclarationForms) {
  // Adjacent literals join, so only the commas separate expected lines. In the overload fixture
  // the three declarations of `m` make one member: it keeps the parameters of the first, p=A, but
  // collects the dependencies of all three, 2 + 2 + 3 = 7. A static and an instance `create` stay
  // two members, `['named']` counts as a plain name, and `[Symbol.iterator]` gives no member.
  const std::vector<Fixture> fixtures = {
      {"exported and internal classes",
       "src/m.ts",
       "export class A {}\nclass B {}\n",
       {"src/m.ts#A class public 1:14 abstract=0 generic=0 immutable=1 |",
        "src/m.ts#B class internal 2:7 abstract=0 generic=0 immutable=1 |"}},
      {"export list under another name",
       "src/m.ts",
       "class K {}\nexport { K as Q };\n",
       {"src/m.ts#K class public 1:7 abstract=0 generic=0 immutable=1 |"}},
      {"namespaces",
       "src/m.ts",
       "namespace N { export class A {} class B {} }\nexport namespace M.P { export class C {} }\n",
       {"src/m.ts#N.A class internal 1:28 abstract=0 generic=0 immutable=1 |",
        "src/m.ts#N.B class internal 1:39 abstract=0 generic=0 immutable=1 |",
        "src/m.ts#M.P.C class public 2:37 abstract=0 generic=0 immutable=1 |"}},
      {"functions in both languages",
       "src/f.js",
       "export function f(a) {}\nexport const g = (b) => 1;\n",
       {"src/f.js#f function public 1:17 |", "src/f.js#g function public 2:14 |"}},
      {"generic function with its type parameters hidden",
       "src/f.ts",
       "class T {}\nexport function f<T>(a: T, b: T.Key): Promise<T> { return new T(); }\n"
       "function h(x: T) {}\n",
       {"src/f.ts#T class internal 1:7 abstract=0 generic=0 immutable=1 |",
        "src/f.ts#f function public 2:17 generic=1 | signature:T(U) signature:T.Key(U) "
        "signature:Promise(U) signature:T(U) body:T(U).constructor",
        "src/f.ts#h function internal 3:10 generic=0 | signature:T(L:T)"}},
      {"type alias and enum",
       "src/t.ts",
       "import { Foo } from './foo';\nimport * as ns from 'lib';\n"
       "export type M<K> = Map<string, Foo> | ns.Bar<K> | typeof y | string[] | import('x').Z;\n"
       "enum E { A = 1 }\n",
       {"src/t.ts#M type-alias public 3:13 generic=1 | signature:Map(U) signature:Foo(I:./foo) "
        "signature:ns.Bar(I:lib/Bar) signature:K(U)",
        "src/t.ts#E enum internal 4:6 |"}},
      {"union nesting order",
       "src/u.ts",
       "type U = A<B<X>> | D;\n",
       {"src/u.ts#U type-alias internal 1:6 generic=0 | signature:A(U) signature:B(U) "
        "signature:X(U) signature:D(U)"}},
      {"class heritage and members",
       "src/user.ts",
       "export abstract class User<T> extends Base<T> implements Named, Aged<T> {\n"
       "  private readonly id: string;\n"
       "  protected abstract describe(): string;\n"
       "}\n",
       {"src/user.ts#User class public 1:23 abstract=1 generic=1 immutable=1 base=Base(U) "
        "if=Named(U) if=Aged(U) | generic-argument:T(U) inherits:Base(U) implements:Named(U) "
        "generic-argument:T(U) implements:Aged(U)",
        "  src/user.ts#User.id field private static=0 abstract=0 readonly=1 ->string |",
        "  src/user.ts#User.describe method protected static=0 abstract=1 ->string |"}},
      {"javascript class",
       "src/user.js",
       "export class User extends mixin(Base) { id = 1; }\n",
       {"src/user.js#User class public 1:14 base=mixin(Base)(U) | inherits:mixin(Base)(U)",
        "  src/user.js#User.id field public static=0 |"}},
      {"accessors and parameter properties",
       "src/a.ts",
       "class C {\n  get value() { return 1; }\n  set value(v: number) {}\n"
       "  constructor(private readonly repo: Repo, public name = 'x', plain: number) {}\n}\n",
       {"src/a.ts#C class internal 1:7 abstract=0 generic=0 immutable=0 |",
        "  src/a.ts#C.value property public static=0 abstract=0 readonly=0 ->number get set |",
        "  src/a.ts#C.constructor constructor public static=0 abstract=0 p=Repo p= p=number |"
        " signature:Repo(U)",
        "  src/a.ts#C.repo field private static=0 abstract=0 readonly=1 ->Repo | "
        "signature:Repo(U)",
        "  src/a.ts#C.name field public static=0 abstract=0 readonly=0 |"}},
      {"overloads merge, static and keys",
       "src/o.ts",
       "class O {\n  m(a: A): R;\n  m(a: B): R;\n  m(a: A | B): R { return this.n(); }\n"
       "  static create() {}\n  create() {}\n  [Symbol.iterator]() {}\n  ['named']() {}\n"
       "  #run() {}\n}\n",
       {"src/o.ts#O class internal 1:7 abstract=0 generic=0 immutable=1 |",
        "  src/o.ts#O.m method public static=0 abstract=0 ->R p=A | signature:A(U) "
        "signature:R(U) signature:B(U) signature:R(U) signature:A(U) signature:B(U) "
        "signature:R(U)",
        "  src/o.ts#O.create method public static=1 abstract=0 |",
        "  src/o.ts#O.create method public static=0 abstract=0 |",
        "  src/o.ts#O.named method public static=0 abstract=0 |",
        "  src/o.ts#O.#run method private static=0 abstract=0 |"}},
      {"nested class of a static property",
       "src/a.ts",
       "class Outer { static Inner = class {}; }\n",
       {"src/a.ts#Outer.Inner class public 1:22 abstract=0 generic=0 immutable=1 "
        "in=src/a.ts#Outer |",
        "src/a.ts#Outer class internal 1:7 abstract=0 generic=0 immutable=0 |",
        "  src/a.ts#Outer.Inner field public static=1 abstract=0 readonly=0 |"}},
      {"interfaces merged",
       "src/i.ts",
       "interface I extends A<X> { readonly a: Foo; m<T>(p: T): void; get g(): number; }\n"
       "interface I extends B { b: string }\n",
       {"src/i.ts#I interface internal 1:11 generic=0 immutable=1 if=A(U) if=B(U) | "
        "generic-argument:X(U) inherits:A(U) inherits:B(U)",
        "  src/i.ts#I.a field public static=0 readonly=1 ->Foo | signature:Foo(U)",
        "  src/i.ts#I.m method public static=0 ->void p=T | signature:T(U)",
        "  src/i.ts#I.g property public static=0 readonly=1 ->number get |",
        "  src/i.ts#I.b field public static=0 readonly=0 ->string |"}},
      {"modifiers beside decorators, comments and line breaks",
       "src/d.ts",
       "class D {\n  @dec() private a = 1;\n  private /* c */ static b = 2;\n"
       "  public static async *d() {}\n  declare readonly e: E;\n  override f() {}\n"
       "  constructor(@dec() private h: H, protected\n readonly i: I, readonly j, k) {}\n"
       "  private static get l(): L { return 1; }\n  protected abstract m(): void;\n}\n",
       {"src/d.ts#D class internal 1:7 abstract=0 generic=0 immutable=0 |",
        "  src/d.ts#D.a field private static=0 abstract=0 readonly=0 | attribute:dec(U)",
        "  src/d.ts#D.b field private static=1 abstract=0 readonly=0 |",
        "  src/d.ts#D.d method public static=1 abstract=0 |",
        "  src/d.ts#D.e field public static=0 abstract=0 readonly=1 ->E | signature:E(U)",
        "  src/d.ts#D.f method public static=0 abstract=0 |",
        "  src/d.ts#D.constructor constructor public static=0 abstract=0 p=H p=I p= p= | "
        "signature:H(U) signature:I(U)",
        "  src/d.ts#D.h field private static=0 abstract=0 readonly=0 ->H | signature:H(U)",
        "  src/d.ts#D.i field protected static=0 abstract=0 readonly=1 ->I | signature:I(U)",
        "  src/d.ts#D.j field public static=0 abstract=0 readonly=1 |",
        "  src/d.ts#D.l property private static=1 abstract=0 readonly=1 ->L get | "
        "signature:L(U)",
        "  src/d.ts#D.m method protected static=0 abstract=1 ->void |"}},
      {"modifier tokens and type forms in a tsx file",
       "src/w.tsx",
       "export class W<T> {\n  accessor size: Size = 1;\n  static get one(): this { return this; "
       "}\n"
       "  pick<K extends keyof T>(m: { [P in K]: Box<P> }): T extends Array<infer E> ? E : O {}\n"
       "}\n",
       {"src/w.tsx#W class public 1:14 abstract=0 generic=1 immutable=0 |",
        "  src/w.tsx#W.size property public static=0 abstract=0 readonly=0 ->Size get set | "
        "signature:Size(U)",
        "  src/w.tsx#W.one property public static=1 abstract=0 readonly=1 ->this get |",
        "  src/w.tsx#W.pick method public static=0 abstract=0 ->T extends Array<infer E> ? E : O "
        "p={ [P in K]: Box<P> } | signature:K(U) signature:Box(U) signature:P(U) signature:T(U) "
        "signature:Array(U) signature:E(U) signature:O(U)"}},
  };
  for (const Fixture& f : fixtures) {
    FileCode code = walk(f.source, f.path);
    std::vector<std::string> expected;
    for (const std::string& e : f.expected) {
      if (!e.empty()) {
        expected.push_back(e);
      }
    }
    // Not fatal, so one wrong fixture doesn't hide the results of those after it; the name tells
    // which one failed.
    EXPECT_EQ(summary(code), expected) << f.name;
  }
}

// Tells two results apart: without a path there is no record at all, while a module that declares
// nothing of interest still gets a record, empty but for its path.
TEST(CodeLayerWalk, EmptyModuleAndMissingPath) {
  SourceType type = source_type_for_path("src/e.ts");
  ParseTree tree = parse_source("const x = 1;\n", type);
  EXPECT_FALSE(build_file_code(tree, type, "").has_value());
  auto code = build_file_code(tree, type, "src/e.ts");
  ASSERT_TRUE(code.has_value());
  // Comparing with a default record covers the other fields too, so a stray type or export made
  // for `const x` would fail here.
  FileCode empty;
  empty.file = "src/e.ts";
  EXPECT_EQ(*code, empty);
}

// An imported name that is exported again counts as a re-export: `export { a }` gives From with
// './a', the same form as `export { b } from './b'`. Only `K`, declared here, gives Local. The
// entries follow the order of the text.
TEST(CodeLayerWalk, ExportsAndSpecifiersOfTheModule) {
  FileCode code = walk(
      "import { a } from './a';\nexport * from './all';\nexport { b } from './b';\n"
      "export { a };\nclass K {}\nexport default K;\n",
      "src/x.ts");
  auto value = file_code_to_value(code);
  ASSERT_TRUE(value.has_value());
  auto text = model::write_json_value(*value->find("exports"), model::JsonStyle::kCompact);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"([{"All":{"specifier":"./all"}},{"From":{"exported":"b","specifier":"./b",)"
                   R"("imported":{"Named":"b"}}},{"From":{"exported":"a","specifier":"./a",)"
                   R"("imported":{"Named":"a"}}},{"Local":{"exported":"default","local":"K"}}])");
  // './a' is reached through the import and again through the re-export, yet the set holds it
  // once.
  EXPECT_EQ(code.specifiers, (std::set<std::string>{"./a", "./all", "./b"}));
}

// A walk that called itself per level would need thousands of stack frames here, so getting to the
// checks at all is part of the test. Both kinds of nesting are covered: namespaces in statements,
// and type arguments in a type.
TEST(CodeLayerWalk, DeepNestingDoesNotRecurse) {
  std::string src;
  for (int i = 0; i < 3000; ++i) {
    src += "namespace N" + std::to_string(i) + " { ";
  }
  src += "class Z {}";
  for (int i = 0; i < 3000; ++i) {
    src += " }";
  }
  // The alias stands after the namespaces, so its record is the last one, which the check below
  // reads.
  src += "\ntype D = ";
  for (int i = 0; i < 3000; ++i) {
    src += "A<";
  }
  src += "X";
  for (int i = 0; i < 3000; ++i) {
    src += ">";
  }
  src += ";\n";
  FileCode code = walk(src, "src/d.ts");
  ASSERT_FALSE(code.types.empty());
  // One dependency for each of the 3000 `A` and one for the innermost `X`.
  EXPECT_EQ(code.types.back().dependencies.size(), 3001u);
}

}  // namespace
}  // namespace aw::ts

namespace aw::ts {
namespace {

// One line per attribute: what it is on, its written name, its position, its resolved reference,
// then its arguments. The position is that of the name, so `@Component` in column 1 gives column
// 2, and `@(mixin(X))` in column 3 gives column 5, past the parenthesis.
std::vector<std::string> attribute_summary(const FileCode& code) {
  std::vector<std::string> out;
  for (const PendingAttribute& a : code.attributes) {
    std::string s = a.element.target + " @" + a.element.attribute_type + " " +
                    std::to_string(*a.element.location.line) + ":" +
                    std::to_string(*a.element.location.column) + " " + ref_text(a.attribute);
    for (const std::string& arg : a.element.arguments) {
      // The brackets mark where each argument ends, as an argument's text may itself hold spaces
      // or commas.
      s += " [" + arg + "]";
    }
    out.push_back(s);
  }
  return out;
}

TEST(CodeLayerWalk, DecoratorsBecomeAttributes) {
  FileCode code = walk(
      "import { Component } from '@angular/core';\nimport * as core from 'core';\n"
      "@Component({ selector: 'app-root' })\n@core.Tag\nexport class App {\n"
      "  @Inject('Log\\u0067', 3, true) field: string;\n"
      "  @(mixin(X)) run() {}\n  @Skip [Symbol.iterator]() {}\n}\n",
      "src/app.ts");
  EXPECT_EQ(
      attribute_summary(code),
      (std::vector<std::string>{"src/app.ts#App @Component 3:2 Component(I:@angular/core) "
                                "[{ selector: 'app-root' }]",
                                "src/app.ts#App @core.Tag 4:2 core.Tag(I:core/Tag)",
                                "src/app.ts#App.field @Inject 6:4 Inject(U) [Logg] [3] [true]",
                                "src/app.ts#App.run @mixin 7:5 mixin(U) [X]"}));
  ASSERT_FALSE(code.types.empty());
  EXPECT_EQ(deps_text(code.types.back().dependencies),
            " attribute:Component(I:@angular/core) attribute:core.Tag(I:core/Tag)");
  // Just `field` and `run`: the `[Symbol.iterator]` method isn't recorded. The assertion also
  // guards the index below.
  ASSERT_EQ(code.members.size(), 2u);
  EXPECT_EQ(deps_text(code.members[0].dependencies), " attribute:Inject(U)");
}

// Decorators written before `export` belong to the class the statement exports, in every form
// of export, and to no class that is not the statement's own declaration.
TEST(CodeLayerWalk, DecoratorsBeforeExportOfEveryForm) {
  struct Case {
    std::string_view src;
    std::vector<std::string> want;
  };
  // The two empty results are a `declare` class and a class expression assigned to a constant,
  // neither of which takes the decorator. In the last case the broken call `f(;` inside the body
  // must not cost the class its decorator.
  const std::vector<Case> cases = {
      {"@A export default class {}\n", {"src/m.ts#default @A 1:2 A(U)"}},
      {"@A export class C {}\n@B class D {}\n",
       {"src/m.ts#C @A 1:2 A(U)", "src/m.ts#D @B 2:2 B(U)"}},
      {"namespace N {\n  @A export class C {}\n}\n", {"src/m.ts#N.C @A 2:4 A(U)"}},
      {"@A export declare class C {}\n", {}},
      {"@A export const C = class {};\n", {}},
      {"@A export class C { m() { f(; } }\n", {"src/m.ts#C @A 1:2 A(U)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(attribute_summary(walk(std::string(c.src), "src/m.ts")), c.want);
  }
}

}  // namespace
}  // namespace aw::ts

namespace aw::ts {
namespace {

// Receivers are typed from what the class declares: `this.repo` through the parameter property,
// `this.log` through the field, `x` through its parameter. `this.no()` is absent because an inner
// `function` has its own `this`. Field initializers count as bodies, so `#p` and `w` make calls of
// their own.
TEST(CodeLayerWalk, CallsFromMemberBodies) {
  FileCode code = walk(
      "import { Repo } from './repo';\n"
      "function outside(r: Repo) { r.save(); }\n"
      "class S {\n  private log: Logger;\n"
      "  constructor(private repo: Repo) {}\n"
      "  run(x: Item) {\n    this.go();\n    this.repo.find();\n    this.log.info();\n"
      "    x.check();\n    console.log();\n    function inner() { this.no(); }\n  }\n"
      "  go() {}\n  #p = this.go();\n  q = new Repo();\n  w = new Map(this.go());\n}\n",
      "src/s.ts");
  std::vector<std::string> calls;
  for (const FileCall& c : code.calls) {
    // The prefix this: keeps a call on the class itself distinct from one on a typed receiver. The
    // other branch expects a typed receiver; std::get throws on any other kind.
    std::string receiver = std::holds_alternative<ReceiverThis>(c.receiver)
                               ? "this:" + std::get<ReceiverThis>(c.receiver).class_name
                               : ref_text(std::get<ReceiverTyped>(c.receiver).type);
    calls.push_back(c.from + " " + receiver + "." + c.method + " " +
                    std::to_string(*c.location.line) + ":" + std::to_string(*c.location.column));
  }
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "src/s.ts#S.run this:src/s.ts#S.go 7:5",
                       "src/s.ts#S.run Repo(I:./repo).find 8:5",
                       "src/s.ts#S.run Logger(U).info 9:5",
                       "src/s.ts#S.run Item(U).check 10:5",
                       "src/s.ts#S.run console(U).log 11:5",
                       "src/s.ts#S.#p this:src/s.ts#S.go 15:8",
                       "src/s.ts#S.w this:src/s.ts#S.go 17:15",
                   }));
  // A `new` in an initializer is a dependency on the constructor, not a call. For `w = new
  // Map(this.go())` the two are split: `Map` appears here, and the inner `this.go()` only in the
  // calls above.
  std::vector<std::string> initialized;
  for (const PendingMember& m : code.members) {
    if (m.element.name == "q" || m.element.name == "w") {
      initialized.push_back(m.element.name + deps_text(m.dependencies));
    }
  }
  EXPECT_EQ(initialized, (std::vector<std::string>{"q body:Repo(I:./repo).constructor",
                                                   "w body:Map(U).constructor"}));
  // Functions make type records too, and `outside` is written before `S`, so it is the first.
  ASSERT_FALSE(code.types.empty());
  // Functions outside classes give body dependencies but no calls.
  EXPECT_EQ(deps_text(code.types.front().dependencies),
            " signature:Repo(I:./repo) body:Repo(I:./repo).save");
}

TEST(CodeLayerWalk, EveryParameterFormBindsItsNamesInTheBody) {
  // Rest, destructured and defaulted parameters bind names without a type, so calls on them are
  // not recorded (an unbound name would give a call on an unresolved receiver); a typed optional
  // parameter gives its type.
  FileCode code = walk(
      "import { Repo } from './repo';\n"
      "class S {\n"
      "  m(...rest: Repo[], { a }: Repo, [d]: Repo[], b = 1, c?: Repo /* last */) {\n"
      "    rest.x(); a.y(); d.v(); b.z(); c.w();\n  }\n}\n",
      "src/s.ts");
  std::vector<std::string> calls;
  for (const FileCall& c : code.calls) {
    calls.push_back(c.from + " " + ref_text(std::get<ReceiverTyped>(c.receiver).type) + "." +
                    c.method);
  }
  // The whole list is compared, since the point is which calls are missing: of the five in the
  // body only `c.w()` remains. The comment after the type of `c` must not disturb that parameter.
  EXPECT_EQ(calls, (std::vector<std::string>{"src/s.ts#S.m Repo(I:./repo).w"}));
}

}  // namespace
}  // namespace aw::ts

namespace aw::ts {
namespace {

// A constructor whose key is a string, escaped or not, or whose parameters carry decorators
// still declares the fields its parameter properties name, and the bodies read their types.
TEST(CodeLayerWalk, ParameterPropertiesOfEveryConstructorKey) {
  struct Case {
    const char* constructor;
    const char* member;  // the member the constructor's parameter declares
  };
  // The third key spells `constructor` with an escape, which has to be resolved before the key is
  // recognised. The last two put a parenthesis in a comment and in a decorator's string ahead of
  // the real parameter list.
  const Case cases[] = {
      {"constructor(private repo: Repo) {}", "private field readonly=0"},
      {"'constructor'(readonly repo: Repo) {}", "public field readonly=1"},
      {"\"constr\\u0075ctor\"(protected repo: Repo) {}", "protected field readonly=0"},
      {"constructor(@Inject() public readonly repo: Repo) {}", "public field readonly=1"},
      {"public /* ( */ constructor(private repo: Repo) {}", "private field readonly=0"},
      {"@mark('(') public constructor(private repo: Repo) {}", "private field readonly=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.constructor);
    // `run` is the same in each case, and `S` has no other declaration of `repo`, so its call can
    // be typed only through the constructor's parameter.
    FileCode code = walk(std::string("import { Repo } from './repo';\nclass S {\n  ") +
                             c.constructor + "\n  run() { this.repo.find(); }\n}\n",
                         "src/s.ts");
    std::vector<std::string> calls;
    for (const FileCall& call : code.calls) {
      calls.push_back(call.from + " " + ref_text(std::get<ReceiverTyped>(call.receiver).type) +
                      "." + call.method);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"src/s.ts#S.run Repo(I:./repo).find"}));
    // Stays empty when no member is called `repo`, so a field that was not declared fails the
    // comparison below rather than being passed over.
    std::string fields;
    for (const PendingMember& m : code.members) {
      if (m.element.name == "repo") {
        fields = std::string(m.element.visibility().value_or("-")) + " " +
                 std::string(m.element.kind()) + flag("readonly", m.element.is_readonly);
      }
    }
    EXPECT_EQ(fields, c.member);
  }
}

// A type with many members is looked up differently from a small one: members declared again
// after many others (an accessor's other half, a merged declaration) still join the first.
TEST(CodeLayerWalk, MembersOfLargeTypesMerge) {
  // Forty different names to place between the two declarations of one member. The number has to
  // stay large enough for the type to count as one with many members, or the test would only
  // exercise the lookup for small types.
  std::string methods;
  for (int i = 0; i < 40; ++i) {
    methods += " m" + std::to_string(i) + "(): void;";
  }
  struct Case {
    const char* name;
    std::string source;
    std::string member;  // the summary line of the member declared twice
    std::size_t lines;   // the type and its members
  };
  // The first declaration decides the type: `a` stays ->string although the second interface says
  // number. The line totals are 1 + 1 + 40 + 1 = 43 for the interface with its extra `b`, and 1 +
  // 1 + 40 = 42 for the class.
  const Case cases[] = {
      {"merged interfaces",
       "interface I { a: string;" + methods + " }\ninterface I { a: number; b: Foo }\n",
       "  src/l.ts#I.a field public static=0 readonly=0 ->string |", 1 + 1 + 40 + 1},
      {"accessor pair around many methods",
       "class C { get v(): number { return 1; }" + methods + " set v(x: number) {} }\n",
       "  src/l.ts#C.v property public static=0 abstract=0 readonly=0 ->number get set |",
       1 + 1 + 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines = summary(walk(c.source, "src/l.ts"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), c.member), 1);
    // Needed beside the count above: a second `a` that failed to merge would print ->number, a
    // different line which that count doesn't see, but the total would rise to 44.
    EXPECT_EQ(lines.size(), c.lines);
  }
}

}  // namespace
}  // namespace aw::ts
