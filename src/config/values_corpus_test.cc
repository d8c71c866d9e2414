// Replays the fuzz corpus of the configuration value readers with the fuzzer's own checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/testing/values_check.h"

namespace aw::config {
namespace {

TEST(ConfigValuesCorpus, ReplaysWithoutFault) {
  std::filesystem::path dir =
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/config_values_fuzzer";
  std::error_code ec;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    testing::check_config_values(buf.str(), [](bool ok) { EXPECT_TRUE(ok); });
  }
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace aw::config
