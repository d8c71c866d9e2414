// Replays the fuzz corpus of the parse and walk with the fuzzer's own checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "extract-ts/testing/walk_fuzz.h"

namespace aw::ts {
namespace {

TEST(WalkCorpus, ReplaysWithoutFault) {
  std::filesystem::path dir = std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/ts_walk_fuzzer";
  std::error_code ec;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    SCOPED_TRACE(entry.path().filename().string());
    testing::walk_fuzz_one(buf.str());
    ++files;
  }
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace aw::ts
