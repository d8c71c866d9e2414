// The C# test import on small solutions written by the tests: the chains each test asserts,
// the tests that check the architecture in C#, the loaders, and the document of a run.
#include "cli/commands/import/archunit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/process.h"
#include "cli/commands/import/archunit_chains.h"
#include "cli/commands/import/archunit_loaders.h"
#include "cli/commands/import/import.h"
#include "config/testing/temp_tree.h"
#include "config/yaml_value.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::cli {
namespace {

using config::testing::TempTree;

// The production side of every solution built here: two public types that test code can name, so
// `typeof(Order).Assembly` leads to a project. The expected texts elsewhere depend on these names,
// for example the `Shop.Domain` argument and the `Shop.Domain.dll` glob, so a rename here has to
// be carried into them.
constexpr std::string_view kDomain =
    "namespace Shop.Domain { public class Order { } public class OrderService { } }\n";

// A solution with the domain project and a test project whose one test file holds `tests`.
struct Solution {
  // Declared as a member so that the files live as long as the Solution. `load()` and the requests
  // read from disk below this root, so the Solution must stay in scope until the import under test
  // has finished.
  TempTree tree;
  // Writes the files at once, so a constructed Solution is ready to be loaded. A test can add
  // files or overwrite them through `tree` afterwards, and the next load or run reads the new
  // state.
  explicit Solution(const std::string& tests, const std::string& test_project = "") {
    tree.write("Shop.sln", "");
    tree.write("src/Shop.Domain/Shop.Domain.csproj", "<Project></Project>\n");
    tree.write("src/Shop.Domain/Order.cs", kDomain);
    tree.write("Architecture/Shop.Tests.csproj",
               test_project.empty() ? "<Project></Project>\n" : test_project);
    // The file name is part of the expected output, as in `[ArchitectureTests.cs:7]`. It also
    // starts with the name of its own folder, which makes it a test of how the folder's text is
    // taken off a path.
    tree.write("Architecture/ArchitectureTests.cs", tests);
  }
  // `dir` is the real folder to read, while `dir_text` is the spelling that appears in the
  // document. Keeping them apart lets the tests expect fixed texts although the temporary root
  // differs from run to run.
  ArchunitImportRequest request(std::string dir_text = "Architecture") const {
    ArchunitImportRequest r;
    r.dir = tree.path("Architecture");
    r.dir_text = std::move(dir_text);
    r.working_directory = tree.root();
    return r;
  }
  // Gives the parsed sources directly, for tests that examine findings or loaders without writing
  // a document. The test files come from `Architecture` and the declarations are collected from
  // the whole tree, which is how `Order` under `src` can be resolved from a test.
  CsSourceSet load() const {
    auto set =
        load_cs_source_set(collect_test_files(tree.path("Architecture")),
                           collect_declaration_files({tree.root()}, tree.path("Architecture")),
                           tree.root(), tree.root());
    // EXPECT and not ASSERT, because ASSERT contains a plain `return;` and this function returns a
    // value. After a failed load the `std::get` below throws `std::bad_variant_access`, which ends
    // the test as well.
    EXPECT_TRUE(std::holds_alternative<CsSourceSet>(set));
    return std::get<CsSourceSet>(std::move(set));
  }
};

std::string test_class(const std::string& usings, const std::string& members) {
  return usings +
         "using Shop.Domain;\nnamespace Shop.Tests {\npublic class ArchitectureTests {\n"
         "static readonly Architecture Architecture = new ArchLoader().LoadAssemblies("
         "typeof(Order).Assembly).Build();\n" +
         members + "}\n}\n";
}

// Five lines, which the expected line numbers count on. The `using static` line is what lets the
// test sources write `Classes()` and `Interfaces()` without a class name in front.
constexpr std::string_view kArchUnit =
    "using ArchUnitNET.Domain;\nusing ArchUnitNET.Loader;\nusing ArchUnitNET.xUnit;\nusing "
    "static ArchUnitNET.Fluent.ArchRuleDefinition;\nusing Xunit;\n";
// Two lines, so the same members stand three lines higher than after `kArchUnit`.
constexpr std::string_view kNetArchTest = "using NetArchTest.Rules;\nusing Xunit;\n";

// Flattens a finding into one string so that a case can state it as a literal. The order is
// method, assertion, line, `broken` when a failure is expected, the row, then the message or the
// chain: `Twice .Check(Architecture):12 chain: Classes().Should().BePublic()`.
std::string finding_text(const RuleFinding& f) {
  std::string out = f.method + " " + f.assertion_text + ":" + std::to_string(f.line);
  if (f.expects_failure) {
    out += " broken";
  }
  // Only a finding that comes from a literal data row has this text. It tells apart findings that
  // share method, line and chain, such as the two rows of `Rows`.
  if (f.row_text) {
    out += " " + *f.row_text;
  }
  // The result is either a message saying why no rule could be read or a value. The other branch
  // relies on that value being a chain: it dereferences the pointer from `get<ChainValue>()`
  // without a null check.
  if (const std::string* message = std::get_if<std::string>(&f.result)) {
    out += " message: " + *message;
  } else {
    out += " chain: " + f.chain_text;
    // The values the calls were given: a row's text, or why an argument has none.
    for (const ChainCall& call : std::get<CsValue>(f.result).get<ChainValue>()->calls) {
      // The chain text shows an argument as written, for example `ns`; this adds what it was
      // evaluated to, for example `Shop.Domain`. Arguments that evaluate to something other than a
      // string, such as an assembly, add nothing, so a missing ` | ` part does not mean that the
      // call had no arguments.
      for (const EvalResult& a : call.arguments) {
        if (!a.ok()) {
          out += " | " + a.message();
        } else if (const StringValue* text = a.value().get<StringValue>()) {
          out += " | " + text->text;
        }
      }
    }
  }
  return out;
}

// Each case is a whole test class, loaded and searched for rules. The cases cover the ways a check
// is written (a call on the rule, a boolean inside an assertion, a static helper that takes the
// rule as an argument) and what happens to locals, data rows and unreadable names.
TEST(ArchunitChains, FindingsOfTestMethods) {
  struct Case {
    std::string_view usings;
    std::string members;
    // The findings in the order they are reported. A method can give several: `Twice` has two
    // checks and `Rows` has one check under two data rows.
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {kArchUnit,
       "[Fact] public void Sealed() {\n"
       "Classes().That().ResideInNamespace(\"Shop.Domain\").Should().BeSealed()"
       ".Check(Architecture);\n}\n",
       {"Sealed .Check(Architecture):11 chain: Classes().That().ResideInNamespace(\"Shop.Domain\")"
        ".Should().BeSealed() | Shop.Domain"}},
      // A local assigned twice: each check sees the value bound before it.
      {kArchUnit,
       "[Fact] public void Twice() {\n"
       "var rule = Classes().Should().BePublic();\nrule.Check(Architecture);\n"
       "rule = Interfaces().Should().BePublic();\nrule.Check(Architecture);\n}\n",
       {"Twice .Check(Architecture):12 chain: Classes().Should().BePublic()",
        "Twice .Check(Architecture):14 chain: Interfaces().Should().BePublic()"}},
      {kArchUnit,
       "[Fact] public void Broken() {\n"
       "Assert.False(Classes().Should().BeSealed().HasNoViolations(Architecture));\n}\n",
       {"Broken .HasNoViolations(Architecture):11 broken chain: Classes().Should().BeSealed()"}},
      {kArchUnit,
       "[Fact] public void Asserted() {\n"
       "ArchRuleAssert.CheckRule(Architecture, Classes().Should().BeSealed());\n}\n",
       {"Asserted .Check(Architecture):11 chain: Classes().Should().BeSealed()"}},
      // Rows bind the parameters; without literal rows the parameter is a message.
      {kNetArchTest,
       "[Theory]\n[InlineData(\"Shop.Domain\")]\n[InlineData(\"Shop.Api\")]\n"
       "public void Rows(string ns) {\n"
       "var result = Types.InAssembly(typeof(Order).Assembly).That().ResideInNamespace(ns)"
       ".Should().BeSealed().GetResult();\nAssert.False(result.IsSuccessful);\n}\n",
       {"Rows .GetResult():11 broken [InlineData(\"Shop.Domain\")] chain: "
        "Types.InAssembly(typeof(Order).Assembly).That().ResideInNamespace(ns).Should()"
        ".BeSealed() | Shop.Domain",
        "Rows .GetResult():11 broken [InlineData(\"Shop.Api\")] chain: "
        "Types.InAssembly(typeof(Order).Assembly).That().ResideInNamespace(ns).Should()"
        ".BeSealed() | Shop.Api"}},
      {kNetArchTest,
       "[Theory]\n[MemberData(nameof(Names))]\npublic void Fed(string ns) {\n"
       "Assert.True(Types.InAssembly(typeof(Order).Assembly).That().ResideInNamespace(ns)"
       ".Should().BeSealed().GetResult().IsSuccessful);\n}\n",
       {"Fed .GetResult():10 chain: Types.InAssembly(typeof(Order).Assembly).That()"
        ".ResideInNamespace(ns).Should().BeSealed() | `ns` is a parameter of the test whose "
        "values do not come from literal rows ([MemberData], [TestCaseSource] or computed), "
        "which the importer does not evaluate"}},
      // A check of something that is no rule is dropped; a rule-like text keeps its message.
      {kArchUnit,
       "[Fact] public void NotRules() {\nvar x = \"text\";\nx.Check(Architecture);\n"
       "Unknown.Thing().Should().BeSealed().Check(Architecture);\n}\n",
       {"NotRules .Check(Architecture):13 message: `Unknown` is not a local, field or property "
        "the importer can read"}},
  };
  // A new Solution for each case, so that no declaration or file of one case can be seen by the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    Solution solution(test_class(std::string(c.usings), c.members));
    const CsSourceSet set = solution.load();
    std::vector<std::string> got;
    for (const RuleFinding& f : find_rule_findings(set)) {
      got.push_back(finding_text(f));
    }
    EXPECT_EQ(got, c.want);
  }
}

