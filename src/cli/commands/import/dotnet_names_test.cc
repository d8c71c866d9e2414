// .NET type names: the index, resolution tables, assembly-name forms, and a comparison with
// what the C# compiler (Mono's mcs) makes of the same declarations.
#include "cli/commands/import/dotnet_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "cli/commands/import/cs_project.h"
#include "cli/commands/import/cs_syntax.h"
#include "config/testing/temp_tree.h"

namespace aw::cli {
namespace {

using config::testing::TempTree;

CsFileModel parse(const std::string& source) {
  auto parsed = parse_cs_for_import(source, "T.cs");
  EXPECT_TRUE(std::holds_alternative<CsFileModel>(parsed));
  return std::move(std::get<CsFileModel>(parsed));
}

std::string resolved_text(const Result<CsTypeName>& r) {
  if (!r) {
    return r.error().message;
  }
  return r->full_name + " | " + r->name + " | " + r->namespace_ + " | " + r->assembly.value_or("-");
}

// Resolves every `typeof` field of the declarations as written inside its own declaration.
std::map<std::string, std::string> resolve_typeof_fields(const CsTypeIndex& index,
                                                         const CsFileModel& model) {
  std::map<std::string, std::string> out;
  for (const CsTypeDecl& t : model.types) {
    for (const CsMember& m : t.members()) {
      if (m.value.kind != CsExpr::Kind::kTypeOf) {
        continue;
      }
      Result<CsTypeName> r = resolve_dotnet_type_name(index, *m.value.type, t.namespace_name(),
                                                      collect_enclosing_names(t), t.usings());
      out[cs_type_full_name(t) + "::" + m.name] = r ? r->full_name : r.error().message;
    }
  }
  return out;
}

TEST(DotnetNames, Resolution) {
  CsTypeIndex index;
  CsFileModel shop = parse(R"(
namespace Shop.Orders {
  class Order { class Line<T> {} }
  class Test { }
}
namespace A { class Order {} class Only {} }
namespace B { class Order {} }
namespace Shop.Core { class Order {} }
namespace Shop { class Order { class Line {} } }
class Base { class Hidden {} }
)");
  merge_cs_source_model(index, shop, std::string("Shop"));
  CsFileModel other = parse("namespace Shop.Order { class Line {} }");
  merge_cs_source_model(index, other, std::string("Other"));
  index.global_usings.namespaces.push_back("A");
  index.global_usings.aliases.emplace_back("Core", "B");

  auto ref = [](std::vector<CsTypeSegment> segments, std::string text, bool global = false) {
    return CsTypeRef{std::move(segments), std::move(text), global};
  };
  struct Case {
    CsTypeRef type;
    std::string namespace_name;
    std::vector<std::string> enclosing;
    CsUsings usings;
    std::string want;
  };
  const std::vector<std::string> in_order = {"Shop.Orders.Order"};
  const Case cases[] = {
      {ref({{"int", 0}}, "int"), "", {}, {}, "System.Int32 | Int32 | System | -"},
      {ref({{"string", 0}}, "global::string", true),
       "",
       {},
       {},
       "System.String | String | System | -"},
      {ref({{"Line", 1}}, "Line<int>"),
       "Shop.Orders",
       in_order,
       {},
       "Shop.Orders.Order+Line`1 | Line`1 | Shop.Orders | Shop"},
      {ref({{"String", 0}}, "String"),
       "",
       {},
       {{"System"}, {}, {}},
       "the namespace of `String` cannot be determined from the sources read (pass the folder "
       "that declares it with --sources)"},
      {ref({{"System", 0}, {"String", 0}}, "System.String"),
       "",
       {},
       {},
       "System.String | String | System | -"},
      {ref({{"Microsoft", 0}, {"Extensions", 0}, {"Logging", 0}, {"ILogger", 0}},
           "Microsoft.Extensions.Logging.ILogger"),
       "",
       {},
       {},
       "Microsoft.Extensions.Logging.ILogger | ILogger | Microsoft.Extensions.Logging | -"},
      {ref({{"System", 0}, {"Collections", 0}, {"Generic", 0}, {"List", 1}},
           "System.Collections.Generic.List<int>"),
       "",
       {},
       {},
       "System.Collections.Generic.List`1 | List`1 | System.Collections.Generic | -"},
      {ref({{"List", 1}}, "List<int>"),
       "",
       {},
       {{"System.Collections.Generic"}, {}, {}},
       "the namespace of `List<int>` cannot be determined from the sources read (pass the "
       "folder that declares it with --sources)"},
      // Two usings that both declare the name; the global using adds A once more.
      {ref({{"Order", 0}}, "Order"),
       "X",
       {"X.T"},
       {{"A", "B"}, {}, {}},
       "`Order` is ambiguous between A.Order and B.Order"},
      {ref({{"Only", 0}}, "Only"), "X", {"X.T"}, {{"A"}, {}, {}}, "A.Only | Only | A | Shop"},
      // The declaration's own namespace comes before any using.
      {ref({{"Order", 0}}, "Order"),
       "Shop.Orders",
       {"Shop.Orders.Test"},
       {{"A"}, {}, {}},
       "Shop.Orders.Order | Order | Shop.Orders | Shop"},
      // Base classes are no scopes.
      {ref({{"Hidden", 0}}, "Hidden"),
       "",
       {"Derived"},
       {},
       "the namespace of `Hidden` cannot be determined from the sources read (pass the folder "
       "that declares it with --sources)"},
      // Aliases: the declaration's own first, then the global ones.
      {ref({{"Core", 0}, {"Order", 0}}, "Core.Order"),
       "",
       {"T"},
       {{}, {}, {{"Core", "Shop.Core"}}},
       "Shop.Core.Order | Order | Shop.Core | Shop"},
      {ref({{"Core", 0}, {"Order", 0}}, "Core.Order"), "", {"T"}, {}, "B.Order | Order | B | Shop"},
      {ref({{"Shop", 0}, {"Order", 0}}, "global::Shop.Order", true),
       "",
       {},
       {},
       "Shop.Order | Order | Shop | Shop"},
      {ref({{"Shop", 0}, {"Missing", 0}}, "global::Shop.Missing", true),
       "",
       {},
       {},
       "`global::Shop.Missing` is not declared in the sources read"},
      {ref({{"Core", 0}, {"Order", 0}}, "global::Core.Order", true),
       "",
       {},
       {},
       "`global::Core.Order` is not declared in the sources read"},
      // A nested type and a namespace's type of one dotted name, from two projects.
      {ref({{"Shop", 0}, {"Order", 0}, {"Line", 0}}, "Shop.Order.Line"),
       "",
       {},
       {},
       "`Shop.Order.Line` names types in several assemblies (Shop, Other)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type.text);
    EXPECT_EQ(resolved_text(
                  resolve_dotnet_type_name(index, c.type, c.namespace_name, c.enclosing, c.usings)),
              c.want);
  }
}

// The table keeps every name through its growth: each of many names finds its records, in the
// same sets an ordered map of sets would hold, and a name never filed finds none.
TEST(DotnetNames, TableFindsEveryNameAfterGrowing) {
  CsTypeTable table;
  std::map<std::string, std::set<CsTypeName>> want;
  for (int i = 0; i < 5000; ++i) {
    const std::string ns = "N" + std::to_string(i % 7);
    const std::string name = "T" + std::to_string(i);
    CsTypeName entry{ns + "." + name, name, ns, std::nullopt};
    table.insert(entry.full_name, entry);
    want[entry.full_name].insert(entry);
    if (i % 100 == 0) {
      // The record again with its assembly, which replaces it, and a nested type filed under
      // a dotted key.
      CsTypeName other{ns + "." + name, name, ns, "Other"};
      table.insert(other.full_name, other);
      want[entry.full_name] = {other};
      CsTypeName nested{ns + ".Outer+" + name, name, ns, std::nullopt};
      table.insert(ns + ".Outer." + name, nested);
      want[ns + ".Outer." + name].insert(nested);
    }
  }
  for (const auto& [key, records] : want) {
    SCOPED_TRACE(key);
    EXPECT_EQ(table.find(key), records);
  }
  EXPECT_TRUE(table.find("N1.T1.").empty());
  EXPECT_TRUE(table.find("").empty());
  EXPECT_EQ(table.records().size(), 5050u);
  // A second type under a name already filed joins its records.
  CsTypeName second{"N0.Outer+T0", "T0", "N0", std::nullopt};
  table.insert("N0.T0", second);
  EXPECT_EQ(table.find("N0.T0").size(), 2u);
}

TEST(DotnetNames, IndexEntries) {
  CsTypeIndex index;
  CsFileModel partial = parse("namespace N { partial class P {} partial class P {} }");
  merge_cs_source_model(index, partial, std::nullopt);
  ASSERT_EQ(index.types.find("N.P").size(), 1u);
  EXPECT_EQ(index.types.find("N.P").begin()->assembly, std::nullopt);
  // A later record that knows its assembly replaces one that does not; then the first stays.
  merge_cs_source_model(index, partial, std::string("First"));
  merge_cs_source_model(index, partial, std::string("Second"));
  EXPECT_EQ(index.types.find("N.P").begin()->assembly, "First");
  index_compiled_type(index, "N.Outer+Inner`1", "N", std::string("Lib"));
  index_compiled_type(index, "Plain", "", std::nullopt);
  EXPECT_EQ(*index.types.find("N.Outer.Inner`1").begin(),
            (CsTypeName{"N.Outer+Inner`1", "Inner`1", "N", "Lib"}));
  EXPECT_EQ(*index.types.find("Plain").begin(), (CsTypeName{"Plain", "Plain", "", std::nullopt}));

  CsFileModel nested = parse("namespace Ns { class Outer<T> { class Inner<U> {} } }");
  const CsTypeDecl& inner = nested.types.at(0);
  EXPECT_EQ(cs_type_full_name(inner), "Ns.Outer`1+Inner`1");
  EXPECT_EQ(cs_type_dotted_name(inner), "Ns.Outer`1.Inner`1");
  EXPECT_EQ(collect_enclosing_names(inner),
            (std::vector<std::string>{"Ns.Outer`1", "Ns.Outer`1.Inner`1"}));
  CsFileModel top = parse("class A { class B {} }");
  EXPECT_EQ(cs_type_full_name(top.types.at(0)), "A+B");

  // Records order by full name, then name, namespace and assembly (absent first).
  EXPECT_LT((CsTypeName{"A", "A", "", std::nullopt}), (CsTypeName{"A", "A", "", "x"}));
  EXPECT_LT((CsTypeName{"A.B", "Z", "", "x"}), (CsTypeName{"A.C", "A", "", std::nullopt}));
}

TEST(DotnetNames, AssemblyNames) {
  struct Case {
    std::string_view in, trimmed, normalized;
  };
  for (const Case& c :
       {Case{"App.dll.dll", "App", "App"}, Case{"Shop.DLL", "Shop.DLL", "Shop.DLL"},
        Case{"Shop, Version=1.0.0.0, Culture=neutral", "Shop, Version=1.0.0.0, Culture=neutral",
             "Shop"},
        Case{"\u3000 Shop.Core.dll\u00a0\t", "\u3000 Shop.Core.dll\u00a0\t", "Shop.Core"},
        Case{" \xff ", " \xff ", "\xff"}, Case{".dll", "", ""}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trim_dll_suffix(c.in), c.trimmed);
    EXPECT_EQ(normalize_assembly_name(c.in), c.normalized);
  }
}

TEST(DotnetNames, ProjectIdentitiesFillTheIndex) {
  TempTree t;
  t.write("App.sln", "");
  t.write("src/Core/Core.csproj", "<Project><AssemblyName>Shop.Core</AssemblyName></Project>");
  t.write("Loose.cs", "");
  CsFileModel core = parse(
      "global using Shop; global using static Shop.Util; global using L = Shop.Long;\n"
      "namespace Shop { class Order {} }");
  CsFileModel loose = parse("class Loose {} ");
  std::vector<CsIndexedFile> files = {{t.path("src/Core/Order.cs"), &core},
                                      {t.path("src/Core/Sub/Two.cs"), &loose},
                                      {t.path("Loose.cs"), &loose}};
  CsTypeIndex index;
  index_cs_project_identities(index, files, t.root(), t.root());
  EXPECT_EQ(index.assembly_folders,
            (std::map<std::string, std::string>{{"Shop.Core", "src/Core"}}));
  ASSERT_EQ(index.project_assemblies.size(), 2u);
  EXPECT_EQ(index.project_assemblies.at(t.path("src/Core/Sub/Two.cs")), "Shop.Core");
  EXPECT_EQ(index.types.find("Shop.Order").begin()->assembly, "Shop.Core");
  // The loose class: first with the project's assembly, then again without one (kept).
  EXPECT_EQ(index.types.find("Loose").begin()->assembly, "Shop.Core");
  EXPECT_EQ(index.global_usings, (CsUsings{{"Shop"}, {"Shop.Util"}, {{"L", "Shop.Long"}}}));
  // Paths order component by component: "a/b" before "a-b".
  CsTypeIndex paths;
  record_project_assembly(paths, "/r/a-b", "x");
  record_project_assembly(paths, "/r/a/b", "y");
  record_project_assembly(paths, "/r/a/b", "z");
  EXPECT_EQ(paths.project_assemblies.begin()->first, "/r/a/b");
  EXPECT_EQ(paths.project_assemblies.begin()->second, "z");
}

std::string run(const std::string& command, const std::string& out_file) {
  const int status = std::system((command + " > " + out_file + " 2>&1").c_str());
  std::ifstream in(out_file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(status, 0) << command << "\n" << text.str();
  return text.str();
}

// The compiler's view: Mono's mcs builds the fixture and a reflection program prints each
// type's FullName and each typeof field's value. The importer resolves the same fields from
// the source alone; where the importer knowingly resolves otherwise, the difference is listed.
TEST(DotnetNames, MatchTheCompiler) {
  ASSERT_EQ(std::system("command -v mcs >/dev/null && command -v mono >/dev/null"), 0)
      << "mcs and mono are needed (scripts/setup-test-tools)";
  const std::string fixtures = std::string(AW_SOURCE_DIR) + "/tests/fixtures/import/dotnet-names";
  TempTree t;
  run("mcs -nologo -target:library -out:" + t.path("Fixture.dll") + " " + fixtures + "/Fixture.cs",
      t.path("mcs1.txt"));
  run("mcs -nologo -r:System.Core -out:" + t.path("Dump.exe") + " " + fixtures + "/Dump.cs",
      t.path("mcs2.txt"));
  const std::string printed =
      run("mono " + t.path("Dump.exe") + " " + t.path("Fixture.dll"), t.path("dump.txt"));

  std::set<std::string> compiler_types;
  std::map<std::string, std::string> compiler_fields;
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("type ")) {
      compiler_types.insert(line.substr(5));
    } else if (std::size_t eq = line.find('='); eq != std::string::npos) {
      compiler_fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }

  std::ifstream in(fixtures + "/Fixture.cs");
  std::stringstream source;
  source << in.rdbuf();
  CsFileModel model = parse(source.str());
  CsTypeIndex index;
  merge_cs_source_model(index, model, std::nullopt);
  std::set<std::string> indexed;
  for (const CsTypeName& name : index.types.records()) {
    indexed.insert(name.full_name);
  }
  EXPECT_EQ(indexed, compiler_types);
  std::set<std::string> declared;
  for (const CsTypeDecl& d : model.types) {
    declared.insert(cs_type_full_name(d));
  }
  EXPECT_EQ(declared, compiler_types);

  // What the importer gives instead of the compiler's answer, and why.
  const std::map<std::string, std::string> deviations = {
      // Using directives of an inner namespace are consulted only after every enclosing
      // namespace: the compiler finds Shop.Core.Order through the using first.
      {"Other.Inner.Deviations::Shadowed", "Other.Order"},
      // Base classes are not searched for nested types.
      {"Other.Inner.Deviations::FromBase",
       "the namespace of `Hidden` cannot be determined from the sources read (pass the folder "
       "that declares it with --sources)"},
      // Framework types are only known when written qualified with System or Microsoft.
      {"Other.Inner.Deviations::Unqualified",
       "the namespace of `String` cannot be determined from the sources read (pass the folder "
       "that declares it with --sources)"},
      // Type arguments are not part of the resolved name.
      {"Other.Inner.Deviations::Constructed", "System.Collections.Generic.List`1"},
      // A name qualified with global:: must be declared in the sources read.
      {"Other.Inner.Deviations::GlobalFramework",
       "`global::System.IDisposable` is not declared in the sources read"},
  };
  std::map<std::string, std::string> ours = resolve_typeof_fields(index, model);
  EXPECT_EQ(ours.size(), compiler_fields.size());
  for (const auto& [field, compiler] : compiler_fields) {
    SCOPED_TRACE(field);
    ASSERT_TRUE(ours.contains(field));
    auto deviation = deviations.find(field);
    if (deviation != deviations.end()) {
      EXPECT_NE(ours[field], compiler);
      EXPECT_EQ(ours[field], deviation->second);
    } else {
      EXPECT_EQ(ours[field], compiler);
    }
  }
  EXPECT_EQ(compiler_fields.at("Other.Inner.Deviations::Shadowed"), "Shop.Core.Order");
}

}  // namespace
}  // namespace aw::cli
