// Scopes and call receivers of the code layer's body walk.
#include "extract-ts/code_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "extract-ts/internal/traverse.h"
#include "extract-ts/parser.h"

namespace aw::ts {
namespace {

// Type names resolve to themselves; dotted names resolve when they start at a known import.
class FakeNames : public NameContext {
 public:
  // Resolving every type name leaves the walk itself as the reason when a typed name records
  // nothing: in `let b: Foo[] = x; b.m();` Foo would resolve, yet the array annotation gives b no
  // type.
  std::optional<NameReference> resolve_type_name(std::string_view name) const override {
    return NameReference{TargetLocal{std::string(name)}, std::string(name), 0};
  }
  std::optional<NameReference> resolve_name_chain(std::span<const std::string_view> segments,
                                                  std::uint32_t) const override {
    // The transparent comparator lets a string_view segment be looked up without building a
    // string. Store is listed so that `new Store()` resolves as a name, while `client` is absent
    // and gives nothing.
    static const std::set<std::string, std::less<>> kImports{"api", "ns", "Store"};
    // Reads the first segment without a check, so the chain must not be empty.
    if (kImports.count(segments.front()) == 0) {
      return std::nullopt;
    }
    std::string text;
    for (const std::string_view s : segments) {
      // Segments are joined with dots: `ns` and `Widget` give "ns.Widget", with no dot before the
      // first.
      text += (text.empty() ? "" : ".") + std::string(s);
    }
    // The target keeps the first segment alone; the whole chain survives in the text, which is
    // what the tests compare.
    return NameReference{TargetImported{std::string(segments.front()), ImportedModule{}, {}},
                         text, 0};
  }
};

std::string receiver_text(const CallReceiver& r) {
  if (const auto* t = std::get_if<ReceiverThis>(&r)) {
    // The wrapping keeps a call on `this` in class Cart, "this(Cart)", apart from a call on a
    // receiver typed Cart, "Cart".
    return "this(" + t->class_name + ")";
  }
  // std::get throws when the variant holds another alternative, so an unexpected kind of receiver
  // fails the test instead of being mislabelled.
  return std::get<ReceiverTyped>(r).type.text;
}

// Walks the first method of the first class as the code layer hands it over, with the given
// field types; gives "method on receiver" per call and "member on target" per dependency.
struct Walked {
  // Entries stay in recording order with repeats kept, so comparing the lists also checks order
  // and count: two `s.save()` calls must give two entries.
  std::vector<std::string> calls, deps;
};

// With pass_over the walk also gets the source's body marks and may skip subtrees without them; by
// default it visits everything.
Walked walk_method(const std::string& src,
                   std::map<std::string, NameReference> fields = {},
                   bool pass_over = false) {
  static FakeNames names;
  ParseTree tree = parse_source(src, SourceType{SourceLanguage::kTypeScript});
  const Syntax& s = tree.syntax();
  TSNode method{};
  std::string class_name;
  internal::traverse(
      tree.root(),
      [&](TSNode n, const LayoutCursor&) {
        if (s.kind(n) == Kind::kClassDeclaration && class_name.empty()) {
          class_name = std::string(s.text(s.field(n, Field::kName)));
        }
        // Keeps the first method met, so a class nested in the body, such as `class K { n() {} }`,
        // does not replace the method under test.
        if (s.kind(n) == Kind::kMethodDefinition && ts_node_is_null(method)) {
          method = n;
        }
        return true;
      },
      [](TSNode) {});
  CodeWalkState state;
  state.syntax = &s;
  state.names = &names;
  // The state holds a view of this string and pointers to the syntax, the names and the marks, so
  // all of them are locals or statics that live until the walk has ended.
  state.class_name = class_name;
  state.field_types = std::move(fields);
  const std::vector<std::uint32_t> marks = body_marks(s.source());
  if (pass_over) {
    state.marks = &marks;
  }
  walk_class_member(state, method);
  // Each scope opened and each rise in function depth must be undone by the end of the walk, on
  // broken source too; a leftover would shift the scoping of whatever is walked next in the same
  // state.
  EXPECT_TRUE(state.scopes.empty());
  EXPECT_EQ(state.function_depth, 0u);
  Walked w;
  for (const auto& c : state.pending_calls) {
    w.calls.push_back(c.method + " on " + receiver_text(c.receiver));
  }
  for (const auto& d : state.pending_dependencies) {
    w.deps.push_back(d.member.value_or("-") + " on " + d.target.text);
  }
  return w;
}

using V = std::vector<std::string>;

TEST(CodeWalk, ReceiversAndScopes) {
  struct Case {
    std::string body;  // the body of method m of class Cart
    V calls, deps;
  };
  // Only functions and arrows open scopes, so in `for (const api of xs) { api.get(); } api.put();`
  // the loop's api still hides the import after the loop. A plain function has its own `this` and
  // records no `this.total()`, while an arrow keeps the class's. `const s = new Store()` infers no
  // type for s, hence a constructor dependency but no call.
  for (const Case& c : std::vector<Case>{
           {"const s: Store = make(); s.save();", {"save on Store"}, {"save on Store"}},
           {"const s = new Store(); s.save();", {}, {"constructor on Store"}},
           {"api.get();", {"get on api"}, {"get on api"}},
           {"function f(api) { api.get(); }", {}, {}},
           {"this.total();", {"total on this(Cart)"}, {}},
           {"const s: Store = make(); s.save(); this.total(); s.save();",
            {"save on Store", "total on this(Cart)", "save on Store"},
            {"save on Store", "save on Store"}},
           {"const g = function () { this.total(); };", {}, {}},
           {"const g = () => this.total();", {"total on this(Cart)"}, {}},
           {"this.repo.find(); this.#repo.find(); this.other.find();",
            {"find on Repo", "find on Secret"},
            {"find on Repo", "find on Secret"}},
           {"this.#reset();", {"#reset on this(Cart)"}, {}},
           {"let { a }: Foo = x; a.m(); let b: Foo[] = x; b.m();", {}, {}},
           {"new ns.Widget(); new local();", {}, {"constructor on ns.Widget"}},
           {"(<Api>client).call(); (client as Api).call();", {}, {}},
           {"(<Api>api).call(); (api as Api)!.call();",
            {"call on api", "call on api"},
            {"call on api", "call on api"}},
           {"ns.Service.run(); f(); o[k](); f()();", {"run on ns.Service"}, {"run on ns.Service"}},
           {"for (const api of xs) { api.get(); } api.put();", {}, {}},
           {"using api = open(); api.get();", {}, {}},
           {"using s: Store = open(); s.save();", {"save on Store"}, {"save on Store"}},
           {"(api).get(); ((q: Store) => q.save())(p); (x) => x.y;",
            {"get on api", "save on Store"},
            {"get on api", "save on Store"}},
       }) {
    SCOPED_TRACE(c.body);
    std::map<std::string, NameReference> fields;
    // The two keys differ by the `#` alone: `this.repo` must find Repo and `this.#repo` Secret,
    // while `this.other` has no entry and records nothing.
    fields["repo"] = NameReference{TargetLocal{"Repo"}, "Repo", 0};
    fields["#repo"] = NameReference{TargetLocal{"Secret"}, "Secret", 0};
    // The expected lists hold for both ways of walking, so skipping by marks may not change a
    // result.
    for (bool pass_over : {false, true}) {
      Walked w =
          walk_method("class Cart { m(p: Store, local) { " + c.body + " } }", fields, pass_over);
      EXPECT_EQ(w.calls, c.calls);
      EXPECT_EQ(w.deps, c.deps);
    }
  }
}

// Passing over the subtrees that hold no call, `new` or declaration (alone, or with every later
// sibling) finds the same: names bound after such subtrees, quiet declarators after the first,
// calls written as tagged templates, declarations in nested blocks and broken source.
TEST(CodeWalk, PassingOverQuietSubtreesChangesNothing) {
  // No expected values are written here: the full walk is the reference and the walk with marks
  // must equal it.
  for (const std::string body : {
           "if (x) { return 1; } const s: Store = make(); s.save();",
           "let a = 1, s: Store = x; s.save(); a = s.y + 2;",
           "{ var s: Store = x; } s.save();",
           "api.tag`text`; api.tag`a${b}`; s.m`x`;",
           "const s: Store = x; s.save(); { const s = 1; } s.save();",
           "for (const api of xs) ; api.put(); for (s in o) s.save();",
           "const s: Store = make(; s.save();",
           "let s: Store = x s.save() } api.get();",
           "x = y => y.z; const f = (q: Store) => q.save(); f(p); p.save();",
           "class K { n() { this.total(); } } new ns.Widget; api?.get?.();",
           "using s: Store = open(); s.save(); label: { break label; }",
           "const a = 1, b = [2, 3], s: Store = x, t = y; s.save(); t.m();",
           "f(a, [b, c], { d }); (x, y); let s: Store = z; s.save(); g(1)[2].h;",
           "(x) => x.y; (s as Store).save(); (new Store).m(); (f)(a); (g)`t`; (api)?.();",
           "p.if(1); p?.return(2); p.\nfor(3); p.\n// c\nwhile(4); p./* c */switch(5);",
           "p.save // x =\n(1); p.save /* = */ (2); p.save<T>(3); p!.save!(4);",
           "if (p) { p.save(); } for (;;) p.save(); return (p.save());",
           "const q: Store = x; if (q) { } q.save(); let r: Store = q; const t = 1;",
           "new Store(); new Store; new ns.Widget(p.save()); new Map[p.save()]; new (f(p.m()))();",
           "p.save(p.load()); p.save`x${p.load()}`; p.save(() => { const s: Store = x; s.m(); });",
           "this.total();",
           "api. // return\n  this.a.b();",
           "api. // c =\n  this.a.b();",
           "api./* = */this.a.b();",
           "api.\n  this.a.b();",
           "(api).this.a.b();",
           "api?.this.a.b(1);",
           "return this.a.b(p.save()); const s: Store = x; s.save(); x => this.a.b(s);",
       }) {
    SCOPED_TRACE(body);
    const std::string src = "class Cart { m(p: Store, local) { " + body + " } }";
    // Empty field types make calls such as `this.a.b()` record nothing, so they may be skipped. In
    // `api.\n  this.a.b();` the word `this` follows a dot and is a property name, so the chain
    // starts at api and must not be taken for one on the instance.
    Walked all = walk_method(src, {}, false);
    Walked passed = walk_method(src, {}, true);
    EXPECT_EQ(passed.calls, all.calls);
    EXPECT_EQ(passed.deps, all.deps);
  }
}

TEST(CodeWalk, BodyMarksAreCallsNewAndDeclarations) {
  const std::string src = "a(`x`); renew newer new_ new let$ let var constant const using";
  // The call's parenthesis is at 1 and the backquotes at 2 and 4; then come `new` at 25, `let` at
  // 34, `var` at 38, `const` at 51 and `using` at 57. Words that merely contain one, such as
  // renew, new_, let$ and constant, give no mark.
  EXPECT_EQ(body_marks(src), (std::vector<std::uint32_t>{1, 2, 4, 25, 34, 38, 51, 57}));
}

// A `(` that cannot open a call's arguments is no mark; one that may is, whatever comments or
// line breaks stand before it.
TEST(CodeWalk, BodyMarksKeepTheParenthesesThatMayOpenArguments) {
  struct Case {
    std::string source;  // with one `(`
    bool kept;
  };
  // A reserved word after a dot or `#` is a property name, so `a.if(x)` is a call and `if (a)` is
  // not. An operator inside a comment does not count: in `x\n// y =\n(a)` the parenthesis follows
  // x. A line break ends no expression before `(`, so `x = y\n  (a)` calls y, whereas
  // `return\n(a)` calls nothing.
  for (const Case& c : std::vector<Case>{
           {"if (a)", false},         {"x = (a)", false},        {"typeof(a)", false},
           {"return\n(a)", false},    {"[a, (b)]", false},       {"f (a)", true},
           {"a.if(x)", true},         {"a?.return(x)", true},    {"this.#if(x)", true},
           {"a.\nfor(b)", true},      {"x\n// y =\n(a)", true},  {"x /* = */ (a)", true},
           {"f<T>(a)", true},         {"a!(b)", true},           {"elseif(a)", true},
           {"await(a)", true},        {"of(a)", true},           {"x = y\n  (a)", true},
           {"a.\n// c\nif(b)", true}, {"x <!-- =\n(a)", true},   {"(a)", true},
       }) {
    SCOPED_TRACE(c.source);
    // Each source holds exactly one parenthesis, so the first one found is the one in question;
    // without one, the cast would turn npos into a meaningless offset.
    const auto at = static_cast<std::uint32_t>(c.source.find('('));
    const std::vector<std::uint32_t> marks = body_marks(c.source);
    EXPECT_EQ(std::find(marks.begin(), marks.end(), at) != marks.end(), c.kept);
  }
}

// Without field types, calls on chains from `this` record only the class's own methods.
TEST(CodeWalk, CallsOnFieldsOfThisWithoutFieldTypes) {
  // Marks are on and the field map is empty, so `this.total()` must survive the skipping while
  // longer chains, optional or spaced out ones included, leave neither a call nor a dependency.
  Walked w = walk_method(
      "class Cart { m() { this.total(); this.repo.find(); this.a.b.c(); this.a.b(1).c(); "
      "this.a?.b(); this.#a.b(); this.a.b?.(); this . x . y(); } }",
      {}, true);
  EXPECT_EQ(w.calls, V{"total on this(Cart)"});
  EXPECT_EQ(w.deps, V{});
}

TEST(CodeWalk, ParametersAreBoundWithTheirTypes) {
  // q is bound without a type, so its call has no receiver to record; p's annotation alone
  // supplies Store.
  Walked w = walk_method("class C { m(p: Store, q) { p.save(); q.save(); } }");
  EXPECT_EQ(w.calls, V{"save on Store"});
}

}  // namespace
}  // namespace aw::ts