// A test method is listed here when no rule is reached from it. `ViaHelper` is left out because
// its calls lead through `Helper` and `Other` to a `Check`; `Loops` only walks the types and is
// listed.
TEST(ArchunitChains, TestsThatCheckInCSharp) {
  struct Case {
    std::string usings;
    std::string members;
    std::vector<std::string> want;  // method:framework
  };
  // The framework follows from the namespaces a file uses. With both libraries the names are
  // joined by `and`. The last case has classes called `Architecture` and `ArchLoader` and a `using
  // ArchUnit`, yet neither library, so it expects an empty list: matching names alone are not
  // enough.
  const Case cases[] = {
      {std::string(kArchUnit),
       "[Fact] public void Loops() { foreach (var t in Architecture.Types) { Assert.NotNull(t); } "
       "}\n[Fact] public void ViaHelper() { Helper(); }\nvoid Helper() { Other(); }\n"
       "void Other() { Classes().Should().BeSealed().Check(Architecture); }\n",
       {"Loops:ArchUnitNET"}},
      {std::string(kArchUnit) + std::string(kNetArchTest),
       "[Fact] public void Both() { Assert.True(true); }\n",
       {"Both:ArchUnitNET and NetArchTest"}},
      {"using Xunit;\nusing ArchUnit;\nclass Architecture {}\nclass ArchLoader {}\n",
       "[Fact] public void Plain() { Assert.True(true); }\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    Solution solution(test_class(c.usings, c.members));
    const CsSourceSet set = solution.load();
    std::vector<std::string> got;
    for (const CsCheckedTest& t : find_csharp_checked_tests(set)) {
      got.push_back(t.method + ":" + t.framework);
    }
    EXPECT_EQ(got, c.want);
  }
}

// The loaders of a test class as the `languages` block and its notes.
TEST(ArchunitLoaders, Translation) {
  // A case is one loader expression. The first note repeats that expression with its place, and
  // each part that could not be translated follows as an indented note.
  struct Case {
    std::string field;  // the loader field of the test class
    std::string want_block;
    std::vector<std::string> want_notes;
  };
  const std::string orders = "typeof(Order).Assembly";
  // The same assembly given twice yields one glob, and namespaces come out sorted: `Shop.Domain,
  // Shop.Api` becomes `[Shop.Api, Shop.Domain]`. A part that cannot be read costs only itself:
  // with `LoadFilteredDirectory(Folder)` and `WithFilter(1)` noted, the `build/out` directory of
  // the same chain is still written.
  const Case cases[] = {
      {"new ArchLoader().LoadAssemblies(" + orders + ", " + orders + ").Build()",
       "dotnet:\n  assemblies: [\"src/Shop.Domain/bin/**/Shop.Domain.dll\"]\n",
       {"new ArchLoader().LoadAssemblies(typeof(Order).Assembly, typeof(Order).Assembly).Build()"
        "   [ArchitectureTests.cs:7]"}},
      {"new ArchLoader().LoadAssembliesRecursively(" + orders + ").Build()",
       "dotnet:\n  assemblies: [\"src/Shop.Domain/bin/**/Shop.Domain.dll\"]\n  "
       "includeDependencies: "
       "true\n",
       {"new ArchLoader().LoadAssembliesRecursively(typeof(Order).Assembly).Build()"
        "   [ArchitectureTests.cs:7]"}},
      {"new ArchLoader().LoadAssembliesIncludingDependencies(" + orders + ", \"x\").Build()",
       "dotnet:\n  assemblies: [\"src/Shop.Domain/bin/**/Shop.Domain.dll\"]\n",
       {"new ArchLoader().LoadAssembliesIncludingDependencies(typeof(Order).Assembly, \"x\")"
        ".Build()   [ArchitectureTests.cs:7]",
        "  not imported: the string \"x\" is not an assembly"}},
      {"new ArchLoader().LoadFilteredDirectory(\"build/out\", \"*.dll\", \"x\")"
       ".LoadFilteredDirectory(Folder).WithFilter(1).Build()",
       "dotnet:\n  directories:\n    - dir: build/out\n      filter: \"*.dll\"\n",
       {"new ArchLoader().LoadFilteredDirectory(\"build/out\", \"*.dll\", \"x\")"
        ".LoadFilteredDirectory(Folder).WithFilter(1).Build()   [ArchitectureTests.cs:7]",
        "  not imported: `Folder` is not a local, field or property the importer can read",
        "  not imported: `WithFilter` has no languages.dotnet key"}},
      {"new ArchLoader().LoadNamespacesWithinAssembly(" + orders +
           ", \"Shop.Domain\", \"Shop.Api\").LoadNamespacesWithinAssembly().Build()",
       "dotnet:\n  assemblies: [\"src/Shop.Domain/bin/**/Shop.Domain.dll\"]\n  namespaces: "
       "[Shop.Api, Shop.Domain]\n",
       {"new ArchLoader().LoadNamespacesWithinAssembly(typeof(Order).Assembly, \"Shop.Domain\", "
        "\"Shop.Api\").LoadNamespacesWithinAssembly().Build()   [ArchitectureTests.cs:7]",
        "  not imported: `LoadNamespacesWithinAssembly` names no assembly"}},
      // Something is noted but nothing is loaded: no block.
      {"new ArchLoader().LoadAssembliesIncludingDependencies().Build()",
       "",
       {"new ArchLoader().LoadAssembliesIncludingDependencies().Build()   "
        "[ArchitectureTests.cs:7]"}},
      {"new ArchLoader().LoadAssembly(typeof(Missing).Assembly).Build()",
       "",
       {"new ArchLoader().LoadAssembly(typeof(Missing).Assembly).Build()   "
        "[ArchitectureTests.cs:7]",
        "  not imported: the namespace of `Missing` cannot be determined from the sources read "
        "(pass the folder that declares it with --sources)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // A rule checks the architecture, so its loader is written.
    Solution solution(std::string(kArchUnit) +
                      "using Shop.Domain;\nclass ArchitectureTests { static readonly Architecture "
                      "A = " +
                      c.field +
                      "; [Fact] public void T() { Classes().Should().BeSealed().Check(A); } }\n");
    const CsSourceSet set = solution.load();
    // Not const, because the pairs of the block are moved out below. The notes are left in place
    // and are compared afterwards.
    LoaderBlock block = import_assembly_loaders(set, find_rule_findings(set));
    std::string got;
    // Without a block `got` stays empty, which is what the cases that load nothing expect.
    // Otherwise the pairs become the entries of a document of their own, so that the real writer
    // decides on indentation and quoting.
    if (block.dotnet.has_value()) {
      YamlDocument document;
      for (YamlPair& pair : block.dotnet->pairs) {
        document.entries.push_back(std::move(pair));
      }
      got = write_yaml_document(document);
    }
    EXPECT_EQ(got, c.want_block);
    EXPECT_EQ(block.notes, c.want_notes);
  }
}

// The loaders the rules are checked on, each once, and the NetArchTest selections; a loader
// that no rule uses (one of another test project) is not written.
TEST(ArchunitLoaders, SitesAcrossClassesAndNetArchTest) {
  Solution solution(
      "using Shop.Domain;\nusing NetArchTest.Rules;\nusing Xunit;\n"
      "using static ArchUnitNET.Fluent.ArchRuleDefinition;\n"
      "class A { static readonly Architecture X = new ArchLoader().LoadAssembly("
      "typeof(Order).Assembly).Build();\n [Fact] public void T() { "
      "Classes().Should().BeSealed().Check(X); } }\n"
      "class B { readonly Architecture Y;\n B() { Y = new ArchLoader().LoadAssemblies("
      "typeof(Order).Assembly).Build(); }\n [Fact] public void T() { "
      "Classes().Should().BeSealed().Check(Y); } }\n"
      "class D { static readonly Architecture Z = new ArchLoader().LoadAssembly("
      "typeof(OrderService).Assembly).Build(); }\n"
      "class C { [Fact] public void T() {\n"
      "Assert.True(Types.InAssembly(typeof(Order).Assembly).Should().BeSealed().GetResult()"
      ".IsSuccessful);\n"
      "Assert.True(Types.InAssemblies(new[] { typeof(Order).Assembly, typeof(int).Assembly })"
      ".Should().BeSealed().GetResult().IsSuccessful); } }\n");
  const CsSourceSet set = solution.load();
  LoaderBlock block = import_assembly_loaders(set, find_rule_findings(set));
  ASSERT_TRUE(block.dotnet.has_value());
  // The merge note counts the two ArchUnitNET loaders only; the NetArchTest selections get a
  // heading of their own. Beneath it stands just what could not be loaded: `typeof(int)` is
  // reported as `System.Int32`, whose assembly no project of the solution builds, while `Order`
  // resolves and needs no note.
  const std::vector<std::string> want = {
      "new ArchLoader().LoadAssembly(typeof(Order).Assembly).Build()   [ArchitectureTests.cs:5]",
      "new ArchLoader().LoadAssemblies(typeof(Order).Assembly).Build()   [ArchitectureTests.cs:8]",
      "2 loaders were found; ArchUnitNET loads each architecture on its own, a configuration has "
      "one languages.dotnet block, so they are merged",
      "NetArchTest's Types.InAssembly(...) loads the assemblies its tests name",
      "  not loaded: the assembly of `System.Int32` is not known from the sources read"};
  EXPECT_EQ(block.notes, want);
}

// Runs the whole import and gives either the written document or `error: ` with the text of the
// failure, so success and failure can both be checked as plain strings.
std::string run_text(const ArchunitImportRequest& request) {
  auto outcome = run_archunit_import(request);
  if (const ImportError* error = std::get_if<ImportError>(&outcome)) {
    return "error: " + error->text();
  }
  return write_yaml_document(std::get<YamlDocument>(outcome));
}

// The document of a run: header counts, names made unique, location texts under DIR as typed
// (also for a file whose name begins with DIR's text), rules expected to break kept commented.
TEST(ArchunitImport, Document) {
  // `Layers` and `layers` differ only in case and the first holds two rules, so three entries
  // compete for the name `layers`. They get `layers`, `layers-2` and `layers-3` in source order,
  // and the commented-out ones take a number as well.
  Solution solution(test_class(std::string(kArchUnit),
                               "[Fact] public void Layers() {\n"
                               "Classes().Should().BeSealed().Check(Architecture);\n"
                               "Classes().Should().BePublic().AssertOnlyViolations(Architecture);\n"
                               "}\n[Fact] public void layers() { Assert.True(true); }\n"));
  const std::string text = run_text(solution.request());
  EXPECT_NE(text.find("# Imported from Architecture by `archwarden import archunit`.\n"),
            std::string::npos)
      << text;
  // The two chains are those of `Layers`: `Check` is imported and `AssertOnlyViolations` is
  // commented out. The method `layers` runs no rule, so it is counted apart as the one test that
  // stays in C#.
  EXPECT_NE(text.find("# 2 rule chains read: 1 imported, 1 commented out.\n"
                      "# These rules need the code layer, which compiled mode builds from the "
                      "assemblies: run `dotnet build`, then `archwarden cruise` without "
                      "`languages.dotnet.mode: source`.\n"
                      "# 1 tests run no rule (they check the architecture in C#) and stay, "
                      "commented out.\n"),
            std::string::npos)
      << text;
  // Fragments are searched one by one, so their order in the document is not checked. Those that
  // span several lines do fix the indentation and which comment stands directly above which entry.
  for (std::string_view want : {
           "comment: \"imported from Architecture/ArchitectureTests.cs:11\"",
           "# Classes()\n    #   .Should().BeSealed()\n    #   .Check(Architecture)   "
           "[ArchitectureTests.cs:11]\n    - name: layers\n",
           "name: layers-2",
           "# not imported: the test expects this rule to be broken (Assert.False, "
           "Assert.Throws, AssertOnlyViolations), so it is not a rule to enforce\n",
           "# layers()   [ArchitectureTests.cs:14]\n    # stays in ArchUnitNET: the test checks "
           "the architecture in C#, not with a rule\n    # - name: layers-3\n",
       }) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  }
  // Reads the finished text back as a configuration; `std::nullopt` means there was no complaint.
  // This catches a document that has all the expected fragments but is not usable as a whole.
  EXPECT_EQ(reload_imported_configuration(text, solution.tree.root()), std::nullopt);
  // With DIR given as "./" the path texts are relative to it.
  EXPECT_NE(run_text(solution.request("")).find("imported from ArchitectureTests.cs:11"),
            std::string::npos);
}

TEST(ArchunitImport, Failures) {
  // The class has no tests, so a run that gets past its inputs yields just a document without
  // rules. The failures below therefore come from the input that each step changes.
  Solution solution("class T {}\n");
  ArchunitImportRequest request = solution.request();
  // The only source file lies under `bin`, and the folder is still expected to count as holding
  // none.
  solution.tree.write("empty/bin/A.cs", "class A {}\n");
  request.dir = solution.tree.path("empty");
  request.dir_text = "empty";
  EXPECT_EQ(run_text(request), "error: empty holds no .cs file");
  // Starts again from a valid request, since the one above points at the empty folder. Only
  // `graph` differs from here on.
  request = solution.request();
  request.graph = solution.tree.write("graph.json", "{");
  // `rfind(text, 0)` can match only at position 0, so this tests for a prefix. The rest of the
  // message is the parser's or the system's own wording and is left open.
  EXPECT_EQ(run_text(request).rfind("error: " + *request.graph + " does not parse: ", 0), 0u);
  request.graph = solution.tree.path("missing.json");
  EXPECT_EQ(run_text(request).rfind("error: cannot read " + *request.graph + ": ", 0), 0u);
  // A saved result without a code layer adds nothing and is no error.
  request.graph = solution.tree.write(
      "graph.json",
      "{\"modules\": [], \"summary\": {\"violations\": [], \"error\": 0, \"warn\": "
      "0, \"info\": 0, \"ignore\": 0, \"totalCruised\": 0, "
      "\"totalDependenciesCruised\": 0, \"optionsUsed\": {}}}");
  EXPECT_EQ(run_text(request).rfind("# Imported from Architecture", 0), 0u) << run_text(request);
  // Must come last: the folder is shared by the steps of this test, and from here on every run
  // over it fails. The byte 0xFF cannot occur in UTF-8, so the file is rejected when it is read,
  // and the message names it relative to the test folder.
  solution.tree.write("Architecture/Bad.cs", "\xff\xfe");
  EXPECT_EQ(run_text(solution.request()),
            "error: cannot read Bad.cs: stream did not contain valid UTF-8");
}

// The document of the fixture solution reads back through the loader's YAML reader, and through
// PyYAML, as exactly the JSON value of its entries.
TEST(ArchunitImport, FixtureDocumentReadsBack) {
  const std::string root = std::string(AW_SOURCE_DIR) + "/tests/fixtures/import/archunit";
  ArchunitImportRequest request;
  request.dir = root + "/Architecture";
  request.dir_text = "Architecture";
  request.working_directory = root;
  auto outcome = run_archunit_import(request);
  ASSERT_TRUE(std::holds_alternative<YamlDocument>(outcome));
  const YamlDocument& document = std::get<YamlDocument>(outcome);
  const std::string text = write_yaml_document(document);
  // The expected value is built from the document's nodes and not from the written text. An error
  // of the writer, such as a missing quote or a wrong indent, therefore shows up as a difference
  // and cannot affect both sides.
  model::JsonObject want;
  for (const YamlPair& p : document.entries) {
    (void)want.insert(p.key, yaml_node_to_json(p.node));
  }
  const std::string want_text =
      *model::write_json_value(model::JsonValue(std::move(want)), model::JsonStyle::kCompact);
  // The first of two independent readers: the one that the configuration loader itself uses.
  Result<model::JsonValue> read = config::yaml_to_json_value(text);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*model::write_json_value(*read, model::JsonStyle::kCompact), want_text);

  // PyYAML follows YAML 1.1, where a plain `no` or `on` is a boolean. A string that needs quotes
  // for such readers comes back here as `false` or `true` and fails the comparison.
  base::ProcessRequest python;
  python.argv = {"python3", "-c",
                 "import json, sys, yaml\n"
                 "print(json.dumps(yaml.safe_load(sys.stdin.read()), ensure_ascii=False))\n"};
  python.stdin_bytes = text;
  Result<base::ProcessResult> run = base::system_process_runner().run(python);
  ASSERT_TRUE(run.has_value()) << run.error().message;
  // Without the `yaml` module the script ends with a non-zero status, so the test fails with this
  // hint and is not skipped.
  ASSERT_EQ(run->exit_status, 0) << "python3 with PyYAML (python3-yaml) is needed: "
                                 << run->stderr_bytes;
  // Parsed and written again instead of compared as it is, because `json.dumps` puts spaces after
  // commas and colons. Passing both sides through the same compact writer leaves only differences
  // in content.
  Result<model::JsonValue> by_pyyaml = model::parse_json(run->stdout_bytes);
  ASSERT_TRUE(by_pyyaml.has_value()) << by_pyyaml.error().message;
  EXPECT_EQ(*model::write_json_value(*by_pyyaml, model::JsonStyle::kCompact), want_text);
}

}  // namespace
}  // namespace aw::cli
