// The declarations the walk finds, checked against Mono: each source is compiled by mcs and the
// assembly's type table (monodis --typedef) must name exactly the declared types, with their
// namespaces, enclosing types and arities; a source mcs compiles has no syntax errors, and of a
// table of broken snippets the walk flags those where mcs reports a syntax error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "base/testing/temp_folder.h"
#include "extract-dotnet/source/mod.h"

namespace aw::dotnet {
namespace {

namespace fs = std::filesystem;

// Checks the syntax walk against an independent compiler by giving both the same source text. The
// fixture's compile writes the source, runs mcs and collects type names from the assembly, while
// walk and metadata_name derive the same names from the parsed facts. A second comparison reads
// the full IL listing with il_types and matches kind, constants and extension methods type by
// type. The listing comes from the x.dll that the latest successful compile left behind, so
// compile has to run first. The external tools all go through run, which returns standard output
// and standard error as one text.
std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) {
    return out;
  }
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
    out.append(buf, n);
  }
  // pclose waits for the command and returns its wait status, not the bare exit code; callers only
  // compare it with zero, which means success.
  int rc = ::pclose(p);
  if (status != nullptr) {
    *status = rc;
  }
  return out;
}

bool have(const char* tool) {
  int status = 0;
  // "command -v" is built into the shell that popen starts and exits non-zero when the tool is not
  // found.
  run(std::string("command -v ") + tool, &status);
  return status == 0;
}

FileFacts walk(const std::string& source) {
  TSParser* p = std::get<TSParser*>(make_cs_parser());
  auto facts = facts_of_bytes(p, source);
  ts_parser_delete(p);
  // std::get throws when there are no facts, so a source that cannot be walked ends the test
  // instead of passing as an empty file.
  return std::get<FileFacts>(facts);
}

// The metadata name of a declaration: namespace, enclosing types joined by "/", each generic
// name with its arity behind a backquote.
std::string metadata_name(const Declaration& d) {
  auto part = [](const std::string& name, std::uint32_t arity) {
    return arity == 0 ? name : name + "`" + std::to_string(arity);
  };
  std::string s = d.namespace_name.empty() ? "" : d.namespace_name + ".";
  // Each enclosing type carries its own arity: E inside Outer<T> inside Top in namespace A.B
  // becomes A.B.Top/Outer`1/E.
  for (const NameSegment& o : d.outer) {
    s += part(o.name, o.arity) + "/";
  }
  return s + part(d.name, d.arity);
}

// What the IL listing shows of one type: its kind word, literal fields and extension methods.
struct IlType {
  std::string kind;
  std::vector<std::string> constants;
  std::vector<std::string> extensions;
  friend bool operator==(const IlType&, const IlType&) = default;
};

std::ostream& operator<<(std::ostream& os, const IlType& t) {
  os << t.kind << " constants[";
  for (const auto& c : t.constants) os << c << " ";
  os << "] extensions[";
  for (const auto& e : t.extensions) os << e << " ";
  return os << "]";
}

