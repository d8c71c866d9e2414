// `import archunit` on a generated solution of 20,000 declaration files and 200 test files,
// beside the floor of tree-sitter alone parsing the same texts on one thread, in the same run.
#include <benchmark/benchmark.h>
#include <tree_sitter/api.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/commands/import/archunit.h"

// Generates a C# solution on disk and times two jobs over it: the archunit import run on the tests
// folder, and tree-sitter parsing the same texts from memory as a lower bound. One lazily built
// Solution feeds both benchmarks and holds each source twice, as a file for the import and as a
// string for the parser, so the two sides start from identical bytes. Both fetch it before their
// timed loops, which keeps generation out of the figures. They report the same item count per
// iteration, so their items per second can be compared directly.
extern "C" const TSLanguage* tree_sitter_c_sharp();

namespace {

namespace fs = std::filesystem;
using namespace aw::cli;

constexpr int kDeclarations = 20000;
constexpr int kTests = 200;
// File i belongs to project i % kProjects, so each project gets 20,000 / 40 = 500 declaration
// files and is the subject of 200 / 40 = 5 test files. Keep kDeclarations at or above kProjects:
// the tests name Service0 to Service39, which exist only if those declarations are generated.
constexpr int kProjects = 40;

// A declaration file: a namespace of its project, a class with fields, properties, a nested
// type and methods whose bodies call other generated types.
std::string declaration_source(int i) {
  const std::string n = std::to_string(i);
  // Must be the same remainder that the Solution constructor uses to pick the folder, so that
  // namespace and directory agree: i = 41 gives Service41 in namespace Shop1.Feature41, written to
  // src/Shop1/Service41.cs.
  const std::string p = std::to_string(i % kProjects);
  std::string s = "using System;\nusing System.Collections.Generic;\n\nnamespace Shop" + p +
                  ".Feature" + n + "\n{\n    public class Service" + n + " : IService" + n +
                  "\n    {\n        private readonly List<string> items = new List<string>();\n"
                  "        public const string Name = \"Service" +
                  n +
                  "\";\n"
                  "        public int Count => items.Count;\n";
  for (int m = 0; m < 6; ++m) {
    const std::string ms = std::to_string(m);
    s += "        public string Run" + ms +
         "(string request, int retries = 3)\n        {\n"
         "            var list = new List<string>();\n"
         "            foreach (var x in request.Split(',')) { list.Add(Helper" +
         ms +
         ".Convert(x)); }\n            return string.Join(\",\", list) + retries;\n        }\n";
  }
  s += "        public sealed class Options { public bool Enabled { get; set; } }\n    }\n\n"
       "    public interface IService" +
       n + " { int Count { get; } }\n}\n";
  return s;
}

// A test file: an architecture loaded in a field, ArchUnitNET rules over its project's
// namespaces, a NetArchTest rule with data rows, a helper returning a rule.
std::string test_source(int i) {
  const std::string n = std::to_string(i);
  // The test also uses the service numbered p, which lies in the namespace it imports because
  // declaration p falls in project p: test 57 names Shop17.Feature17 and Service17.
  const std::string p = std::to_string(i % kProjects);
  // The next project, wrapping at the end so that it names one that exists: test 39 has p = 39 and
  // q = 0, and its rule says that Shop39 must not depend on Shop0.
  const std::string q = std::to_string((i + 1) % kProjects);
  return "using ArchUnitNET.Domain;\nusing ArchUnitNET.Fluent;\nusing ArchUnitNET.Loader;\n"
         "using ArchUnitNET.xUnit;\nusing NetArchTest.Rules;\nusing Xunit;\n"
         "using Shop" +
         p + ".Feature" + std::to_string(i % kProjects) +
         ";\n"
         "using static ArchUnitNET.Fluent.ArchRuleDefinition;\n\nnamespace Shop.Tests" +
         n + "\n{\n    public class LayerTests" + n +
         "\n    {\n"
         "        private static readonly Architecture Architecture = new ArchLoader()\n"
         "            .LoadAssemblies(typeof(Service" +
         std::to_string(i % kProjects) +
         ").Assembly).Build();\n\n"
         "        private static IArchRule Layer(string from, string to) =>\n"
         "            Types().That().ResideInNamespace(from).Should().NotDependOnAny(\n"
         "                Types().That().ResideInNamespace(to));\n\n"
         "        [Fact]\n        public void Shop" +
         p + "DoesNotReachShop" + q +
         "()\n"
         "        {\n            Layer(\"Shop" +
         p + "\", \"Shop" + q +
         "\").Check(Architecture);\n"
         "        }\n\n"
         "        [Fact]\n        public void ServicesAreSealed()\n        {\n"
         "            Classes().That().HaveNameEndingWith(\"Service\").Should().BeSealed()\n"
         "                .Because(\"services are not extended\").Check(Architecture);\n        "
         "}\n\n"
         "        [Theory]\n        [InlineData(\"Shop" +
         p + "\")]\n        [InlineData(\"Shop" + q +
         "\")]\n        public void NoCycles(string ns)\n        {\n"
         "            var result = Types.InAssembly(typeof(Service" +
         std::to_string(i % kProjects) +
         ").Assembly)\n                .That().ResideInNamespace(ns).Should().BePublic()"
         ".GetResult();\n            Assert.True(result.IsSuccessful);\n        }\n    }\n}\n";
}

struct Solution {
  fs::path root;
  std::vector<std::string> texts;
  Solution() {
    // The process id keeps two benchmark processes that run at once out of each other's tree.
    root = fs::temp_directory_path() / ("aw-archunit-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    std::ofstream(root / "Shop.sln") << "";
    for (int p = 0; p < kProjects; ++p) {
      const fs::path project = root / "src" / ("Shop" + std::to_string(p));
      // An ofstream creates no folders, so each project folder has to exist before the declaration
      // loop writes into it.
      fs::create_directories(project);
      std::ofstream(project / ("Shop" + std::to_string(p) + ".csproj"))
          << "<Project Sdk=\"Microsoft.NET.Sdk\"></Project>\n";
    }
    for (int i = 0; i < kDeclarations; ++i) {
      // The file is written from the kept string, so disk and memory hold the same text. The
      // stream is a temporary, flushed and closed at the end of its statement.
      texts.push_back(declaration_source(i));
      std::ofstream(root / "src" / ("Shop" + std::to_string(i % kProjects)) /
                        ("Service" + std::to_string(i) + ".cs"),
                    std::ios::binary)
          << texts.back();
    }
    fs::create_directories(root / "tests");
    std::ofstream(root / "tests" / "Shop.Tests.csproj")
        << "<Project Sdk=\"Microsoft.NET.Sdk\"></Project>\n";
    for (int i = 0; i < kTests; ++i) {
      texts.push_back(test_source(i));
      std::ofstream(root / "tests" / ("LayerTests" + std::to_string(i) + ".cs"), std::ios::binary)
          << texts.back();
    }
  }
  ~Solution() {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec; an exception leaving a
    // destructor would terminate the process.
    fs::remove_all(root, ec);
  }
};

const Solution& solution() {
  // Built on the first call and destroyed at normal exit, which removes the tree, so the files are
  // written once per process.
  static const Solution s;
  return s;
}

void BM_ImportArchunit(benchmark::State& state) {
  ArchunitImportRequest request;
  request.dir = (solution().root / "tests").string();
  request.dir_text = "tests";
  request.working_directory = solution().root.string();
  for (auto _ : state) {
    auto document = run_archunit_import(request);
    // Ends the run with an error on any other result, so that a quick failure does not show up as
    // a fast import.
    if (!std::holds_alternative<YamlDocument>(document)) {
      state.SkipWithError("the import failed");
      return;
    }
    benchmark::DoNotOptimize(document);
  }
  state.SetItemsProcessed(state.iterations() * (kDeclarations + kTests));
}

// The floor: one parser on this thread parsing every text, no read, no walk.
void BM_TreeSitterAloneOneThread(benchmark::State& state) {
  // Called for its side effect: without it the first use inside the loop would generate the
  // solution on the clock.
  solution();
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_c_sharp());
  for (auto _ : state) {
    for (const std::string& t : solution().texts) {
      TSTree* tree =
          ts_parser_parse_string(parser, nullptr, t.data(), static_cast<std::uint32_t>(t.size()));
      benchmark::DoNotOptimize(ts_tree_root_node(tree));
      // The caller owns each tree; without this, every pass would leave 20,200 of them in memory.
      // The freeing is part of the measured floor.
      ts_tree_delete(tree);
    }
  }
  ts_parser_delete(parser);
  state.SetItemsProcessed(state.iterations() * (kDeclarations + kTests));
}

BENCHMARK(BM_TreeSitterAloneOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportArchunit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
