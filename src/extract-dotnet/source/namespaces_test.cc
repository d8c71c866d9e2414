// The declared-type index, the lookups and the resolution of references into modules.
#include "extract-dotnet/source/namespaces.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <string>

#include "model/vocabulary.h"

namespace aw::dotnet {
namespace {

// A source to parse. `project` is a position in the list of projects that the test passes to the
// resolution; without one the file lies outside every project.
struct Src {
  std::string path;
  std::optional<std::uint64_t> project;
  std::string text;
};

// Keeps the order of `sources`, so a file's number is its position in the list. One parser serves
// all texts and is deleted once the facts are copied out. `std::get` throws
// `std::bad_variant_access` when a call returns its other alternative, so a case ends there
// instead of comparing output made from partial facts.
std::vector<SourceFile> parse_all(const std::vector<Src>& sources) {
  TSParser* parser = std::get<TSParser*>(make_cs_parser());
  std::vector<SourceFile> out;
  for (const Src& s : sources) {
    auto facts = facts_of_bytes(parser, s.text);
    out.push_back(SourceFile{s.project, s.path, std::get<FileFacts>(facts)});
  }
  ts_parser_delete(parser);
  return out;
}

// The words keep the order of the vector, so an expected text such as "local,signature-only"
// checks their order as well as their presence.
std::string words(const std::vector<model::DependencyType>& types) {
  std::string out;
  for (model::DependencyType t : types) {
    out += out.empty() ? "" : ",";
    out += model::word_of(t);
  }
  return out;
}

// One line per module and one per dependency.
std::string render(const std::vector<model::Module>& modules) {
  std::string out;
  for (const model::Module& m : modules) {
    // An absent `followable` counts as false. Such a module is printed as external, and its
    // `dependency_types` must be set because it is dereferenced here. Its own dependencies are not
    // printed.
    if (!m.followable.value_or(false)) {
      out += "external " + m.source + " " + words(*m.dependency_types) + "\n";
      continue;
    }
    out += m.source;
    if (m.project) {
      out += " @" + *m.project;
    }
    // The brackets appear only when the module has a list of namespaces, so a file without one,
    // such as U.cs in the looping scopes test, shows its bare name.
    if (m.namespaces) {
      out += " [";
      for (std::size_t i = 0; i < m.namespaces->size(); ++i) {
        out += (i ? "," : "") + (*m.namespaces)[i];
      }
      out += "]";
    }
    out += "\n";
    for (const model::Dependency& d : m.dependencies) {
      // The kind, line and column are dereferenced, so each dependency of a followable module has
      // to carry them. The fields read as kind, resolved file, target name, words and site: "body
      // Ext.cs Tools.Ext local 5:38".
      out += fmt::format("  {} {} {} {} {}:{}\n", model::word_of(*d.dependency_kind), d.resolved,
                         d.module, words(d.dependency_types), *d.line, *d.column);
    }
  }
  return out;
}

// The fields not set here keep their defaults. The kind is then a class, as the expected names in
// the index test show.
Declaration declaration(std::string ns, std::string name, std::uint32_t arity = 0) {
  Declaration d;
  d.namespace_name = std::move(ns);
  d.name = std::move(name);
  d.arity = arity;
  return d;
}

// Builds facts without the parser. Namespaces are given apart from the declarations: a declaration
// in N adds no scope for N, which is why N is missing from the set of namespaces the index test
// expects.
SourceFile file_of(std::string path,
                   std::optional<std::uint64_t> project,
                   std::vector<Declaration> declarations,
                   std::vector<std::string> namespaces = {}) {
  SourceFile f{project, std::move(path), {}};
  f.facts.declarations = std::move(declarations);
  // Scope 0 is the global namespace and has no parent. It has to be pushed first, because the
  // scopes below name it as their parent by position.
  f.facts.scopes.push_back(Scope{"", std::nullopt, {}});
  for (std::string& n : namespaces) {
    f.facts.scopes.push_back(Scope{std::move(n), 0, {}});
  }
  return f;
}

TEST(DeclaredTypeIndex, FileChoiceAndNames) {
  struct FileCase {
    std::string_view name;
    // The cases show an order of choice. A single file with a constructor wins even over
    // Widget.cs. With constructors in two files, the file named after the type wins although it
    // has none itself. With neither, the least path wins, not the first file given: m/Layout.cs
    // before z/Events.cs.
    std::vector<bool> constructors;  // per file: Widget.cs-like names below
    std::vector<std::string> paths;
    std::string_view want;
  };
  const std::vector<FileCase> cases = {
      {"one file with a constructor",
       {false, false, true},
       {"Widget.cs", "WidgetEvents.cs", "WidgetLayout.cs"},
       "WidgetLayout.cs"},
      {"constructors in two files: the name decides, case ignored",
       {true, false, true},
       {"a/WidgetEvents.cs", "b/widget.CS", "c/WidgetLayout.cs"},
       "b/widget.CS"},
      {"no constructor and no such name: the least path",
       {false, false},
       {"z/Events.cs", "m/Layout.cs"},
       "m/Layout.cs"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SourceFile> files;
    for (std::size_t i = 0; i < c.paths.size(); ++i) {
      Declaration d = declaration("N", "Widget");
      d.constructor = c.constructors[i];
      // Each file declares N.Widget in project 0, so the parts merge into one declared type and
      // the case tests only which file that type is tied to.
      files.push_back(file_of(c.paths[i], 0, {d}));
    }
    DeclaredTypeIndex index = build_declared_type_index(files);
    // This must be an ASSERT: the next line reads entry 0, which does not exist if nothing was
    // indexed.
    ASSERT_EQ(index.entries.size(), 1u);
    EXPECT_EQ(files[index.entries[0].file].file, c.want);
  }

  Declaration inner = declaration("N", "Inner");
  // The outer type's arity shows in the full name, N.Outer`1+Inner, but not in the nesting name,
  // N.Outer.Inner. The namespace under which the nested type is found becomes N.Outer.
  inner.outer = {NameSegment{"Outer", 1}};
  Declaration enumeration = declaration("N", "Result", 0);
  enumeration.kind = DeclarationKind::kEnum;
  // Project 1 is listed before project 0, and a file without a project comes last, so the order of
  // the entries checked below cannot come from the order of the files.
  std::vector<SourceFile> files = {
      file_of("P1.cs", 1, {declaration("N", "Result")}),
      file_of("A.cs", 0, {declaration("N", ""), enumeration, declaration("N", "Result", 1), inner},
              {"A.B.Core", "A.Data"}),
      file_of("Free.cs", std::nullopt, {declaration("", "Result")}),
  };
  DeclaredTypeIndex index = build_declared_type_index(files);
  std::vector<std::string> got;
  for (const DeclaredType& t : index.entries) {
    got.push_back(fmt::format("{} {} {} {} {}", t.project ? std::to_string(*t.project) : "-",
                              t.full_name, t.nesting_name, t.namespace_name,
                              model::word_of(t.kind)));
  }
  // Entries are ordered by project, with no project first, and then by full name. Their positions
  // are the declaration numbers used below: 0 is the free Result, 1 Inner, 2 the enum, 3 Result`1
  // and 4 the Result of project 1. The first text has two spaces before "class" because its
  // namespace is empty.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "- Result Result  class", "0 N.Outer`1+Inner N.Outer.Inner N.Outer class",
                     "0 N.Result N.Result N enum", "0 N.Result`1 N.Result N class",
                     "1 N.Result N.Result N class"}));
  // File 1 is A.cs. Its declaration with an empty name gets no number but still takes a slot, so
  // positions in this list match positions in the file's declarations.
  EXPECT_EQ(index.declaration_of_file[1], (std::vector<std::uint64_t>{kNoDeclaration, 2, 3, 1}));
  // One list holds every arity and project of a simple name; arity and visibility are applied
  // later, by the lookup.
  EXPECT_EQ(index.types.at("N").at("Result"), (std::vector<std::uint64_t>{2, 3, 4}));
  // The scope A.B.Core also brings in A.B and A, so a lookup can step through parents that no file
  // opens by themselves.
  EXPECT_EQ(index.namespaces, (TextSet{"", "A", "A.B", "A.B.Core", "A.Data"}));
  EXPECT_EQ(index.children.at(""), (TextSet{"A"}));
  EXPECT_EQ(index.children.at("A"), (TextSet{"B", "Data"}));
  EXPECT_EQ(index.children.at("A.B"), (TextSet{"Core"}));

