// Replays the fuzz corpus of the PlantUML reader with the fuzzer's own check.
#include <gtest/gtest.h>

#include <filesystem>

#include "model/testing/corpus_replay.h"
#include "rules/testing/plantuml_fuzz_check.h"

namespace aw::rules {
namespace {

TEST(PlantUmlCorpus, ReplaysWithoutFault) {
  model::testing::for_each_corpus_file(
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/plantuml_fuzzer",
      [](const std::string& text) {
        testing::check_plantuml_input(text, [](bool ok) { EXPECT_TRUE(ok); });
      });
}

}  // namespace
}  // namespace aw::rules
