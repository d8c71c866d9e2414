// Replays the fuzz corpus of the layout translation and the merge with the fuzzer's own check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/testing/merge_fuzz_check.h"

namespace aw::config {
namespace {

TEST(ConfigMergeCorpus, ReplaysWithoutFault) {
  std::filesystem::path dir =
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/config_merge_fuzzer";
  std::error_code ec;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    testing::check_layout_and_merge(buf.str(), [](bool ok) { EXPECT_TRUE(ok); });
  }
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace aw::config