  TypeLookup all{&index, nullptr};
  std::vector<std::uint64_t> sees0 = {0};
  TypeLookup only0{&index, &sees0};
  // Number 3 is left out for its arity of 1. With no visible list, the types of both projects
  // remain.
  EXPECT_EQ(find_declared_types(all, "N", "Result", 0), (std::vector<std::uint64_t>{2, 4}));
  EXPECT_EQ(find_declared_types(only0, "N", "Result", 0), (std::vector<std::uint64_t>{2}));
  // The free Result is found although only project 0 is visible: a type outside every project is
  // not filtered out.
  EXPECT_EQ(find_declared_types(only0, "", "Result", 0), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(find_declared_types(all, "N", "Result", 2), std::vector<std::uint64_t>{});
  // Arities are dropped from the joined text: B has arity 1 and still appears as "B".
  EXPECT_EQ(join_qualified_name("N", std::vector<NameSegment>{{"A", 0}, {"B", 1}}, "Core"),
            "N.A.B.Core");
  EXPECT_EQ(join_qualified_name("", {}, "T"), "T");
  EXPECT_EQ(find_namespace_in_enclosing(index, "A.B", {"Core"}), "A.B.Core");
  EXPECT_EQ(find_namespace_in_enclosing(index, "A.B", {"Nowhere"}), std::nullopt);
}

// Kept facts are read back unchecked: a scope whose parent is itself, or a later scope, ends
// the walk up the scopes instead of looping.
TEST(SourceResolution, LoopingScopeParentsEnd) {
  SourceFile user = file_of("U.cs", std::nullopt, {});
  user.facts.top_level = true;
  // Scope 1 is its own parent, while scopes 2 and 3 are each other's parents. The walk must
  // therefore stop at any parent that is not an earlier scope.
  user.facts.scopes = {Scope{"", std::nullopt, {}}, Scope{"A", 1, {}}, Scope{"A", 3, {}},
                       Scope{"A", 2, {}}};
  // One reference per scope, with the scope's number as its line. All three lead to the same
  // target and the edge keeps the earliest site, hence 1:1. The kind is left at its default, which
  // is printed as "body".
  for (std::uint64_t s = 1; s < 4; ++s) {
    Reference r;
    r.segments = {NameSegment{"T", 0}};
    r.scope = s;
    r.line = static_cast<std::uint32_t>(s);
    r.column = 1;
    user.facts.references.push_back(r);
  }
  std::vector<SourceFile> files = {user, file_of("T.cs", std::nullopt, {declaration("A", "T")})};
  EXPECT_EQ(render(resolve_source_references(files, {})),
            "T.cs [A]\nU.cs\n  body T.cs A.T local 1:1\n");
}

// `want` is the complete text from `render`, so an edge too many fails a case just as a missing
// one does.
struct Case {
  std::string_view name;
  std::vector<Src> files;
  std::string_view want;
};

TEST(SourceResolution, Lookups) {
  // Sites count lines and columns from 1 and point at the name. In the first case the attribute is
  // at 2:2, just after the bracket. It goes to ObsoleteAttribute although a class Obsolete exists
  // too, and the later [ObsoleteAttribute] joins the same edge without moving its site. In the
  // partial case F.cs gets an edge at 1:1 to G.cs, which holds the constructor, while G.cs gets
  // none to itself.
  const std::vector<Case> cases = {
      {"attribute suffix, implements and inherits, field",
       {{"A.cs", 0, "namespace N { public class ObsoleteAttribute : System.Attribute { } }"},
        {"B.cs", 0, "namespace N { public class Obsolete { } public interface IRun { } }"},
        {"C.cs", 0,
         "namespace N {\n[Obsolete] class C : Base, IRun { [ObsoleteAttribute] int x; Base b; }\n"
         "}"},
        {"Base.cs", 0, "namespace N { public class Base { } }"}},
       "A.cs @P0.csproj [N]\n"
       "B.cs @P0.csproj [N]\n"
       "Base.cs @P0.csproj [N]\n"
       "C.cs @P0.csproj [N]\n"
       "  attribute A.cs N.ObsoleteAttribute local 2:2\n"
       "  implements B.cs N.IRun local 2:28\n"
       "  inherits Base.cs N.Base local 2:22\n"
       "  field Base.cs N.Base local 2:62\n"},
      {"enum constants give no edge, the enum's type does",
       {{"Color.cs", 0, "namespace N { public enum Color { Red, Green } }"},
        {"Use.cs", 0,
         "namespace N { class Use { void M() { var c = Color.Red; } Color Pick() => default; } }"}},
       "Color.cs @P0.csproj [N]\n"
       "Use.cs @P0.csproj [N]\n"
       "  signature Color.cs N.Color local,signature-only 1:59\n"},
      {"partial parts tie to the file with the constructor; the earliest site wins",
       {{"F.cs", 0, "namespace N { partial class Widget { void M() { } } }"},
        {"G.cs", 0, "namespace N { partial class Widget { public Widget() { } } }"},
        {"U.cs", 0,
         "namespace N { class U {\nvoid A() {\n\n\n new Widget(); }\nvoid B() { new Widget(); } } "
         "}"}},
       "F.cs @P0.csproj [N]\n"
       "  body G.cs N.Widget local 1:1\n"
       "G.cs @P0.csproj [N]\n"
       "U.cs @P0.csproj [N]\n"
       "  body G.cs N.Widget local 5:6\n"},
      {"a hiding alias stops the lookup; an alias to a type resolves",
       {{"W.cs", 0, "namespace Lib { public class Widget { } public class Gadget { } }"},
        {"U.cs", 0,
         "using Lib;\nusing Widget = Nowhere.Thing;\nusing G = Lib.Gadget;\n"
         "namespace App { class U { Widget w; G g; } }"}},
       "external Nowhere undetermined\n"
       "U.cs @P0.csproj [App]\n"
       "  import Nowhere Nowhere undetermined 2:1\n"
       "  field W.cs Lib.Gadget local 4:37\n"
       "W.cs @P0.csproj [Lib]\n"},
      {"generic arity, nested types and global::",
       {{"R.cs", 0, "namespace N { public class Result { } }"},
        {"R1.cs", 0, "namespace N { public class Result<T> { public class Inner { } } }"},
        {"U.cs", 1, "namespace M { class U { global::N.Result<int>.Inner i; N.Result r; } }"}},
       "R.cs @P0.csproj [N]\n"
       "R1.cs @P0.csproj [N]\n"
       "U.cs @P1.csproj [M]\n"
       "  field R.cs N.Result project 1:56\n"
       "  field R1.cs N.Result`1+Inner project 1:25\n"},
      {"an extension method of an imported namespace; externals and their words",
       {{"Ext.cs", 0,
         "namespace Tools { public static class Ext { public static int Twice(this int x) => x; } "
         "}"},
        {"U.cs", 0,
         "using Tools;\nusing System.Text;\nusing static System.Math;\nusing J = "
         "Acme.Json.Converter;\n"
         "namespace App { class U { int M() => 3.Twice(); } }"}},
       "external Acme.Json undetermined\n"
       "Ext.cs @P0.csproj [Tools]\n"
       "external System framework\n"
       "external System.Text framework\n"
       "U.cs @P0.csproj [App]\n"
       "  import Acme.Json Acme.Json undetermined 4:1\n"
       "  body Ext.cs Tools.Ext local 5:38\n"
       "  import System System framework 3:1\n"
       "  import System.Text System.Text framework 2:1\n"},
      {"a member of a base in another file or of another partial part hides a type as a value; "
       "bases that loop end",
       {{"Region.cs", 0, "namespace N { public class Region { } }"},
        {"Base.cs", 0, "namespace N { public class Base { public string Region { get; set; } } }"},
        {"Child.cs", 0, "namespace N { class Child : Base { bool K() => Region != null; } }"},
        {"Part.cs", 0, "namespace N { partial class Parted { string Region; } }"},
        {"PartUse.cs", 0, "namespace N { partial class Parted { bool K() => Region != null; } }"},
        {"Loop.cs", 0,
         "namespace N { class A : B { bool K() => Region != null; } class B : A { } }"}},
       "Base.cs @P0.csproj [N]\n"
       "Child.cs @P0.csproj [N]\n"
       "  inherits Base.cs N.Base local 1:29\n"
       "Loop.cs @P0.csproj [N]\n"
       "  body Region.cs N.Region local 1:41\n"
       "Part.cs @P0.csproj [N]\n"
       "PartUse.cs @P0.csproj [N]\n"
       "  body Part.cs N.Parted local 1:1\n"
       "Region.cs @P0.csproj [N]\n"},
  };
  // A plain using gives its whole name as the external (System.Text), but an alias or a static
  // using drops the last part: Acme.Json.Converter gives Acme.Json and System.Math gives System.
  // An alias to an unknown type still hides an imported one, so the field `Widget w` has no edge
  // to W.cs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The position in this vector is the project number in the sources. Project 1 lists 0 as well
    // as itself, which lets its U.cs reach the types of project 0; those edges carry the word
    // "project" instead of "local".
    std::vector<KeptProject> projects = {KeptProject{"P0.csproj", false, {}, {0}},
                                         KeptProject{"P1.csproj", false, {}, {0, 1}}};
    EXPECT_EQ(render(resolve_source_references(parse_all(c.files), projects)), c.want);
  }
}

