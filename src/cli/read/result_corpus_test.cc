// Replays the root readers' fuzz corpus: every file keeps the readers' contract.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/read/testing/reader_checks.h"
#include "model/testing/corpus_replay.h"

namespace aw::cli {
namespace {

TEST(ResultReadersCorpus, ReplaysWithoutFault) {
  model::testing::for_each_corpus_file(
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/result_readers_fuzzer",
      [](const std::string& text) { EXPECT_TRUE(testing::check_result_readers(text)); });
}

}  // namespace
}  // namespace aw::cli
