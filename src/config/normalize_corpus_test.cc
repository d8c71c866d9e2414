// Replays the fuzz corpus of configuration normalisation with the fuzzer's own checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/testing/normalize_check.h"
#include "model/testing/corpus_replay.h"

namespace aw::config {
namespace {

TEST(NormaliseCorpus, ReplaysWithoutFault) {
  model::testing::for_each_corpus_file(
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/config_normalize_fuzzer",
      [](const std::string& text) {
        testing::check_normalisation(text, [](bool ok) { EXPECT_TRUE(ok); });
      });
}

}  // namespace
}  // namespace aw::config
