// Replays the value bridge's fuzz corpus with the fuzz target's own checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "rules/testing/value_bridge_checks.h"

namespace aw::rules {
namespace {

// Runs each file in the corpus directory through check_value_bridge_input, which returns an empty
// string when it has nothing to report. An empty directory fails the test as well.
TEST(ValueBridgeCorpus, EveryFilePassesTheFuzzChecks) {
  std::filesystem::path dir =
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/value_bridge_fuzzer";
  std::error_code ec;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    SCOPED_TRACE(entry.path().string());
    std::ifstream file(entry.path(), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    ++files;
    EXPECT_EQ(testing::check_value_bridge_input(content.str()), "");
  }
  // With `ec` passed in, a directory that cannot be opened gives an empty range instead of an
  // exception.
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace aw::rules
