// The syntax walk: small C# sources and their exact facts.
#include "extract-dotnet/source/tree_sitter.h"

#include <gtest/gtest.h>

#include <string>

#include "extract-dotnet/source/mod.h"

namespace aw::dotnet {
namespace {

// The facts of one file's bytes as compact JSON, or "warning: " and the message.
std::string facts_json(const std::string& bytes) {
  // A new parser is made on each call, so no parse state passes from one case to the next.
  // std::get throws if the variant holds anything other than a parser, which fails the calling
  // test at once.
  auto parser = make_cs_parser();
  TSParser* p = std::get<TSParser*>(parser);
  // The result holds one of two things: a FileFacts, or a string with the warning. Callers tell
  // them apart in the returned text by its start, since JSON facts begin with a brace and a
  // failure begins with "warning: ".
  auto facts = facts_of_bytes(p, bytes);
  // The parser is freed before the result is looked at, on the warning path as well as on the
  // facts path, so nothing below may use p.
  ts_parser_delete(p);
  if (auto* message = std::get_if<std::string>(&facts)) {
    return "warning: " + *message;
  }
  // Compact style matters, because the table compares whole strings byte for byte and holds no
  // spaces between JSON tokens.
  return model::write_json(std::get<FileFacts>(facts), model::JsonStyle::kCompact).value();
}

// One row feeds two tests: the walk must turn the source into the facts text, and that same text
// must survive being written to a record and read back. The facts text therefore has to be
// readable JSON for FileFacts as well as an exact match.
struct WalkCase {
  // Printed with a failed check, so it must be enough to find the row in the table.
  const char* what;
  // Taken as a C string, so the source ends at its first zero byte. A hex escape swallows all the
  // hex digits that follow it, which is why raw bytes sit in a literal of their own, apart from
  // the text after them.
  const char* source;
  // Lines and columns start at 1, and columns count bytes. In "é; using B;" the letter takes two
  // bytes, so the directive starts at column 5. A leading byte-order mark is not counted, but a
  // second one is, which moves "using A;" to column 4. In a reference, "scope" and "enclosing" are
  // indexes into the scopes and declarations of the same file, starting at 0.
  const char* facts;
};

// References are expected in the order of their segments, not of their position: the type-of
// Dictionary at column 70 stands before the generic-argument one at column 27. Repeats collapse
// into the first place: Foo.Count is read at columns 30 and 45 and listed once, at 30. The same
// holds for calls, where this.Run() and Run() give one entry at column 107. An operand of nameof
// leaves no reference, and a method inside an untaken #if leaves the class without bodies.
const WalkCase kCases[] = {
    {"worked example",
     "namespace Shapes\n{\n    using static System.Math;\n\n    public class Model<T>\n    {\n        public enum Color { Red }\n        public void M() { }\n    }\n}\n",
     R"({"declarations":[{"namespace":"Shapes","outer":[],"name":"Model","arity":1,"kind":"class","line":5,"constructor":false,"bodies":true},{"namespace":"Shapes","outer":[["Model",1]],"name":"Color","arity":0,"kind":"enum","line":7,"constructor":false,"bodies":false,"constants":["Red"]}],"scopes":[{"namespace":"","parent":null,"usings":[]},{"namespace":"Shapes","parent":0,"usings":[{"target":["System","Math"],"alias":null,"is_static":true,"global":false,"line":3,"column":5}]}],"references":[],"top_level":false,"syntax_errors":false})"},
    {"empty file",
     "",
     R"({"declarations":[],"scopes":[{"namespace":"","parent":null,"usings":[]}],"references":[],"top_level":false,"syntax_errors":false})"},
    {"file-scoped namespaces",
     "using A;\nnamespace A.B;\nusing C;\nclass K {}\nnamespace D;\n",
     R"({"declarations":[{"namespace":"A.B","outer":[],"name":"K","arity":0,"kind":"class","line":4,"constructor":false,"bodies":false}],"scopes":[{"namespace":"","parent":null,"usings":[{"target":["A"],"alias":null,"is_static":false,"global":false,"line":1,"column":1}]},{"namespace":"A.B","parent":0,"usings":[{"target":["C"],"alias":null,"is_static":false,"global":false,"line":3,"column":1}]},{"namespace":"D","parent":0,"usings":[]}],"references":[],"top_level":false,"syntax_errors":false})"},
    {"nested namespaces and types",
     "namespace A { namespace B { class Top { class Outer<T> : Base<T> { class Inner {} } } } }",
     R"({"declarations":[{"namespace":"A.B","outer":[],"name":"Top","arity":0,"kind":"class","line":1,"constructor":false,"bodies":false},{"namespace":"A.B","outer":[["Top",0]],"name":"Outer","arity":1,"kind":"class","line":1,"constructor":false,"bodies":false},{"namespace":"A.B","outer":[["Top",0],["Outer",1]],"name":"Inner","arity":0,"kind":"class","line":1,"constructor":false,"bodies":false}],"scopes":[{"namespace":"","parent":null,"usings":[]},{"namespace":"A","parent":0,"usings":[]},{"namespace":"A.B","parent":1,"usings":[]}],"references":[{"segments":[["Base",1]],"qualifier":null,"scope":2,"enclosing":1,"kind":"base","member":true,"line":1,"column":58},{"segments":[["T",0]],"qualifier":null,"scope":2,"enclosing":1,"kind":"generic-argument","member":true,"line":1,"column":63}],"top_level":false,"syntax_errors":false})"},
    {"constructors, constants, bodies",
     "record R(int X);\nclass K(int x) {}\ndelegate void D(int x);\nenum E { A, B = 2 }\nclass C { const int X = 1, Y = 2; static readonly int Z = 3; int P { get; } }\nclass G { int P { get { return 1; } } }",
     R"({"declarations":[{"namespace":"","outer":[],"name":"R","arity":0,"kind":"class","line":1,"constructor":true,"bodies":false},{"namespace":"","outer":[],"name":"K","arity":0,"kind":"class","line":2,"constructor":true,"bodies":false},{"namespace":"","outer":[],"name":"D","arity":0,"kind":"delegate","line":3,"constructor":false,"bodies":false},{"namespace":"","outer":[],"name":"E","arity":0,"kind":"enum","line":4,"constructor":false,"bodies":false,"constants":["A","B"]},{"namespace":"","outer":[],"name":"C","arity":0,"kind":"class","line":5,"constructor":false,"bodies":false,"constants":["X","Y"],"members":["X","Y","Z","P"]},{"namespace":"","outer":[],"name":"G","arity":0,"kind":"class","line":6,"constructor":false,"bodies":true,"members":["P"]}],"scopes":[{"namespace":"","parent":null,"usings":[]}],"references":[],"top_level":false,"syntax_errors":false})"},
    {"extension methods",
     "static class S { static void M(this string s) {} static void N(int a, this string s) {} }",
     R"({"declarations":[{"namespace":"","outer":[],"name":"S","arity":0,"kind":"class","line":1,"constructor":false,"bodies":true,"extensions":["M"],"extension_receivers":["String"]}],"scopes":[{"namespace":"","parent":null,"usings":[]}],"references":[],"top_level":false,"syntax_errors":false})"},
    {"extension block",
     "static class S { extension(Widget w) { public bool IsEmpty() => w.Length == 0; } }",
     R"({"declarations":[{"namespace":"","outer":[],"name":"S","arity":0,"kind":"class","line":1,"constructor":false,"bodies":true,"extensions":["IsEmpty"],"extension_receivers":["Widget"]}],"scopes":[{"namespace":"","parent":null,"usings":[]}],"references":[{"segments":[["Widget",0]],"qualifier":null,"scope":0,"enclosing":0,"kind":"signature","member":true,"line":1,"column":28}],"top_level":false,"syntax_errors":false})"},
    {"conditional code",
     "class C {\n#if DEBUG\n  void M() { Foo.Bar(); }\n#endif\n}",
     R"({"declarations":[{"namespace":"","outer":[],"name":"C","arity":0,"kind":"class","line":1,"constructor":false,"bodies":false}],"scopes":[{"namespace":"","parent":null,"usings":[]}],"references":[],"top_level":false,"syntax_errors":false})"},
    {"top-level statements",
     "using System;\nConsole.WriteLine(Foo.Bar);\n",
     R"({"declarations":[],"scopes":[{"namespace":"","parent":null,"usings":[{"target":["System"],"alias":null,"is_static":false,"global":false,"line":1,"column":1}]}],"references":[{"segments":[["Console",0],["WriteLine",0]],"qualifier":null,"scope":0,"enclosing":null,"kind":"body","member":false,"line":2,"column":1,"value":true},{"segments":[["Foo",0],["Bar",0]],"qualifier":null,"scope":0,"enclosing":null,"kind":"body","member":false,"line":2,"column":19,"value":true}],"calls":[{"name":"WriteLine","scope":0,"enclosing":null,"member":false,"line":2,"column":1}],"top_level":true,"syntax_errors":false})"},
    {"generic arguments and typeof",
     "class C { void M() { List<Dictionary<string, Foo>> x; var t = typeof(Dictionary<,>); var u = typeof(List<>); } }",
     R"({"declarations":[{"namespace":"","outer":[],"name":"C","arity":0,"kind":"class","line":1,"constructor":false,"bodies":true}],"scopes":[{"namespace":"","parent":null,"usings":[]}],"references":[{"segments":[["Dictionary",2]],"qualifier":null,"scope":0,"enclosing":0,"kind":"type-of","member":false,"line":1,"column":70},{"segments":[["Dictionary",2]],"qualifier":null,"scope":0,"enclosing":0,"kind":"generic-argument","member":false,"line":1,"column":27},{"segments":[["Foo",0]],"qualifier":null,"scope":0,"enclosing":0,"kind":"generic-argument","member":false,"line":1,"column":46},{"segments":[["List",1]],"qualifier":null,"scope":0,"enclosing":0,"kind":"type-of","member":false,"line":1,"column":101},{"segments":[["List",1]],"qualifier":null,"scope":0,"enclosing":0,"kind":"body","member":false,"line":1,"column":22}],"top_level":false,"syntax_errors":false})"},
    {"a property named like a type, read as a value and beside the type",
     "class C { string Region { get; } bool K() => Region != null; object N() => new Region(); }",
     R"({"declarations":[{"namespace":"","outer":[],"name":"C","arity":0,"kind":"class","line":1,"constructor":false,"bodies":true,"members":["Region"]}],"scopes":[{"namespace":"","parent":null,"usings":[]}],"references":[{"segments":[["Region",0]],"qualifier":null,"scope":0,"enclosing":0,"kind":"body","member":false,"line":1,"column":80}],"top_level":false,"syntax_errors":false})"},
    {"references, calls and nameof",
     "class C { Foo M(Foo f) { x = Foo.Count; y = Foo.Count; var z = new Bar(); _ = Baz.Qux(); nameof(Foo.Bar); this.Run(); Run(); items?.Add<int>(1); return f; } }",
     R"({"declarations":[{"namespace":"","outer":[],"name":"C","arity":0,"kind":"class","line":1,"constructor":false,"bodies":true}],"scopes":[{"namespace":"","parent":null,"usings":[]}],"references":[{"segments":[["Bar",0]],"qualifier":null,"scope":0,"enclosing":0,"kind":"body","member":false,"line":1,"column":68},{"segments":[["Baz",0],["Qux",0]],"qualifier":null,"scope":0,"enclosing":0,"kind":"body","member":false,"line":1,"column":79,"value":true},{"segments":[["Foo",0]],"qualifier":null,"scope":0,"enclosing":0,"kind":"signature","member":true,"line":1,"column":11},{"segments":[["Foo",0],["Count",0]],"qualifier":null,"scope":0,"enclosing":0,"kind":"body","member":false,"line":1,"column":30,"value":true},{"segments":[["items",0]],"qualifier":null,"scope":0,"enclosing":0,"kind":"body","member":false,"line":1,"column":126}],"calls":[{"name":"Add","scope":0,"enclosing":0,"member":false,"line":1,"column":126},{"name":"Qux","scope":0,"enclosing":0,"member":false,"line":1,"column":79},{"name":"Run","scope":0,"enclosing":0,"member":false,"line":1,"column":107,"receiver":"C"}],"top_level":false,"syntax_errors":false})"},
    {"attributes and lambdas",
     "class C { [Obsolete(\"text\")] void M() {} Func<int> F = () => Helper.Value; }",
     R"({"declarations":[{"namespace":"","outer":[],"name":"C","arity":0,"kind":"class","line":1,"constructor":false,"bodies":true,"members":["F"]}],"scopes":[{"namespace":"","parent":null,"usings":[]}],"references":[{"segments":[["Func",1]],"qualifier":null,"scope":0,"enclosing":0,"kind":"field","member":true,"line":1,"column":42},{"segments":[["Helper",0],["Value",0]],"qualifier":null,"scope":0,"enclosing":0,"kind":"body","member":true,"line":1,"column":62,"value":true},{"segments":[["Obsolete",0]],"qualifier":null,"scope":0,"enclosing":0,"kind":"attribute","member":true,"line":1,"column":12}],"top_level":false,"syntax_errors":false})"},
    {"columns after a mark and a two-byte character",
     "\xEF\xBB\xBF" "using A;\n\xC3\xA9" "; using B;",
     R"({"declarations":[],"scopes":[{"namespace":"","parent":null,"usings":[{"target":["A"],"alias":null,"is_static":false,"global":false,"line":1,"column":1},{"target":["B"],"alias":null,"is_static":false,"global":false,"line":2,"column":5}]}],"references":[{"segments":[["é",0]],"qualifier":null,"scope":0,"enclosing":null,"kind":"body","member":true,"line":2,"column":1}],"top_level":true,"syntax_errors":true})"},
    {"a second mark stays",
     "\xEF\xBB\xBF" "\xEF\xBB\xBF" "using A;",
     R"({"declarations":[],"scopes":[{"namespace":"","parent":null,"usings":[{"target":["A"],"alias":null,"is_static":false,"global":false,"line":1,"column":4}]}],"references":[],"top_level":false,"syntax_errors":false})"},
    {"global, static and alias directives",
     "global using static global::System.Text; using X = System.Text;\nclass",
     R"({"declarations":[],"scopes":[{"namespace":"","parent":null,"usings":[{"target":["System","Text"],"alias":null,"is_static":true,"global":true,"line":1,"column":1},{"target":["System","Text"],"alias":"X","is_static":false,"global":false,"line":1,"column":42}]}],"references":[],"top_level":false,"syntax_errors":true})"},
};

// Compares the whole JSON text, so a changed order, an added field or a shifted column fails just
// as a wrong name does. EXPECT lets the remaining rows run after a mismatch.
TEST(SyntaxWalk, SourcesGiveTheirExactFacts) {
  for (const WalkCase& c : kCases) {
    EXPECT_EQ(facts_json(c.source), c.facts) << c.what;
  }
}

// Starts from the expected JSON instead of walking the source, so a failure here points at the
// record format or the JSON reader and not at the parser.
TEST(SyntaxWalk, FactsSurviveAKeptRecord) {
  for (const WalkCase& c : kCases) {
    // Built anew for each row, with only the facts set; the other parts of the record keep their
    // defaults.
    Kept k;
    k.facts = *model::read_json_text<FileFacts>(c.facts);
    auto back = read_kept_text(write_kept_record(k).value());
    // ASSERT ends the test here because the next line dereferences the result.
    ASSERT_TRUE(back) << c.what;
    // Compares the FileFacts values and not their text, so a field that the record drops shows up
    // as a difference from k.
    EXPECT_EQ(back->facts, k.facts) << c.what;
  }
}

// Depth 2 gives "class C0 {class C1 {}}". The names differ from level to level, and the openers
// and closers always balance, so the depth is the only unusual thing about the source.
std::string nested_classes(std::size_t depth) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) {
    s += "class C" + std::to_string(i) + " {";
  }
  // All the closing braces go on at once, one for each class opened; depth 0 gives an empty
  // string.
  return s + std::string(depth, '}');
}

