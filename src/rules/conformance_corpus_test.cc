// Replays the conformance harness's fuzz corpus with the fuzz target's own checks.
#include <gtest/gtest.h>

#include <filesystem>

#include "model/testing/corpus_replay.h"
#include "rules/testing/conformance_checks.h"

namespace aw::rules {
namespace {

TEST(ConformanceCorpus, EveryFilePassesTheFuzzChecks) {
  model::testing::for_each_corpus_file(
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/conformance_fuzzer",
      [](const std::string& text) { EXPECT_EQ(testing::check_conformance_input(text), ""); });
}

}  // namespace
}  // namespace aw::rules
