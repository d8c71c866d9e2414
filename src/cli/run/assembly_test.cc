// Tests of the graph assembly and of the evaluation stage's receipts.
#include <gtest/gtest.h>

#include "cli/run/evaluation.h"
#include "cli/run/extraction.h"
#include "cli/run/saved_result.h"

namespace aw::cli::run {
namespace {

// Only the source and, when given, the language are set; the rest keeps the model's defaults. The
// assembly tests leave the language out, while the receipt test needs it because files are counted
// per language there.
model::Module module(std::string source, std::optional<model::Language> language = std::nullopt) {
  model::Module m;
  m.source = std::move(source);
  m.language = language;
  return m;
}

// Two TypeScript modules and three .NET ones go through one assembly. The expected list follows
// the order of the parts and, within a part, the order given. A bytewise sort by name would put
// X.cs before a.ts, so a result that had been sorted would fail here.
TEST(Assembly, PartsInOrderReceiptsOnlyForDotnetAndPython) {
  Parts parts;
  parts.typescript = model::Extraction{};
  parts.typescript->modules = {module("a.ts"), module("b.ts")};
  parts.typescript->warnings = {model::Warning{std::nullopt, "ts warning"}};
  parts.dotnet = model::Extraction{};
  parts.dotnet->modules = {module("X.cs"), module("Y.cs"), module("Z.cs")};
  parts.dotnet->inspected.files = 3;
  ExtractResult<AssembledGraph> graph = assemble_graph_document(config::Configuration{}, parts);
  ASSERT_TRUE(graph.has_value());
  std::vector<std::string> sources;
  for (const model::Module& m : graph.value->document.modules) {
    sources.push_back(m.source);
  }
  EXPECT_EQ(sources, (std::vector<std::string>{"a.ts", "b.ts", "X.cs", "Y.cs", "Z.cs"}));
  ASSERT_TRUE(graph.value->document.summary.inspected.has_value());
  // One receipt although two languages took part: the .NET part brings its count of inspected
  // files, and the TypeScript part must add no entry of its own.
  EXPECT_EQ(graph.value->document.summary.inspected->size(), 1u);
  // Neither part carried a code layer, so the document must not gain one.
  EXPECT_FALSE(graph.value->document.code.has_value());
  EXPECT_EQ(graph.value->warnings.size(), 1u);

  // With TypeScript alone the receipt map must be absent, not present and empty. The code layer is
  // default-constructed, so the check is about its presence and not about its content.
  Parts only_ts;
  only_ts.typescript = model::Extraction{};
  only_ts.typescript->modules = {module("a.ts")};
  only_ts.typescript->code = model::CodeLayer{};
  ExtractResult<AssembledGraph> ts = assemble_graph_document(config::Configuration{}, only_ts);
  ASSERT_TRUE(ts.has_value());
  EXPECT_FALSE(ts.value->document.summary.inspected.has_value());
  EXPECT_TRUE(ts.value->document.code.has_value());
}

// Both languages were read and neither gave a module, which is an error and not an empty graph.
// The error text is compared whole, so the warning set here cannot slip into it.
TEST(Assembly, NothingAnywhereIsTheNoModulesError) {
  Parts parts;
  parts.typescript = model::Extraction{};
  parts.typescript->warnings = {model::Warning{std::nullopt, "lost with the error"}};
  parts.dotnet = model::Extraction{};
  ExtractResult<AssembledGraph> graph = assemble_graph_document(config::Configuration{}, parts);
  ASSERT_FALSE(graph.has_value());
  EXPECT_EQ(model::extract_error_text(*graph.error),
            "no modules found under the given roots; check the paths and the exclude patterns "
            "(looked for TypeScript and JavaScript and .NET; Python is read when the folder holds "
            "pyproject.toml, setup.cfg or setup.py, or the configuration has a languages.python "
            "block)");
  // Each language not looked for says what would switch it on.
  struct Case {
    bool dotnet, python;
    std::string_view want;
  };
  // The flags are in the order .NET, Python. The fourth combination, .NET without Python, is the
  // one the error text above already covers.
  const Case cases[] = {
      {true, true, "looked for TypeScript and JavaScript, .NET and Python"},
      {false, true,
       "looked for TypeScript and JavaScript and Python; .NET is read when the folder holds a "
       ".sln or .slnx file, or the configuration has a languages.dotnet block"},
      {false, false,
       "looked for TypeScript and JavaScript; Python is read when the folder holds "
       "pyproject.toml, setup.cfg or setup.py, or the configuration has a languages.python "
       "block; .NET is read when the folder holds a .sln or .slnx file, or the configuration has "
       "a languages.dotnet block"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(languages_looked_for(c.dotnet, c.python), c.want);
  }

  // The include-only pattern matches nothing and there is no TypeScript part. The single .NET
  // module X.cs does not rescue the run: the assembly must still fail.
  config::Configuration filtered;
  filtered.typescript.include_only = model::PathFilter{model::Patterns{"^nothing"}};
  Parts dotnet;
  dotnet.dotnet = model::Extraction{};
  dotnet.dotnet->modules = {module("X.cs")};
  EXPECT_FALSE(assemble_graph_document(filtered, dotnet).has_value());
}

// The two JavaScript modules have no receipt, so one is counted from the document: 2 files and 2
// modules. .NET already has a receipt, which must be left as it was: files stays 7 and modules
// stays 0, although C.cs is in the document.
TEST(Receipts, CountedForLanguagesWithoutOne) {
  model::GraphDocument doc;
  doc.modules = {module("a.js", model::Language::kJavaScript),
                 module("b.js", model::Language::kJavaScript),
                 module("C.cs", model::Language::kDotnet)};
  doc.summary.inspected = model::ReceiptMap{};
  (*doc.summary.inspected)[model::Language::kDotnet].files = 7;
  model::ReceiptMap receipts = complete_inspected_receipts(doc);
  EXPECT_EQ(receipts[model::Language::kJavaScript].files, 2u);
  EXPECT_EQ(receipts[model::Language::kJavaScript].modules, 2u);
  EXPECT_EQ(receipts[model::Language::kDotnet].files, 7u);
  EXPECT_EQ(receipts[model::Language::kDotnet].modules, 0u);
}

TEST(Warnings, PathThenMessage) {
  EXPECT_EQ(warning_text(model::Warning{model::PathString{"src/a.ts"}, "odd"}), "src/a.ts: odd");
  EXPECT_EQ(warning_text(model::Warning{std::nullopt, "odd"}), "odd");
}

// The view holds one module and the unfiltered document two, so the size 2 proves that the
// unfiltered one was taken.
TEST(TakeGraph, TheWholeEvaluationWhenAViewWasMade) {
  EvaluatedResult result;
  result.document.modules = {module("view.ts")};
  result.unfiltered = model::GraphDocument{};
  result.unfiltered->modules = {module("view.ts"), module("other.ts")};
  EXPECT_EQ(take_graph_document(std::move(result)).document.modules.size(), 2u);
}

}  // namespace
}  // namespace aw::cli::run