// Three parts give "namespace N.N.N { class K {} }": a single declaration whose dotted name alone
// supplies the levels.
std::string dotted_namespace(std::size_t parts) {
  std::string s = "namespace N";
  // Counting starts at 1 because the opening text already holds the first N.
  for (std::size_t i = 1; i < parts; ++i) {
    s += ".N";
  }
  return s + " { class K {} }";
}

// Pins the limit from both sides: 64 levels still give facts and 65 give the warning. Types,
// dotted names and nested namespace blocks are tried in turn, and all of them must end in the same
// message.
TEST(SyntaxWalk, NestingBeyondTheBoundGivesAWarning) {
  // Only the opening brace is checked, which is enough to tell facts from a warning without
  // spelling out 64 declarations.
  EXPECT_EQ(facts_json(nested_classes(64)).substr(0, 1), "{");
  EXPECT_EQ(facts_json(nested_classes(65)), "warning: declarations nest deeper than 64 levels");
  // A source far past the limit must end in the same warning as one that is a single level over
  // it.
  EXPECT_EQ(facts_json(nested_classes(20000)),
            "warning: declarations nest deeper than 64 levels");
  // The class K inside the 64 namespace parts does not tip the file over the limit, so namespace
  // levels and type levels are not added together. One part more, and the name alone is too deep.
  EXPECT_EQ(facts_json(dotted_namespace(64)).substr(0, 1), "{");
  EXPECT_EQ(facts_json(dotted_namespace(65)), "warning: declarations nest deeper than 64 levels");
  // The same limit reached through separate blocks, 3000 one inside the other, in place of one
  // long name.
  std::string blocks;
  for (int i = 0; i < 3000; ++i) {
    blocks += "namespace N {";
  }
  blocks += std::string(3000, '}');
  EXPECT_EQ(facts_json(blocks), "warning: declarations nest deeper than 64 levels");
}