// An extension is called only where the file says the receiver's type, and that type is the
// extended one, derives from it or implements it as the sources declare.
TEST(SourceResolution, ExtensionCallsFitTheirReceivers) {
  // Circle reaches Shape through a base class and Box reaches ISized through an interface. Other
  // is related to neither, so it serves for the calls that must give no edge.
  const std::string shapes =
      "namespace Tools {\n"
      "public class Shape { } public class Circle : Shape { } public interface ISized { }\n"
      "public class Box : ISized { } public class Other { } }";
  // Each method has its own name, so the receiver alone decides a case. `Any<T>` and the extension
  // of object fit every receiver, even one of unknown type; the others need a known type. Shape[]
  // is a different receiver from Shape, so `all.Count()` fits and `all[0].Count()` does not.
  const std::string ext =
      "namespace Tools {\n"
      "public static class Ext {\n"
      "  public static int Area(this Shape s) => 0;\n"
      "  public static int Size(this ISized s) => 0;\n"
      "  public static int Shout(this string s) => 0;\n"
      "  public static int Any<T>(this T s) => 0;\n"
      "  public static int Anything(this object s) => 0;\n"
      "  public static int Bits(this long s) => 0;\n"
      "  public static int Count(this Shape[] s) => 0;\n"
      "} }";
  struct ReceiverCase {
    std::string body;  // the members of class U, in namespace App, which imports Tools
    bool edge;
  };
  // A local, parameter, field, property, method result, cast or literal can give the receiver's
  // type. The nearest declaration counts: a parameter `Other s` hides a field `Shape s`. The
  // literal 3 is an int and does not fit an extension of long, while 3L does. A lambda's single
  // parameter takes the element type of a List or array, also after `Where`; no type is taken for
  // the lambda on a Task, the two-parameter one in `Aggregate` or the later ones in `Join`.
  const ReceiverCase cases[] = {
      {"int M() { Shape s = null; return s.Area(); }", true},
      {"int M() { var s = new Circle(); return s.Area(); }", true},
      {"int M(Circle c) => c.Area();", true},
      {"Shape shape; int M() => shape.Area();", true},
      {"int M() => Made().Area(); Circle Made() => null;", true},
      {"Circle Round { get; } int M() => Round?.Area() ?? 0;", true},
      {"int M(object o) => ((Shape)o).Area();", true},
      {"int M(object o) => (o as Circle).Area();", true},
      {"int M(Box b) => b.Size();", true},
      {"int M() => \"hi\".Shout();", true},
      {"int M() => $\"hi {1}\".Shout();", true},
      {"int M() => 3L.Bits();", true},
      {"int M(Shape[] all) => all.Count();", true},
      {"int M(Unknown u) => u.Any();", true},
      {"int M() => Nowhere.Value.Anything();", true},
      {"int M(Other o) => o.Area();", false},
      {"int M() => Nowhere.Value.Area();", false},
      {"int M() { var s = Nowhere.Make(); return s.Area(); }", false},
      {"int M(Shape[] all) => all[0].Count();", false},
      {"int M() => 3.Bits();", false},
      {"int M(System.Text.StringBuilder sb) => sb.Shout();", false},
      {"Shape s; int M(Other s) => s.Area();", false},
      {"int M(Circle c) { foreach (Other c2 in new Other[0]) { } return c.Area(); }", true},
      {"int M() { try { } catch (Other e) { return e.Area(); } return 0; }", false},
      {"int M(List<Circle> all) => all.Where(c => true).Select(c => c.Area()).First();", true},
      {"int M(Circle[] all) => all.Select((c) => c.Area()).First();", true},
      {"int M() { var all = new List<Circle>(); return all.Sum(c => c.Area()); }", true},
      {"int M(List<Other> all) => all.Select(o => o.Area()).First();", false},
      {"int M(Task<Circle> t) => t.ContinueWith(c => c.Area()).Result;", false},
      {"int M(List<Circle> all) => all.Aggregate(0, (n, c) => n + c.Area());", false},
      {"int M(List<Circle> all) => all.Join(all, a => 1, b => b.Area(), (a, b) => 1).First();",
       false},
  };
  std::vector<KeptProject> projects = {KeptProject{"P0.csproj", false, {}, {0}}};
  for (const ReceiverCase& c : cases) {
    SCOPED_TRACE(c.body);
    // `using Tools` brings Ext into reach from namespace App. Without it the cases that expect an
    // edge would fail, and the others would pass without testing the receiver.
    std::vector<model::Module> modules = resolve_source_references(
        parse_all({{"Ext.cs", 0, ext},
                   {"Shapes.cs", 0, shapes},
                   {"U.cs", 0, "using Tools;\nnamespace App { class U { " + c.body + " } }"}}),
        projects);
    bool found = false;
    for (const model::Module& m : modules) {
      if (m.source == "U.cs") {
        for (const model::Dependency& d : m.dependencies) {
          // No body names Ext itself, so an edge to Ext.cs can come only from an extension call.
          // Edges to Shapes.cs are expected in many cases and are ignored.
          found = found || d.resolved == "Ext.cs";
        }
      }
    }
    EXPECT_EQ(found, c.edge);
  }
}

}  // namespace
}  // namespace aw::dotnet
