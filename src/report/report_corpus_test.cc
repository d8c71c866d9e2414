// Replays the reporters' fuzz corpus with the fuzzer's own checks.
#include <gtest/gtest.h>

#include <filesystem>

#include "report/testing/render_all.h"
#include "report/testing/render_graphs.h"
#include "report/testing/report_fixtures.h"

namespace aw::report {
namespace {

// Both tests walk a corpus directory, parse each file as JSON and pass the tree to a shared check,
// whose empty string means that nothing was wrong. One covers the general reporters and the other
// the graph reporters.
TEST(ReportCorpus, EveryFileRendersThroughEveryReporter) {
  const std::filesystem::path dir =
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/report_fuzzer";
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    auto tree = model::parse_json(testing::read_file(entry.path().string()));
    // Corpus files need not be valid JSON; those that do not parse are passed over and not
    // counted.
    if (!tree.has_value()) {
      continue;
    }
    ++files;
    EXPECT_EQ(testing::render_all_and_check(*tree), "");
  }
  // Without this, a directory with no parsable file would pass having checked nothing.
  EXPECT_GT(files, 0u);
}

TEST(ReportCorpus, EveryFileRendersThroughEveryGraphReporter) {
  const std::filesystem::path dir =
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/graph_report_fuzzer";
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    auto tree = model::parse_json(testing::read_file(entry.path().string()));
    if (!tree.has_value()) {
      continue;
    }
    ++files;
    EXPECT_EQ(testing::render_graphs_and_check(*tree), "");
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace aw::report