// Reads monodis's listing line by line: ".class" opens a type (its kind from the keywords and
// the "extends" line), "// end of class" closes it, literal fields are constants, and a method
// whose body carries ExtensionAttribute is an extension method of the open type.
std::map<std::string, IlType> il_types(const std::string& listing) {
  std::map<std::string, IlType> out;
  std::string ns;
  std::vector<std::string> open;  // the keys of the open types, outermost first
  std::vector<std::string> names;
  std::string method;
  bool pending_method = false;
  bool extends_next = false;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    std::string line = listing.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? listing.size() : end + 1;
    std::string t = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
    if (t.starts_with(".namespace ")) {
      ns = t.substr(11);
    } else if (line == "}") {
      // The untrimmed line is compared, so only a bare brace in the first column ends the
      // namespace; indented braces and those followed by a comment do not.
      ns.clear();
    } else if (t.starts_with(".class ")) {
      std::string name = t.substr(t.find_last_of(' ') + 1);
      // Drops the type parameter list but keeps the arity: Outer`1<T> becomes Outer`1, the form
      // metadata_name produces.
      name = name.substr(0, name.find('<'));
      names.push_back(name);
      // The namespace goes in front of the outermost name only. With ns "A.B" and names Top,
      // Outer`1 and E the key is A.B.Top/Outer`1/E, so names must already include the new type.
      std::string key = ns.empty() ? "" : ns + ".";
      for (std::size_t i = 0; i < names.size(); ++i) {
        key += (i == 0 ? "" : "/") + names[i];
      }
      open.push_back(key);
      // "class" is provisional: enums, structs and delegates are also listed as classes and are
      // told apart by their base type on the "extends" line.
      out[key].kind = t.find(" interface ") != std::string::npos ? "interface" : "class";
      extends_next = true;
    } else if (extends_next && t.starts_with("extends ")) {
      extends_next = false;
      IlType& ty = out[open.back()];
      if (t.ends_with("System.Enum")) ty.kind = "enum";
      if (t.ends_with("System.ValueType")) ty.kind = "struct";
      if (t.ends_with("System.MulticastDelegate")) ty.kind = "delegate";
    } else if (t.starts_with("} // end of class")) {
      // open and names grow and shrink together; after a nested type closes, later members belong
      // to the enclosing type again.
      open.pop_back();
      names.pop_back();
    } else if (t.starts_with(".field ") && t.find(" literal ") != std::string::npos && !open.empty()) {
      // Cutting at " = " first keeps spaces in the value out of the way, so the last word left is
      // the field's name. Enum members are literals too and land here, while an enum's underlying
      // value field is not literal and stays out.
      std::string head = t.substr(0, t.find(" = "));
      out[open.back()].constants.push_back(head.substr(head.find_last_of(' ') + 1));
    } else if (t.starts_with(".method ")) {
      // The name may stand on a later line than ".method", so this only arms the search; the first
      // following line with " (" supplies it.
      pending_method = true;
      method.clear();
    } else if (pending_method && method.empty() && t.find(" (") != std::string::npos) {
      std::string head = t.substr(0, t.find(" ("));
      // The word before the parameter list is the name: "void M (string s)" gives M. Once it is
      // set, later lines with parentheses, such as calls in the body, no longer match this branch.
      method = head.substr(head.find_last_of(' ') + 1);
    } else if (t.starts_with(".custom ") && t.find("ExtensionAttribute") != std::string::npos &&
               pending_method && !method.empty() && !open.empty()) {
      // Compilers put ExtensionAttribute on the static class and the assembly as well; requiring a
      // pending method with a known name keeps those from counting as methods.
      out[open.back()].extensions.push_back(method);
    } else if (t.starts_with("} // end of method")) {
      pending_method = false;
    }
    if (!t.starts_with(".class ")) {
      // An empty line ends the wait for a base type, so a type without one, such as an interface,
      // does not keep waiting past it.
      extends_next = extends_next && !t.empty() && !t.starts_with("extends ");
    }
  }
  return out;
}

// Holds one folder with a fixed source and assembly name, reused for each compile within a test. A
// missing tool fails the test in SetUp, before its body runs, rather than skipping it.
class Mono : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(have("mcs") && have("monodis"))
        << "mcs and monodis are needed (scripts/setup-test-tools installs them)";
  }

  // The type names of the compiled source, compiler-made types aside; false when mcs fails.
  bool compile(const std::string& source, std::vector<std::string>& names, std::string& log) {
    fs::path cs = dir_ / "x.cs";
    fs::path dll = dir_ / "x.dll";
    // Removes the previous assembly so that a failed compile cannot leave an older one to be read
    // as this source's result.
    fs::remove(dll);
    // The temporary stream closes at the end of this statement, so the text is on disk before mcs
    // starts.
    std::ofstream(cs, std::ios::binary) << source;
    int status = 0;
    log = run("mcs -target:library -nowarn:0168,0169,0219,0414,0649 -out:" + dll.string() + " " +
                  cs.string(),
              &status);
    if (status != 0) {
      return false;
    }
    std::string table = run("monodis --typedef " + dll.string());
    static const std::regex row(R"(^\d+: (\S+) \()");
    std::size_t start = 0;
    while (start < table.size()) {
      std::size_t end = table.find('\n', start);
      std::string line = table.substr(start, end == std::string::npos ? std::string::npos : end - start);
      start = end == std::string::npos ? table.size() : end + 1;
      std::smatch m;
      // A C# identifier cannot contain "<", so such names are compiler-made, for example closure
      // classes; generic types show a backquote and arity here and pass.
      if (std::regex_search(line, m, row) && m[1] != "(null)" &&
          m[1].str().find('<') == std::string::npos) {
        // Names are appended without clearing, so the caller passes an empty vector.
        names.push_back(m[1]);
      }
    }
    // Table order need not be declaration order; the caller sorts its own list the same way before
    // comparing.
    std::sort(names.begin(), names.end());
    return true;
  }

  std::string listing() { return run("monodis " + (dir_ / "x.dll").string()); }

  base::testing::TempFolder folder_{"aw-mono"};
  // Initialized from folder_, so it must stay declared after it.
  const fs::path dir_ = folder_.root();
};

