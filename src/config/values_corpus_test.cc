// Replays the fuzz corpus of the configuration value readers with the fuzzer's own checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/testing/values_check.h"
#include "model/testing/corpus_replay.h"

namespace aw::config {
namespace {

TEST(ConfigValuesCorpus, ReplaysWithoutFault) {
  model::testing::for_each_corpus_file(
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/config_values_fuzzer",
      [](const std::string& text) {
        testing::check_config_values(text, [](bool ok) { EXPECT_TRUE(ok); });
      });
}

}  // namespace
}  // namespace aw::config