TEST(SyntaxWalk, DeepExpressionsWalkWithoutRecursion) {
  // Far deeper than a thread's stack would allow a recursive walk.
  std::string s = "class C { object M() => " + std::string(100000, '(') + "Foo.Bar" +
                  std::string(100000, ')') + "; }";
  // The parentheses add depth but no meaning, so the reference to Foo.Bar must come out as if they
  // were not there.
  std::string json = facts_json(s);
  // Looks for the one reference instead of comparing everything, and prints at most 300 bytes of
  // the JSON on failure.
  EXPECT_NE(json.find(R"({"segments":[["Foo",0],["Bar",0]])"), std::string::npos) << json.substr(0, 300);
}

TEST(SyntaxWalk, LongReceiverChainsAreFollowedOnce) {
  // f().a.a.a...: no link is a type name chain; each link must not re-walk the whole chain.
  std::string s = "class C { void M() { f()";
  // With 50000 links, walking the rest of the chain again from each link would take about 50000 *
  // 50000 / 2 steps, or 1.25 billion, so a return to that behaviour would show as a test that
  // hardly ends.
  for (int i = 0; i < 50000; ++i) {
    s += ".a";
  }
  s += ".Run(); } }";
  std::string json = facts_json(s);
  // The match wants Run as the first entry of the calls, although f() stands earlier in the
  // source.
  EXPECT_NE(json.find(R"("calls":[{"name":"Run")"), std::string::npos) << json.substr(0, 300);
}

TEST(SyntaxWalk, InvalidBytesCountAsTheirReplacement) {
  // The invalid byte becomes U+FFFD (three bytes) before parsing, so Foo starts at byte 29.
  std::string json = facts_json("class C { string s = \"\xFF\"; Foo F; }");
  // The text up to and including the opening quote is 22 bytes long. The replacement takes bytes
  // 23 to 25, then come the closing quote, the semicolon and a space, so Foo starts at 29.
  // Counting the bad byte as one would give 27.
  EXPECT_NE(json.find(R"("segments":[["Foo",0]],"qualifier":null,"scope":0,"enclosing":0,"kind":"field","member":true,"line":1,"column":29})"),
            std::string::npos)
      << json;
}

}  // namespace
}  // namespace aw::dotnet