// Mixes nesting, arity and an inner namespace. For i = 4 the enum is Gen.P1.Holder4`2/Node`1/Side
// and the innermost class is Gen.P1.Inner.Hidden4/Deeper`3.
std::string generated_project_file(int i) {
  std::string n = std::to_string(i);
  return "namespace Gen.P" + std::to_string(i % 3) + " {\n"
         "  public class Holder" + n + "<TKey, TValue> {\n"
         "    public class Node<T> { public enum Side { Left, Right } }\n"
         "    public struct Pair { public const int A = 1, B = 2; }\n"
         "    public interface IVisitor { void Visit(int x); }\n"
         "    public delegate TValue Factory(TKey key);\n"
         "  }\n"
         "  public static class Ext" + n + " { public static int Twice(this int x) { return x * 2; } }\n"
         "  namespace Inner { class Hidden" + n + " { class Deeper<A, B, C> {} } }\n"
         "}\n";
}

TEST_F(Mono, DeclarationsMatchTheTypeTable) {
  std::vector<std::string> sources = {
      "namespace A.B { public class Top { public class Outer<T> { public class Inner {} "
      "public enum E { X, Y } } } public static class S { public static void M(this string s) {} "
      "public const int K = 1, L = 2; } public delegate void D(int x); public interface I<T, U> {} "
      "public struct St {} } class Root {}",
      "namespace Shapes\n{\n    using static System.Math;\n\n    public class Model<T>\n    {\n"
      "        public enum Color { Red }\n        public void M() { }\n    }\n}\n",
      "using System;\nnamespace N { namespace M { class K { int P { get { return 1; } } "
      "Func<int> F = () => 1; [Obsolete(\"x\")] void Q() { var t = typeof(System.Collections.Generic.List<>); } } } }",
  };
  for (int i = 0; i < 6; ++i) {
    sources.push_back(generated_project_file(i));
  }
  for (const std::string& source : sources) {
    std::vector<std::string> mono;
    std::string log;
    ASSERT_TRUE(compile(source, mono, log)) << log << "\n" << source;
    FileFacts facts = walk(source);
    EXPECT_FALSE(facts.syntax_errors) << source;
    std::vector<std::string> ours;
    for (const Declaration& d : facts.declarations) {
      ours.push_back(metadata_name(d));
    }
    std::sort(ours.begin(), ours.end());
    // Comparing whole sorted lists catches a missed type, an invented one and one reported twice.
    EXPECT_EQ(ours, mono) << source;

    std::map<std::string, IlType> il = il_types(listing());
    if (source == sources.front()) {
      // The listing reader itself: a static class with two literals and an extension method,
      // and an enum nested in a generic type.
      EXPECT_EQ(il["A.B.S"], (IlType{"class", {"K", "L"}, {"M"}}));
      EXPECT_EQ(il["A.B.Top/Outer`1/E"], (IlType{"enum", {"X", "Y"}, {}}));
      EXPECT_EQ(il["A.B.I`2"].kind, "interface");
      EXPECT_EQ(il["A.B.St"].kind, "struct");
      EXPECT_EQ(il["A.B.D"].kind, "delegate");
    }
    for (const Declaration& d : facts.declarations) {
      IlType expected{std::string(model::word_of(d.kind)), d.constants, d.extensions};
      // Constants and extension methods must match in order as well as by name. Indexing the map
      // with an unknown name creates an entry with an empty kind, which shows up as a mismatch.
      EXPECT_EQ(il[metadata_name(d)], expected) << metadata_name(d) << " in\n" << source;
    }
  }
}

TEST_F(Mono, SyntaxErrorsWhereMcsReportsThem) {
  struct Snippet {
    const char* source;
    bool syntax_error;
  };
  const Snippet snippets[] = {
      {"class A { void M() { int x = ; } }", true},
      {"class A { void M() { } ", true},
      {"class A { int }", true},
      {"namespace N { class A {} } }", true},
      {"class A { void M() { return 1 } }", true},
      {"class A { void M() { int x = 1; } }", false},
  };
  for (const Snippet& s : snippets) {
    std::vector<std::string> names;
    std::string log;
    // compile fails on any mcs error, semantic ones included, so a snippet marked false has to be
    // a fully valid library.
    bool compiled = compile(s.source, names, log);
    EXPECT_EQ(!compiled, s.syntax_error) << s.source << "\n" << log;
    EXPECT_EQ(walk(s.source).syntax_errors, s.syntax_error) << s.source;
  }
}

}  // namespace
}  // namespace aw::dotnet
