// Source mode against compiled mode on solutions that mcs builds (the end-to-end shop, a table
// of the constructs where the two modes part, and the generated solution of the source-mode
// benchmark), each compiled with portable PDBs and then read both ways from the same tree.
// File-to-file dependencies of the kinds that both modes see in a declaration (inherits,
// implements, field, signature, attribute) must agree by (from, resolved, kind); every other
// file pair that source mode links, compiled mode links too. What may differ is listed, rule by
// rule with its reason, in source/testdata/compiled_differences.txt; a difference that no rule
// explains fails, and so does a rule that explains nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "extract-dotnet/compiled/driver.h"
#include "extract-dotnet/compiled/testing/assemblies.h"
#include "extract-dotnet/source/mod.h"
#include "extract-dotnet/testing/generated_solution.h"
#include "model/extract_error.h"
#include "model/vocabulary.h"

namespace aw::dotnet {
namespace {

namespace fs = std::filesystem;
using testing::compile_assembly;
using testing::SourceFile;
using testing::TempRepo;

const char* const kOutput = "bin/Debug/net8.0/";

// One project to build: its folder below the root, its sources (relative to that folder), and
// the projects (by assembly name) it references, whose outputs are copied beside its own.
struct BuiltProject {
  std::string folder;
  std::string assembly;
  std::vector<SourceFile> sources;
  std::vector<std::string> references;
};

fs::path output_of(const TempRepo& repo, const BuiltProject& p) {
  return repo.root / p.folder / kOutput / (p.assembly + ".dll");
}

// Builds the projects in order, as a build does: each against the outputs of its references,
// which are then copied beside it.
bool build(const TempRepo& repo, const std::vector<BuiltProject>& projects) {
  std::map<std::string, fs::path> outputs;
  for (const BuiltProject& p : projects) {
    std::vector<fs::path> refs;
    for (const std::string& r : p.references) {
      refs.push_back(outputs.at(r));
    }
    fs::path dll = output_of(repo, p);
    if (!compile_assembly(repo.root / p.folder, p.sources, dll, refs)) {
      return false;
    }
    for (const fs::path& r : refs) {
      fs::copy_file(r, dll.parent_path() / r.filename(), fs::copy_options::overwrite_existing);
    }
    outputs[p.assembly] = dll;
  }
  return true;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The end-to-end shop as a build compiles it: Shop.Web's generated file is part of its assembly.
std::vector<BuiltProject> shop(const TempRepo& repo) {
  fs::path fixture = fs::path(AW_SOURCE_DIR) / "tests/fixtures/cruise/dotnet";
  fs::copy(fixture, repo.root, fs::copy_options::recursive);
  auto source = [&](const std::string& folder, const std::string& name) {
    return SourceFile{name, read_file(fixture / folder / name)};
  };
  return {
      {"Shop.Core", "Shop.Core", {source("Shop.Core", "Order.cs")}, {}},
      {"Shop.Web",
       "Shop.Web",
       {source("Shop.Web", "Cart.cs"), source("Shop.Web", "obj/Cart.g.cs")},
       {"Shop.Core"}},
  };
}

// The constructs where the two modes part: interfaces taken over from a base class, base
// constructor calls, attributes on a type, a method, a field and a parameter, an explicit
// interface specifier, a partial type in two files, members named like their types, nested
// and generic types, across two projects. Each type but the partial one lives in a file named
// after it, so compiled mode places even those without a method body.
std::vector<BuiltProject> constructs(const TempRepo& repo) {
  repo.write("Lib/Lib.csproj", testing::sdk_project());
  repo.write("App/App.csproj", testing::sdk_project({"..\\Lib\\Lib.csproj"}));
  std::vector<SourceFile> lib = {
      {"IShape.cs", "namespace Lib\n{\n    public interface IShape { double Area(); }\n}\n"},
      {"INamed.cs", "namespace Lib\n{\n    public interface INamed { string Name(); }\n}\n"},
      {"MarkAttribute.cs",
       "using System;\n\nnamespace Lib\n{\n    [AttributeUsage(AttributeTargets.All)]\n"
       "    public class MarkAttribute : Attribute\n    {\n"
       "        public MarkAttribute() { }\n    }\n}\n"},
      {"Money.cs",
       "namespace Lib\n{\n    public struct Money\n    {\n        public decimal Value;\n"
       "        public Money(decimal value) { Value = value; }\n    }\n}\n"},
      {"Shape.cs",
       "namespace Lib\n{\n    public abstract class Shape : IShape\n    {\n"
       "        protected Shape(int sides) { Sides = sides; }\n        public int Sides;\n"
       "        public abstract double Area();\n    }\n}\n"},
      {"Circle.cs",
       "namespace Lib\n{\n    [Mark]\n    public class Circle : Shape, INamed\n    {\n"
       "        public Circle() : base(0) { }\n"
       "        public override double Area() { return 3.0; }\n"
       "        string INamed.Name() { return \"circle\"; }\n"
       "        public Money Money { get { return new Money(1); } }\n"
       "        public decimal Price() { return Money.Value; }\n    }\n}\n"},
      {"Order.cs",
       "namespace Lib\n{\n    public partial class Order\n    {\n        public Money Total;\n"
       "        public Order() { Total = new Money(0); }\n    }\n}\n"},
      {"Order.Lines.cs",
       "namespace Lib\n{\n    public partial class Order : INamed\n    {\n"
       "        public Shape First;\n        public string Name() { return \"order\"; }\n"
       "    }\n}\n"},
      {"Registry.cs",
       "using System.Collections.Generic;\n\nnamespace Lib\n{\n    public class Registry<T> "
       "where T : Shape\n    {\n        public class Entry { public T Item; }\n"
       "        private readonly List<Entry> entries = new List<Entry>();\n"
       "        public void Put([Mark] T item) { entries.Add(new Entry()); }\n    }\n}\n"},
  };
  std::vector<SourceFile> app = {
      {"Square.cs",
       "using Lib;\n\nnamespace App\n{\n    public class Square : Shape, IShape\n    {\n"
       "        public Square() : base(4) { }\n"
       "        public override double Area() { return 1.0; }\n"
       "        double IShape.Area() { return 2.0; }\n    }\n}\n"},
      {"Drawing.cs",
       "using System;\nusing System.Collections.Generic;\nusing Lib;\n\nnamespace App\n{\n"
       "    [Mark]\n    public class Drawing\n    {\n        [Mark] public Order Order;\n"
       "        private Registry<Square>.Entry last;\n"
       "        public List<Circle> Circles = new List<Circle>();\n"
       "        [Mark]\n        public IShape Pick(Money budget) { return new Square(); }\n"
       "        public Type Kind() { return typeof(Circle); }\n"
       "        public decimal Cost() { return Order.Total.Value; }\n"
       "        public void Add() { new Registry<Square>().Put(new Square()); }\n"
       "        public int Hash(object INamed) { return INamed.GetHashCode(); }\n    }\n}\n"},
  };
  return {{"Lib", "Lib", lib, {}}, {"App", "App", app, {"Lib"}}};
}

// Name lookup: one simple name in two namespaces, the inner namespace first, an alias, a
// global-qualified name, an enum, a delegate, an event, an indexer, an operator, an out
// parameter, an array, an extension method and a nested type named through its outer type.
std::vector<BuiltProject> names(const TempRepo& repo) {
  repo.write("Names/Names.csproj", testing::sdk_project());
  repo.write("Client/Client.csproj", testing::sdk_project({"..\\Names\\Names.csproj"}));
  std::vector<SourceFile> lib = {
      {"Geo/Point.cs",
       "namespace Names.Geo\n{\n    public struct Point\n    {\n        public int X;\n"
       "        public Point(int x) { X = x; }\n    }\n}\n"},
      {"Geo/Shapes/Point.cs",
       "namespace Names.Geo.Shapes\n{\n    public class Point\n    {\n"
       "        public Point() { }\n    }\n}\n"},
      {"Geo/Shapes/Polygon.cs",
       "namespace Names.Geo.Shapes\n{\n    public class Polygon\n    {\n"
       "        public Point[] Corners;\n        public Names.Geo.Point Centre;\n"
       "        public Polygon() { Corners = new Point[0]; }\n"
       "        public class Side { public Side() { } }\n    }\n}\n"},
      {"Events/Kind.cs", "namespace Names.Events\n{\n    public enum Kind { A, B }\n}\n"},
      {"Events/Handler.cs",
       "namespace Names.Events\n{\n    public delegate void Handler(Message m);\n}\n"},
      {"Events/Message.cs",
       "namespace Names.Events\n{\n    public class Message\n    {\n        public Kind Kind;\n"
       "        public Message() { Kind = Kind.B; }\n    }\n}\n"},
      {"Events/Bus.cs",
       "namespace Names.Events\n{\n    public class Bus\n    {\n"
       "        public event Handler Raised;\n"
       "        public Message this[int i] { get { return null; } }\n"
       "        public static Bus operator +(Bus a, Message b) { return a; }\n"
       "        public void Send(out Message m) { m = null; Raised(m); }\n    }\n}\n"},
      {"Util/Ext.cs",
       "using Names.Events;\n\nnamespace Names.Util\n{\n    public static class Ext\n    {\n"
       "        public static int Twice(this Message m) { return 2; }\n    }\n}\n"},
  };
  std::vector<SourceFile> client = {
      {"Client.cs",
       "using Names.Events;\nusing Names.Util;\nusing P = Names.Geo.Point;\n\n"
       "namespace Names.Client\n{\n    public class Client\n    {\n        private P origin;\n"
       "        private global::Names.Geo.Shapes.Polygon shape;\n"
       "        private Names.Geo.Shapes.Polygon.Side side;\n"
       "        public Kind Current = Kind.A;\n"
       "        public int Run(Bus bus)\n        {\n            Message m;\n"
       "            bus.Send(out m);\n            bus.Raised += OnRaised;\n"
       "            return m.Twice() + origin.X;\n        }\n"
       "        void OnRaised(Message m) { }\n    }\n}\n"},
  };
  return {{"Names", "Names", lib, {}}, {"Client", "Client", client, {"Names"}}};
}

// Attributes and generics: attribute arguments (typeof, an enum, a constant), attributes on a
// return value, a property, an enum member and the assembly, an attribute named with and
// without its suffix, generic base types and interfaces over project types, constraints,
// nullable and array types, default parameter values.
std::vector<BuiltProject> generics(const TempRepo& repo) {
  repo.write("Gen/Gen.csproj", testing::sdk_project());
  std::vector<SourceFile> sources = {
      {"Level.cs", "namespace Gen\n{\n    public enum Level { Low, High }\n}\n"},
      {"Limits.cs",
       "namespace Gen\n{\n    public static class Limits\n    {\n        public const int Max = 9;\n"
       "        public static int Twice(int x) { return 2 * x; }\n    }\n}\n"},
      {"TagAttribute.cs",
       "using System;\n\nnamespace Gen\n{\n    public class TagAttribute : Attribute\n    {\n"
       "        public TagAttribute(Type t, Level l, int n) { }\n"
       "        public TagAttribute() { }\n    }\n}\n"},
      {"Item.cs",
       "namespace Gen\n{\n    public struct Item\n    {\n        public int Id;\n"
       "        public Item(int id) { Id = id; }\n    }\n}\n"},
      {"IRepo.cs", "namespace Gen\n{\n    public interface IRepo<T> { T Find(int id); }\n}\n"},
      {"Base.cs",
       "namespace Gen\n{\n    public abstract class Base<T>\n    {\n"
       "        protected Base() { }\n        public T Last;\n    }\n}\n"},
      {"Store.cs",
       "using System;\n\n[assembly: Gen.Tag]\n\nnamespace Gen\n{\n"
       "    [Tag(typeof(Item), Level.High, Limits.Max)]\n"
       "    public class Store : Base<Item>, IRepo<Item>\n    {\n"
       "        [TagAttribute] public Item Current { get { return Last; } }\n"
       "        [return: Tag] public Item Find(int id) { return new Item(id); }\n"
       "        public Item? Maybe(Item[] all, Level level = Level.Low) { return null; }\n"
       "        public int Size() { return Limits.Twice(Limits.Max); }\n    }\n"
       "    public enum Flavour { [Tag] Plain, Rich }\n"
       "    public class Cache<T> where T : IRepo<Item>, new()\n    {\n"
       "        public T Make() { return new T(); }\n    }\n}\n"},
  };
  return {{"Gen", "Gen", sources, {}}};
}

// The generated solution: project p references p - 1.
std::vector<BuiltProject> generated(const TempRepo& repo, int projects, int files) {
  std::vector<BuiltProject> out(static_cast<std::size_t>(projects));
  for (int p = 0; p < projects; ++p) {
    BuiltProject& b = out[static_cast<std::size_t>(p)];
    b.folder = "Project" + std::to_string(p);
    b.assembly = b.folder;
    if (p > 0) {
      b.references.push_back("Project" + std::to_string(p - 1));
    }
    repo.write(testing::generated_project_path(p), testing::generated_project_file(p));
  }
  for (int i = 0; i < files; ++i) {
    std::string path = testing::generated_source_path(i, projects);
    out[static_cast<std::size_t>(i % projects)].sources.push_back(
        {path.substr(path.find('/') + 1), testing::generated_source(i, projects)});
  }
  return out;
}

// A file-to-file dependency: (from, resolved, kind) and the type named.
struct Edge {
  std::string from;
  std::string resolved;
  std::string kind;
  std::string type;
};

std::vector<Edge> file_edges(const model::Extraction& x) {
  std::vector<Edge> out;
  for (const model::Module& m : x.modules) {
    for (const model::Dependency& d : m.dependencies) {
      if (d.followable && d.dependency_kind) {
        out.push_back(
            {m.source, d.resolved, std::string(model::word_of(*d.dependency_kind)), d.module});
      }
    }
  }
  return out;
}

// The types compiled mode places in no file (no method body and no file named after them).
std::set<std::string> unlocated_types(const model::Extraction& compiled) {
  const std::string tail = ": no source file; path-based rules skip it";
  std::set<std::string> out;
  for (const model::Warning& w : compiled.warnings) {
    if (w.message.size() > tail.size() &&
        w.message.compare(w.message.size() - tail.size(), tail.size(), tail) == 0) {
      out.insert(w.message.substr(0, w.message.size() - tail.size()));
    }
  }
  return out;
}

// One difference: `side` is "source-only" or "compiled-only" for the declaration kinds, and
// "unlinked" for a pair that source mode links by another kind and compiled mode not at all.
struct Difference {
  std::string side;
  std::string kind;
  std::string from;
  std::string resolved;
  std::string type;
  std::set<std::string> conditions;  // of "@unlocated", "@inherited", "@implemented"
  std::string text() const {
    return side + " " + kind + " " + from + " -> " + resolved + " (" + type + ")";
  }
};

const std::set<std::string> kDeclarationKinds = {"inherits", "implements", "field", "signature",
                                                 "attribute"};

std::vector<Difference> differences(const model::Extraction& source,
                                    const model::Extraction& compiled) {
  using Key = std::tuple<std::string, std::string, std::string>;
  std::map<Key, std::string> s;
  std::map<Key, std::string> c;
  std::set<std::pair<std::string, std::string>> compiled_pairs;
  // Base files (either mode's inherits edges) and implemented files, by file.
  std::map<std::string, std::set<std::string>> bases;
  std::map<std::string, std::set<std::string>> implemented;
  auto note = [&](const Edge& e) {
    if (e.kind == "inherits") {
      bases[e.from].insert(e.resolved);
    } else if (e.kind == "implements") {
      implemented[e.from].insert(e.resolved);
    }
  };
  for (const Edge& e : file_edges(source)) {
    s.emplace(Key{e.from, e.resolved, e.kind}, e.type);
    note(e);
  }
  for (const Edge& e : file_edges(compiled)) {
    c.emplace(Key{e.from, e.resolved, e.kind}, e.type);
    compiled_pairs.emplace(e.from, e.resolved);
    note(e);
  }
  // Whether a base file of `from`, or a base of a base, implements `target`.
  auto inherited = [&](const std::string& from, const std::string& target) {
    std::vector<std::string> stack(bases[from].begin(), bases[from].end());
    std::set<std::string> seen;
    while (!stack.empty()) {
      std::string f = std::move(stack.back());
      stack.pop_back();
      if (!seen.insert(f).second) {
        continue;
      }
      if (implemented[f].count(target) != 0) {
        return true;
      }
      stack.insert(stack.end(), bases[f].begin(), bases[f].end());
    }
    return false;
  };
  std::set<std::string> unlocated = unlocated_types(compiled);
  auto with_conditions = [&](Difference d) {
    if (unlocated.count(d.type) != 0) {
      d.conditions.insert("@unlocated");
    }
    if (inherited(d.from, d.resolved)) {
      d.conditions.insert("@inherited");
    }
    if (s.count({d.from, d.resolved, "implements"}) != 0 &&
        c.count({d.from, d.resolved, "implements"}) != 0) {
      d.conditions.insert("@implemented");
    }
    return d;
  };
  std::vector<Difference> out;
  for (const auto& [key, type] : s) {
    const auto& [from, resolved, kind] = key;
    bool declaration = kDeclarationKinds.count(kind) != 0;
    if (declaration ? c.count(key) == 0 : compiled_pairs.count({from, resolved}) == 0) {
      out.push_back(with_conditions(
          {declaration ? "source-only" : "unlinked", kind, from, resolved, type, {}}));
    }
  }
  for (const auto& [key, type] : c) {
    const auto& [from, resolved, kind] = key;
    if (kDeclarationKinds.count(kind) != 0 && s.count(key) == 0) {
      out.push_back(with_conditions({"compiled-only", kind, from, resolved, type, {}}));
    }
  }
  return out;
}

// "*" matches any run of characters, everything else itself.
bool glob(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

// A line of the list: side, kind, from, resolved and type patterns, then "|" and the reason.
// A type pattern that starts with "@" names a condition instead (see the list's head).
struct Rule {
  int line = 0;
  std::string side, kind, from, resolved, type, reason;
  bool matches(const Difference& d) const {
    return glob(side, d.side) && glob(kind, d.kind) && glob(from, d.from) &&
           glob(resolved, d.resolved) &&
           (!type.empty() && type[0] == '@' ? d.conditions.count(type) != 0 : glob(type, d.type));
  }
};

std::vector<Rule> read_rules() {
  fs::path list =
      fs::path(AW_SOURCE_DIR) / "src/extract-dotnet/source/testdata/compiled_differences.txt";
  std::ifstream in(list);
  EXPECT_TRUE(in) << "cannot read " << list;
  std::vector<Rule> rules;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    if (text.empty() || text[0] == '#') {
      continue;
    }
    std::size_t bar = text.find('|');
    Rule r;
    r.line = number;
    std::istringstream fields(text.substr(0, bar));
    fields >> r.side >> r.kind >> r.from >> r.resolved >> r.type;
    if (bar != std::string::npos) {
      r.reason = text.substr(bar + 1);
      r.reason.erase(0, r.reason.find_first_not_of(' '));
    }
    EXPECT_FALSE(r.type.empty() || r.reason.empty())
        << list << ":" << number << ": want five patterns, \"|\" and a reason";
    rules.push_back(std::move(r));
  }
  return rules;
}

model::Extraction source_mode(const fs::path& root) {
  SourceModeResult r = run_dotnet_source_mode(root, {}, nullptr, KeepFacts::kNo);
  if (auto* e = std::get_if<model::ExtractError>(&r)) {
    ADD_FAILURE() << "source mode: " << model::extract_error_text(*e);
    return {};
  }
  return std::get<model::Extraction>(std::move(r));
}

model::Extraction compiled_mode(const fs::path& root) {
  CompiledModeResult r = run_dotnet_compiled_mode(root, {});
  if (auto* e = std::get_if<model::ExtractError>(&r)) {
    ADD_FAILURE() << "compiled mode: " << model::extract_error_text(*e);
    return {};
  }
  return std::get<model::Extraction>(std::move(r));
}

TEST(CompiledDifferential, SourceModeAgreesWithCompiledMode) {
  struct Fixture {
    std::string name;
    std::vector<BuiltProject> (*make)(const TempRepo&);
  };
  const std::vector<Fixture> fixtures = {
      {"shop", shop},
      {"constructs", constructs},
      {"names", names},
      {"generics", generics},
      {"generated", [](const TempRepo& repo) { return generated(repo, 4, 40); }},
  };
  std::vector<Rule> rules = read_rules();
  std::vector<int> used(rules.size(), 0);
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    TempRepo repo;
    ASSERT_TRUE(build(repo, f.make(repo)));
    model::Extraction source = source_mode(repo.root);
    model::Extraction compiled = compiled_mode(repo.root);
    // Both modes see the same solution: a failed read on either side shows as no edges at all.
    ASSERT_FALSE(file_edges(source).empty());
    ASSERT_FALSE(file_edges(compiled).empty());
    std::string unexplained;
    for (const Difference& d : differences(source, compiled)) {
      auto rule =
          std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.matches(d); });
      if (rule == rules.end()) {
        unexplained += "\n  " + d.text();
      } else {
        ++used[static_cast<std::size_t>(rule - rules.begin())];
      }
    }
    // For keeping the list: AW_DUMP_EDGES=1 prints both modes' file edges.
    if (std::getenv("AW_DUMP_EDGES") != nullptr) {
      for (const Edge& e : file_edges(compiled)) {
        std::cerr << "C " << e.from << " " << e.resolved << " " << e.kind << " " << e.type << "\n";
      }
      for (const Edge& e : file_edges(source)) {
        std::cerr << "S " << e.from << " " << e.resolved << " " << e.kind << " " << e.type << "\n";
      }
      for (const model::Warning& w : compiled.warnings) {
        std::cerr << "W " << w.message << "\n";
      }
    }
    EXPECT_TRUE(unexplained.empty())
        << f.name << ": differences without a listed reason:" << unexplained;
  }
  for (std::size_t i = 0; i < rules.size(); ++i) {
    EXPECT_NE(used[i], 0) << "compiled_differences.txt:" << rules[i].line
                          << " explains no difference any more; remove it: " << rules[i].reason;
  }
}

}  // namespace
}  // namespace aw::dotnet
