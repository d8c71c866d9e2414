// The evaluation of an assembled graph whose code layer is still being merged: the layer lands
// where the evaluation would have left it, and a failed evaluation drops the merge.
#include "cli/run/evaluation.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "base/background_release.h"
#include "config/load.h"
#include "model/graph_document.h"

namespace aw::cli::run {
namespace {

// The working directory is a path not expected to exist, so the tests do not lean on files. The
// stream is static because the context keeps only a pointer to it, which must still hold after
// this function returns.
RunContext test_context() {
  RunContext c;
  c.cwd = "/nonexistent";
  static std::istringstream empty;
  c.stdin_stream = &empty;
  return c;
}

EffectiveConfiguration configuration_of(std::string_view yaml) {
  config::LoadOptions native;
  native.kind = config::ConfigurationKind::kNative;
  Result<config::Configuration> loaded = config::load_configuration_from_text(
      yaml, config::ConfigurationFormat::kYaml, "/nonexistent", native);
  // EXPECT rather than ASSERT: a failed ASSERT returns without a value, which a function with a
  // result cannot do. After a failure the default configuration is returned and the test goes on.
  EXPECT_TRUE(loaded.has_value()) << yaml << "\n" << loaded.error().message;
  EffectiveConfiguration out;
  if (loaded.has_value()) {
    out.config = std::move(*loaded);
  }
  return out;
}

model::Module ts_module(const char* source, const char* to) {
  model::Module m;
  m.source = source;
  m.language = model::Language::kTypeScript;
  model::Dependency d;
  d.module = std::string("./") + to;
  d.resolved = to;
  m.dependencies.push_back(std::move(d));
  return m;
}

model::CodeLayer layer_with(const char* full_name) {
  model::CodeLayer out;
  model::TypeElement t;
  t.full_name = full_name;
  out.types.push_back(std::move(t));
  return out;
}

// A graph of two modules; with `merge`, its layer still being merged by a job that holds
// `records` until it ends.
AssembledGraph graph_of(const std::shared_ptr<int>& records, bool merge) {
  AssembledGraph graph{model::new_graph_document(), {}, nullptr};
  // The two modules depend on each other, so both ends of each dependency are modules of the
  // graph.
  graph.document.modules = {ts_module("src/a.ts", "src/b.ts"), ts_module("src/b.ts", "src/a.ts")};
  if (merge) {
    // The job captures `records` by value, so it holds a share of the number until the job itself
    // is destroyed; the second test watches for that. The layer is the same in both branches, so
    // that only the way it arrives differs.
    graph.code_beside = std::make_shared<ts::PendingCodeMerge>(
        ts::PendingCodeMerge::start([records] { return layer_with("src/a.ts#A"); }));
  } else {
    graph.document.code = layer_with("src/a.ts#A");
  }
  return graph;
}

// Documents are compared as the JSON they are written as, which gives one check for everything
// written and shows the difference when it fails.
std::string document_text(const model::GraphDocument& document) {
  std::string out;
  EXPECT_TRUE(model::cli_write_graph_document_json(document, out).has_value());
  return out;
}

TEST(EvaluateAssembledGraph, TheLayerMergedBesideLandsWhereTheEvaluationLeavesIt) {
  struct Case {
    std::string_view name;
    std::string_view yaml;
    UnfilteredCode unfiltered;
  };
  // The cases follow the three places the code layer can end in: the only document there is, the
  // view with none left in the unfiltered document, and both of them.
  const Case cases[] = {
      {"no view", "forbidden: []\n", UnfilteredCode::kShared},
      {"a view, the layer moved", "options:\n  highlight: { path: '^src/a' }\n",
       UnfilteredCode::kShared},
      {"a view, the layer copied", "options:\n  highlight: { path: '^src/a' }\n",
       UnfilteredCode::kCopied},
  };
  const RunContext context = test_context();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EffectiveConfiguration configuration = configuration_of(c.yaml);
    RunOptions options;
    options.unfiltered_code = c.unfiltered;
    auto records = std::make_shared<int>(0);
    StageRecorder log_first(ProgressMode::kNone);
    RunResult<EvaluatedResult> first = evaluate_assembled_graph(
        context, configuration, graph_of(records, false), options, log_first);
    StageRecorder log_beside(ProgressMode::kNone);
    RunResult<EvaluatedResult> beside = evaluate_assembled_graph(
        context, configuration, graph_of(records, true), options, log_beside);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(beside.has_value());
    EXPECT_EQ(document_text(beside.value->document), document_text(first.value->document));
    // ASSERT, because the next step reads both unfiltered documents after testing only one.
    ASSERT_EQ(beside.value->unfiltered.has_value(), first.value->unfiltered.has_value());
    if (first.value->unfiltered) {
      EXPECT_EQ(document_text(*beside.value->unfiltered), document_text(*first.value->unfiltered));
    }
  }
}

TEST(EvaluateAssembledGraph, AFailedEvaluationDropsTheMergeWithTheSameError) {
  // A module of TypeScript has no namespace: the rule is refused once the modules are known.
  const EffectiveConfiguration configuration = configuration_of(
      "forbidden:\n  - name: by-namespace\n    from: { namespace: '^Domain' }\n    to: {}\n");
  const RunContext context = test_context();
  auto records = std::make_shared<int>(0);
  // The weak pointer sees the number without holding it. Once the test's own share is reset, what
  // the merge job captured is all that could keep it alive.
  std::weak_ptr<int> held = records;
  StageRecorder log_first(ProgressMode::kNone);
  RunResult<EvaluatedResult> first = evaluate_assembled_graph(
      context, configuration, graph_of(records, false), RunOptions{}, log_first);
  StageRecorder log_beside(ProgressMode::kNone);
  RunResult<EvaluatedResult> beside = evaluate_assembled_graph(
      context, configuration, graph_of(records, true), RunOptions{}, log_beside);
  records.reset();
  ASSERT_FALSE(first.has_value());
  ASSERT_FALSE(beside.has_value());
  EXPECT_EQ(beside.error->text, first.error->text);
  EXPECT_EQ(beside.error->kind, first.error->kind);
  EXPECT_NE(first.error->text.find("by-namespace"), std::string::npos) << first.error->text;
  // What the merge read is freed once the run has failed: nothing outlives the failure.
  base::wait_for_background_release();
  EXPECT_TRUE(held.expired());
}

}  // namespace
}  // namespace aw::cli::run
